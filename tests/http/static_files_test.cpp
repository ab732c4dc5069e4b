/*
 * Checks how files below a public directory reach a client: first the plain functions that choose
 * a content type, turn down paths and read a Range header, then whole replies over real
 * connections. The fixture runs a server without routes on a temporary directory and sends its
 * requests over one kept connection, so a badly framed reply would also spoil the next one. Two
 * failures need a server of their own, in a forked child or on a thread whose system calls fail.
 * Two kinds of 404 are told apart: HTML when the static layer passes a request on, plain text when
 * a file was found but could not be opened or read.
 */
#include "http/static_files.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "http/server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace http {
namespace {

using namespace std::literals;
using testing_support::write_file;

TEST(ContentTypeFor, FirstKnownCandidateAfterSuccessiveDots) {
  // The longest ending is tried first. "x.tar.gz" matches at "tar.gz" and so differs from "x.gz",
  // while "font-awesome.min.css" finds nothing for "min.css" and goes on to "css". When no ending
  // is known, or there is no dot, the type is application/octet-stream.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"javascripts/client.js", "text/javascript"},
      {"css/font-awesome/css/font-awesome.min.css", "text/css"},
      {"x.tar.gz", "application/x-tgz"},
      {"x.tar.bz2", "application/x-bzip-compressed-tar"},
      {"x.gz", "application/x-gzip"},
      {"a.b/c.html", "text/html"},  // "b/c.html" is no key, "html" is
      {"icon.svg", "image/svg+xml"},
      {"notes.hs", "text/plain"},
      {"fonts/x.woff2", "application/octet-stream"},
      {"favicon.ico", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"STYLE.CSS", "application/octet-stream"},  // keys are lower case
      {"trailing.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(MayServe, DotDotAbsolutePathsAndNulBytesAreNeverServed) {
  // An empty path and a directory pass this check, which looks only at the text of the path;
  // whether a file is there is decided later.
  for (std::string served : {"", "css/reset.css", "css/", "a.b/c.d"})
    EXPECT_TRUE(may_serve(served)) << served;
  // The s suffix matters for "a\0b": as a plain C string it would end at the NUL and become "a",
  // and the case would no longer test anything. Two dots are refused even inside a name, as in
  // "a..b.js".
  for (std::string refused : {"../x"s, "a..b.js"s, "a/.."s, "/etc/hosts"s, "//etc"s, "a\0b"s}) {
    EXPECT_FALSE(may_serve(refused)) << refused;
  }
}

TEST(ParseRange, FirstRangeOnly) {
  using K = ByteRange::Kind;
  struct Case {
    std::string header;
    K kind;
    // Compared only when the kind is part; the other kinds leave them at 0.
    std::uint64_t first = 0, last = 0;
  };
  // All cases are for a length of 10, so the last valid position is 9. Ends are inclusive and cut
  // to the file: "5-100" gives 5 to 9, and "-3" means the last three bytes, 7 to 9. Only the first
  // range counts, so "10-20, 0-1" is unsatisfiable although its second range would fit, yet a
  // malformed later range, as in "1-2,x", makes the whole header ignored. A start too large for 64
  // bits counts as past the end, not as malformed.
  const std::vector<Case> cases = {
      {"bytes=0-4", K::part, 0, 4},
      {"bytes=2-", K::part, 2, 9},
      {"bytes=-3", K::part, 7, 9},
      {"bytes=-30", K::part, 0, 9},
      {"bytes=5-100", K::part, 5, 9},
      {"bytes=1-2, 4-5", K::part, 1, 2},
      {"Bytes = 9-9", K::part, 9, 9},
      {"bytes=10-", K::unsatisfiable},
      {"bytes=-0", K::unsatisfiable},
      {"bytes=99999999999999999999999-", K::unsatisfiable},
      {"bytes=10-20, 0-1", K::unsatisfiable},
      {"bytes=3-1", K::whole},
      {"bytes=", K::whole},
      {"bytes=a-b", K::whole},
      {"bytes=1-2,x", K::whole},
      {"items=0-1", K::whole},
      {"0-1", K::whole},
  };
  for (const auto& c : cases) {
    const ByteRange r = parse_range(c.header, 10);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (c.kind == K::part) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
  // An empty file has no last bytes to give, so even a suffix range cannot be met.
  EXPECT_EQ(parse_range("bytes=-5", 0).kind, K::unsatisfiable);
}

// No routes at all: whatever the static layer does not serve ends in the unmatched reply.
class StaticFilesTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the server is already up when the files are
  // written. The tests rely on it looking at the disk for each request.
  StaticFilesTest() {
    std::filesystem::create_directories(public_dir() + "/javascripts");
    std::filesystem::create_directories(public_dir() + "/css");
    write_file(public_dir() + "/javascripts/client.js", "console.log(1);\n");
    write_file(public_dir() + "/a..b.js", "dots");
    write_file(public_dir() + "/digits.txt", "0123456789");
  }
  std::string public_dir() const { return dir.file("public"); }

  // The order of these three members matters: the server's configuration needs the directory and
  // the client needs the server's port. Destruction runs the other way, so the directory goes
  // last.
  testing_support::TempDir dir;
  testing_support::TestServer server{testing_support::test_config(dir.path()), {}};
  testing_support::HttpClient client = server.connect();
};

TEST_F(StaticFilesTest, ServesAFileWhateverTheMethod) {
  for (std::string method : {"GET", "POST", "DELETE"}) {
    const auto reply = client.request(method, "/javascripts/client.js");
    EXPECT_EQ(reply.status, 200) << method;
    // Only the first three headers are compared as a list, which fixes their order as well as
    // their values; the length 16 counts the final newline of the script.
    const testing_support::HeaderList head(reply.headers.begin(), reply.headers.begin() + 3);
    const testing_support::HeaderList expected = {
        {"Content-Type", "text/javascript"}, {"Accept-Ranges", "bytes"}, {"Content-Length", "16"}};
    EXPECT_EQ(head, expected) << method;
    EXPECT_EQ(reply.body, "console.log(1);\n") << method;
    EXPECT_TRUE(reply.header("Date"));
    EXPECT_EQ(reply.header("Server"), "tabulo");
    EXPECT_FALSE(reply.header("Cache-Control") || reply.header("Last-Modified") ||
                 reply.header("ETag"));
  }
  const auto head = client.request("HEAD", "/javascripts/client.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "16");
  EXPECT_EQ(client.request("GET", "/digits.txt").body, "0123456789");  // HEAD sent no body
}

TEST_F(StaticFilesTest, PathsThatAreNeverServedOrNotFilesPassOn) {
  // "/a..b.js" exists on disk, so its 404 comes from the path check alone. The percent-encoded
  // targets show that the check sees the decoded path: "%2E%2E" is refused like "..", and "%00"
  // does not cut the name down to "digits.txt".
  for (std::string target :
       {"/a..b.js", "/javascripts/../digits.txt", "/%2E%2E/public/digits.txt", "//etc/hosts",
        "/%2Fetc/hosts", "/", "/css", "/css/", "/missing.js", "/digits.txt%00.js"}) {
    const auto reply = client.request("GET", target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(reply.body, "<h1>404: File Not Found!</h1>") << target;
  }
}

TEST_F(StaticFilesTest, PercentEncodedNamesAndSymbolicLinksAreFollowed) {
  write_file(public_dir() + "/with space.txt", "spaced");
  std::filesystem::create_symlink(public_dir() + "/digits.txt", public_dir() + "/link.txt");
  EXPECT_EQ(client.request("GET", "/with%20space.txt").body, "spaced");
  EXPECT_EQ(client.request("GET", "/link.txt").body, "0123456789");
  std::filesystem::remove(public_dir() + "/digits.txt");  // checked afresh on every request
  EXPECT_EQ(client.request("GET", "/digits.txt").status, 404);
}

TEST_F(StaticFilesTest, RangeRequests) {
  auto get = [&](const std::string& range) {
    return client.request("GET", "/digits.txt", {{"Range", range}});
  };
  // Both ends are included, so 2-4 is 4 - 2 + 1 = 3 bytes.
  const auto part = get("bytes=2-4");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Range"), "bytes 2-4/10");
  EXPECT_EQ(part.header("Content-Length"), "3");
  EXPECT_EQ(part.body, "234");
  EXPECT_EQ(get("bytes=-2").body, "89");

  // The explicit zero length lets the client find the end of this reply, and the next request uses
  // the same connection.
  const auto refused = get("bytes=10-");
  EXPECT_EQ(refused.status, 416);
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(refused.header("Content-Length"), "0");

  // A header that cannot be parsed is treated as absent, giving 200 and the whole file instead of
  // 416.
  const auto ignored = get("bytes=garbage");
  EXPECT_EQ(ignored.status, 200);
  EXPECT_EQ(ignored.body, "0123456789");
}

// No fixture: the fork must happen while the process has no other thread (a child of a
// threaded process may find the allocator's lock held for ever, as under ASan).
TEST(StaticFilesUnreadable, UnreadableFileIsFileNotFound) {
  testing_support::TempDir dir;
  const std::string public_dir = dir.file("public");
  std::filesystem::create_directories(public_dir);
  const std::string path = public_dir + "/secret.txt";
  // The file gets mode 0 below, which stops even its owner from opening it, while the temporary
  // directory is opened to everyone. The child can then still reach the file after changing its
  // user, and the failure comes from the file itself.
  write_file(path, "secret");
  ::chmod(path.c_str(), 0);
  ::chmod(dir.path().c_str(), 0755);
  // Root reads any file, so a child that has given up root serves and requests it.
  const pid_t child = fork();
  if (child == 0) {
    // The group is given up before the user, since a process that is no longer root may not change
    // its group. Ending with _exit throughout keeps the child from running the destructors and the
    // remaining tests that belong to the parent.
    if (geteuid() == 0 &&
        (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
      _exit(2);
    try {
      testing_support::TestServer own(testing_support::test_config(dir.path()), {});
      const auto reply = own.connect().request("GET", "/secret.txt");
      _exit(reply.status == 404 && reply.body == "File not found" &&
                    reply.header("Content-Type") == "text/plain; charset=utf-8"
                ? 0
                : 1);
    } catch (...) {
      _exit(3);
    }
  }
  // The child reports through its exit code: 0 for the expected reply, 1 for another reply, 2 when
  // root could not be given up, 3 for an exception.
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StaticFilesTest, LargeFileIsSentWhole) {
  // Up to 64 KiB go out with the header; more in further writes.
  for (std::size_t size : {64 * 1024, 64 * 1024 + 1, 3 * 1024 * 1024 + 17}) {
    std::string big(size, '\0');
    // The 26-letter pattern does not line up with 64 KiB blocks: 65536 % 26 is 16, so the byte at
    // that offset is 'q'. A block sent twice or left out therefore changes the content, not just
    // the length.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    write_file(public_dir() + "/big.bin", big);
    const auto reply = client.request("GET", "/big.bin");
    EXPECT_EQ(reply.header("Content-Type"), "application/octet-stream") << size;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
    EXPECT_TRUE(reply.body == big) << size;
  }
}

// Makes every call of one system call on the calling thread fail with EIO, as on a failing
// disk; other threads go on as before (a seccomp filter belongs to its thread). False when
// the system refuses the filter.
bool fail_on_this_thread(long syscall_number) {
  // The filter loads the number of the system call and compares it. On a match it goes on to the
  // next statement, which returns EIO; otherwise it skips one statement and allows the call.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(syscall_number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // The first prctl has to succeed before the second, because the kernel refuses a filter from an
  // unprivileged thread that may still gain privileges. A filter cannot be taken off again, so the
  // thread keeps it until it ends.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(StaticFilesFailingRead, FirstReadFailingIsFileNotFoundALaterFailureClosesTheConnection) {
  testing_support::TempDir dir;
  const std::string public_dir = dir.file("public");
  std::filesystem::create_directories(public_dir);
  write_file(public_dir + "/small.txt", std::string(1024, 's'));
  write_file(public_dir + "/big.bin", std::string(1024 * 1024, 'b'));
  struct Case {
    std::string target;
    long failing;    // system call
    bool not_found;  // else the reply begins and the connection is closed inside it
  };
  // The start of a file is read with pread64 before anything is sent, so a failure there can still
  // become a 404, whatever the file's size. The rest of big.bin goes out with sendfile after the
  // header has promised 200 and a length, so closing the connection is the only way left to show
  // the failure.
  const std::vector<Case> cases = {
      {"/small.txt", SYS_pread64, true},
      {"/big.bin", SYS_pread64, true},
      {"/big.bin", SYS_sendfile, false},
  };
  for (const auto& c : cases) {
    const std::string what = c.target + (c.failing == SYS_sendfile ? " sendfile" : " pread");
    Server server(testing_support::test_config(dir.path()).http, {});
    std::promise<bool> failing;
    std::thread thread([&] {
      // The filter must be set on the thread that runs the server. The test waits for this result
      // before connecting, so no request is handled without the filter, and the client's own calls
      // stay unaffected.
      failing.set_value(fail_on_this_thread(c.failing));
      server.run();
    });
    ASSERT_TRUE(failing.get_future().get()) << what;
    testing_support::HttpClient client(server.port());
    if (c.not_found) {
      const auto reply = client.request("GET", c.target);
      EXPECT_EQ(reply.status, 404) << what;
      EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8") << what;
      EXPECT_EQ(reply.body, "File not found") << what;
      EXPECT_EQ(client.request("GET", "/missing").status, 404) << what;  // the connection went on
    } else {
      ::testing::internal::CaptureStderr();
      client.send(testing_support::format_request("GET", c.target, {}, ""));
      try {
        client.read_reply();
        ADD_FAILURE() << what << ": sent whole";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "connection closed inside a reply body") << what;
      }
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Input/output error\n") << what;
    }
    // The thread uses the server and the promise by reference, so it has to be joined before this
    // round of the loop destroys them.
    server.stop();
    thread.join();
  }
}

TEST_F(StaticFilesTest, FileThatCannotBeOpenedIsFileNotFoundAndTheConnectionGoesOn) {
  // The server finds the file but runs out of descriptors opening it (root opens any file, so
  // a missing permission would not show this here).
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need descriptors too";
#endif
  // Both requests go out in one write, so the second is already on its way when the first fails.
  // It opens no file, and its answer shows that the connection is still in step.
  const std::string pipelined = testing_support::format_request("GET", "/digits.txt", {}, "") +
                                testing_support::format_request("GET", "/", {}, "");
  // The connection is accepted first, by a request that opens no file (a file's descriptor
  // could be closed only after its reply arrived, and free a place again).
  ASSERT_EQ(client.request("GET", "/missing.js").status, 404);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> held;
  ::testing::internal::CaptureStderr();
  {
    rlimit low = saved;
    // Only the soft limit is lowered; the hard limit stays, so the saved value can be set again
    // afterwards.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Takes every descriptor left below the limit. The server runs on a thread of this same
    // process and shares the table, so its attempt to open the file fails too.
    for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
    client.send(pipelined);
    // The reply is read before the descriptors are given back; otherwise the server might open the
    // file after all.
    const auto refused = client.read_reply();
    for (int fd : held) ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(refused.body, "File not found");
  }
  EXPECT_EQ(client.read_reply().body, "<h1>404: File Not Found!</h1>");  // the pipelined request
  EXPECT_EQ(client.request("GET", "/digits.txt").body, "0123456789");
  // Running out of descriptors here is answered but leaves nothing in the log.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace http
