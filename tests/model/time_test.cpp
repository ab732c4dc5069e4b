/*
 * Checks how a UtcTime, a day plus picoseconds within it, is written in three textual forms and
 * read back by the parser of each. The parsers differ in strictness: the stored and JSON forms
 * must match as a whole, while the textual one reads a prefix and converts a zone that follows to
 * UTC. Further tests cover sorting of stored texts, the clock's resolution and exact differences.
 */
#include "model/time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace model {
namespace {

constexpr std::int64_t kMicro = 1'000'000;  // picoseconds per microsecond

// One time with its text in each form. The test goes both ways, so every text here must also parse
// back to exactly this time.
struct TimeCase {
  UtcTime time;
  const char* stored;
  const char* textual;
  const char* json;
};

TEST(UtcTime, FormatsEveryForm) {
  // The last argument of make_utc is a fraction in picoseconds, twelve digits of a second. The
  // stored and textual forms drop trailing zeros, and the point too when nothing is left, while
  // JSON keeps all twelve digits: 55 * kPicosPerSecond / 1000 is 55 ms, written .055 in the first
  // two and .055000000000 in the third. Years are padded to four digits after any sign.
  const TimeCase cases[] = {
      {make_utc(2015, 8, 9, 10, 11, 12), "2015-08-09T10:11:12", "2015-08-09 10:11:12 UTC",
       "2015-08-09T10:11:12.000000000000Z"},
      {make_utc(2015, 8, 9, 10, 11, 12, kPicosPerSecond / 2), "2015-08-09T10:11:12.5",
       "2015-08-09 10:11:12.5 UTC", "2015-08-09T10:11:12.500000000000Z"},
      {make_utc(2015, 8, 9, 10, 11, 12, kMicro), "2015-08-09T10:11:12.000001",
       "2015-08-09 10:11:12.000001 UTC", "2015-08-09T10:11:12.000001000000Z"},
      {make_utc(2015, 8, 1, 8, 0, 5, 55 * kPicosPerSecond / 1000), "2015-08-01T08:00:05.055",
       "2015-08-01 08:00:05.055 UTC", "2015-08-01T08:00:05.055000000000Z"},
      {make_utc(2015, 8, 1, 0, 7, 9, 1), "2015-08-01T00:07:09.000000000001",
       "2015-08-01 00:07:09.000000000001 UTC", "2015-08-01T00:07:09.000000000001Z"},
      {make_utc(2015, 8, 1, 12, 34, 56, 123456 * kMicro), "2015-08-01T12:34:56.123456",
       "2015-08-01 12:34:56.123456 UTC", "2015-08-01T12:34:56.123456000000Z"},
      // A leap second: 86400.5 seconds into the day.
      {UtcTime{days_from_civil(2016, 12, 31), 86400 * kPicosPerSecond + kPicosPerSecond / 2},
       "2016-12-31T23:59:60.5", "2016-12-31 23:59:60.5 UTC", "2016-12-31T23:59:60.500000000000Z"},
      {make_utc(999, 1, 2, 3, 4, 5), "0999-01-02T03:04:05", "0999-01-02 03:04:05 UTC",
       "0999-01-02T03:04:05.000000000000Z"},
      {make_utc(12345, 6, 7, 8, 9, 10, 250 * kMicro), "12345-06-07T08:09:10.00025",
       "12345-06-07 08:09:10.00025 UTC", "12345-06-07T08:09:10.000250000000Z"},
      {make_utc(-1, 12, 31, 23, 0, 0), "-0001-12-31T23:00:00", "-0001-12-31 23:00:00 UTC",
       "-0001-12-31T23:00:00.000000000000Z"},
      {make_utc(1969, 12, 31, 23, 59, 59), "1969-12-31T23:59:59", "1969-12-31 23:59:59 UTC",
       "1969-12-31T23:59:59.000000000000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_stored(c.time), c.stored);
    EXPECT_EQ(format_textual(c.time), c.textual);
    EXPECT_EQ(format_json(c.time), c.json);
    EXPECT_EQ(parse_stored(c.stored), c.time) << c.stored;
    EXPECT_EQ(parse_textual_prefix(c.textual), c.time) << c.textual;
    EXPECT_EQ(parse_iso_z(c.json), c.time) << c.json;
  }
}

// The database orders creation times as text, so byte order has to agree with time order. A text
// without a fraction is a prefix of the same second with one and sorts first, then .000001 comes
// before .5. The years here all have four digits.
TEST(UtcTime, StoredTextsSortLikeTimes) {
  std::vector<UtcTime> times = {make_utc(2015, 8, 9, 10, 11, 12, kMicro),
                                make_utc(2015, 8, 9, 10, 11, 12),
                                make_utc(2015, 8, 9, 10, 11, 12, kPicosPerSecond / 2),
                                make_utc(2014, 12, 31, 23, 59, 59, 999999 * kMicro)};
  std::vector<std::string> texts;
  // The texts are made before either sort, and the two lists are then sorted independently. Any
  // disagreement between the orders shows up as a mismatch at some index.
  for (auto& t : times) texts.push_back(format_stored(t));
  std::sort(times.begin(), times.end());
  std::sort(texts.begin(), texts.end());
  for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(format_stored(times[k]), texts[k]);
}

TEST(UtcTime, ParsingAcceptsAndRefuses) {
  const UtcTime t = make_utc(2015, 8, 9, 10, 11, 12);
  // White space around a stored text is ignored, but any other trailing character makes it
  // invalid, as the x below shows.
  EXPECT_EQ(parse_stored("  2015-08-09T10:11:12 \n"), t);
  EXPECT_EQ(parse_textual_prefix("2015-08-09 10:11:12 UTC and more"), t);
  // A point with no digit after it is no fraction: the time ends before it.
  for (const char* prefixed :
       {"2015-08-09 10:11:12. UTC", "2015-08-09 10:11:12.", "2015-08-09 10:11:12.x"}) {
    EXPECT_EQ(parse_textual_prefix(prefixed), t) << prefixed;
  }
  // A fraction is optional when reading, although format_json always writes one.
  EXPECT_EQ(parse_iso_z(" 2015-08-09T10:11:12Z "), t);
  // Among these, 2015 is no leap year, so 29 February is refused, and a point must be followed by
  // a digit. The prefix parser above accepts such a point because it simply stops before it.
  for (const char* bad :
       {"2015-08-09T10:11", "2015-08-09 10:11:12", "2015-13-09T10:11:12", "2015-02-29T10:11:12",
        "2015-08-09T10:11:12x", "", "2015-08-09T10:11:12.", "2015-08-09T10:11:12. "}) {
    EXPECT_FALSE(parse_stored(bad)) << bad;
  }
  EXPECT_FALSE(parse_textual_prefix("2015-08-09T10:11"));
  EXPECT_FALSE(parse_iso_z("2015-08-09 10:11:12Z"));
  EXPECT_FALSE(parse_iso_z("2015-08-09T10:11:12"));
  EXPECT_FALSE(parse_iso_z("2015-08-09T10:11:12.Z"));
}

TEST(UtcTime, TextualTimesInOtherZonesAreConvertedToUtc) {
  const UtcTime t = make_utc(2015, 8, 9, 10, 11, 12);
  // The offset is subtracted to reach UTC: 12:41:12 at +02:30 is 10:11:12, and 04:41:12 at -0530
  // is 10:11:12 as well. Hours take two digits up to 23, minutes two digits up to 59, with or
  // without a colon. A malformed offset is dropped whole, so +02:3 is not read as +02. Zone names
  // count only in upper case and as whole words.
  const struct {
    const char* text;
    UtcTime utc;
  } cases[] = {
      {"2015-08-09 10:11:12", t},  // no zone: UTC
      {"2015-08-09 10:11:12 UTC", t},
      {"2015-08-09 10:11:12 UT", t},
      {"2015-08-09 10:11:12 GMT", t},
      {"2015-08-09 10:11:12 Z", t},
      {"2015-08-09 10:11:12 -00:00", t},
      {"2015-08-09 12:11:12 +02", t},
      {"2015-08-09 12:11:12 +0200", t},
      {"2015-08-09 12:11:12 +02:00", t},
      {"2015-08-09 12:11:12+02", t},
      {"2015-08-09 12:41:12 +02:30", t},
      {"2015-08-09 04:41:12 -0530", t},
      {"2015-08-09 10:11:12 EST", make_utc(2015, 8, 9, 15, 11, 12)},
      {"2015-08-09 10:11:12 EDT", make_utc(2015, 8, 9, 14, 11, 12)},
      {"2015-08-09 10:11:12 CST", make_utc(2015, 8, 9, 16, 11, 12)},
      {"2015-08-09 10:11:12 CDT", make_utc(2015, 8, 9, 15, 11, 12)},
      {"2015-08-09 10:11:12 MST", make_utc(2015, 8, 9, 17, 11, 12)},
      {"2015-08-09 10:11:12 MDT", make_utc(2015, 8, 9, 16, 11, 12)},
      {"2015-08-09 10:11:12 PST", make_utc(2015, 8, 9, 18, 11, 12)},
      {"2015-08-09 10:11:12 PDT", make_utc(2015, 8, 9, 17, 11, 12)},
      {"2015-08-09 10:11:12.5 EDT and more", make_utc(2015, 8, 9, 14, 11, 12, kPicosPerSecond / 2)},
      // Across midnight, into the previous or the next month and year.
      {"2015-08-01 01:00:00 +02", make_utc(2015, 7, 31, 23, 0, 0)},
      {"2015-01-01 00:00:00 +00:01", make_utc(2014, 12, 31, 23, 59, 0)},
      {"2015-08-09 00:00:00 +23:59", make_utc(2015, 8, 8, 0, 1, 0)},
      {"2015-12-31 22:30:00 -05:00", make_utc(2016, 1, 1, 3, 30, 0)},
      {"2015-02-28 20:00:00 PST", make_utc(2015, 3, 1, 4, 0, 0)},
      {"2016-02-28 20:00:00 PST", make_utc(2016, 2, 29, 4, 0, 0)},
      {"2015-04-30 23:59:59 -2359", make_utc(2015, 5, 1, 23, 58, 59)},
      // A leap second in a zone west of UTC lies in the next UTC day, as an ordinary time.
      {"2016-12-31 23:59:60.25 -05:00", make_utc(2017, 1, 1, 5, 0, 0, kPicosPerSecond / 4)},
      // No zone is read from what is not one; the time is then UTC and the rest is ignored.
      {"2015-08-09 10:11:12 +2", t},
      {"2015-08-09 10:11:12 +24", t},
      {"2015-08-09 10:11:12 +02:60", t},
      {"2015-08-09 10:11:12 +02:3", t},
      {"2015-08-09 10:11:12 +021", t},
      {"2015-08-09 10:11:12 +02001", t},
      {"2015-08-09 10:11:12 + 02", t},
      {"2015-08-09 10:11:12 ESTONIA", t},
      {"2015-08-09 10:11:12 est", t},
  };
  // For the leap second, 23:59:60.25 plus five hours is one second past 04:59:59.25, which gives
  // 05:00:00.25 on the next day.
  for (const auto& c : cases) EXPECT_EQ(parse_textual_prefix(c.text), c.utc) << c.text;
}

TEST(UtcTime, ClockHasMicrosecondResolutionAndDifferencesAreExact) {
  const UtcTime now = now_utc();
  // picos counts within the day, so a multiple of a million means whole microseconds.
  EXPECT_EQ(now.picos % kMicro, 0);
  const UtcTime a = make_utc(2015, 8, 9, 23, 59, 0);
  const UtcTime b = make_utc(2015, 8, 10, 0, 1, 0, 1);
  // From 23:59:00 to 00:01:00 on the next day is 120 seconds, plus the one picosecond in b. The
  // type is 128 bits wide because a signed 64-bit count of picoseconds ends after about 106 days.
  EXPECT_EQ(picos_between(b, a), static_cast<__int128>(120) * kPicosPerSecond + 1);
  // The result is the first time minus the second, so swapping them only flips the sign.
  EXPECT_EQ(picos_between(a, b), -(static_cast<__int128>(120) * kPicosPerSecond + 1));
}

}  // namespace
}  // namespace model
