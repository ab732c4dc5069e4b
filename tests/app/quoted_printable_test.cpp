/*
 * Checks the quoted-printable encoder in two ways. A table pins the exact output for edge cases
 * around the line end, blanks and carriage returns. A second test encodes reproducible random
 * bodies, turns them back with the small decoder here and compares the result with the body
 * stripped of CR. It also checks the form of the encoded text, such as line length and line
 * breaks.
 */
#include "app/quoted_printable.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using app::encode_quoted_printable;

struct Case {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  std::string body;
  std::string encoded;
};

// Found by GoogleTest through the argument's namespace; without it a failure would print the
// struct as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Fillers that place the next character at column 73, 74, 75 or 76. A line takes 75 columns of
// content, and the "=" of a soft break is the 76th: after 72 letters "=3D" still fits, after 73 it
// moves to the next line.
const std::string kA72(72, 'a');
const std::string kA73(73, 'a');
const std::string kA74(74, 'a');
const std::string kA75(75, 'a');

class QuotedPrintableCases : public testing::TestWithParam<Case> {};

TEST_P(QuotedPrintableCases, EncodesExactly) {
  EXPECT_EQ(encode_quoted_printable(GetParam().body), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuotedPrintableCases,
    testing::Values(Case{"Empty", "", ""}, Case{"LiteralsAsTheyAre", "a-b_c:/?&~", "a-b_c:/?&~"},
                    Case{"DotAndEqualsEscaped", "a.b=c", "a=2Eb=3Dc"},
                    Case{"ControlAndHighBytesEscaped", std::string("\x01\x7f\xc3\xa9", 4),
                         "=01=7F=C3=A9"},
                    Case{"NulEscaped", std::string("a\0b", 3), "a=00b"},
                    Case{"EightyLiterals", std::string(80, 'x'),
                         std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
                    Case{"BodyEndingAtColumn75", kA75, kA75 + "=\r\n"},
                    Case{"EscapeReachingColumn75ThenMore", kA72 + "==", kA72 + "=3D=\r\n=3D"},
                    Case{"EscapeEndingAtColumn75", kA72 + "=", kA72 + "=3D=\r\n"},
                    Case{"EscapeThatNoLongerFits", kA73 + "=", kA73 + "=\r\n=3D"},
                    Case{"MultiByteEscapeNeverSplit", kA74 + "\xc3\xa9", kA74 + "=\r\n=C3=A9"},
                    Case{"LongEscapedRun", std::string(52, '.'),
                         [] {
                           std::string line;
                           // 25 escapes of 3 characters fill exactly 75 columns, so 52 dots give
                           // two full lines and two escapes.
                           for (int i = 0; i < 25; ++i) line += "=2E";
                           return line + "=\r\n" + line + "=\r\n=2E=2E";
                         }()},
                    Case{"InnerBlanksUnchanged", "a b\tc", "a b\tc"},
                    Case{"TrailingBlank", "a ", "a=20"}, Case{"TrailingTab", "a\t", "a=09"},
                    Case{"BlankBeforeFinalCarriageReturn", "a \r", "a=20"},
                    Case{"TabBeforeFinalCarriageReturns", "a\t\r\r", "a=09"},
                    Case{"BlankBeforeCarriageReturnInside", "a \rb", "a b"},
                    Case{"TrailingBlankOnFullLine", kA74 + " ", kA74 + "=\r\n=20"},
                    Case{"BlankAtColumn75", kA74 + " b", kA74 + " =\r\nb"},
                    Case{"CarriageReturnDropped", "a\rb\r\nc", "ab\r\nc"},
                    Case{"LineFeedIsHardBreak", "a\n\nb", "a\r\n\r\nb"},
                    Case{"HardBreakRestartsLine", kA74 + "\n" + kA74, kA74 + "\r\n" + kA74},
                    Case{"SeventyCharacterLinkOnOneLine",
                         "http://localhost:3000/validateSignIn?token=" + std::string(27, 'f'),
                         "http://localhost:3000/validateSignIn?token=3D" + std::string(27, 'f')}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Decodes quoted-printable with CR LF line breaks; fails the test on malformed input.
std::string decode(const std::string& encoded) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size();) {
    // Must come before the escape branch, which would otherwise try to read CR LF as hex digits.
    // For example, "a=3D=\r\nb" becomes "a=b".
    if (encoded.compare(i, 3, "=\r\n") == 0) {
      i += 3;
    } else if (encoded[i] == '=') {
      // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
      EXPECT_LE(i + 3, encoded.size()) << "escape cut at the end";
      out += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 3;
    } else if (encoded.compare(i, 2, "\r\n") == 0) {
      out += '\n';
      i += 2;
    } else {
      out += encoded[i++];
    }
  }
  return out;
}

// Mixed bodies of every byte class decode back to themselves (without CR) and keep every line
// within 76 characters, whatever the positions of runs relative to the line end.
TEST(QuotedPrintable, MixedBodiesRoundTripWithinLineLimit) {
  // The literal has 12 characters; the length 13 takes in its terminating NUL as well, so bodies
  // contain zero bytes too.
  const std::string alphabet = std::string("ab.= \t\n\r\xc3\xa9~\x01", 13);
  // A fixed seed gives the same bodies in every run, so a failure can be repeated.
  std::mt19937 generator(12345);
  for (int round = 0; round < 500; ++round) {
    std::string body;
    // From 0 to 299, so empty bodies occur as well.
    const int length = static_cast<int>(generator() % 300);
    for (int i = 0; i < length; ++i) body += alphabet[generator() % alphabet.size()];
    const std::string encoded = encode_quoted_printable(body);

    std::string expected;
    for (char c : body)
      if (c != '\r') expected += c;
    ASSERT_EQ(decode(encoded), expected) << testing::PrintToString(body);

    std::size_t line_start = 0;
    // Measures each line without its CR LF but with a soft break's "=". The text after the last
    // break is checked separately below.
    for (std::size_t end; (end = encoded.find("\r\n", line_start)) != std::string::npos;
         line_start = end + 2) {
      ASSERT_LE(end - line_start, 76u) << testing::PrintToString(body);
    }
    ASSERT_LE(encoded.size() - line_start, 76u);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
      ASSERT_TRUE(encoded[i] != '\r' || (i + 1 < encoded.size() && encoded[i + 1] == '\n'));
    }
    // The placeholder 'x' avoids calling back() on an empty string.
    const char last = encoded.empty() ? 'x' : encoded.back();
    ASSERT_TRUE(last != ' ' && last != '\t') << testing::PrintToString(body);
  }
}

}  // namespace
