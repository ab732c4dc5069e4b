// The whole system through a real browser: a headless Chromium runs the small test client of
// tests/browser/ on the page the server serves, with the real route table, a stand-in mail
// program and a temporary working directory. Everything is asserted on what the page shows, so
// the page's references, content types, cookies and redirects are judged by the browser.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "model/migration.hpp"
#include "support/headless_browser.hpp"
#include "support/http_client.hpp"
#include "support/quoted_printable_decode.hpp"
#include "support/stand_in_mailer.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace {

using nlohmann::json;
using testing_support::HeadlessBrowser;
using testing_support::TestServer;

// The test client's files and the names the page loads them by.
const std::pair<const char*, const char*> kClientFiles[] = {
    {"client.js", "javascripts/client.js"},
    {"elmLauncher.js", "javascripts/elmLauncher.js"},
    {"reset.css", "css/reset.css"},
    {"font-awesome.min.css", "css/font-awesome/css/font-awesome.min.css"},
    {"icon.png", "images/icon.png"},
};

void install_client(const std::filesystem::path& public_dir) {
  const std::filesystem::path source = std::filesystem::path(TABULO_SOURCE_DIR) / "tests/browser";
  for (const auto& [name, target] : kClientFiles) {
    std::filesystem::create_directories((public_dir / target).parent_path());
    std::filesystem::copy_file(source / name, public_dir / target);
  }
}

// A port of 127.0.0.1 that was free a moment ago.
std::uint16_t probe_free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("cannot find a free port");
  return ntohs(address.sin_port);
}

// The server on a port chosen beforehand, since the sign-in links must name it; should another
// process take the port meanwhile, the next attempt takes another.
std::unique_ptr<TestServer> start_server(app::Config config) {
  for (int attempt = 1;; ++attempt) {
    config.http.port = probe_free_port();
    config.public_base = "http://127.0.0.1:" + std::to_string(config.http.port);
    try {
      return std::make_unique<TestServer>(config);
    } catch (const std::exception&) {
      if (attempt == 5) throw;
    }
  }
}

// The first text in `mail` that starts with `prefix` followed by a 36-character token, with the
// quoted-printable encoding undone ("=" CR LF soft line breaks, "=XX" escapes); empty if none.
std::string mailed_link(const std::string& mail, const std::string& prefix) {
  const std::string text = testing_support::decode_quoted_printable(mail);
  const std::size_t start = text.find(prefix);
  if (start == std::string::npos || start + prefix.size() + 36 > text.size()) return "";
  return text.substr(start, prefix.size() + 36);
}

// What the page holds, its scripts' exceptions and the browser's log, for failure messages.
std::string page_state(HeadlessBrowser& browser) {
  std::string state = "page body: ";
  try {
    state += browser.evaluate("document.body ? document.body.outerHTML : null").dump();
  } catch (const std::exception& e) {
    state += e.what();
  }
  for (const std::string& text : browser.script_exceptions()) {
    state += "\nscript exception: " + text;
  }
  for (const std::string& line : browser.log_entries()) state += "\nbrowser log: " + line;
  return state;
}

void type_into(HeadlessBrowser& browser, const std::string& selector, const std::string& text) {
  browser.evaluate("document.querySelector('" + selector + "').focus()");
  browser.type_text(text);
}

void click(HeadlessBrowser& browser, const std::string& selector) {
  browser.evaluate("document.querySelector('" + selector + "').click()");
}

std::string exists(const std::string& selector) {
  return "document.querySelector('" + selector + "') !== null";
}

std::string text_of(const std::string& selector) {
  return "document.querySelector('" + selector + "').textContent";
}

// The payment table's rows, each as the texts of its cells.
const char* const kRows =
    "[...document.querySelectorAll('.payments tbody tr')]"
    ".map((row) => [...row.cells].map((cell) => cell.textContent))";

// One property that each stylesheet sets: the reset (links in the head), the stand-in icon font
// stylesheet, and the page's own inline stylesheet.
const char* const kStyles =
    "(() => { const style = (selector, property) =>"
    " getComputedStyle(document.querySelector(selector))[property];"
    " return {reset: style('body', 'marginTop'), iconFont: style('.fa', 'fontStyle'),"
    " page: style('header h1', 'fontSize')}; })()";

// The width of the page's icon as the browser decodes it (0 when it cannot be loaded).
const char* const kIconWidth =
    "new Promise((resolve) => { const image = new Image();"
    " image.onload = () => resolve(image.naturalWidth); image.onerror = () => resolve(0);"
    " image.src = document.querySelector('link[rel=icon]').href; })";

const std::string kEmail = "zoe@example.org";
const std::string kName = "Zoë Åström";

class BrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    install_client(dir_.path() / "public");
    app::Config config = testing_support::test_config(dir_.path());
    config.mail_program = mailer_.program();
    model::run_migrations(config.database_path);
    server_ = start_server(config);
    base_ = server_->config().public_base;
  }

  testing_support::TempDir dir_;
  testing_support::StandInMailer mailer_{dir_.path()};
  std::unique_ptr<TestServer> server_;
  std::string base_;
};

TEST_F(BrowserTest, SignsInByMailedLinkAddsAPaymentAndSignsOut) {
  // The first user needs no session.
  const auto added =
      server_->connect().request("POST", "/user/add", {testing_support::kFormContentType},
                                 "email=zoe%40example.org&name=Zo%C3%AB%20%C3%85str%C3%B6m");
  ASSERT_EQ(added.status, 200) << added.printed();

  HeadlessBrowser browser(dir_.path() / "browser");
  browser.open(base_ + "/");
  ASSERT_TRUE(browser.wait_for(exists(".signIn input[name=login]"))) << page_state(browser);

  type_into(browser, ".signIn input[name=login]", kEmail);
  click(browser, ".signIn button");
  ASSERT_TRUE(browser.wait_for(exists(".signIn .result .success"))) << page_state(browser);
  EXPECT_EQ(browser.evaluate(text_of(".signIn .result")),
            "A sign-in link has been sent to " + kEmail + ".");

  const std::string link = mailed_link(mailer_.input(), base_ + "/validateSignIn?token=");
  ASSERT_FALSE(link.empty()) << mailer_.input();

  // The link sets the session cookie and leads to the page, which now shows the user's view.
  browser.open(link);
  ASSERT_TRUE(browser.wait_for(exists("header h1"))) << page_state(browser);
  EXPECT_EQ(browser.evaluate("location.href"), base_ + "/");
  EXPECT_EQ(browser.evaluate(text_of("header h1")), kName);
  EXPECT_EQ(browser.evaluate(kRows), json::array());
  EXPECT_EQ(browser.evaluate(kStyles),
            json({{"reset", "0px"}, {"iconFont", "normal"}, {"page", "40px"}}));
  EXPECT_EQ(browser.evaluate(kIconWidth), 16);

  type_into(browser, ".add input[name=name]", "Café crème");
  type_into(browser, ".add input[name=cost]", "1250");
  click(browser, ".add button");
  ASSERT_TRUE(browser.wait_for(std::string(kRows) + ".length === 1")) << page_state(browser);
  EXPECT_EQ(browser.evaluate(kRows), json::array({json::array({"Café crème", "1250", kName})}));

  click(browser, "header .signOut");
  ASSERT_TRUE(browser.wait_for(exists(".signIn input[name=login]"))) << page_state(browser);
  EXPECT_EQ(browser.evaluate(exists("header")), false);

  // Used once, the link is refused, and the page tells why.
  browser.open(link);
  ASSERT_TRUE(browser.wait_for(exists(".signIn .result .error"))) << page_state(browser);
  EXPECT_EQ(browser.evaluate(text_of(".signIn .result")), "The token has already been used.");

  EXPECT_EQ(browser.evaluate(exists(".failure")), false) << page_state(browser);
  EXPECT_TRUE(browser.script_exceptions().empty()) << page_state(browser);
  // Nothing failed to load but the 403 replies to GET /userName without a session.
  for (const std::string& line : browser.log_entries()) {
    if (line.starts_with("error ")) {
      EXPECT_TRUE(line.ends_with("(" + base_ + "/userName)")) << line;
    }
  }
}

}  // namespace
