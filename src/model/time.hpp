// UtcTime: a UTC date and time of day with picosecond resolution, and its text forms.
//
// One type serves the whole system: creation times of users, payments and sign-in tokens,
// their stored text in the database, their textual form in record syntax and their JSON text.
// The clock is read with microsecond resolution. A time of day of 86400 s or more stands for a
// leap second. All functions are pure except now_utc(); parsers return nullopt on any text they
// do not accept and never throw.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace model {

inline constexpr std::int64_t kPicosPerSecond = 1'000'000'000'000;
inline constexpr std::int64_t kPicosPerDay = 86'400 * kPicosPerSecond;

struct UtcTime {
  std::int64_t day = 0;    // days since 1970-01-01 in the proleptic Gregorian calendar
  std::int64_t picos = 0;  // picoseconds since midnight; >= kPicosPerDay only in a leap second

  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
CivilDate civil_from_days(std::int64_t days);

// Builds a time from its calendar parts; `picos_fraction` is added to the whole seconds.
UtcTime make_utc(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 unsigned second, std::int64_t picos_fraction = 0);

// The system clock, truncated to whole microseconds.
UtcTime now_utc();

// later - earlier, exactly, in picoseconds.
__int128 picos_between(const UtcTime& later, const UtcTime& earlier);

// "2015-08-09T10:11:12", "2015-08-09T10:11:12.5": the database's text (fraction digits only
// when non-zero, at most twelve, trailing zeros removed; no zone).
std::string format_stored(const UtcTime& t);
// "2015-08-09 10:11:12.5 UTC": the textual form used in record syntax.
std::string format_textual(const UtcTime& t);
// "2015-08-09T10:11:12.500000000000Z": always 33 characters for four-digit years.
std::string format_json(const UtcTime& t);

// The stored text, the whole text having to match; white space before and after is allowed.
std::optional<UtcTime> parse_stored(std::string_view text);
// A textual form at the start of the text; whatever follows it is ignored. The zone after the
// time of day is optional (no zone: UTC): "UTC", "UT", "GMT" or "Z"; a US zone ("EST", "EDT",
// "CST", "CDT", "MST", "MDT", "PST", "PDT"); or an offset "+02", "+0200", "+02:00", "-05" and
// so on. A time in another zone is converted to UTC: "2015-08-09 12:11:12 +02" is 10:11:12 UTC.
std::optional<UtcTime> parse_textual_prefix(std::string_view text);
// "%FT%T%QZ": date "T" time, optional fraction, "Z"; white space allowed around it.
std::optional<UtcTime> parse_iso_z(std::string_view text);

}  // namespace model
