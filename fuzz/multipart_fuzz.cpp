// Fuzzes the form-body parsers, multipart/form-data above all, with a Content-Type header
// value and a body.
//
// The input is the Content-Type value, a line feed, then the body. Besides crashes it checks
// that every multipart field is a part of the body: its value stands in the body between a
// part's header and the next delimiter, so it appears in the body and never holds a delimiter.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "http/params.hpp"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string_view content_type = input.substr(0, newline);
  const std::string_view body = input.substr(newline + 1);

  const std::optional<http::FormBody> kind = http::form_body_kind(content_type);
  if (!kind) return 0;
  const auto fields = http::parse_form_body(*kind, body);
  if (kind->kind != http::FormBody::Kind::multipart) return 0;

  check(!kind->boundary.empty());
  const std::string delimiter = "\r\n--" + kind->boundary;
  for (const auto& [name, value] : fields) {
    check(body.find(value) != std::string_view::npos);
    check(value.find(delimiter) == std::string::npos);
  }
  // A field list can only get shorter when the body is cut short.
  check(http::parse_multipart(body.substr(0, body.size() / 2), kind->boundary).size() <=
        fields.size());
  return 0;
}
