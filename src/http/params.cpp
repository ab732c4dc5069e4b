/*
 * Splits query strings and form bodies into fields, finds parameters by name and reads integers.
 * form_body_kind() picks the format from the content type, and its result, which carries the
 * multipart boundary, steers parse_form_body(). ParamList then puts the body's fields in front of
 * those of the query, and since find() takes the first match, a body field hides a query parameter
 * of the same name.
 */
#include "http/params.hpp"

#include "http/text.hpp"
#include "model/utf8.hpp"

namespace http {

namespace {

// The parameters of a header value such as `form-data; name="a"; filename="b.txt"`: everything
// after the first ";", as (name, value) pairs; quoted values lose their quotes and escapes.
std::vector<Field> header_parameters(std::string_view value) {
  std::vector<Field> out;
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;  // past ";"
    const std::size_t key_end = value.find_first_of("=;", i);
    // Without a "=" or ";" ahead, the key runs to the end and the loop stops after it. A trailing
    // ";" leaves i at the end of the text, where substr is still allowed, and adds a pair of empty
    // strings.
    Field param{std::string(trim_blanks(value.substr(i, key_end - i))), ""};
    i = key_end;
    if (i != std::string_view::npos && value[i] == '=') {
      ++i;
      while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
      if (i < value.size() && value[i] == '"') {
        // Quoted text is read character by character so that a ";" inside it does not end the
        // value; a backslash makes the next character literal, so "a\"b" yields a"b.
        for (++i; i < value.size() && value[i] != '"'; ++i) {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          param.second += value[i];
        }
        // Whatever stands between the closing quote and the next ";" is ignored.
        i = value.find(';', i);
      } else {
        const std::size_t end = value.find(';', i);
        param.second = std::string(trim_blanks(value.substr(i, end - i)));
        i = end;
      }
    }
    out.push_back(std::move(param));
  }
  return out;
}

// Content-Disposition of one part: its "name", and whether it carries a "filename".
struct Disposition {
  std::optional<std::string> name;
  bool is_file = false;
};

Disposition disposition_of(std::string_view part_headers) {
  Disposition d;
  std::size_t start = 0;
  while (start < part_headers.size()) {
    std::size_t end = part_headers.find("\r\n", start);
    if (end == std::string_view::npos) end = part_headers.size();
    const std::string_view line = part_headers.substr(start, end - start);
    start = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !equals_ignoring_case(trim_blanks(line.substr(0, colon)), "Content-Disposition")) {
      continue;
    }
    for (auto& [key, value] : header_parameters(line.substr(colon + 1))) {
      // The first name wins; later ones are passed over.
      if (equals_ignoring_case(key, "name") && !d.name) d.name = std::move(value);
      // A file name marks the part as an upload, which parse_multipart() leaves out even when it
      // has a name.
      if (equals_ignoring_case(key, "filename") || equals_ignoring_case(key, "filename*")) {
        d.is_file = true;
      }
    }
  }
  return d;
}

bool is_space(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

void skip_space(std::string_view s, std::size_t& i) {
  for (;;) {
    // Decodes on a copy of the index, so i moves only past whole space characters and stays put at
    // anything else.
    std::size_t j = i;
    const auto c = model::utf8::next(s, j);
    if (!c || !is_space(*c)) return;
    i = j;
  }
}

}  // namespace

std::vector<Field> parse_urlencoded(std::string_view text) {
  if (!text.empty() && text.front() == '?') text.remove_prefix(1);
  std::vector<Field> out;
  if (text.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    // Without a further separator the end is the text's size, which also ends the loop below.
    const std::size_t end = std::min(text.find_first_of("&;", start), text.size());
    const std::string_view pair = text.substr(start, end - start);
    if (!pair.empty()) {
      // Splitting comes before decoding, so an encoded "&" or "=" stays part of its field. Only
      // the first "=" separates: "a=b=c" gives "a" and "b=c", and a lone "a" gets an empty value.
      const std::size_t eq = pair.find('=');
      out.emplace_back(
          percent_decode(pair.substr(0, eq), true),
          eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), true));
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

std::vector<Field> parse_multipart(std::string_view body, std::string_view boundary) {
  std::vector<Field> out;
  if (boundary.empty()) return out;
  const std::string dash_boundary = "--" + std::string(boundary);
  // The line break before a boundary belongs to the delimiter, so it is not counted as part's
  // content.
  const std::string delimiter = "\r\n" + dash_boundary;
  // The first delimiter opens the body or ends a preamble.
  std::size_t pos = 0;
  if (body.starts_with(dash_boundary)) {
    pos = dash_boundary.size();
  } else if ((pos = body.find(delimiter)) != std::string_view::npos) {
    pos += delimiter.size();
  } else {
    return out;
  }
  for (;;) {
    if (body.substr(pos, 2) == "--") break;  // the closing delimiter
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    // A delimiter must be followed by a line break, after optional blanks. Anything else ends the
    // parsing, and the fields found so far are kept.
    if (body.substr(pos, 2) != "\r\n") break;
    pos += 2;
    std::size_t content;
    std::string_view headers;
    if (body.substr(pos, 2) == "\r\n") {
      content = pos + 2;  // a part without headers
    } else {
      const std::size_t end = body.find("\r\n\r\n", pos);
      if (end == std::string_view::npos) break;
      headers = body.substr(pos, end - pos);
      content = end + 4;
    }
    const std::size_t next = body.find(delimiter, content);
    if (next == std::string_view::npos) break;  // unterminated: its content may be cut short
    Disposition d = disposition_of(headers);
    if (d.name && !d.is_file)
      out.emplace_back(std::move(*d.name), std::string(body.substr(content, next - content)));
    // Stops right behind the delimiter, where the next round tells a closing "--" from another
    // part.
    pos = next + delimiter.size();
  }
  return out;
}

std::optional<FormBody> form_body_kind(std::string_view content_type) {
  const std::string_view media = content_type.substr(0, content_type.find(';'));
  if (media == "application/x-www-form-urlencoded") return FormBody{FormBody::Kind::urlencoded, ""};
  if (media == "multipart/form-data") {
    // A multipart type without a non-empty boundary falls through to nullopt, since its body could
    // not be split.
    for (auto& [key, value] : header_parameters(content_type)) {
      if (equals_ignoring_case(key, "boundary") && !value.empty()) {
        return FormBody{FormBody::Kind::multipart, std::move(value)};
      }
    }
  }
  return std::nullopt;
}

std::vector<Field> parse_form_body(const FormBody& kind, std::string_view body) {
  return kind.kind == FormBody::Kind::urlencoded ? parse_urlencoded(body)
                                                 : parse_multipart(body, kind.boundary);
}

// Accepts leading space, nested parentheses, a minus sign inside them, and decimal, 0x or 0o
// digits: "( -0x1F )" gives -31. The whole text must be used up, and space after the last
// character of the number or the last parenthesis is not skipped, so "12 " gives nothing, as does
// "-(5)".
std::optional<std::int64_t> parse_integer(std::string_view s) {
  std::size_t i = 0;
  skip_space(s, i);
  int open = 0;
  while (i < s.size() && s[i] == '(') {
    ++i, ++open;
    skip_space(s, i);
  }
  const bool negative = i < s.size() && s[i] == '-';
  if (negative) {
    ++i;
    skip_space(s, i);
  }
  unsigned base = 10;
  // The prefix is taken only when a digit of its base follows. In "0xg" the zero is read as a
  // decimal number, and the leftover "x" then makes the parse fail.
  if (i + 2 < s.size() && s[i] == '0') {
    const char marker = s[i + 1];
    const int digit = hex_digit_value(s[i + 2]);
    if ((marker == 'x' || marker == 'X') && digit >= 0) base = 16;
    if ((marker == 'o' || marker == 'O') && digit >= 0 && digit < 8) base = 8;
    if (base != 10) i += 2;
  }
  // Unsigned arithmetic wraps where signed overflow would be undefined, so too large a number is
  // reduced and not rejected: 18446744073709551621, which is 2^64 + 5, gives 5.
  std::uint64_t value = 0;  // arithmetic modulo 2^64
  const std::size_t digits_start = i;
  for (; i < s.size(); ++i) {
    const int digit = hex_digit_value(s[i]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
    value = value * base + static_cast<unsigned>(digit);
  }
  if (i == digits_start) return std::nullopt;
  for (; open > 0; --open) {
    skip_space(s, i);
    if (i >= s.size() || s[i] != ')') return std::nullopt;
    ++i;
  }
  if (i != s.size()) return std::nullopt;
  // Negates modulo 2^64, so 5 turns into the bit pattern of -5.
  if (negative) value = ~value + 1;
  return static_cast<std::int64_t>(value);
}

ParamList::ParamList(std::vector<Field> body_fields, std::string_view query) {
  for (auto& [name, value] : body_fields)
    entries_.push_back({std::move(name), std::move(value), true});
  for (auto& [name, value] : parse_urlencoded(query)) {
    // The query is sanitized up front, while the body fields above keep their raw bytes and are
    // checked on use.
    entries_.push_back({model::utf8::sanitize(name), model::utf8::sanitize(value), false});
  }
}

std::optional<ParamList::Value> ParamList::find(std::string_view name) const {
  for (const Entry& e : entries_) {
    // Names are checked as the scan reaches them: an invalid body name in front of the match
    // throws, one behind it goes unnoticed.
    if (e.from_body) model::utf8::require_valid(e.name);
    if (e.name == name) return Value{e.value, e.from_body};
  }
  return std::nullopt;
}

}  // namespace http
