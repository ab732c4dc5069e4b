#include "app/login_session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "crypto/aes_ctr.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/skein.hpp"
#include "os/file_descriptor.hpp"

namespace app::login_session {
namespace {

constexpr std::size_t tag_bytes = 32;
// The smallest sealed value, that of an empty login: 32 + 16 = 48 bytes.
constexpr std::size_t header_bytes = tag_bytes + crypto::kAesIvBytes;

Key split_key(std::string_view bytes) {
  return Key{std::string(bytes.substr(0, mac_key_bytes)), std::string(bytes.substr(mac_key_bytes))};
}

void write_all(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw os::system_failure(what);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Writes `bytes` over the file at `path` itself (see load_key). False, with nothing written,
// when that is not a regular file of that one name; std::system_error when writing fails.
// O_NONBLOCK: opening a FIFO that took its place must not wait for a reader.
bool write_in_place(const std::string& path, std::string_view bytes, const std::string& what) {
  os::FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    return false;
  }
  // For its owner's eyes only, as a new key file is; another owner's file keeps its mode.
  if (::fchmod(file.get(), 0600) != 0 && errno != EPERM) throw os::system_failure(what);
  if (::ftruncate(file.get(), 0) != 0) throw os::system_failure(what);
  write_all(file.get(), bytes, what);
  if (::fsync(file.get()) != 0 || !file.close()) throw os::system_failure(what);
  return true;
}

// Writes a fresh key to a new file beside `path` and renames it over `path`, or, where the
// directory takes no new file, over the file itself (see load_key).
Key write_new_key(const std::string& path) {
  const std::string bytes = crypto::system_random(key_file_bytes);
  const std::string what = "cannot write the session key " + path;
  std::string temporary = path + ".new-XXXXXX";
  // mkstemp creates the file with mode 0600: a key is for its owner's eyes only.
  os::FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) {
    const int error = errno;
    if ((error == EACCES || error == EROFS) && write_in_place(path, bytes, what)) {
      return split_key(bytes);
    }
    throw os::system_failure(error, what);
  }
  try {
    write_all(file.get(), bytes, what);
    if (::fsync(file.get()) != 0 || !file.close()) throw os::system_failure(what);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw os::system_failure(what);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The rename itself reaches the disk with the directory.
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1));
  const os::FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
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
  const std::string what = "cannot read the session key " + path;
  // O_NONBLOCK: opening a FIFO must not wait (it would hold every other request).
  const os::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    if (errno == ENOENT) return write_new_key(path);
    throw os::system_failure(what);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw os::system_failure(what);
  if (S_ISDIR(info.st_mode)) return write_new_key(path);  // fails: a directory is not replaced
  if (!S_ISREG(info.st_mode)) throw std::runtime_error(what + ": not a regular file");

  // One read of one byte more than a key tells a key from anything else: a regular file gives
  // fewer bytes than asked for only at its end.
  std::string bytes(key_file_bytes + 1, '\0');
  ssize_t size;
  do {
    size = ::read(file.get(), bytes.data(), bytes.size());
  } while (size < 0 && errno == EINTR);
  if (size < 0) throw os::system_failure(what);
  if (static_cast<std::size_t>(size) != key_file_bytes) return write_new_key(path);
  return split_key(std::string_view(bytes).substr(0, key_file_bytes));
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

std::optional<std::string> get(http::Action& action, const Config& config) {
  const std::optional<std::string> header = action.header("Cookie");
  if (!header) return std::nullopt;
  const std::optional<std::string> value = find_session(*header);
  if (!value) return std::nullopt;
  const Key key = action.outside([&] { return load_key(config.session_key_path); });
  return decode(*value, key);
}

void put(http::Action& action, const Config& config, std::string_view login) {
  const std::string value = action.outside([&] {
    const std::string iv = crypto::iv_generator().draw();
    return encode(login, load_key(config.session_key_path), iv);
  });
  std::string cookie = std::string(session_name) + "=" + value + "; HttpOnly; SameSite=Lax";
  if (config.public_base.starts_with("https://")) cookie += "; Secure";
  action.add_header("Set-Cookie", std::move(cookie));
}

void clear(http::Action& action) { action.add_header("Set-Cookie", std::string(clearing_cookie)); }

}  // namespace app::login_session
