#include "app/mail.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <set>
#include <system_error>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "support/stand_in_mailer.hpp"
#include "support/stdout_redirect.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing_support::StandInMailer;
using testing_support::StdoutRedirect;
using testing_support::TempDir;

const std::string kLink =
    "http://localhost:3000/validateSignIn?token=0f8e5c1c-3a6b-4b8e-9f27-0a1b2c3d4e5f";

app::Mail sign_in_mail(std::vector<std::string> to = {"ann@example.org"}) {
  return app::Mail{std::move(to), "Sign in", kLink, kLink};
}

TEST(RenderMail, SignInMailByteForByte) {
  // The text up to "token" is 42 characters and "=3D" makes 45, so 30 characters of the token fill
  // the line to 75. The soft break's "=" is the 76th, and "3d4e5f" moves to the next line.
  const std::string body =
      "http://localhost:3000/validateSignIn?token=3D0f8e5c1c-3a6b-4b8e-9f27-0a1b2c=\r\n3d4e5f";
  EXPECT_EQ(app::render_mail(sign_in_mail(), "tabulo@localhost", "AbCdEf0123"),
            "From: <tabulo@localhost>\n"
            "To: <ann@example.org>\n"
            "Subject: Sign in\n"
            "MIME-Version: 1.0\n"
            "Content-Type: multipart/alternative; boundary=\"AbCdEf0123\"\n"
            "\n"
            "--AbCdEf0123\n"
            "Content-Type: text/plain; charset=utf-8\n"
            "Content-Transfer-Encoding: quoted-printable\n"
            "\n" +
                body +
                "\n"
                "--AbCdEf0123\n"
                "Content-Type: text/html; charset=utf-8\n"
                "Content-Transfer-Encoding: quoted-printable\n"
                "\n" +
                body + "\n--AbCdEf0123--");
}

// The header lines down to "MIME-Version" for a mail.
std::string headers(const app::Mail& mail) {
  const std::string message = app::render_mail(mail, "s@x", "B");
  return message.substr(0, message.find("MIME-Version"));
}

TEST(RenderMail, HeaderVariants) {
  // Non-ASCII bytes in an address pass through unchanged, an empty recipient list leaves out the
  // To line, and a non-ASCII subject becomes a base64 encoded word.
  EXPECT_EQ(headers(app::Mail{{"a@b", "zo\xc3\xab@c"}, "Hi", "", ""}),
            "From: <s@x>\nTo: <a@b>, <zo\xc3\xab@c>\nSubject: Hi\n");
  EXPECT_EQ(headers(app::Mail{{}, "Hi", "", ""}), "From: <s@x>\nSubject: Hi\n");
  EXPECT_EQ(headers(app::Mail{{"a@b"}, "Zo\xc3\xab", "", ""}),
            "From: <s@x>\nTo: <a@b>\nSubject: =?UTF-8?B?Wm/Dqw==?=\n");
}

TEST(RenderMail, LongNonAsciiSubjectIsSplitIntoEncodedWords) {
  std::string subject;
  for (int i = 0; i < 50; ++i) subject += "\xc3\xa9";  // 100 bytes
  // Words of 44, 44 and 12 bytes: 45 would end inside a character.
  const std::string word44 =
      "=?UTF-8?B?w6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6k=?=";
  // 44 bytes make 60 base64 characters, 72 with the "=?UTF-8?B?" and "?=" around them. Each
  // further word starts its line with a space, which continues the header.
  EXPECT_EQ(
      headers(app::Mail{{}, subject, "", ""}),
      "From: <s@x>\nSubject: " + word44 + "\n " + word44 + "\n =?UTF-8?B?w6nDqcOpw6nDqcOp?=\n");
}

TEST(MakeBoundary, TenLettersOrDigitsCoveringTheAlphabet) {
  std::set<char> seen;
  std::set<std::string> boundaries;
  // 3000 characters in all: if drawn evenly, missing one of the 62 letters and digits (26 + 26 +
  // 10) is practically impossible, as is a repeated boundary.
  for (int i = 0; i < 300; ++i) {
    const std::string boundary = app::make_boundary();
    ASSERT_EQ(boundary.size(), 10u);
    for (char c : boundary) {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << boundary;
      seen.insert(c);
    }
    boundaries.insert(boundary);
  }
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_EQ(boundaries.size(), 300u);
}

// An empty failure alone does not prove success: it is also empty when the coroutine never
// finished, which is why completed is kept separately.
struct Outcome {
  bool completed = false;
  std::optional<std::string> failure;
  std::exception_ptr exception;
  std::string output;  // what went to standard output meanwhile
};

class SendMail : public testing::Test {
 protected:
  // With SIGPIPE ignored, writing to a program that has stopped reading gives the error EPIPE
  // instead of ending the test process.
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

  void TearDown() override {
    // No child process is left behind, running or unreaped.
    errno = 0;
    // waitpid would return 0 for a child still running and a process id for an unreaped one; only
    // -1 with ECHILD means there is none.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  app::Config config_for(const StandInMailer& mailer) {
    app::Config config = app::default_config();
    config.mail_program = mailer.program();
    return config;
  }

  // Runs send_mail on `context` until everything on it has finished.
  Outcome send(
      const app::Config& config, const app::Mail& mail, std::function<void()> on_done = [] {},
      const std::string& stdout_path = "") {
    Outcome outcome;
    {
      StdoutRedirect redirect(stdout_path.empty() ? dir_.file("stdout") : stdout_path);
      // The handler refers to locals of this function, which is sound because run() below blocks
      // until the coroutine and its handler are done.
      asio::co_spawn(context_, app::send_mail(config, mail),
                     [&](std::exception_ptr e, app::MailSent sent) {
                       outcome.completed = true;
                       outcome.exception = e;
                       if (!sent) outcome.failure = sent.error();
                       on_done();
                     });
      context_.run();
    }
    // Read only after the block above has ended the redirect. It is the default file even when
    // stdout_path names another target.
    outcome.output = testing_support::read_file(dir_.file("stdout"));
    return outcome;
  }

  TempDir dir_;
  asio::io_context context_;
};

// The bytes c3 ab of the second address are one character, U+00EB, and the line shows it as a
// backslash and its decimal code, 235.
const std::string kFailureLine =
    "Error sending the following email:"
    "Mail {to = [\"ann@example.org\",\"zo\\235@x\"], subject = \"Sign in\"}\n";
const std::vector<std::string> kTwoRecipients = {"ann@example.org", "zo\xc3\xab@x"};

TEST_F(SendMail, HandsTheRenderedMessageToTheProgram) {
  const StandInMailer mailer(dir_.path());
  const app::Config config = config_for(mailer);
  const Outcome outcome = send(config, sign_in_mail());

  ASSERT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(mailer.arguments(), std::vector<std::string>{"-t"});
  const std::string input = mailer.input();
  const std::size_t at = input.find("boundary=\"");
  ASSERT_NE(at, std::string::npos);
  // The boundary differs from mail to mail, so it is taken from the received text: 10 characters
  // after the 10 of `boundary="`. Rendering again with it allows a comparison of the whole
  // message.
  const std::string boundary = input.substr(at + 10, 10);
  EXPECT_EQ(input, app::render_mail(sign_in_mail(), config.sender_address, boundary));
}

TEST_F(SendMail, NonZeroExitStatusFails) {
  for (int status : {1, 75}) {
    const StandInMailer mailer(dir_.path(), status);
    const Outcome outcome = send(config_for(mailer), sign_in_mail(kTwoRecipients));
    // Without this the next round's run() would return at once and its coroutine would never
    // start.
    context_.restart();
    EXPECT_EQ(outcome.failure, "sendmail exited with error code " + std::to_string(status));
    EXPECT_EQ(outcome.output, kFailureLine);  // recipients and subject, not the link
  }
}

TEST_F(SendMail, MissingProgramFails) {
  app::Config config = app::default_config();
  config.mail_program = dir_.file("no-such-program");
  const Outcome outcome = send(config, sign_in_mail(kTwoRecipients));
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(*outcome.failure,
            "could not start " + config.mail_program + ": No such file or directory");
  EXPECT_EQ(outcome.output, kFailureLine);
}

TEST_F(SendMail, LineBreakInARecipientIsRefusedBeforeStarting) {
  // A quoted local part may hold a line break; with -t it would add a header of its own.
  const StandInMailer mailer(dir_.path());
  const Outcome outcome = send(config_for(mailer), sign_in_mail({"\"a\\\nBcc: x@y\"@b"}));
  EXPECT_EQ(outcome.failure, "a recipient or the subject holds a line break");
  EXPECT_FALSE(mailer.ran());
  EXPECT_NE(outcome.output.find("Error sending the following email:"), std::string::npos);
}

TEST_F(SendMail, ProgramThatStopsReadingFailsTheWrite) {
  const StandInMailer mailer(dir_.path(), 0, StandInMailer::Behaviour::kExitWithoutReading);
  app::Mail mail = sign_in_mail(kTwoRecipients);
  mail.plain_body.assign(2 << 20, 'x');  // far more than a pipe holds
  const Outcome outcome = send(config_for(mailer), mail);
  EXPECT_EQ(outcome.failure, "could not write the mail to sendmail: Broken pipe");
  EXPECT_EQ(outcome.output, kFailureLine);
  EXPECT_TRUE(mailer.ran());
}

// Counts timer ticks to show that the context still serves other work. Both references must
// outlive the coroutine. It ends at the first wake-up after sending turns false; until then it
// keeps run() from returning.
asio::awaitable<void> tick_while(const bool& sending, int& ticks) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (sending) {
    timer.expires_after(5ms);
    co_await timer.async_wait(asio::use_awaitable);
    if (sending) ++ticks;
  }
}

// Waits, within `bound`, for the child `pid` of this process to end, and reaps it; its wait
// status, or nothing when it is still running then (or is not a child of this process).
std::optional<int> reap_within(pid_t pid, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    // Tried before the deadline is looked at, so even a bound of zero gets one attempt. An error
    // such as "not a child" is simply retried until the time is up.
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

TEST_F(SendMail, HangingProgramIsKilledWithItsChildAfterTheTimeWithoutBlockingOthers) {
  const StandInMailer mailer(dir_.path(), 0, StandInMailer::Behaviour::kReadThenHangWithChild);
  app::Config config = config_for(mailer);
  config.mail_timeout = 4500ms;  // ample time for the stand-in to start on a loaded machine
  bool sending = true;
  int ticks = 0;
  asio::co_spawn(context_, tick_while(sending, ticks), asio::detached);
  // The orphans of the program come to this process, which can then tell whether they were
  // killed, and end them itself if not.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The callback ends tick_while; without it the context would never run out of work and send()
  // would not return.
  const Outcome outcome = send(config, sign_in_mail(kTwoRecipients), [&] { sending = false; });
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);

  EXPECT_EQ(outcome.failure, "sendmail did not finish within 4500 milliseconds");
  EXPECT_EQ(outcome.output, kFailureLine);
  EXPECT_GT(ticks, 0);
  EXPECT_TRUE(mailer.ran());  // TearDown checks that it was killed and reaped
  const std::optional<pid_t> child = mailer.child_pid();
  ASSERT_TRUE(child.has_value());
  // The kill went out before send_mail() returned: the child is dead or dying.
  const std::optional<int> status = reap_within(*child, 10s);
  // Cleans up before the assertion below, which leaves the test when it fails. The status stays
  // empty, so the test still fails.
  if (!status) {
    ::kill(*child, SIGKILL);
    reap_within(*child, 10s);
  }
  ASSERT_TRUE(status.has_value()) << "the program's child was left running";
  // Death by SIGKILL shows that the child was ended from outside and did not exit by itself.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

TEST_F(SendMail, FailureToWriteTheLineEscapes) {
  const StandInMailer mailer(dir_.path(), 1);
  // Writes to /dev/full fail for lack of space. The program's exit status 1 makes send_mail print
  // the failure line, and that print is what fails here.
  const Outcome outcome = send(
      config_for(mailer), sign_in_mail(), [] {}, "/dev/full");
  ASSERT_TRUE(outcome.completed);
  // Must hold before the next line, since rethrowing a null exception_ptr is undefined.
  ASSERT_TRUE(outcome.exception);
  EXPECT_THROW(std::rethrow_exception(outcome.exception), std::system_error);
}

}  // namespace
