// The session cookie: a signed-in person's login, kept by the browser in the cookie "SESSION",
// encrypted and authenticated with the server's key, so that the server holds no sessions.
//
// Cookie value: standard base64 of tag (32) | IV (16) | ciphertext (as long as the login).
// The ciphertext is the login under AES-256-CTR with the cipher key and the IV; the tag is the
// Skein-512-MAC (256-bit output) of IV | ciphertext under the MAC key. The key lives in a
// 96-byte file: MAC key (64 bytes), then cipher key (32 bytes); it is read on every use.
//
// The pure functions come first; load_key() reads and may write the key file. The request
// actions get(), put() and clear() at the end use them on a request: the key file is read
// inside an outside step, so a failure there ends the request with the 500 error page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.hpp"
#include "http/action.hpp"

namespace app::login_session {

inline constexpr std::string_view session_name = "SESSION";
inline constexpr std::size_t key_file_bytes = 96;
inline constexpr std::size_t mac_key_bytes = 64;
// The Set-Cookie value that expires the cookie in the browser.
inline constexpr std::string_view clearing_cookie =
    "SESSION=; Expires=Thu, 01-Jan-1970 00:00:00 GMT";

struct Key {
  std::string mac;     // 64 bytes: the Skein-512-MAC key
  std::string cipher;  // 32 bytes: the AES-256 key
};

// The value of the "SESSION" pair in a Cookie header value, or nothing when there is none.
// Pairs are split at every ";" and each at its first "=" (no "=": empty value); leading
// blanks (code 32 only) are dropped from names, values are kept exactly; the name must be
// exactly "SESSION", and of several such pairs the last wins.
std::optional<std::string> find_session(std::string_view cookie_header);

// Loads the key from the file at `path`:
// - a regular file of exactly 96 bytes is the key, used unchanged;
// - a regular file of any other length (0 included) is replaced by a new key;
// - no file, or a directory there: a new key is written to `path` (a directory cannot be
//   replaced, so that fails);
// - anything else there (a FIFO, a device, a socket) fails like a file that cannot be read.
// Reading follows a symbolic link (the key may be kept elsewhere). A new key, from
// crypto::system_random, is written to a new file of mode 0600 in the same directory, flushed
// to disk and renamed over `path`: no other file is ever written through a link, a failure
// leaves what was there unchanged, and a crash never leaves half a key. Where the directory
// takes no new file (EACCES, EROFS) but `path` is a regular file that may be written, of that
// one name (not a symbolic link, no other hard link), the key is written over that file in
// place: truncated, written and flushed, its mode set to 0600 where the server may change it.
// A crash then may leave it shorter than a key, which the next load replaces like any other
// length. Throws std::system_error or std::runtime_error (what() carries the reason) when the
// file exists but cannot be read, when the random source fails, or when a new key cannot be
// written.
Key load_key(const std::string& path);

// The cookie value for `login` under `key` with the 16-byte `iv`.
std::string encode(std::string_view login, const Key& key, std::string_view iv);

// The login in a cookie value: nothing unless the value is strict base64 of at least 48 bytes
// whose tag matches (all 32 bytes compared, in constant time). The plaintext comes back as raw
// bytes: it passed the MAC, so only this server made it, and whoever uses it checks its UTF-8.
std::optional<std::string> decode(std::string_view value, const Key& key);

// The login kept in the request's session cookie: nothing when the first "Cookie" header has no
// "SESSION" pair (the key file is then not touched), or when the value fails verification.
// A "Cookie" header that is not UTF-8 fails outside every outside step.
std::optional<std::string> get(http::Action& action, const Config& config);

// Adds the "Set-Cookie" header that keeps `login` in the cookie, encrypted under a fresh IV.
// The cookie is kept from scripts (HttpOnly), is not sent along with other sites' posts
// (SameSite=Lax), and is sent only over TLS (Secure) when the public base address is https.
void put(http::Action& action, const Config& config, std::string_view login);

// Adds the "Set-Cookie" header that expires the cookie; the key file is not touched.
void clear(http::Action& action);

}  // namespace app::login_session
