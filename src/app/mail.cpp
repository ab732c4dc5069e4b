#include "app/mail.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "app/quoted_printable.hpp"
#include "app/stdout_line.hpp"
#include "crypto/base64.hpp"
#include "model/textual.hpp"
#include "os/file_descriptor.hpp"

extern char** environ;

namespace app {

namespace asio = boost::asio;
using model::Unexpected;

namespace {

// The subject as it stands in its header: unchanged when it is ASCII, else RFC 2047 encoded
// words ("=?UTF-8?B?...?="), each at most 75 characters and never splitting a UTF-8 sequence,
// joined by folding white space.
std::string header_subject(std::string_view subject) {
  const bool ascii = std::all_of(subject.begin(), subject.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return std::string(subject);
  constexpr std::size_t kChunk = 45;  // 60 base64 characters + 12 of framing <= 75
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  std::string out;
  while (!subject.empty()) {
    std::size_t take = std::min(kChunk, subject.size());
    while (take < subject.size() && take > 1 && continuation(subject[take])) --take;
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + crypto::base64_encode(subject.substr(0, take)) + "?=";
    subject.remove_prefix(take);
  }
  return out;
}

// How a failed mail appears in the failure line: recipients and subject, never the bodies.
std::string describe(const Mail& mail) {
  std::vector<std::string> recipients;
  for (const std::string& address : mail.to) recipients.push_back(model::quote(address));
  return model::RecordForm("Mail")
      .field("to", model::show_list(recipients))
      .field("subject", model::quote(mail.subject))
      .str();
}

std::string system_message(int error) { return std::system_category().message(error); }

std::string timeout_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  const bool whole = ms % 1000 == 0;
  const auto count = whole ? ms / 1000 : ms;
  return "sendmail did not finish within " + std::to_string(count) +
         (whole ? " second" : " millisecond") + (count == 1 ? "" : "s");
}

// One running mail program: its process, the pipe to its standard input and a pidfd that
// becomes readable when it exits. Shared with the timeout's handler, which cancels the waits.
// Whatever happens, the destructor leaves no unreaped child behind.
struct Child {
  explicit Child(const asio::any_io_executor& executor) : input(executor), exited(executor) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { kill_and_reap(); }

  // The program leads a process group of its own (see start), so that whatever it started
  // goes with it. Until it is reaped its pid names that group and no other.
  void kill_and_reap() {
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    reap();
  }

  // Collects the exit status of a program that has ended (or is about to).
  std::optional<int> reap() {
    int status = 0;
    pid_t result;
    while ((result = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    pid = -1;
    if (result < 0) return std::nullopt;
    return status;
  }

  pid_t pid = -1;
  asio::posix::stream_descriptor input;
  asio::posix::stream_descriptor exited;  // pidfd
  bool timed_out = false;
};

// Starts the program with "-t" and a new pipe as its standard input, in a new process group;
// its standard output and error are ours, every other descriptor is closed in it.
MailSent start(const std::string& program, Child& child) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return Unexpected{"could not create a pipe: " + system_message(errno)};
  const os::FileDescriptor read_end(fds[0]);
  os::FileDescriptor write_end(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, read_end.get(), STDIN_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The server ignores SIGPIPE; the mail program gets the default back, and no blocked signals.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // A process group of its own: a program that is killed takes its descendants with it.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::string argument0 = program, argument1 = "-t";
  char* argv[] = {argument0.data(), argument1.data(), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return Unexpected{"could not start " + program + ": " + system_message(error)};
  child.pid = pid;

  boost::system::error_code ec;
  child.input.assign(write_end.get(), ec);
  if (ec) return Unexpected{"could not write the mail to sendmail: " + ec.message()};
  write_end.release();  // the stream owns it now
  os::FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return Unexpected{"could not watch sendmail: " + system_message(errno)};
  child.exited.assign(pidfd.get(), ec);
  if (ec) return Unexpected{"could not watch sendmail: " + ec.message()};
  pidfd.release();
  return {};
}

// Hands the message to the mail program and waits for its exit, within Config::mail_timeout.
asio::awaitable<MailSent> deliver(const Config& config, const std::string& message) {
  const auto child = std::make_shared<Child>(co_await asio::this_coro::executor);
  MailSent started = start(config.mail_program, *child);
  if (!started) co_return started;

  asio::steady_timer deadline(child->input.get_executor(), config.mail_timeout);
  deadline.async_wait([weak = std::weak_ptr<Child>(child)](boost::system::error_code ec) {
    const auto running = weak.lock();
    if (ec || !running) return;
    running->timed_out = true;
    boost::system::error_code ignored;
    running->input.cancel(ignored);
    running->exited.cancel(ignored);
  });

  boost::system::error_code ec;
  co_await asio::async_write(child->input, asio::buffer(message),
                             asio::redirect_error(asio::use_awaitable, ec));
  boost::system::error_code ignored;
  child->input.close(ignored);
  if (child->timed_out) co_return Unexpected{timeout_text(config.mail_timeout)};
  if (ec) co_return Unexpected{"could not write the mail to sendmail: " + ec.message()};

  co_await child->exited.async_wait(asio::posix::descriptor_base::wait_read,
                                    asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    co_return Unexpected{child->timed_out ? timeout_text(config.mail_timeout)
                                          : "waiting for sendmail failed: " + ec.message()};
  }
  const std::optional<int> status = child->reap();
  if (!status) co_return Unexpected{"waiting for sendmail failed: " + system_message(errno)};
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) co_return MailSent{};
  // A program ended by a signal reports the negated signal number.
  const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -WTERMSIG(*status);
  co_return Unexpected{"sendmail exited with error code " + std::to_string(code)};
}

}  // namespace

std::string render_mail(const Mail& mail, std::string_view sender, std::string_view boundary) {
  const std::string b(boundary);
  std::string out = "From: <" + std::string(sender) + ">\n";
  if (!mail.to.empty()) {
    out += "To: ";
    for (std::size_t i = 0; i < mail.to.size(); ++i) {
      out += (i == 0 ? "<" : ", <") + mail.to[i] + ">";
    }
    out += "\n";
  }
  out += "Subject: " + header_subject(mail.subject) + "\n";
  out += "MIME-Version: 1.0\n";
  out += "Content-Type: multipart/alternative; boundary=\"" + b + "\"\n";
  out += "\n";
  const auto part = [&](const char* type, const std::string& body) {
    out += "--" + b + "\n";
    out += std::string("Content-Type: ") + type + "; charset=utf-8\n";
    out += "Content-Transfer-Encoding: quoted-printable\n";
    out += "\n";
    out += encode_quoted_printable(body);
  };
  part("text/plain", mail.plain_body);
  out += "\n";
  part("text/html", mail.html_body);
  out += "\n--" + b + "--";
  return out;
}

static bool breaks_header(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

std::string make_boundary() {
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 61);
  std::string boundary(10, ' ');
  const std::lock_guard<std::mutex> lock(mutex);
  for (char& c : boundary) c = kCharacters[pick(generator)];
  return boundary;
}

asio::awaitable<MailSent> send_mail(const Config& config, const Mail& mail) {
  MailSent sent;
  try {
    // The program takes the recipients from the headers (-t): a line break in an address or
    // the subject would let the text add headers of its own, such as another recipient.
    if (breaks_header(mail.subject) || std::any_of(mail.to.begin(), mail.to.end(), breaks_header)) {
      throw std::invalid_argument("a recipient or the subject holds a line break");
    }
    const std::string message = render_mail(mail, config.sender_address, make_boundary());
    sent = co_await deliver(config, message);
  } catch (const std::exception& e) {
    sent = Unexpected{std::string(e.what())};
  }
  if (!sent) write_stdout_line("Error sending the following email:" + describe(mail));
  co_return sent;
}

}  // namespace app
