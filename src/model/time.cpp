#include "model/time.hpp"

#include <chrono>
#include <string_view>

namespace model {
namespace {

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

struct Clock {
  unsigned hour, minute, second;  // second may exceed 59 in a leap second
  std::int64_t fraction;          // picoseconds
};

Clock clock_of(std::int64_t picos) {
  std::int64_t secs = picos / kPicosPerSecond;
  Clock c{0, 0, 0, picos % kPicosPerSecond};
  if (secs >= 86400) {  // leap second: 23:59:60 and beyond
    c.hour = 23;
    c.minute = 59;
    c.second = static_cast<unsigned>(60 + (secs - 86400));
  } else {
    c.hour = static_cast<unsigned>(secs / 3600);
    c.minute = static_cast<unsigned>(secs / 60 % 60);
    c.second = static_cast<unsigned>(secs % 60);
  }
  return c;
}

// The text of a time while it is written, in a fixed buffer: a list of thousands of times
// is written without a string operation per character. Long enough for every form of any
// time (a year has at most 20 digits).
class TimeText {
 public:
  void put(char c) { text_[size_++] = c; }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  // `value` as exactly `width` decimal digits, zero-padded (value < 10^width).
  void digits(std::uint64_t value, std::size_t width) {
    for (std::size_t k = width; k > 0; --k, value /= 10) {
      text_[size_ + k - 1] = static_cast<char>('0' + value % 10);
    }
    size_ += width;
  }
  // Year with at least four digits, "-" before a negative one.
  void year(std::int64_t y) {
    if (y < 0) put('-');
    const std::uint64_t value =
        y < 0 ? 0 - static_cast<std::uint64_t>(y) : static_cast<std::uint64_t>(y);
    std::size_t width = 4;
    for (std::uint64_t rest = value / 10000; rest > 0; rest /= 10) ++width;
    digits(value, width);
  }
  // The date, the separator and the time of day; returns the fraction of the second.
  std::int64_t date_and_clock(const UtcTime& t, char separator) {
    const CivilDate d = civil_from_days(t.day);
    year(d.year);
    put('-');
    digits(d.month, 2);
    put('-');
    digits(d.day, 2);
    put(separator);
    const Clock c = clock_of(t.picos);
    digits(c.hour, 2);
    put(':');
    digits(c.minute, 2);
    put(':');
    digits(c.second % 100, 2);
    return c.fraction;
  }
  // Twelve picosecond digits, trailing zeros removed; nothing for a whole second.
  void short_fraction(std::int64_t fraction) {
    if (fraction == 0) return;
    put('.');
    digits(static_cast<std::uint64_t>(fraction), 12);
    while (text_[size_ - 1] == '0') --size_;
  }
  std::string str() const { return std::string(text_, size_); }

 private:
  char text_[64];
  std::size_t size_ = 0;
};

// The C locale's classes, without a call into the locale for every character: thousands of
// times are read for one list of payments.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A small cursor over the text being parsed.
struct Reader {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i >= s.size(); }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  void skip_space() {
    while (i < s.size() && is_space(s[i])) ++i;
  }
  // Exactly n digits.
  bool digits(int n, unsigned& v) {
    v = 0;
    for (int k = 0; k < n; ++k) {
      if (i >= s.size() || !is_digit(s[i])) return false;
      v = v * 10 + static_cast<unsigned>(s[i++] - '0');
    }
    return true;
  }
  // Four or more digits, optionally negative.
  bool year(std::int64_t& y) {
    bool neg = eat('-');
    std::size_t start = i;
    std::int64_t v = 0;
    while (i < s.size() && is_digit(s[i])) {
      if (v > 100'000'000) return false;
      v = v * 10 + (s[i++] - '0');
    }
    if (i - start < 4) return false;
    y = neg ? -v : v;
    return true;
  }
  // The fraction of a second in picoseconds: "." and one or more digits, digits beyond the
  // twelfth dropped. A "." with no digit after it is no fraction and stays unread.
  std::int64_t fraction() {
    if (i + 1 >= s.size() || s[i] != '.' || !is_digit(s[i + 1])) {
      return 0;
    }
    ++i;
    std::int64_t picos = 0;
    std::int64_t scale = kPicosPerSecond;
    while (i < s.size() && is_digit(s[i])) {
      scale /= 10;
      picos += (s[i++] - '0') * scale;
    }
    return picos;
  }
};

// Date, the separator, the time of day and an optional fraction.
std::optional<UtcTime> read_date_time(Reader& r, char separator) {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
  if (!r.year(year) || !r.eat('-') || !r.digits(2, month) || !r.eat('-') || !r.digits(2, day)) {
    return std::nullopt;
  }
  if (separator == ' ') {
    if (!r.eat(' ')) return std::nullopt;
    while (r.eat(' ')) {
    }
  } else if (!r.eat(separator)) {
    return std::nullopt;
  }
  if (!r.digits(2, hour) || !r.eat(':') || !r.digits(2, minute) || !r.eat(':') ||
      !r.digits(2, second)) {
    return std::nullopt;
  }
  const std::int64_t fraction = r.fraction();
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60 || (second == 60 && (hour != 23 || minute != 59))) {
    return std::nullopt;
  }
  return make_utc(year, month, day, hour, minute, second, fraction);
}

// The zone names that a textual time may carry, with their offsets east of UTC in minutes.
struct ZoneName {
  std::string_view name;
  int minutes_east;
};
constexpr ZoneName kZoneNames[] = {
    {"UTC", 0},       {"UT", 0},        {"GMT", 0},       {"Z", 0},
    {"EST", -5 * 60}, {"EDT", -4 * 60}, {"CST", -6 * 60}, {"CDT", -5 * 60},
    {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60},
};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The zone at the reader's position, as minutes east of UTC: one of kZoneNames as a whole word,
// or an offset "+HH", "+HHMM" or "+HH:MM" ("-" west of UTC; hours below 24, minutes below 60)
// not followed by a further digit. Nothing for anything else.
std::optional<int> read_zone(Reader r) {
  const std::string_view rest = r.s.substr(r.i);
  for (const ZoneName& zone : kZoneNames) {
    if (rest.starts_with(zone.name) &&
        (rest.size() == zone.name.size() || !is_letter(rest[zone.name.size()]))) {
      return zone.minutes_east;
    }
  }
  const bool east = r.eat('+');
  if (!east && !r.eat('-')) return std::nullopt;
  const auto digit_follows = [&r] { return !r.done() && is_digit(r.s[r.i]); };
  unsigned hours = 0, minutes = 0;
  if (!r.digits(2, hours)) return std::nullopt;
  if ((r.eat(':') || digit_follows()) && !r.digits(2, minutes)) return std::nullopt;
  if (hours > 23 || minutes > 59 || digit_follows()) return std::nullopt;
  const int total = static_cast<int>(hours * 60 + minutes);
  return east ? total : -total;
}

}  // namespace

// Howard Hinnant's civil-date algorithms.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yoe + era * 400 + (m <= 2), m, d};
}

UtcTime make_utc(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 unsigned second, std::int64_t picos_fraction) {
  return UtcTime{days_from_civil(year, month, day),
                 (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * kPicosPerSecond +
                     picos_fraction};
}

UtcTime now_utc() {
  using namespace std::chrono;
  const std::int64_t us =
      duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
  std::int64_t day = us / kMicrosPerDay;
  std::int64_t rest = us % kMicrosPerDay;
  if (rest < 0) {
    rest += kMicrosPerDay;
    --day;
  }
  return UtcTime{day, rest * 1'000'000};
}

__int128 picos_between(const UtcTime& later, const UtcTime& earlier) {
  return (static_cast<__int128>(later.day) - earlier.day) * kPicosPerDay +
         (static_cast<__int128>(later.picos) - earlier.picos);
}

std::string format_stored(const UtcTime& t) {
  TimeText text;
  text.short_fraction(text.date_and_clock(t, 'T'));
  return text.str();
}

std::string format_textual(const UtcTime& t) {
  TimeText text;
  text.short_fraction(text.date_and_clock(t, ' '));
  text.put(" UTC");
  return text.str();
}

std::string format_json(const UtcTime& t) {
  TimeText text;
  const std::int64_t fraction = text.date_and_clock(t, 'T');
  text.put('.');
  text.digits(static_cast<std::uint64_t>(fraction), 12);
  text.put('Z');
  return text.str();
}

std::optional<UtcTime> parse_stored(std::string_view text) {
  Reader r{text};
  r.skip_space();
  auto t = read_date_time(r, 'T');
  r.skip_space();
  if (!t || !r.done()) return std::nullopt;
  return t;
}

std::optional<UtcTime> parse_iso_z(std::string_view text) {
  Reader r{text};
  r.skip_space();
  auto t = read_date_time(r, 'T');
  if (!t || !r.eat('Z')) return std::nullopt;
  r.skip_space();
  if (!r.done()) return std::nullopt;
  return t;
}

std::optional<UtcTime> parse_textual_prefix(std::string_view text) {
  Reader r{text};
  r.skip_space();
  auto t = read_date_time(r, ' ');
  if (!t) return std::nullopt;
  r.skip_space();
  const std::optional<int> minutes_east = read_zone(r);
  if (!minutes_east || *minutes_east == 0) return t;
  const std::int64_t offset = std::int64_t{*minutes_east} * 60 * kPicosPerSecond;
  std::int64_t picos = t->picos - offset;
  std::int64_t day = t->day;
  if (picos < 0) {
    picos += kPicosPerDay;
    --day;
  } else if (picos >= kPicosPerDay) {
    // Past midnight: the next UTC day. Only a 23:59:60 given in UTC stays a leap second.
    picos -= kPicosPerDay;
    ++day;
  }
  return UtcTime{day, picos};
}

}  // namespace model
