#include "app/login_session.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "app/config.hpp"
#include "crypto/aes_ctr.hpp"
#include "crypto/base64.hpp"
#include "crypto/skein.hpp"
#include "http/action.hpp"
#include "http/params.hpp"
#include "model/utf8.hpp"
#include "support/temp_dir.hpp"

namespace {

// Every flush of a file in this test program: which file (its name at the time) and how many
// bytes it held.
struct Flush {
  std::string path;
  off_t size;
};
std::vector<Flush> flushes;

}  // namespace

// This definition takes the place of the C library's fsync() for the whole test program: it
// records the flush and then makes it.
extern "C" int fsync(int fd) {
  char target[4096];
  const ssize_t length =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  struct stat info {};
  ::fstat(fd, &info);
  flushes.push_back(
      Flush{std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0), info.st_size});
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

namespace ls = app::login_session;
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Repeatable keys: byte i is seed + 7i or seed + 13i, cut to one byte. Two different seeds
// therefore give keys that differ in every byte.
ls::Key test_key(char seed) {
  ls::Key key{std::string(64, '\0'), std::string(32, '\0')};
  for (std::size_t i = 0; i < 64; ++i) key.mac[i] = static_cast<char>(seed + 7 * i);
  for (std::size_t i = 0; i < 32; ++i) key.cipher[i] = static_cast<char>(seed + 13 * i);
  return key;
}

// 16 bytes, the IV length the layout needs. Being fixed, it makes encode() give the same value for
// the same login and key.
const std::string kIv = "0123456789abcdef";

// Runs `body` in a forked child and returns its exit status. When the tests run as root the
// child first becomes uid/gid 65534, so that file permissions stop it as they stop anyone.
int run_unprivileged(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0)) {
      _exit(100);
    }
    try {
      _exit(body());
    } catch (...) {
      _exit(101);
    }
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Gives `path` to the user that run_unprivileged() becomes when the tests run as root.
void give_to_unprivileged(const std::string& path) {
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path;
  }
}

// Takes away the right to make files in `dir` from everyone but root (as it is for root's
// directories), while anyone may still read and traverse it.
void forbid_new_files(const std::string& dir) {
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

// Whether a file named `name` holding `size` bytes was flushed (fsync) since `first`.
bool flushed(std::size_t first, const std::string& name, off_t size) {
  return std::any_of(
      flushes.begin() + static_cast<std::ptrdiff_t>(first), flushes.end(), [&](const Flush& f) {
        return fs::path(f.path).filename().string().starts_with(name) && f.size == size;
      });
}

// 0 when load_key(path) throws a system_error carrying the text of `error`.
int expect_load_failure(const std::string& path, int error) {
  // 1 means that nothing was thrown and 2 that the error was a different one. The numbers serve as
  // exit status of the forked child, where a failed EXPECT would not reach the parent.
  try {
    ls::load_key(path);
    return 1;
  } catch (const std::system_error& e) {
    return e.code().value() == error && std::strstr(e.what(), std::strerror(error)) ? 0 : 2;
  }
}

TEST(FindSession, ReadsTheSessionPairOfACookieHeader) {
  const struct {
    std::string header;
    std::optional<std::string> value;
  } cases[] = {
      {"", std::nullopt},
      {"SESSION=abc", "abc"},
      {"SESSION=abc; SESSION=def", "def"},  // the last pair wins
      {"SESSION=def; SESSION=abc", "abc"},
      {"a=1;   SESSION=x", "x"},       // leading blanks dropped from the name
      {"a=1;SESSION= v=w ", " v=w "},  // the value exactly as written, up to the next ";"
      {"session=abc", std::nullopt},   // names are case-sensitive
      {"SESSIONS=abc", std::nullopt},
      {"SESSION =abc", std::nullopt},   // only leading blanks go
      {"\tSESSION=abc", std::nullopt},  // and only code 32
      {"SESSION", ""},                  // a pair without "=" has an empty value
      {"SESSION=abc; SESSION", ""},
      {"a=1; SESSION=; b", ""},
      {"a=SESSION=1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ls::find_session(c.header), c.value) << c.header;
}

TEST(SessionValue, LaysOutTagIvAndCiphertext) {
  const ls::Key key = test_key(1);
  const std::string login = "someone@example.org";
  const std::optional<std::string> bytes = crypto::base64_decode(ls::encode(login, key, kIv));
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 48 + login.size());
  // The tag covers everything after itself, the IV as well as the ciphertext.
  EXPECT_EQ(bytes->substr(0, 32), crypto::skein512_mac(key.mac, bytes->substr(32), 32));
  EXPECT_EQ(bytes->substr(32, 16), kIv);
  // CTR mode adds no padding, so the ciphertext is as long as the login: here 48 + 19 = 67 bytes.
  EXPECT_EQ(bytes->substr(48), crypto::aes256_ctr(key.cipher, kIv, login));
}

// The lengths follow from 48 + n bytes in base64, four characters for every three bytes begun: an
// empty login gives 48 bytes and 64 characters, 300 bytes give 348 and 464.
TEST(SessionValue, RoundTripsLogins) {
  const ls::Key key = test_key(2);
  const struct {
    std::string login;
    std::size_t length;
  } cases[] = {
      {"", 64},
      {"a@b.cd", 72},
      {"twenty-bytes@ex.org.", 92},  // 68 bytes: one "=" of padding
      {"zo\xc3\xab@example.org", 88},
      {std::string(300, 'x'), 464},
      {std::string("\xff\x00 raw", 6), 72},  // bytes come back as they went in
  };
  for (const auto& c : cases) {
    const std::string value = ls::encode(c.login, key, kIv);
    EXPECT_EQ(value.size(), c.length) << c.login;
    EXPECT_EQ(ls::decode(value, key), c.login) << c.login;
  }
  EXPECT_TRUE(ls::encode("twenty-bytes@ex.org.", key, kIv).ends_with("=") &&
              !ls::encode("twenty-bytes@ex.org.", key, kIv).ends_with("=="));
}

TEST(SessionValue, AnyChangedByteGivesNoLogin) {
  const ls::Key key = test_key(3);
  const std::string bytes = *crypto::base64_decode(ls::encode("someone@example.org", key, kIv));
  // Walks through tag, IV and ciphertext, flipping the lowest bit, the highest bit and then all
  // eight of each byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      std::string changed = bytes;
      changed[i] = static_cast<char>(changed[i] ^ flip);
      EXPECT_EQ(ls::decode(crypto::base64_encode(changed), key), std::nullopt) << "byte " << i;
    }
  }
  // One byte less or more must fail too, although every remaining byte is unchanged.
  for (const std::string& other : {bytes.substr(0, bytes.size() - 1), bytes + "x"}) {
    EXPECT_EQ(ls::decode(crypto::base64_encode(other), key), std::nullopt);
  }
}

TEST(SessionValue, OtherKeyGivesNoLogin) {
  const std::string value = ls::encode("someone@example.org", test_key(4), kIv);
  EXPECT_EQ(ls::decode(value, test_key(5)), std::nullopt);
  ls::Key other_mac = test_key(4);
  // One bit in the last byte of the MAC key, with the same cipher key, is enough to refuse the
  // value.
  other_mac.mac[63] ^= 1;
  EXPECT_EQ(ls::decode(value, other_mac), std::nullopt);
}

TEST(SessionValue, MalformedValuesGiveNoLogin) {
  const ls::Key key = test_key(6);
  const std::string value = ls::encode("twenty-bytes@ex.org.", key, kIv);  // "...X="
  // Shows that the untouched value decodes, so each refusal below is due to its edit.
  ASSERT_EQ(ls::decode(value, key), "twenty-bytes@ex.org.");
  std::string spare_bits = value;  // the same bytes to a lenient decoder
  spare_bits[spare_bits.size() - 2] = static_cast<char>(spare_bits[spare_bits.size() - 2] ^ 1);
  const std::string cases[] = {
      "",
      "abc",
      crypto::base64_encode(std::string(47, 'a')),  // too short
      value.substr(0, value.size() - 1),            // padding missing
      value + "=",
      value + "====",
      " " + value,
      value.substr(0, 10) + "-" + value.substr(11),  // characters outside the alphabet
      value.substr(0, 10) + "_" + value.substr(11),
      value.substr(0, 10) + "." + value.substr(11),
      spare_bits,
  };
  for (const std::string& c : cases) EXPECT_EQ(ls::decode(c, key), std::nullopt) << c;
}

class LoadKey : public testing::Test {
 protected:
  TempDir dir;
  // Initialized from `dir`, which therefore has to be declared first. Nothing exists at this path
  // until a test or load_key() creates it.
  std::string path = dir.file("sessionKey");
};

TEST_F(LoadKey, CreatesAMissingKeyFileForItsOwnerOnly) {
  const ls::Key key = ls::load_key(path);
  const std::string content = read_file(path);
  // The file is the two keys back to back: 64 bytes for the MAC, then 32 for the cipher.
  ASSERT_EQ(content.size(), 96u);
  EXPECT_EQ(key.mac, content.substr(0, 64));
  EXPECT_EQ(key.cipher, content.substr(64));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type and keeps the permission bits, so this demands read and write for
  // the owner and nothing else.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_NE(ls::load_key(dir.file("other")).mac, key.mac);  // fresh random bytes
}

TEST_F(LoadKey, KeepsAKeyOfExactly96Bytes) {
  std::string content;
  // Bytes from 255 down to 160, no two alike, so swapped or shifted parts would show. The second
  // round proves that loading did not rewrite the file.
  for (int i = 0; i < 96; ++i) content.push_back(static_cast<char>(255 - i));
  write_file(path, content);
  for (int round = 0; round < 2; ++round) {
    const ls::Key key = ls::load_key(path);
    EXPECT_EQ(key.mac + key.cipher, content);
    EXPECT_EQ(read_file(path), content);
  }
}

TEST_F(LoadKey, ReplacesAFileOfAnyOtherLength) {
  // Includes both neighbours of 96: a longer file is replaced, not cut to its first 96 bytes.
  for (std::size_t length : {0, 1, 95, 97, 4096}) {
    const std::string old(length, 'k');
    write_file(path, old);
    const ls::Key key = ls::load_key(path);
    const std::string content = read_file(path);
    ASSERT_EQ(content.size(), 96u) << length;
    EXPECT_EQ(key.mac + key.cipher, content);
    // Eight random bytes all being 'k' is too unlikely to matter, while a file merely padded to 96
    // bytes would be caught for the lengths of 95 and up.
    EXPECT_NE(content.substr(0, 8), std::string(8, 'k')) << length;  // new bytes
  }
  // The file written over is for its owner's eyes only, whatever its mode was.
  ::chmod(path.c_str(), 0644);
  write_file(path, "short");
  ls::load_key(path);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(LoadKey, UnreadableFileFailsAndIsLeftAlone) {
  write_file(path, "short");  // a readable file this long would be replaced
  // The directory is open to everyone, so the child can reach the file and the refusal comes from
  // the file's own mode.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(path, fs::perms::none);
  EXPECT_EQ(run_unprivileged([&] { return expect_load_failure(path, EACCES); }), 0);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::none);
  // Gives the owner read access again, without which a parent not running as root could not check
  // the content.
  fs::permissions(path, fs::perms::owner_read);
  EXPECT_EQ(read_file(path), "short");
}

TEST_F(LoadKey, KeyThatCannotBeWrittenFails) {
  fs::create_directory(path);
  // Runs without a child, since a directory in the file's place stops root as well.
  EXPECT_EQ(expect_load_failure(path, EISDIR), 0);
  EXPECT_TRUE(fs::is_directory(path));

  const std::string locked = dir.file("locked");
  fs::create_directory(locked);
  const auto traverse = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(dir.path(), fs::perms::owner_all | traverse);
  // Without the write bit, but with traverse, the child can find out that the key file is missing
  // and then fails to create it.
  fs::permissions(locked, fs::perms::owner_read | traverse);  // no one may create files there
  const std::string inside = locked + "/sessionKey";
  EXPECT_EQ(run_unprivileged([&] { return expect_load_failure(inside, EACCES); }), 0);
  EXPECT_FALSE(fs::exists(inside));
}

TEST_F(LoadKey, NewKeyReplacesTheNameNeverWritesThroughIt) {
  // A link to another file of the wrong length: that file stays as it is.
  const std::string elsewhere = dir.file("elsewhere");
  write_file(elsewhere, "fourteen bytes");
  fs::create_symlink(elsewhere, path);
  const ls::Key key = ls::load_key(path);
  EXPECT_EQ(read_file(elsewhere), "fourteen bytes");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(read_file(path), key.mac + key.cipher);
  // Nothing is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"elsewhere", "sessionKey"}));

  // A link to a key is read through.
  const std::string kept = dir.file("kept");
  write_file(kept, std::string(96, 'k'));
  fs::remove(path);
  fs::create_symlink(kept, path);
  EXPECT_EQ(ls::load_key(path).mac, std::string(64, 'k'));
  EXPECT_TRUE(fs::is_symlink(path));
}

TEST_F(LoadKey, NewKeyIsOnDiskBeforeItTakesTheName) {
  const std::size_t first = flushes.size();
  const ls::Key key = ls::load_key(path);
  EXPECT_TRUE(flushed(first, "sessionKey.new-", 96));  // the new file, under its own name
  EXPECT_EQ(read_file(path), key.mac + key.cipher);
}

// Where no new file may be made beside a key of the wrong length that the server may write,
// the new key goes over that file itself.
TEST_F(LoadKey, InADirectoryThatTakesNoNewFileTheKeyIsWrittenOverTheFile) {
  write_file(path, "short");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  give_to_unprivileged(path);
  forbid_new_files(dir.path());
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const int status = run_unprivileged([&] {
    const std::size_t first = flushes.size();
    const ls::Key key = ls::load_key(path);
    struct stat after {};
    if (stat(path.c_str(), &after) != 0 || after.st_ino != before.st_ino) return 1;
    if (read_file(path) != key.mac + key.cipher || after.st_size != 96) return 2;
    if ((after.st_mode & 07777) != 0600) return 3;  // for its owner's eyes only
    if (!flushed(first, "sessionKey", 96)) return 4;
    const ls::Key again = ls::load_key(path);  // it is the key from now on
    return again.mac == key.mac && again.cipher == key.cipher ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
}

// In such a directory no other file is ever written: not through a link, and not a file the
// server may not write.
TEST_F(LoadKey, InADirectoryThatTakesNoNewFileNothingElseIsWritten) {
  const struct {
    const char* name;
    std::function<void(const std::string& key, const std::string& other)> make;
  } cases[] = {
      {"symbolic link",
       [](const std::string& key, const std::string& other) { fs::create_symlink(other, key); }},
      {"hard link",
       [](const std::string& key, const std::string& other) { fs::create_hard_link(other, key); }},
      {"read-only file",
       [](const std::string& key, const std::string&) {
         write_file(key, "short");
         give_to_unprivileged(key);
         fs::permissions(key,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       }},
  };
  fs::permissions(dir.path(), fs::perms::all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sub = dir.file(c.name);
    fs::create_directory(sub);
    const std::string key = sub + "/sessionKey", other = sub + "/other";
    write_file(other, "fourteen bytes");
    give_to_unprivileged(other);
    c.make(key, other);
    forbid_new_files(sub);
    const std::string was = read_file(key);
    EXPECT_EQ(run_unprivileged([&] { return expect_load_failure(key, EACCES); }), 0);
    EXPECT_EQ(read_file(key), was);
    EXPECT_EQ(read_file(other), "fourteen bytes");
  }
}

TEST_F(LoadKey, SomethingElseThanAFileFailsAtOnce) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // opening it to read would wait for a writer
  try {
    ls::load_key(path);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot read the session key " + path + ": not a regular file");
  }
  EXPECT_EQ(fs::status(path).type(), fs::file_type::fifo);
}

// The session actions on a request with the given headers, with the key file in a temporary
// directory.
class SessionActions : public testing::Test {
 protected:
  // Only the path is set. The key file appears when an action first loads the key, which several
  // tests check.
  SessionActions() { config.session_key_path = dir.file("sessionKey"); }

  struct Outcome {
    http::Reply reply;
    std::optional<std::string> error;  // the text of an error ending
  };

  // Runs `step` on a fresh action for a request with these headers.
  template <class Step>
  Outcome run(const http::Headers& headers, Step step) {
    const http::Request request("GET", "/", headers);
    http::Action action(request, params);
    try {
      step(action);
    } catch (const http::ErrorEnding& e) {
      return {action.reply(), e.text};
    }
    return {action.reply(), std::nullopt};
  }

  std::optional<std::string> get(const http::Headers& headers) {
    std::optional<std::string> login;
    const Outcome outcome = run(headers, [&](http::Action& a) { login = ls::get(a, config); });
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.reply.status, 200);
    EXPECT_TRUE(outcome.reply.headers.empty());
    return login;
  }

  // The Set-Cookie header that put() adds for `login`.
  std::string put(std::string_view login) {
    const http::Reply reply = run({}, [&](http::Action& a) { ls::put(a, config, login); }).reply;
    EXPECT_EQ(reply.headers.size(), 1u);
    if (reply.headers.size() != 1 || reply.headers[0].first != "Set-Cookie") return {};
    return reply.headers[0].second;
  }

  // The cookie value that put() sets for `login`.
  std::string value_for(std::string_view login) {
    const std::string header = put(login);
    const std::size_t end = header.find(';');
    // Cuts the attributes off first and then the 8 characters of "SESSION=".
    return header.substr(0, end).substr(std::string("SESSION=").size());
  }

  TempDir dir;
  http::ParamList params;
  app::Config config;
};

TEST_F(SessionActions, PutSetsACookieThatGetReadsBack) {
  config.public_base = "http://localhost:3000";
  const std::string header = put("someone@example.org");
  EXPECT_TRUE(header.starts_with("SESSION=")) << header;
  EXPECT_TRUE(header.ends_with("; HttpOnly; SameSite=Lax")) << header;
  // 92 is the base64 length of 67 bytes: 48 for tag and IV, 19 for the login.
  EXPECT_EQ(header.size(), std::string("SESSION=; HttpOnly; SameSite=Lax").size() + 92);

  const std::string value = value_for("someone@example.org");
  EXPECT_EQ(get({{"Cookie", "SESSION=" + value}}), "someone@example.org");
  // The header name is matched without regard to case, unlike the cookie name inside it.
  EXPECT_EQ(get({{"cookie", "a=1; SESSION=" + value + "; b=2"}}), "someone@example.org");
  EXPECT_NE(value_for("someone@example.org"), value);  // a fresh IV each time
  const std::string empty = value_for("");
  EXPECT_EQ(empty.size(), 64u);
  // An empty login is still a session, so the answer is "" and not nullopt.
  EXPECT_EQ(get({{"Cookie", "SESSION=" + empty}}), "");
}

// The https scheme of public_base decides; the request itself says nothing about it.
TEST_F(SessionActions, PutMarksTheCookieSecureBehindHttps) {
  config.public_base = "https://tabulo.example.org";
  EXPECT_TRUE(put("a@b.cd").ends_with("; HttpOnly; SameSite=Lax; Secure"));
}

TEST_F(SessionActions, OnlyTheLastSessionPairOfTheFirstCookieHeaderCounts) {
  const std::string value = value_for("a@b.cd");
  EXPECT_EQ(get({{"Cookie", "SESSION=abc; SESSION=" + value}}), "a@b.cd");
  // A bad last pair is not made up for by a good one before it.
  EXPECT_EQ(get({{"Cookie", "SESSION=" + value + "; SESSION=abc"}}), std::nullopt);
  EXPECT_EQ(get({{"Cookie", "   SESSION=" + value}}), "a@b.cd");
  EXPECT_EQ(get({{"Cookie", "session=" + value}}), std::nullopt);
  // The search ends with the first Cookie header even when that one has no SESSION pair.
  EXPECT_EQ(get({{"Cookie", "a=1"}, {"Cookie", "SESSION=" + value}}), std::nullopt);
}

TEST_F(SessionActions, GetWithoutASessionPairLeavesTheKeyFileAlone) {
  EXPECT_EQ(get({}), std::nullopt);
  EXPECT_EQ(get({{"Cookie", "a=1; b=2"}}), std::nullopt);
  EXPECT_FALSE(fs::exists(config.session_key_path));

  EXPECT_EQ(get({{"Cookie", "SESSION="}}), std::nullopt);  // an empty value still needs the key
  EXPECT_EQ(read_file(config.session_key_path).size(), 96u);
}

TEST_F(SessionActions, AReplacedKeyEndsEarlierSessions) {
  const std::string value = value_for("a@b.cd");
  // 95 bytes is not a valid key, so the next get() writes a new one, under which the old cookie's
  // tag no longer matches.
  write_file(config.session_key_path, std::string(95, 'k'));
  EXPECT_EQ(get({{"Cookie", "SESSION=" + value}}), std::nullopt);
  EXPECT_EQ(read_file(config.session_key_path).size(), 96u);
}

TEST_F(SessionActions, CookieHeaderThatIsNotUtf8FailsOutsideTheOutsideSteps) {
  const http::Request request("GET", "/", {{"Cookie", "SESSION=\xff"}});
  http::Action action(request, params);
  EXPECT_THROW(ls::get(action, config), model::utf8::InvalidUtf8);
  EXPECT_FALSE(fs::exists(config.session_key_path));
}

TEST_F(SessionActions, UnreadableKeyFileEndsTheActionAndStaysUnchanged) {
  write_file(config.session_key_path, "short");
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(config.session_key_path, fs::perms::none);
  const int status = run_unprivileged([&] {
    const Outcome got =
        run({{"Cookie", "SESSION=abc"}}, [&](http::Action& a) { ls::get(a, config); });
    const Outcome put = run({}, [&](http::Action& a) { ls::put(a, config, "a@b.cd"); });
    for (const Outcome& outcome : {got, put}) {
      // The error text carries the system's; put() has added no Set-Cookie header.
      if (!outcome.error || outcome.error->find(std::strerror(EACCES)) == std::string::npos ||
          !outcome.reply.headers.empty()) {
        return 1;
      }
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
  fs::permissions(config.session_key_path, fs::perms::owner_read);
  EXPECT_EQ(read_file(config.session_key_path), "short");
}

TEST_F(SessionActions, AWrongLengthKeyWhereNoNewFileMayBeMadeIsReplacedInPlace) {
  write_file(config.session_key_path, "short");
  give_to_unprivileged(config.session_key_path);
  fs::permissions(dir.path(), fs::perms::all);
  forbid_new_files(dir.path());
  const int status = run_unprivileged([&] {
    // A cookie made with no key the server has: no login, and no failure.
    const Outcome got =
        run({{"Cookie", "SESSION=abc"}}, [&](http::Action& a) { ls::get(a, config); });
    if (got.error || !got.reply.headers.empty()) return 1;
    // A sign-in sets the cookie, which then carries the login.
    const Outcome put = run({}, [&](http::Action& a) { ls::put(a, config, "a@b.cd"); });
    if (put.error || put.reply.headers.size() != 1) return 2;
    const std::string& header = put.reply.headers[0].second;
    std::optional<std::string> login;
    const Outcome back = run({{"Cookie", header.substr(0, header.find(';'))}},
                             [&](http::Action& a) { login = ls::get(a, config); });
    return !back.error && login == "a@b.cd" ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(SessionActions, ClearExpiresTheCookieWithoutTouchingTheKey) {
  const http::Reply reply =
      run({{"Cookie", "SESSION=abc"}}, [](http::Action& a) { ls::clear(a); }).reply;
  ASSERT_EQ(reply.headers.size(), 1u);
  EXPECT_EQ(reply.headers[0].first, "Set-Cookie");
  EXPECT_EQ(reply.headers[0].second, "SESSION=; Expires=Thu, 01-Jan-1970 00:00:00 GMT");
  EXPECT_FALSE(fs::exists(config.session_key_path));
}

}  // namespace
