// End-to-end tests of the handlers: the real server with the real route table on a temporary
// working directory, a stand-in mail program, and real sockets.
#include "app/handlers.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "model/database.hpp"
#include "model/migration.hpp"
#include "model/time.hpp"
#include "support/http_client.hpp"
#include "support/quoted_printable_decode.hpp"
#include "support/stand_in_mailer.hpp"
#include "support/stdout_redirect.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::HeaderList;
using testing_support::HttpReply;
using testing_support::StandInMailer;
using testing_support::TempDir;

// Joins the pairs into a form body: name "Tea" and cost "5" give "name=Tea&cost=5", and an empty
// list gives an empty body. A test that wants a space or a plus sign to arrive writes it as %20 or
// %2B itself.
std::string form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += name + "=" + value;  // the tests' values need no escaping
  }
  return body;
}

// Runs the server inside the test process on a database in dir_. That directory lives as long as
// the fixture, so a test may call start() again to change the mail program and still find its
// users, while the mail directory is new at each start.
class Application : public testing::Test {
 protected:
  // SIGPIPE is ignored because a write to a socket or pipe whose other end has closed would
  // otherwise end the whole test process instead of failing with EPIPE.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    start();
  }

  // (Re)starts the server with the current mail program and mail time bound. The default
  // bound gives the stand-in room on a loaded machine and lies well inside the client's.
  void start(StandInMailer::Behaviour behaviour = StandInMailer::Behaviour::kReadThenExit,
             int exit_status = 0, std::chrono::milliseconds mail_timeout = 20s) {
    // The old server goes first, since its configuration names the mail program and directory that
    // are replaced next.
    server_.reset();
    mail_dir_ = std::make_unique<TempDir>();
    mailer_ = std::make_unique<StandInMailer>(mail_dir_->path(), exit_status, behaviour);
    app::Config config = testing_support::test_config(dir_.path());
    config.mail_program = mailer_->program();
    config.mail_timeout = mail_timeout;
    // The server asks this function for the time while the test's thread may be changing now_,
    // hence the lock. With now_ unset it gives the real time.
    config.clock = [this] {
      std::lock_guard<std::mutex> lock(clock_mutex_);
      return now_ ? *now_ : model::now_utc();
    };
    database_ = config.database_path;
    // Runs on every start, with no server up. On a restart the database already has its tables and
    // rows, and these are kept.
    model::run_migrations(database_);
    server_ = std::make_unique<testing_support::TestServer>(config);
  }

  // Acts on the server's next reading of the clock without a restart; std::nullopt returns to real
  // time.
  void set_clock(std::optional<model::UtcTime> now) {
    std::lock_guard<std::mutex> lock(clock_mutex_);
    now_ = now;
  }

  // Connects anew for each request and remembers no cookies, so a request is signed in only when
  // the test passes the header from session_for().
  HttpReply get(const std::string& target, const HeaderList& headers = {}) {
    return server_->connect().request("GET", target, headers);
  }
  // The headers are taken by value because the content type is appended here; the caller's session
  // list must stay as it was for later requests.
  HttpReply post(const std::string& target, const std::string& body, HeaderList headers = {}) {
    headers.push_back(testing_support::kFormContentType);
    return server_->connect().request("POST", target, headers, body);
  }

  // Reads the database directly, past the routes, to check what was stored where a reply does not
  // show it.
  std::vector<model::Row> rows(const std::string& sql) {
    return model::run_db(database_, [&](model::Connection& c) { return c.query(sql); });
  }
  // Writes past the routes too, which lets a test plant a row that no request would create.
  void exec(const std::string& sql) {
    model::run_db(database_, [&](model::Connection& c) { c.execute(sql); });
  }

  // The token of the link in the last mail the stand-in program received.
  std::string mailed_token() {
    const std::string input = mailer_->input();
    // Finds the blank line that ends the headers of the first quoted-printable part. The text
    // searched for is 18 characters long, 16 for the word and 2 line feeds, which is the 18 added
    // below; the part ends at the next line that starts with two hyphens.
    const std::size_t body = input.find("quoted-printable\n\n");
    EXPECT_NE(body, std::string::npos);
    const std::string plain = testing_support::decode_quoted_printable(
        input.substr(body + 18, input.find("\n--", body) - body - 18));
    // Everything after this prefix is returned as the token, so the plain text must hold the link
    // and nothing else. A change to the host, port or route in the mail has to be made here as
    // well.
    const std::string prefix = "http://localhost:3000/validateSignIn?token=";
    EXPECT_EQ(plain.substr(0, prefix.size()), prefix);
    return plain.substr(prefix.size());
  }

  // Signs `email` in through the mailed link and returns the "Cookie" header for the session.
  HeaderList session_for(const std::string& email) {
    EXPECT_EQ(post("/signIn", form({{"login", email}})).status, 200);
    const HttpReply reply = get("/validateSignIn?token=" + mailed_token());
    EXPECT_EQ(reply.status, 302);
    // Set-Cookie carries attributes after the first semicolon, while a Cookie header takes only
    // the name and value. So "SESSION=v; HttpOnly; SameSite=Lax" is cut to "SESSION=v".
    const std::string cookie = reply.header("Set-Cookie").value_or("");
    return {{"Cookie", cookie.substr(0, cookie.find(';'))}};
  }

  // Adds a user through the route: the first without a session, later ones with `session`.
  void add_user(const std::string& email, const std::string& name, const HeaderList& session = {}) {
    // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
    ASSERT_EQ(post("/user/add", form({{"email", email}, {"name", name}}), session).status, 200);
  }

  TempDir dir_;
  std::unique_ptr<TempDir> mail_dir_;
  std::unique_ptr<StandInMailer> mailer_;
  std::string database_;
  std::unique_ptr<testing_support::TestServer> server_;
  std::mutex clock_mutex_;
  std::optional<model::UtcTime> now_;
};

TEST_F(Application, PageIsServedWithOrWithoutASession) {
  const HttpReply reply = get("/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  // The length covers the markup and the inline global stylesheet, so a change to either alters
  // this number.
  EXPECT_EQ(reply.body.size(), 2850u);
  EXPECT_EQ(get("/", {{"Cookie", "SESSION=abc"}}).body, reply.body);
}

TEST_F(Application, FirstUserNeedsNoSessionLaterOnesDo) {
  add_user("ann@example.org", "Ann");
  const std::string login_needed = "You need to be logged in to perform this action";
  // All three requests are sent before the first reply is examined, because the list is built in
  // full before the loop starts.
  for (const HttpReply& reply :
       {post("/user/add", form({{"email", "bob@example.org"}, {"name", "Bob"}})),
        post("/user/delete", form({{"email", "ann@example.org"}})), get("/users")}) {
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(reply.body, login_needed);
  }
  // The count would also be 1 if Bob had been added and Ann deleted; the sign-in that follows
  // shows that the remaining row is Ann's.
  EXPECT_EQ(rows(R"(SELECT "email" FROM "user")").size(), 1u);

  const HeaderList session = session_for("ann@example.org");
  add_user("bob@example.org", "Bob", session);
  // The name differs this time, so it is the repeated address that breaks the constraint. The
  // database's error reaches the client as the text of the error page.
  const HttpReply again =
      post("/user/add", form({{"email", "bob@example.org"}, {"name", "B"}}), session);
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(again.body,
            "<h1>500 Internal Server Error</h1>"
            "SQLite3 returned ErrorConstraint while attempting to perform step.");

  const HttpReply users = get("/users", session);
  EXPECT_EQ(users.status, 200);
  EXPECT_EQ(users.header("Content-Type"), "text/plain; charset=utf-8");
  ASSERT_EQ(users.body.substr(0, 6), "[User ");
  // Bob was added after Ann and is listed before her.
  EXPECT_LT(users.body.find("\"bob@example.org\""), users.body.find("\"ann@example.org\""));

  EXPECT_EQ(post("/user/delete", form({{"email", "bob@example.org"}}), session).status, 200);
  // Deleting an address that nobody has is answered like a deletion that found its row.
  EXPECT_EQ(post("/user/delete", form({{"email", "nobody@x"}}), session).status, 200);
  EXPECT_EQ(rows(R"(SELECT "email" FROM "user")").size(), 1u);
}

TEST_F(Application, SignInRefusals) {
  add_user("ann@example.org", "Ann");
  struct Case {
    std::string login;
    std::string message;
  } cases[] = {
      {"not an address", "Please enter a valid email address."},
      {"bob@example.org", "You are not authorized to sign in."},
      {"Ann@example.org", "You are not authorized to sign in."},
      {"%20ann@example.org%20", "You are not authorized to sign in."},
  };
  // The last two logins pass the address check, which allows surrounding spaces, and fail only at
  // the lookup. The comparison with the stored address is exact: neither capitals nor the decoded
  // spaces are evened out.
  for (const Case& c : cases) {
    const HttpReply reply = post("/signIn", form({{"login", c.login}}));
    EXPECT_EQ(reply.status, 400) << c.login;
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.body, "{\"message\":\"" + c.message + "\"}");
  }
  // A refusal comes before any effect: no sign-in row is written and the mail program is not
  // started.
  EXPECT_TRUE(rows(R"(SELECT "id" FROM "sign_in")").empty());
  EXPECT_FALSE(mailer_->ran());

  // An absent parameter is a 500 error page, unlike a bad value, which gets a 400 with a JSON
  // message.
  const HttpReply missing = post("/signIn", "");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "<h1>500 Internal Server Error</h1>Param: login not found!");
}

TEST_F(Application, SignInMailsALinkThatOpensTheSessionOnce) {
  add_user("ann@example.org", "Ann");
  const HttpReply reply = post("/signIn", form({{"login", "ann@example.org"}}));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
  EXPECT_FALSE(reply.header("Content-Type"));
  // With "-t" a sendmail-style program takes the recipients from the message headers, so the To
  // line checked below decides who gets the mail.
  EXPECT_EQ(mailer_->arguments(), std::vector<std::string>{"-t"});
  const std::string input = mailer_->input();
  EXPECT_NE(input.find("\nTo: <ann@example.org>\nSubject: Sign in\n"), std::string::npos);
  const std::string token = mailed_token();
  ASSERT_EQ(token.size(), 36u);
  const auto stored = rows(R"(SELECT "token", "email", "is_used" FROM "sign_in")");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(std::get<std::string>(stored[0][0]), token);  // only the digest is kept
  EXPECT_EQ(stored[0][1], model::RowValue(std::string("ann@example.org")));
  EXPECT_EQ(stored[0][2], model::RowValue(std::int64_t{0}));

  const HttpReply accepted = get("/validateSignIn?token=" + token);
  EXPECT_EQ(accepted.status, 302);
  EXPECT_EQ(accepted.header("Location"), "/");
  EXPECT_EQ(accepted.body, "");
  const std::string cookie = accepted.header("Set-Cookie").value_or("");
  EXPECT_EQ(cookie.substr(0, 8), "SESSION=");
  // With no Expires or Max-Age the browser keeps the cookie only for its own session.
  EXPECT_EQ(cookie.substr(cookie.find(';')), "; HttpOnly; SameSite=Lax");
  const HeaderList session = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
  EXPECT_EQ(get("/userName", session).body, "{\"message\":\"Ann\"}");

  // The same link a second time still redirects, but to the page with an error in the query, and
  // sets no cookie. An unknown token is treated alike; only an absent one gives the error page.
  const HttpReply used = get("/validateSignIn?token=" + token);
  EXPECT_EQ(used.header("Location"), "/?signInError=The token has already been used.");
  EXPECT_FALSE(used.header("Set-Cookie"));
  const HttpReply invalid = get("/validateSignIn?token=x");
  EXPECT_EQ(invalid.status, 302);
  EXPECT_EQ(invalid.header("Location"), "/?signInError=The token is invalid.");
  EXPECT_FALSE(invalid.header("Set-Cookie"));
  EXPECT_EQ(get("/validateSignIn").body,
            "<h1>500 Internal Server Error</h1>Param: token not found!");
}

TEST_F(Application, LinkLivesExactly120Seconds) {
  add_user("ann@example.org", "Ann");
  auto creation_of_last_token = [&] {
    // The highest id belongs to the latest sign-in, so the helper always refers to the link mailed
    // last.
    const auto row = rows(R"(SELECT "creation" FROM "sign_in" ORDER BY "id" DESC LIMIT 1)");
    return *model::parse_stored(std::get<std::string>(row.at(0).at(0)));
  };
  auto at = [](model::UtcTime t, std::int64_t picos) {
    t.picos += picos;
    return t;
  };
  const std::int64_t two_minutes = 120 * model::kPicosPerSecond;

  ASSERT_EQ(post("/signIn", form({{"login", "ann@example.org"}})).status, 200);
  const std::string late = mailed_token();
  // Times are set relative to the stored creation, not to the moment of the test, so the limit can
  // be checked to the microsecond without waiting.
  set_clock(at(creation_of_last_token(), two_minutes + 1'000'000));  // one microsecond late
  EXPECT_EQ(get("/validateSignIn?token=" + late).header("Location"),
            "/?signInError=The token has expired.");
  // An expired attempt leaves the row unused; it does not consume the token.
  EXPECT_EQ(rows(R"(SELECT "id" FROM "sign_in" WHERE "is_used"=0)").size(), 1u);

  // Back to real time, or the second link would be created about two minutes in the future, on the
  // clock set above.
  set_clock(std::nullopt);
  ASSERT_EQ(post("/signIn", form({{"login", "ann@example.org"}})).status, 200);
  const std::string in_time = mailed_token();
  // Exactly 120 seconds is still accepted, so the limit is inclusive.
  set_clock(at(creation_of_last_token(), two_minutes));
  EXPECT_EQ(get("/validateSignIn?token=" + in_time).header("Location"), "/");

  // A used token stays "used" once it is also old.
  set_clock(at(creation_of_last_token(), 10 * two_minutes));
  // At 1200 seconds both refusals would apply; this reply shows that the used mark is looked at
  // before the age.
  EXPECT_EQ(get("/validateSignIn?token=" + in_time).header("Location"),
            "/?signInError=The token has already been used.");
}

TEST_F(Application, FailingMailProgramKeepsTheRow) {
  add_user("ann@example.org", "Ann");
  // Restarted after Ann was added: the user is in the database that survives the restart, and only
  // the mail program now exits with status 1.
  start(StandInMailer::Behaviour::kReadThenExit, 1);
  HttpReply reply;
  {
    // The inner block ends the redirection before the file is read back.
    testing_support::StdoutRedirect redirect(dir_.file("stdout"));
    reply = post("/signIn", form({{"login", "ann@example.org"}}));
  }
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "{\"message\":\"Sorry, we failed to send you the sign up email.\"}");
  // The line must match in full: it names the recipient and the subject but not the body, so the
  // sign-in link does not appear in the output.
  EXPECT_EQ(testing_support::read_file(dir_.file("stdout")),
            "Error sending the following email:Mail {to = [\"ann@example.org\"], subject = \"Sign "
            "in\"}\n");
  // The row is written before the mail is sent and is not taken back when sending fails.
  EXPECT_EQ(rows(R"(SELECT "id" FROM "sign_in" WHERE "is_used"=0)").size(), 1u);
}

TEST_F(Application, HangingMailProgramHoldsNoOtherRequest) {
  add_user("ann@example.org", "Ann");
  // Room for the stand-in to start and for GET "/" to be answered on a loaded machine; the
  // client waits for the sign-in reply far longer than this (HttpClient's bound).
  constexpr auto kMailBound = 10s;
  start(StandInMailer::Behaviour::kReadThenHang, 0, kMailBound);
  testing_support::StdoutRedirect redirect(dir_.file("stdout"));
  // Taken before the request starts, so the time measured at the end includes the whole mail bound
  // and cannot fall short of it.
  const auto started = std::chrono::steady_clock::now();
  // std::launch::async is needed: a deferred task would not start until get(), and wait_for()
  // would report it as deferred, which ends the loop below at once.
  auto sign_in = std::async(std::launch::async, [&] {
    return post("/signIn", form({{"login", "ann@example.org"}}));
  });
  // Until the stand-in runs; a sign-in that ends first (bounded by the client) ends the wait.
  while (!mailer_->ran() && sign_in.wait_for(5ms) == std::future_status::timeout) {
  }
  ASSERT_TRUE(mailer_->ran());
  EXPECT_EQ(get("/").status, 200);  // answered while the mail program still runs
  // A wait of zero only asks for the state: the sign-in is still pending after the page was
  // answered, so the two requests overlapped.
  EXPECT_EQ(sign_in.wait_for(0s), std::future_status::timeout);
  const HttpReply reply = sign_in.get();
  EXPECT_GE(std::chrono::steady_clock::now() - started, kMailBound);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "{\"message\":\"Sorry, we failed to send you the sign up email.\"}");
}

TEST_F(Application, PaymentsOfSignedInUsers) {
  add_user("ann@example.org", "Ann");
  const HeaderList ann = session_for("ann@example.org");
  EXPECT_EQ(get("/payments", ann).body, "[]");
  // A cost may be negative or hexadecimal: 0x1F is stored as 31, as the list below shows. A
  // fraction, an empty value and a leading plus sign (%2B3 decodes to +3) are answered with 404.
  struct Case {
    std::string cost;
    int status;
  } cases[] = {{"-300", 200}, {"0x1F", 200}, {"3.5", 404}, {"", 404}, {"%2B3", 404}};
  for (const Case& c : cases) {
    const HttpReply reply = post("/payment/add", form({{"name", "Bread"}, {"cost", c.cost}}), ann);
    EXPECT_EQ(reply.status, c.status) << c.cost;
    if (c.status == 200) {
      EXPECT_EQ(reply.body, "");
      EXPECT_FALSE(reply.header("Content-Type"));
    }
  }
  const auto stored = rows(R"(SELECT "creation", "cost" FROM "payment" ORDER BY "id")");
  ASSERT_EQ(stored.size(), 2u);
  // Payments are stamped with the real clock, so the expected JSON takes its times from the stored
  // rows, converted from the stored form to the one the list uses.
  auto json_time = [&](std::size_t k) {
    return model::format_json(*model::parse_stored(std::get<std::string>(stored[k][0])));
  };
  const HttpReply list = get("/payments", ann);
  EXPECT_EQ(list.header("Content-Type"), "application/json; charset=utf-8");
  // The whole body is compared, which fixes the order of the keys and puts the older payment
  // first.
  EXPECT_EQ(list.body,
            "[{\"cost\":-300,\"userName\":\"Ann\",\"creation\":\"" + json_time(0) +
                "\",\"name\":\"Bread\"},{\"cost\":31,\"userName\":\"Ann\",\"creation\":\"" +
                json_time(1) + "\",\"name\":\"Bread\"}]");

  // Missing parameters are answered before the guard; a refused cost declines before it too.
  EXPECT_EQ(post("/payment/add", form({{"cost", "1"}})).body,
            "<h1>500 Internal Server Error</h1>Param: name not found!");
  // Both requests lack a session; the bad cost gives 404 and the good one 403, so the cost is read
  // before the session is checked.
  EXPECT_EQ(post("/payment/add", form({{"name", "x"}, {"cost", "1.5"}})).status, 404);
  EXPECT_EQ(post("/payment/add", form({{"name", "x"}, {"cost", "1"}})).status, 403);
  EXPECT_EQ(rows(R"(SELECT "id" FROM "payment")").size(), 2u);
}

TEST_F(Application, GuardRefusals) {
  add_user("ann@example.org", "Ann");
  const HeaderList ann = session_for("ann@example.org");
  // No cookie, a value that is no session, and a name in lower case all get the same reply: the
  // cookie's name is matched with its capitals.
  for (const HeaderList& headers :
       {HeaderList{}, HeaderList{{"Cookie", "SESSION=abc"}}, HeaderList{{"Cookie", "session=x"}}}) {
    const HttpReply reply = get("/userName", headers);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, "You need to be logged in to perform this action");
  }

  add_user("bob@example.org", "Bob", ann);
  const HeaderList bob = session_for("bob@example.org");
  // Bob's cookie was issued while he existed and is still readable after the deletion, so the
  // request gets past the session check and fails at the lookup of the user.
  ASSERT_EQ(post("/user/delete", form({{"email", "bob@example.org"}}), ann).status, 200);
  HttpReply reply;
  {
    testing_support::StdoutRedirect redirect(dir_.file("stdout"));
    reply = get("/userName", bob);
  }
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.body, "Could not find a user from your login");
  // The address goes to the server's standard output only; the reply does not repeat it.
  EXPECT_EQ(testing_support::read_file(dir_.file("stdout")),
            "Could not find the user which login is bob@example.org\n");
}

// Ann, Bob and Cy show what happens to payments when a user goes. Deleting Bob leaves his payment
// row in the table, merely absent from the list. Cy then receives the key Bob had, so the row
// matches a user again and is listed under Cy's name.
TEST_F(Application, DeletedUsersPaymentsReturnWithTheReusedKey) {
  add_user("ann@example.org", "Ann");
  const HeaderList ann = session_for("ann@example.org");
  add_user("bob@example.org", "Bob", ann);
  const HeaderList bob = session_for("bob@example.org");
  ASSERT_EQ(post("/payment/add", form({{"name", "Tea"}, {"cost", "5"}}), bob).status, 200);
  ASSERT_EQ(post("/user/delete", form({{"email", "bob@example.org"}}), ann).status, 200);
  EXPECT_EQ(get("/payments", ann).body, "[]");
  // One row here against an empty list just above: the payment is hidden, not deleted.
  EXPECT_EQ(rows(R"(SELECT "id" FROM "payment")").size(), 1u);
  add_user("cy@example.org", "Cy", ann);
  EXPECT_NE(get("/payments", ann).body.find("\"userName\":\"Cy\""), std::string::npos);
}

TEST_F(Application, SignOutClearsTheCookie) {
  // Signing out checks no session, so a request without a cookie and one with an unreadable value
  // get the same answer.
  for (const HeaderList& headers : {HeaderList{}, HeaderList{{"Cookie", "SESSION=abc"}}}) {
    const HttpReply reply = post("/signOut", "", headers);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    // An expiry date in the past makes the browser drop the cookie.
    EXPECT_EQ(reply.header("Set-Cookie"), "SESSION=; Expires=Thu, 01-Jan-1970 00:00:00 GMT");
  }
}

TEST_F(Application, FailingUserListIsTheErrorPage) {
  add_user("ann@example.org", "Ann");
  const HeaderList ann = session_for("ann@example.org");
  // The planted creation time cannot be parsed, so reading the user list fails inside the handler.
  exec(R"(INSERT INTO "user"("creation","email","name") VALUES('not a time','x@y','X'))");
  const HttpReply reply = get("/users", ann);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  // A successful list is text/plain; the error page must carry its own type alone, not a second
  // header beside that one.
  EXPECT_EQ(reply.header_count("Content-Type"), 1u);
  EXPECT_EQ(reply.body.substr(0, 34), "<h1>500 Internal Server Error</h1>");
  EXPECT_NE(reply.body.find("field creation: Expected UTCTime"), std::string::npos) << reply.body;
}

TEST_F(Application, BodyValueThatIsNotUtf8FailsOnlyWhereTheHandlerUsesIt) {
  add_user("ann@example.org", "Ann");
  const HeaderList ann = session_for("ann@example.org");
  const std::string invalid =
      "<h1>500 Internal Server Error</h1>Invalid UTF-8: cannot decode byte 0xFF at offset 0";
  // The same undecodable name gets four answers, which shows the order of the checks: presence of
  // the parameters, then the cost, then the session, and only then the decoding of the name.
  struct Case {
    std::string body;
    bool signed_in;
    int status;
    std::string reply;
  } cases[] = {
      {"name=%FF&cost=3", false, 403, "You need to be logged in to perform this action"},
      {"name=%FF&cost=abc", false, 404, "<h1>404: File Not Found!</h1>"},
      {"name=%FF", false, 500, "<h1>500 Internal Server Error</h1>Param: cost not found!"},
      {"name=%FF&cost=3", true, 500, invalid},
  };
  for (const Case& c : cases) {
    const HttpReply reply = post("/payment/add", c.body, c.signed_in ? ann : HeaderList{});
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.body;
  }
  EXPECT_TRUE(rows(R"(SELECT "id" FROM "payment")").empty());
  // Used at once by the sign-in handlers, and by the user routes inside their database action.
  EXPECT_EQ(post("/signIn", "login=%FF").body, invalid);
  EXPECT_EQ(post("/user/add", "email=%FF&name=B", ann).body, invalid);
  // Only Ann is left, so the failed add stored nothing.
  EXPECT_EQ(rows(R"(SELECT "id" FROM "user")").size(), 1u);
}

TEST_F(Application, KeyFileThatIsNoFileFailsItsRequestAndHoldsNoOther) {
  // Opening a FIFO to read normally blocks until a writer appears, so a plain open of the key
  // would hang the request. mkfifo() also fails if the name exists, so this must come before
  // anything creates the key file.
  ASSERT_EQ(::mkfifo(server_->config().session_key_path.c_str(), 0600), 0);
  const HttpReply reply = get("/userName", {{"Cookie", "SESSION=abc"}});
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "<h1>500 Internal Server Error</h1>cannot read the session key " +
                            server_->config().session_key_path + ": not a regular file");
  // The page is still served after the failure, so the bad key file affects only requests that
  // need it.
  EXPECT_EQ(get("/").status, 200);
}

}  // namespace
