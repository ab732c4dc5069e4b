/*
 * Runs a headless chromium as a child process and drives one page of it through DevTools messages,
 * JSON texts each ended by a null byte, over a socket pair. command() sends a request and reads
 * until its reply arrives, handing events that come in between to handle_event(), which records
 * loads, exceptions and log lines. No thread reads in the background, so events are noticed only
 * while a command or open() is waiting. The id counter, the receive buffer and the socket are
 * shared without a lock, so calls must not overlap.
 */
#include "support/headless_browser.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "support/temp_dir.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Reads errno when it runs, so it has to be called before another library call can overwrite the
// value.
std::runtime_error system_failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Owns one descriptor.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    // A negative number stands for no descriptor and is not closed.
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same number twice. Returning a fresh Descriptor by value still works,
  // since it is constructed directly in the caller's object.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// `fd` moved to a number of 10 or above (close-on-exec), so that the child's dup2 onto 0..4
// never meets it.
Descriptor move_high(int fd) {
  // Takes over the descriptor passed in and closes it on return and on failure alike, so the
  // caller must not use the old number again.
  const Descriptor original(fd);
  // Were the channel number 1, for instance, putting the log onto 1 would replace it before it
  // could be copied to 3 and 4.
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (high < 0) throw system_failure("fcntl");
  return Descriptor(high);
}

// The text of an exception in a page, from the protocol's exception details.
std::string describe_exception(const json& details) {
  // Absent parts become an empty object and then null, so details without a description fall
  // through to their general text, and without that to an empty string.
  const json description = details.value("exception", json::object()).value("description", json());
  return description.is_string() ? description.get<std::string>()
                                 : details.value("text", std::string());
}

// Our environment, with home, configuration and cache moved into `dir`: chromium writes there
// even with its own profile directory.
std::vector<std::string> browser_environment(const std::filesystem::path& dir) {
  // The equals sign belongs to the match: without it, any variable whose name merely begins with
  // HOME would be dropped too.
  const char* const replaced[] = {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="};
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The inherited entries are left out rather than added to, because with a name listed twice it
    // would be unclear which value the child reads.
    if (std::none_of(std::begin(replaced), std::end(replaced),
                     [&](const char* name) { return text.starts_with(name); })) {
      entries.emplace_back(text);
    }
  }
  entries.push_back("HOME=" + dir.string());
  entries.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
  entries.push_back("XDG_CACHE_HOME=" + (dir / "cache").string());
  return entries;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the strings
// themselves, so the vector passed in must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts chromium (searched on PATH) in a new process group with `channel` as its descriptors 3
// and 4, `log` as its standard output and error, and /dev/null as its standard input.
pid_t spawn_chromium(const std::filesystem::path& dir, int channel, int log) {
  std::vector<std::string> arguments = {
      "chromium",
      "--headless",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-gpu",
      "--disable-quic",
      "--user-data-dir=" + (dir / "profile").string(),
      "--remote-debugging-pipe",
  };
  // The sandbox cannot start as root; everyone else keeps it.
  if (::geteuid() == 0) arguments.push_back("--no-sandbox");
  arguments.push_back("about:blank");
  // Both vectors of strings stay in scope until the spawn call has returned, as argv and envp only
  // point into them.
  std::vector<std::string> environment = browser_environment(dir);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);

  // The child carries these actions out in the order they are added.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  // With the debugging pipe, chromium reads commands from descriptor 3 and writes answers to 4. A
  // socket carries both directions, so one end serves as both.
  posix_spawn_file_actions_adddup2(&actions, channel, 3);
  posix_spawn_file_actions_adddup2(&actions, channel, 4);
  // Has to come last: it closes everything from 5 up, including the high-numbered copies that the
  // dup2 actions above read from.
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child the leader of a new group whose id is its own pid, which is what lets
  // stop() signal the whole group through the negative pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t signals;
  // Blocked and ignored signals are inherited across exec. The child therefore starts with nothing
  // blocked and with SIGPIPE at its default, whatever the test process has set.
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // Attributes without their flag here would be ignored.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // The error number comes back as the return value and not through errno, so system_failure()
  // would not fit below.
  const int error =
      ::posix_spawnp(&pid, "chromium", &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error == ENOENT) {
    throw std::runtime_error("chromium was not found on PATH (Debian package \"chromium\")");
  }
  if (error != 0) {
    throw std::runtime_error("cannot start chromium: " + std::string(std::strerror(error)));
  }
  return pid;
}

}  // namespace

HeadlessBrowser::HeadlessBrowser(const std::filesystem::path& dir)
    : log_path_((dir / "chromium.log").string()) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw system_failure("socketpair");
  }
  // Stored before anything below can throw, so that stop() finds it and closes it.
  socket_ = ends[0];
  try {
    std::filesystem::create_directories(dir);
    {
      // Our copy of the child's end closes with this block. If it stayed open, the end of chromium
      // would never show as end of stream in next_message(), only as a time-out.
      const Descriptor channel = move_high(ends[1]);
      const int log = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (log < 0) throw system_failure("cannot create " + log_path_);
      const Descriptor high_log = move_high(log);
      pid_ = spawn_chromium(dir, channel.fd, high_log.fd);
    }
    // A page of our own, attached in "flat" mode: its commands carry the session id.
    const json target =
        command("Target.createTarget", {{"url", "about:blank"}}, false, std::chrono::seconds(120));
    // Sent to the browser itself, as are the creation above and the closing in stop(): the session
    // id that page commands need exists only once this has answered.
    const json attached = command("Target.attachToTarget",
                                  {{"targetId", target.at("targetId")}, {"flatten", true}}, false);
    session_ = attached.at("sessionId");
    // Events arrive only after their domain is enabled. open() depends on the lifecycle events and
    // would otherwise wait until its deadline.
    command("Page.enable", json::object());
    command("Page.setLifecycleEventsEnabled", {{"enabled", true}});
    command("Runtime.enable", json::object());
    command("Log.enable", json::object());
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the process and the
    // socket are released here.
    stop();
    throw;
  }
}

HeadlessBrowser::~HeadlessBrowser() { stop(); }

// Asks chromium to close, gives it up to five seconds to exit, then kills its group and reaps it.
// Both members are reset to -1, so a second call does nothing, and it also copes with a
// constructor that failed before the process was started.
void HeadlessBrowser::stop() noexcept {
  if (pid_ > 0) {
    try {
      command("Browser.close", json::object(), false, std::chrono::seconds(5));
    } catch (const std::exception&) {
      // It may end before answering, or have ended already.
    }
    // Wait for the exit without reaping: while the ended leader is not reaped, its process group
    // id cannot pass to another process, so the kill below reaches only what it started.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
      // Zeroed because waitid reports a child that is still running by leaving si_pid at 0.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == pid_ || Clock::now() > deadline) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The socket is closed only after this, as the closing command above still needed it.
    pid_ = -1;
  }
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

void HeadlessBrowser::open(const std::string& url) {
  // Cleared before the command is sent, since the load event may already arrive while command()
  // waits for the reply. Clearing afterwards could lose it and leave the loop below waiting.
  loaded_.clear();
  const json result = command("Page.navigate", {{"url", url}});
  // A failed navigation is still a successful reply, with the reason in this field, so command()
  // does not throw for it.
  if (result.contains("errorText")) {
    throw std::runtime_error("cannot open " + url + ": " +
                             result.at("errorText").get<std::string>());
  }
  // The loader id names this one navigation, so a late load event of an earlier page does not end
  // the wait.
  const std::string loader = result.at("loaderId");
  // One deadline for the whole wait: a stream of other events does not extend it.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (std::find(loaded_.begin(), loaded_.end(), loader) == loaded_.end()) {
    handle_event(next_message(deadline));
  }
}

json HeadlessBrowser::evaluate(const std::string& expression) {
  // A promise is awaited, and the result comes back as a JSON copy and not as a reference to an
  // object in the page.
  const json result =
      command("Runtime.evaluate",
              {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (result.contains("exceptionDetails")) {
    throw CommandError(expression + " threw " + describe_exception(result.at("exceptionDetails")));
  }
  // An expression that yields undefined has no value in the reply and becomes null.
  return result.at("result").value("value", json());
}

bool HeadlessBrowser::wait_for(const std::string& expression, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    try {
      // Only the boolean true ends the wait. A truthy value such as 1 or a text does not, so
      // expressions need a comparison or a double negation.
      if (evaluate(expression) == true) return true;
    } catch (const CommandError&) {
      // For instance while a navigation replaces the document: try again.
    }
    // Tested after the evaluation, so the expression is tried at least once even with a limit of
    // zero. A time-out or a closed connection is no CommandError and passes through to the caller.
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The text goes in at the focused element in one piece and without key events, so the page must
// have given focus first.
void HeadlessBrowser::type_text(const std::string& text) {
  command("Input.insertText", {{"text", text}});
}

json HeadlessBrowser::command(const std::string& method, const json& params, bool to_page,
                              std::chrono::milliseconds limit) {
  // Each command takes a fresh number, by which its reply is told from others.
  const std::int64_t id = next_id_++;
  json message = {{"id", id}, {"method", method}, {"params", params}};
  if (to_page) message["sessionId"] = session_;
  std::string bytes = message.dump();
  // The null byte ends the message. It cannot occur inside, because the JSON writer escapes
  // control characters in strings.
  bytes.push_back('\0');
  // send() may take only part of the bytes, so the rest goes round again. MSG_NOSIGNAL turns a
  // closed connection into an error that can be thrown, where SIGPIPE would end the test process.
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t n = ::send(socket_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_failure("cannot send " + method + " to chromium");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  const auto deadline = Clock::now() + limit;
  for (;;) {
    json reply = next_message(deadline);
    // Messages without an id are events. A reply with another id, such as the late answer to a
    // command that timed out, matches neither branch and is dropped.
    if (!reply.contains("id")) {
      handle_event(reply);
    } else if (reply["id"] == id) {
      if (reply.contains("error")) {
        throw CommandError(method + " failed: " + reply["error"].value("message", std::string()));
      }
      return reply.value("result", json::object());
    }
  }
}

json HeadlessBrowser::next_message(Clock::time_point deadline) {
  for (;;) {
    // Reads do not follow message borders. One may bring two and a half messages: the first is
    // returned, and the remainder stays in pending_ for the next calls, which look here before
    // they touch the socket.
    const std::size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      json message = json::parse(pending_.substr(0, end));
      pending_.erase(0, end + 1);
      return message;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{socket_, POLLIN, 0};
    // A negative time-out would make poll() wait without end, so a deadline already past becomes
    // 0, which still picks up bytes that have arrived.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw system_failure("poll");
    if (ready == 0) throw std::runtime_error("chromium did not answer in time" + output_tail());
    char chunk[65536];
    const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_failure("cannot read from chromium");
    // Zero bytes mean that the other end is closed, usually because chromium has ended, so its
    // last output is added to the message.
    if (n == 0) throw std::runtime_error("chromium closed its DevTools connection" + output_tail());
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string HeadlessBrowser::output_tail() const {
  const std::string output = read_file(log_path_);
  // Output of 2000 bytes or fewer is kept whole, which also keeps the subtraction below from going
  // under zero.
  const std::size_t kept = std::min<std::size_t>(output.size(), 2000);
  return "; its output ends:\n" + output.substr(output.size() - kept);
}

void HeadlessBrowser::handle_event(const json& message) {
  // Absent fields fall back to empty values throughout, so an event of an unknown kind or shape is
  // passed over without a failure.
  const std::string method = message.value("method", std::string());
  const json params = message.value("params", json::object());
  if (method == "Page.lifecycleEvent" && params.value("name", std::string()) == "load") {
    // open() looks for its own loader id in this list.
    loaded_.push_back(params.value("loaderId", std::string()));
  } else if (method == "Runtime.exceptionThrown") {
    exceptions_.push_back(describe_exception(params.value("exceptionDetails", json::object())));
  } else if (method == "Log.entryAdded") {
    const json entry = params.value("entry", json::object());
    // Gives lines of the form "error network: text (url)", with the address only where the entry
    // has one.
    std::string line = entry.value("level", std::string()) + " " +
                       entry.value("source", std::string()) + ": " +
                       entry.value("text", std::string());
    if (entry.contains("url")) line += " (" + entry.value("url", std::string()) + ")";
    log_entries_.push_back(std::move(line));
  }
}

}  // namespace testing_support
