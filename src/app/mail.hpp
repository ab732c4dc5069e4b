// Mail: the outgoing sign-in mail, its MIME rendering and its hand-over to the mail program.
//
// render_mail() lays a Mail out as a multipart/alternative message (a text/plain and a text/html
// part, both quoted-printable UTF-8) with LF line ends; it is pure and cannot fail.
//
// send_mail() starts the mail program (Config::mail_program, with the single argument "-t") with
// a pipe as its standard input, writes the rendered message, closes the pipe and waits for the
// program to exit, all asynchronously on the calling coroutine's executor, so that other work on
// that io_context goes on meanwhile. The whole send is bounded by Config::mail_timeout; a
// program still running then is killed together with its process group (it is started as the
// leader of a new one), so that children it left hanging go too. Every failure of the send (the
// program cannot be started, the pipe cannot be written, the wait fails, the time runs out, a
// non-zero exit status) is caught: send_mail() writes the line "Error sending the following email:"
// followed by the recipients and subject (never the bodies) to standard output and returns the
// failure's text as its result. Only a failure to write that line escapes, as std::system_error. No
// child process is left behind unreaped. The process must ignore SIGPIPE, so that writing to a
// program that has gone away fails with EPIPE instead of ending the process, and the executor must
// not run handlers in parallel (one thread per io_context, or a strand).
#pragma once

#include <utility>  // before Asio (Boost 1.74)

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.hpp"
#include "model/expected.hpp"

namespace app {

struct Mail {
  std::vector<std::string> to;  // recipient addresses, in order
  std::string subject;
  std::string plain_body;
  std::string html_body;
};

// The MIME message, ending with the closing boundary line without a final line feed. A subject
// with bytes beyond ASCII is written as RFC 2047 encoded words.
std::string render_mail(const Mail& mail, std::string_view sender, std::string_view boundary);

// A fresh boundary: 10 characters drawn uniformly from A-Z, a-z and 0-9 by a pseudo-random
// generator shared by the process (not of cryptographic strength). Safe to call from any thread.
std::string make_boundary();

// Whether a mail was handed over: nothing, or the failure's text.
using MailSent = model::Expected<void>;

// Sends the mail (see above). `config` and `mail` must stay alive until the returned awaitable
// has completed.
boost::asio::awaitable<MailSent> send_mail(const Config& config, const Mail& mail);

}  // namespace app
