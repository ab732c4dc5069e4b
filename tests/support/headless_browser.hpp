// HeadlessBrowser: a headless Chromium for one end-to-end test, driven over the DevTools
// protocol on a socket it inherits (--remote-debugging-pipe: it reads commands from its
// descriptor 3 and writes replies and events to its descriptor 4, each message JSON followed by
// a NUL byte).
//
// The constructor starts "chromium" from PATH in its own process group, with a new empty
// profile, home and cache under `dir` (created when missing; it must outlive the value) and its
// output in a file there, opens one page and attaches to it. The destructor asks the browser to
// close, kills its process group when it has not ended within a few seconds, and reaps it.
//
// Every wait is bounded. The constructor, open(), evaluate() and type_text() throw
// std::runtime_error when chromium is missing, cannot be started, ends, or does not answer in
// time, and its subclass CommandError when the browser refuses a command or an evaluated
// expression throws. Not thread-safe: one thread drives one browser.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

class HeadlessBrowser {
 public:
  class CommandError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  explicit HeadlessBrowser(const std::filesystem::path& dir);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // Navigates the page to `url` (following redirects) and waits for the load event of the
  // document it ends on. Throws when the navigation fails (for instance, nothing listens).
  void open(const std::string& url);

  // The value of a JavaScript expression evaluated in the page; a promise is awaited. An
  // undefined value comes back as null.
  nlohmann::json evaluate(const std::string& expression);

  // Evaluates `expression` until it yields true (an expression that fails counts as not yet)
  // or `limit` has passed; returns whether it did.
  bool wait_for(const std::string& expression,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Types `text` into the element that has the focus, as the keyboard would.
  void type_text(const std::string& text);

  // The uncaught exceptions the page's scripts have thrown so far, one description each.
  const std::vector<std::string>& script_exceptions() const { return exceptions_; }
  // The entries of the browser's log so far (failed loads, refused resources...), one line
  // each: level, source, text and the resource's URL.
  const std::vector<std::string>& log_entries() const { return log_entries_; }

 private:
  // Sends one command (to the page when `to_page`, else to the browser) and returns its
  // "result"; throws CommandError for an "error" reply. Events read meanwhile are handled.
  nlohmann::json command(const std::string& method, const nlohmann::json& params,
                         bool to_page = true,
                         std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Reads one message; throws when none arrives before `deadline`.
  nlohmann::json next_message(std::chrono::steady_clock::time_point deadline);
  void handle_event(const nlohmann::json& message);
  // The end of chromium's output, for failure messages.
  std::string output_tail() const;
  // Closes the browser (killing its process group when it lingers) and reaps it.
  void stop() noexcept;

  std::string log_path_;
  pid_t pid_ = -1;
  int socket_ = -1;      // our end of the protocol connection
  std::string pending_;  // received bytes not yet split into messages
  std::int64_t next_id_ = 1;
  std::string session_;              // the attached page's session id
  std::vector<std::string> loaded_;  // loaders whose documents fired "load" during open()
  std::vector<std::string> exceptions_;
  std::vector<std::string> log_entries_;
};

}  // namespace testing_support
