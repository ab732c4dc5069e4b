// Fuzzes the session cookie: finding the "SESSION" pair in a Cookie header and decoding its
// value, and the sealing of a login, all under one fixed key made up for fuzzing.
//
// The input is used three ways: as a Cookie header, whose session value (if any) is decoded;
// as a cookie value itself; and as a login, sealed with an IV taken from its first bytes.
// A sealed login must decode to itself, and must no longer decode once any one bit of its
// cookie value is flipped (the bit chosen by the input).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/login_session.hpp"
#include "check.hpp"

namespace {

using fuzz::check;

namespace session = app::login_session;

const session::Key& fuzz_key() {
  static const session::Key key = [] {
    std::string bytes(session::key_file_bytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
    return session::Key{bytes.substr(0, session::mac_key_bytes),
                        bytes.substr(session::mac_key_bytes)};
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const session::Key& key = fuzz_key();

  if (const std::optional<std::string> value = session::find_session(input)) {
    check(input.find(*value) != std::string_view::npos);
    session::decode(*value, key);
  }
  session::decode(input, key);

  std::string iv(input.substr(0, 16));
  iv.resize(16, '\0');
  std::string cookie = session::encode(input, key, iv);
  check(session::decode(cookie, key) == std::string(input));
  check(session::find_session("a=b; SESSION=" + cookie + ";x") == cookie);
  const std::size_t bit = (size * 7 + (size ? data[size - 1] : 0)) % (cookie.size() * 8);
  cookie[bit / 8] = static_cast<char>(cookie[bit / 8] ^ (1 << (bit % 8)));
  check(!session::decode(cookie, key));
  return 0;
}
