#include "app/email_address.hpp"

#include <cstddef>

namespace app {

namespace {

// A recursive-descent recogniser over the bytes of the address. Every rule either consumes its
// match and returns true, or returns false; callers that need to back out restore `pos_`.
class AddressParser {
 public:
  explicit AddressParser(std::string_view text) : text_(text) {}

  // addr-spec = local-part "@" domain, with nothing left over.
  bool address() {
    return local_part() && take('@') && domain() && pos_ == text_.size();
  }

 private:
  // local-part = word *("." word); this covers dot-atom and obs-local-part, whose words carry
  // their own surrounding CFWS.
  bool local_part() {
    if (!word()) return false;
    while (take('.')) {
      if (!word()) return false;
    }
    return true;
  }

  // domain = domain-literal / atom *("." atom); the second form covers dot-atom and obs-domain.
  bool domain() {
    cfws();
    if (take('[')) return domain_literal_rest();
    if (!atom()) return false;
    while (take('.')) {
      if (!atom()) return false;
    }
    return true;
  }

  // word = atom / quoted-string
  bool word() {
    cfws();
    return take('"') ? quoted_string_rest() : atom();
  }

  // atom = [CFWS] 1*atext [CFWS]
  bool atom() {
    cfws();
    if (!atext()) return false;
    while (atext()) {
    }
    cfws();
    return true;
  }

  // The rest of quoted-string after its opening DQUOTE:
  // *([FWS] qcontent) [FWS] DQUOTE [CFWS]
  bool quoted_string_rest() {
    for (;;) {
      fws();
      if (take('"')) break;
      if (!qtext() && !quoted_pair()) return false;
    }
    cfws();
    return true;
  }

  // The rest of domain-literal after its "[": *([FWS] dtext) [FWS] "]" [CFWS]
  bool domain_literal_rest() {
    for (;;) {
      fws();
      if (take(']')) break;
      if (!dtext() && !quoted_pair()) return false;  // quoted-pair is obs-dtext
    }
    cfws();
    return true;
  }

  // CFWS = (1*([FWS] comment) [FWS]) / FWS, taken greedily; it is optional wherever it is used.
  // A comment that does not close is left unconsumed, and the address fails on its "(".
  void cfws() {
    for (;;) {
      fws();
      const std::size_t start = pos_;
      if (peek() != '(' || !comment()) {
        pos_ = start;
        return;
      }
    }
  }

  // comment = "(" *([FWS] ccontent) [FWS] ")", ccontent = ctext / quoted-pair / comment.
  // Nesting is tracked by a depth count instead of recursion.
  bool comment() {
    std::size_t depth = 0;
    do {
      fws();
      if (take('(')) {
        ++depth;
      } else if (take(')')) {
        if (depth == 0) return false;
        --depth;
      } else if (depth == 0 || (!ctext() && !quoted_pair())) {
        return false;
      }
    } while (depth > 0);
    return true;
  }

  // FWS = ([*WSP CRLF] 1*WSP) / obs-FWS, with obs-FWS = 1*([CRLF] WSP) as corrected in the
  // RFC's errata: any run of blanks in which every CR LF is followed by a blank. Taken greedily.
  void fws() {
    for (;;) {
      if (wsp()) continue;
      const std::string_view rest = text_.substr(pos_, 3);
      if (rest != "\r\n " && rest != "\r\n\t") return;
      pos_ += 3;
    }
  }

  bool wsp() { return take(' ') || take('\t'); }

  // obs-NO-WS-CTL = %d1-8 / %d11 / %d12 / %d14-31 / %d127
  static bool no_ws_ctl(unsigned char c) {
    return (c >= 1 && c <= 8) || c == 11 || c == 12 || (c >= 14 && c <= 31) || c == 127;
  }

  static bool atext_ascii(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (char special : std::string_view("!#$%&'*+-/=?^_`{|}~")) {
      if (c == static_cast<unsigned char>(special)) return true;
    }
    return false;
  }

  bool atext() { return text_class(atext_ascii); }

  // qtext = %d33 / %d35-91 / %d93-126 / obs-qtext
  bool qtext() {
    return text_class([](unsigned char c) {
      return c == 33 || (c >= 35 && c <= 91) || (c >= 93 && c <= 126) || no_ws_ctl(c);
    });
  }

  // dtext = %d33-90 / %d94-126 / obs-NO-WS-CTL
  bool dtext() {
    return text_class([](unsigned char c) {
      return (c >= 33 && c <= 90) || (c >= 94 && c <= 126) || no_ws_ctl(c);
    });
  }

  // ctext = %d33-39 / %d42-91 / %d93-126 / obs-ctext
  bool ctext() {
    return text_class([](unsigned char c) {
      return (c >= 33 && c <= 39) || (c >= 42 && c <= 91) || (c >= 93 && c <= 126) ||
             no_ws_ctl(c);
    });
  }

  // quoted-pair = ("\" (VCHAR / WSP)) / obs-qp, obs-qp = "\" (%d0 / obs-NO-WS-CTL / LF / CR):
  // a backslash before any ASCII byte, or before a UTF-8 character (RFC 6532 widens VCHAR).
  bool quoted_pair() {
    if (peek() != '\\' || pos_ + 1 >= text_.size()) return false;
    const auto next = static_cast<unsigned char>(text_[pos_ + 1]);
    if (next < 0x80) {
      pos_ += 2;
      return true;
    }
    const std::size_t length = utf8_length(pos_ + 1);
    if (length == 0) return false;
    pos_ += 1 + length;
    return true;
  }

  // One character of a text class: an ASCII byte that `ascii` admits, or a well-formed UTF-8
  // character beyond ASCII (RFC 6532 adds UTF8-non-ascii to every such class).
  template <typename AsciiClass>
  bool text_class(AsciiClass ascii) {
    if (pos_ >= text_.size()) return false;
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c < 0x80) {
      if (!ascii(c)) return false;
      ++pos_;
      return true;
    }
    const std::size_t length = utf8_length(pos_);
    pos_ += length;
    return length > 0;
  }

  // Length of the well-formed multi-byte UTF-8 character (RFC 3629) at `at`, or 0.
  std::size_t utf8_length(std::size_t at) const {
    auto byte = [&](std::size_t k) {
      return at + k < text_.size() ? static_cast<unsigned char>(text_[at + k]) : 0;
    };
    auto in = [](unsigned char c, unsigned char low, unsigned char high) {
      return c >= low && c <= high;
    };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (in(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (in(lead, 0xF0, 0xF4)) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
      return 0;
    }
    if (!in(byte(1), low, high)) return 0;
    for (std::size_t k = 2; k < length; ++k) {
      if (!in(byte(k), 0x80, 0xBF)) return 0;
    }
    return length;
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  bool take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool is_valid_email(std::string_view utf8) { return AddressParser(utf8).address(); }

}  // namespace app
