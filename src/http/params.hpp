// The parameter list of a matched request, and the text forms its values arrive in.
//
// A request's parameters are the fields of its form body (URL-encoded or multipart/form-data),
// in body order, followed by the pairs of its query string, in query order. Lookup takes the
// first pair with exactly the name sought. Query names and values are decoded leniently (an
// invalid UTF-8 sequence becomes U+FFFD) when the list is built; body fields stay raw bytes. A
// body field's name is decoded strictly by the lookup that meets it, so an invalid name fails
// only that lookup; a body field's value is handed out raw, to be decoded where it is used.
//
// Parsing never fails: a malformed body yields the fields that could be read from it.
// Nothing here does I/O; the route machinery reads the body and hands it over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

using Field = std::pair<std::string, std::string>;  // name, value (bytes)

// URL-encoded text: a leading "?" is dropped; pairs are separated by "&" or ";", split at their
// first "=" (none: empty value); names and values are percent-decoded with "+" as blank.
std::vector<Field> parse_urlencoded(std::string_view text);

// The fields of a multipart/form-data body: every part whose Content-Disposition has a "name"
// and no "filename". Parts without a name, uploaded files and anything after the first
// malformed or unterminated part are skipped.
std::vector<Field> parse_multipart(std::string_view body, std::string_view boundary);

// What a request's Content-Type says about its body. The media type (the text before the first
// ";") is compared exactly.
struct FormBody {
  enum class Kind { urlencoded, multipart };
  Kind kind;
  std::string boundary;  // multipart only
};
// nullopt: no form body (the body is then not read at all).
std::optional<FormBody> form_body_kind(std::string_view content_type);

// The fields of a form body of the given kind.
std::vector<Field> parse_form_body(const FormBody& kind, std::string_view body);

// The integer grammar of integer parameters: white space (including no-break space and the
// other Unicode space separators), opening parentheses each optionally followed by white space,
// an optional "-" optionally followed by white space, decimal digits or "0x"/"0X" hex digits or
// "0o"/"0O" octal digits, and as many closing parentheses, each optionally preceded by white
// space; nothing else, not even trailing white space. The value is reduced modulo 2^64 into the
// signed range. nullopt when the text does not parse. `text` must be valid UTF-8.
std::optional<std::int64_t> parse_integer(std::string_view text);

class ParamList {
 public:
  ParamList() = default;
  ParamList(std::vector<Field> body_fields, std::string_view query);

  struct Value {
    std::string bytes;
    bool from_body;  // raw bytes, not yet known to be UTF-8
  };
  // The value of the first pair named `name`, or nullopt. Throws model::utf8::InvalidUtf8 when
  // a body field met on the way has a name that is not valid UTF-8.
  std::optional<Value> find(std::string_view name) const;

 private:
  struct Entry {
    std::string name;
    std::string value;
    bool from_body;  // raw bytes, decoded strictly on lookup
  };
  std::vector<Entry> entries_;
};

}  // namespace http
