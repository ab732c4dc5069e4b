// Syntax check of an e-mail address as typed by a person signing in.
//
// is_valid_email() accepts a text exactly when the whole of it is an addr-spec of the Internet
// message format (RFC 5322), obsolete syntax included: a local part of dot-separated atoms and
// quoted strings, an "@", and a domain of dot-separated atoms or a bracketed domain literal, with
// comments (nested, with quoted pairs) and folding white space allowed around every atom, quoted
// string, dot and literal. A domain of one label is accepted. Beyond ASCII, any well-formed UTF-8
// character counts as atom, quoted-string, comment and domain-literal text (RFC 6532); a byte
// sequence that is not well-formed UTF-8 is refused. Nothing beyond the syntax is checked: no
// length limit, no look-up of the domain.
//
// A pure function of its argument; it cannot fail. It runs in time linear in the input and
// without recursion, so deeply nested comments cannot exhaust the stack.
#pragma once

#include <string_view>

namespace app {

bool is_valid_email(std::string_view utf8);

}  // namespace app
