#include "app/email_address.hpp"

#include <cstddef>

#include "model/utf8.hpp"

namespace app {

namespace {

// A recursive-descent recogniser over the bytes of the address, one method per grammar rule.
// A rule that fails may leave `pos_` anywhere: every failure but that of an optional comment
// (which cfws() backs out of) fails the whole address.
class AddressParser {
 public:
  explicit AddressParser(std::string_view text) : text_(text) {}

  // addr-spec = local-part "@" domain, with nothing left over.
  bool address() { return local_part() && take('@') && domain() && pos_ == text_.size(); }

 private:
  // local-part = word *("." word); this covers dot-atom and obs-local-part, whose words carry
  // their own surrounding CFWS.
  bool local_part() {
    return dotted([this] { return word(); });
  }

  // domain = domain-literal / atom *("." atom); the second form covers dot-atom and obs-domain.
  bool domain() {
    cfws();
    if (take('[')) return domain_literal_rest();
    return dotted([this] { return atom(); });
  }

  // item *("." item)
  template <typename Item>
  bool dotted(Item item) {
    if (!item()) return false;
    while (take('.')) {
      if (!item()) return false;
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

  // comment = "(" *([FWS] ccontent) [FWS] ")", ccontent = ctext / quoted-pair / comment,
  // called at its "(". Nesting is tracked by a depth count instead of recursion.
  bool comment() {
    std::size_t depth = 0;
    do {
      if (take('(')) {
        ++depth;
      } else if (take(')')) {
        --depth;
      } else if (!ctext() && !quoted_pair()) {
        return false;
      }
      fws();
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
      return (c >= 33 && c <= 39) || (c >= 42 && c <= 91) || (c >= 93 && c <= 126) || no_ws_ctl(c);
    });
  }

  // quoted-pair = ("\" (VCHAR / WSP)) / obs-qp, obs-qp = "\" (%d0 / obs-NO-WS-CTL / LF / CR):
  // a backslash before any ASCII byte, or before a UTF-8 character (RFC 6532 widens VCHAR).
  bool quoted_pair() {
    if (peek() != '\\') return false;
    std::size_t after = pos_ + 1;
    if (!model::utf8::next(text_, after)) return false;
    pos_ = after;
    return true;
  }

  // One character of a text class: an ASCII byte that `ascii` admits, or a well-formed UTF-8
  // character beyond ASCII (RFC 6532 adds UTF8-non-ascii to every such class).
  template <typename AsciiClass>
  bool text_class(AsciiClass ascii) {
    if (pos_ >= text_.size()) return false;
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c >= 0x80) return model::utf8::next(text_, pos_).has_value();
    if (!ascii(c)) return false;
    ++pos_;
    return true;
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
