#include "app/quoted_printable.hpp"

#include <algorithm>
#include <cstddef>

namespace app {

namespace {

constexpr std::size_t kLineLimit = 75;  // characters before the soft break's "="

enum class Kind { kLiteral, kEscaped, kBlank, kCarriageReturn, kLineFeed };

Kind kind_of(unsigned char byte) {
  switch (byte) {
    case '\r':
      return Kind::kCarriageReturn;
    case '\n':
      return Kind::kLineFeed;
    case ' ':
    case '\t':
      return Kind::kBlank;
    case '.':
    case '=':
      return Kind::kEscaped;
    default:
      return byte >= 33 && byte <= 126 ? Kind::kLiteral : Kind::kEscaped;
  }
}

class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  void soft_break() {
    out_ += "=\r\n";
    column_ = 0;
  }

  void hard_break() {
    out_ += "\r\n";
    column_ = 0;
  }

  // Ends a piece of `width` characters: breaks the line when more of the run follows or the line
  // is full.
  void end_piece(std::size_t width, bool run_continues) {
    column_ += width;
    if (run_continues || column_ >= kLineLimit) soft_break();
  }

  void literal_run(std::string_view run) {
    while (!run.empty()) {
      const std::size_t take = std::min(run.size(), kLineLimit - column_);
      out_.append(run.substr(0, take));
      run.remove_prefix(take);
      end_piece(take, !run.empty());
    }
  }

  void escaped_run(std::string_view run) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    while (!run.empty()) {
      if ((kLineLimit - column_) / 3 == 0) soft_break();
      const std::size_t take = std::min(run.size(), (kLineLimit - column_) / 3);
      for (unsigned char byte : run.substr(0, take)) {
        out_ += '=';
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0x0F];
      }
      run.remove_prefix(take);
      end_piece(3 * take, !run.empty());
    }
  }

  void blank(char byte) {
    out_ += byte;
    end_piece(1, false);
  }

 private:
  std::string& out_;
  std::size_t column_ = 0;  // characters already written on the current line; always < 75
};

}  // namespace

std::string encode_quoted_printable(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 4);
  Encoder encoder(out);
  std::size_t i = 0;
  while (i < body.size()) {
    const Kind kind = kind_of(static_cast<unsigned char>(body[i]));
    if (kind == Kind::kLiteral || kind == Kind::kEscaped) {
      std::size_t end = i + 1;
      while (end < body.size() && kind_of(static_cast<unsigned char>(body[end])) == kind) ++end;
      if (kind == Kind::kLiteral) {
        encoder.literal_run(body.substr(i, end - i));
      } else {
        encoder.escaped_run(body.substr(i, end - i));
      }
      i = end;
      continue;
    }
    if (kind == Kind::kBlank) {
      // A blank at the very end (only dropped carriage returns after it) would be lost in
      // transport, so it is escaped like any other byte.
      if (body.find_first_not_of('\r', i + 1) == std::string_view::npos) {
        encoder.escaped_run(body.substr(i, 1));
      } else {
        encoder.blank(body[i]);
      }
    } else if (kind == Kind::kLineFeed) {
      encoder.hard_break();
    }  // a carriage return is dropped
    ++i;
  }
  return out;
}

}  // namespace app
