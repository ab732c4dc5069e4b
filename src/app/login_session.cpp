/*
 * Seals a login into a cookie value and opens it again, using one key kept in a file. put() draws
 * an IV, loads the key and passes both to encode(); get() goes the other way through
 * find_session(), load_key() and decode(). No key is cached here, so a replaced key file counts
 * from the next request on, and cookies sealed under the old key then fail their MAC.
 */
#include "app/login_session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "crypto/aes_ctr.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/skein.hpp"

namespace app::login_session {
namespace {

constexpr std::size_t tag_bytes = 32;
// The smallest sealed value, that of an empty login: 32 + 16 = 48 bytes.
constexpr std::size_t header_bytes = tag_bytes + crypto::kAesIvBytes;

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Closes the descriptor when the scope ends.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Expects exactly key_file_bytes: bytes 0 to 63 become the MAC key, 64 to 95 the cipher key.
Key split_key(std::string_view bytes) {
  return Key{std::string(bytes.substr(0, mac_key_bytes)),
             std::string(bytes.substr(mac_key_bytes))};
}

// Writes a fresh key over (or to) `path`, creating the file with mode 0600 when missing.
Key write_new_key(const std::string& path) {
  // Drawn before the file is opened, since O_TRUNC empties it: a failing random source leaves the
  // old content in place.
  const std::string bytes = crypto::system_random(key_file_bytes);
  const std::string what = "cannot write the session key " + path;
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (file.fd < 0) fail(errno, what);
  // A file written over keeps its mode unless told: a key is for its owner's eyes only.
  if (::fchmod(file.fd, 0600) != 0) fail(errno, what);
  // write() may accept only part of the data: after 60 of 96 bytes the next round offers the
  // remaining 36.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, what);
    done += static_cast<std::size_t>(n);
  }
  // Closed by hand so that an error reported only at close is not lost; the -1 keeps the
  // destructor from closing the descriptor twice.
  if (::close(std::exchange(file.fd, -1)) != 0) fail(errno, what);
  return split_key(bytes);
}

}  // namespace

std::optional<std::string> find_session(std::string_view cookie_header) {
  std::optional<std::string> found;
  for (std::size_t start = 0;;) {
    const std::size_t end = cookie_header.find(';', start);
    const std::string_view pair = cookie_header.substr(start, end - start);  // npos: to the end
    const std::size_t equals = pair.find('=');
    std::string_view name = pair.substr(0, equals);
    // For an empty or all-blank name the search gives npos, which min() cuts down to the name's
    // length.
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    if (name == session_name) {
      // Splitting at the first "=" keeps base64 padding: "SESSION=QQ==" gives "QQ==".
      found = equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1));
    }
    if (end == std::string_view::npos) return found;
    start = end + 1;
  }
}

Key load_key(const std::string& path) {
  // Built before the system calls, so that no allocation comes between a failed call and the
  // reading of errno.
  const std::string what = "cannot read the session key " + path;
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return write_new_key(path);
    fail(errno, what);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) fail(errno, what);
  if (S_ISDIR(info.st_mode)) return write_new_key(path);  // fails: a directory is not writable

  // One byte more than a key is enough to tell a key from anything else.
  std::string bytes(key_file_bytes + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + size, bytes.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, what);
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size != key_file_bytes) return write_new_key(path);
  return split_key(std::string_view(bytes).substr(0, size));
}

std::string encode(std::string_view login, const Key& key, std::string_view iv) {
  std::string sealed = std::string(iv) + crypto::aes256_ctr(key.cipher, iv, login);
  // The tag covers IV and ciphertext and is put in front last. A 20-byte login gives 16 + 20 = 36
  // bytes, 68 with the tag, and 92 base64 characters.
  sealed.insert(0, crypto::skein512_mac(key.mac, sealed, tag_bytes));
  return crypto::base64_encode(sealed);
}

std::optional<std::string> decode(std::string_view value, const Key& key) {
  const std::optional<std::string> bytes = crypto::base64_decode(value);
  if (!bytes || bytes->size() < header_bytes) return std::nullopt;
  const std::string_view all(*bytes);
  const std::string_view signed_part = all.substr(tag_bytes);
  // The tag is checked before anything is decrypted. Decryption is the same call as in encode(),
  // because CTR mode only XORs a key stream.
  if (!crypto::skein512_mac_verify(key.mac, signed_part, all.substr(0, tag_bytes))) {
    return std::nullopt;
  }
  return crypto::aes256_ctr(key.cipher, signed_part.substr(0, crypto::kAesIvBytes),
                            signed_part.substr(crypto::kAesIvBytes));
}

std::optional<std::string> get(Action& action) {
  const std::optional<std::string> header = action.header("Cookie");
  if (!header) return std::nullopt;
  const std::optional<std::string> value = find_session(*header);
  if (!value) return std::nullopt;
  const Key key = action.outside([&] { return load_key(action.config().session_key_path); });
  return decode(*value, key);
}

void put(Action& action, std::string_view login) {
  const std::string path = action.config().session_key_path;
  const std::string value = action.outside([&] {
    // Each cookie needs its own IV: under one key, a repeated IV repeats the CTR key stream and
    // reveals the XOR of two logins.
    const std::string iv = crypto::iv_generator().draw();
    return encode(login, load_key(path), iv);
  });
  std::string cookie = std::string(session_name) + "=" + value + "; HttpOnly; SameSite=Lax";
  if (action.config().public_base.starts_with("https://")) cookie += "; Secure";
  action.add_header("Set-Cookie", std::move(cookie));
}

// Neither this cookie nor the one from put() names a Path, so the browser derives it from the
// request path; "/validateSignIn" and "/signOut" both give "/", which lets this one replace the
// other.
void del(Action& action) { action.add_header("Set-Cookie", std::string(clearing_cookie)); }

}  // namespace app::login_session
