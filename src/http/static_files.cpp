/*
 * Turns a request path under the public directory into a reply, whole or one byte range, with the
 * file left open so that its bytes can be read later in pieces. serve_static() screens the path,
 * opens it, examines the open descriptor, lets parse_range() settle the range against the file's
 * size, and passes the descriptor on inside a FileRange, from which read_at() reads. An empty
 * optional means that the path names no regular file here, while a refusal such as 404 or 416 is a
 * complete response. The size is read once, and the range and the headers that mention a size rest
 * on that one value.
 */
#include "http/static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <unordered_map>

#include "http/text.hpp"

namespace http {

namespace {

// Built on the first call and kept for the life of the process, so the views handed out stay
// valid. Keys carry no leading dot and match exactly, case included: "PNG" is not found.
const std::unordered_map<std::string_view, std::string_view>& content_types() {
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"spl", "application/futuresplash"},
      {"json", "application/json"},
      {"class", "application/octet-stream"},
      {"ogg", "application/ogg"},
      {"pdf", "application/pdf"},
      {"sig", "application/pgp-signature"},
      {"ps", "application/postscript"},
      {"torrent", "application/x-bittorrent"},
      {"bz2", "application/x-bzip"},
      {"tar.bz2", "application/x-bzip-compressed-tar"},
      {"tbz", "application/x-bzip-compressed-tar"},
      {"dvi", "application/x-dvi"},
      {"ttf", "application/x-font-truetype"},
      {"gz", "application/x-gzip"},
      {"jar", "application/x-java-archive"},
      {"pac", "application/x-ns-proxy-autoconfig"},
      {"swf", "application/x-shockwave-flash"},
      {"tar", "application/x-tar"},
      {"tar.gz", "application/x-tgz"},
      {"tgz", "application/x-tgz"},
      {"zip", "application/zip"},
      {"mp3", "audio/mpeg"},
      {"m3u", "audio/x-mpegurl"},
      {"wax", "audio/x-ms-wax"},
      {"wma", "audio/x-ms-wma"},
      {"wav", "audio/x-wav"},
      {"gif", "image/gif"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"xbm", "image/x-xbitmap"},
      {"xpm", "image/x-xpixmap"},
      {"xwd", "image/x-xwindowdump"},
      {"css", "text/css"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"asc", "text/plain"},
      {"c", "text/plain"},
      {"conf", "text/plain"},
      {"cpp", "text/plain"},
      {"cxx", "text/plain"},
      {"hs", "text/plain"},
      {"log", "text/plain"},
      {"text", "text/plain"},
      {"txt", "text/plain"},
      {"dtd", "text/xml"},
      {"xml", "text/xml"},
      {"mp4", "video/mp4"},
      {"mpeg", "video/mpeg"},
      {"mpg", "video/mpeg"},
      {"ogv", "video/ogg"},
      {"mov", "video/quicktime"},
      {"qt", "video/quicktime"},
      {"asf", "video/x-ms-asf"},
      {"asx", "video/x-ms-asf"},
      {"wmv", "video/x-ms-wmv"},
      {"avi", "video/x-msvideo"},
  };
  return table;
}

// Decimal digits, saturating at the largest value; nullopt unless all of `s` is digits.
std::optional<std::uint64_t> parse_position(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so the sum cannot wrap: 1844674407370955161 followed by 5 gives
    // exactly UINT64_MAX, followed by 6 it saturates. Once saturated the value stays there, while
    // later characters are still checked to be digits.
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

// One byte-range-spec ("first-", "first-last" or "-suffix"), checked for syntax only.
struct RangeSpec {
  // At least one is set once parse_spec() succeeds; `last` without `first` is a suffix length, not
  // a position.
  std::optional<std::uint64_t> first, last;
};
std::optional<RangeSpec> parse_spec(std::string_view spec) {
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
  RangeSpec r{parse_position(a), parse_position(b)};
  // parse_position() gives nullopt for empty and for malformed text alike, so a side that has text
  // but no value is the malformed one. The last test rejects a lone "-".
  if ((!a.empty() && !r.first) || (!b.empty() && !r.last) || (!r.first && !r.last))
    return std::nullopt;
  if (r.first && r.last && *r.last < *r.first) return std::nullopt;
  return r;
}

}  // namespace

Reply file_not_found_reply() {
  return Reply{404, {{"Content-Type", "text/plain; charset=utf-8"}}, "File not found"};
}

// May return fewer bytes than asked, and 0 at the end of the file, which can come early if the
// file shrank after it was opened. pread leaves the descriptor's own offset alone, so each call
// depends on `at` only.
std::size_t FileRange::read_at(std::uint64_t at, char* out, std::size_t size) const {
  for (;;) {
    const ssize_t n = ::pread(file_.get(), out, size, static_cast<off_t>(at));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw os::system_failure("read");
  }
}

// Refuses ".." anywhere, so a name such as "a..b" is turned down too. A NUL would end the C string
// given to open(), which would then open another name than the one checked here.
bool may_serve(std::string_view text) {
  return text.find("..") == std::string_view::npos && !text.starts_with('/') &&
         text.find('\0') == std::string_view::npos;
}

// Tries the longest suffix first, cutting at one dot after another: "a.tar.gz" matches "tar.gz"
// before "gz" is reached, and "v1.2/notes.txt" fails on "2/notes.txt", then matches "txt".
std::string_view content_type_for(std::string_view path) {
  for (std::size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.')) {
    path.remove_prefix(dot + 1);
    if (const auto it = content_types().find(path); it != content_types().end()) return it->second;
  }
  return "application/octet-stream";
}

// A malformed header yields the default ByteRange, which serve_static() answers with the whole
// file. Only the first range is used, but one bad element later in the list still voids the
// header.
ByteRange parse_range(std::string_view header, std::uint64_t size) {
  const std::size_t eq = header.find('=');
  if (eq == std::string_view::npos ||
      !equals_ignoring_case(trim_blanks(header.substr(0, eq)), "bytes"))
    return {};
  std::optional<RangeSpec> first;
  for (std::string_view rest = header.substr(eq + 1);;) {
    const std::size_t comma = rest.find(',');
    const std::string_view element = trim_blanks(rest.substr(0, comma));
    if (!element.empty()) {
      const auto spec = parse_spec(element);
      if (!spec) return {};
      if (!first) first = spec;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!first) return {};
  ByteRange range{ByteRange::Kind::unsatisfiable};
  if (first->first) {
    // Also catches an empty file, so `size - 1` below cannot wrap. With 1000 bytes, "900-5000"
    // becomes 900 to 999 and "1000-" is unsatisfiable.
    if (*first->first >= size) return range;
    range.first = *first->first;
    range.last = first->last ? std::min(*first->last, size - 1) : size - 1;
  } else {
    if (*first->last == 0 || size == 0) return range;
    // A suffix longer than the file means all of it: of 1000 bytes, "-200" starts at 800 and
    // "-5000" at 0.
    range.first = size - std::min(*first->last, size);
    range.last = size - 1;
  }
  range.kind = ByteRange::Kind::part;
  return range;
}

std::optional<Response> serve_static(const std::string& public_dir, const std::string& path_text,
                                     std::optional<std::string_view> range_header) {
  if (!may_serve(path_text)) return std::nullopt;
  const std::string path = path_text.empty() ? public_dir : public_dir + "/" + path_text;
  struct stat st;
  // Opened first and then examined, one system call fewer than a stat before the open; only an
  // open that failed for another reason than a missing name needs the stat, to tell a file that
  // cannot be opened from something that is not a file.
  // O_NONBLOCK: opening a FIFO must not wait; O_NOCTTY: nor make a terminal ours.
  os::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;  // nothing there
    // A regular file without read permission goes on to the 404 below; a socket, which open()
    // refuses as well, counts as no file.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Response{file_not_found_reply()};
  }
  // Asks the descriptor, not the path, so that type and size belong to the file that will be read
  // even if the name is replaced meanwhile.
  if (::fstat(file.get(), &st) != 0) return Response{file_not_found_reply()};
  if (!S_ISREG(st.st_mode)) return std::nullopt;  // a directory or another kind of file
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto range = range_header ? parse_range(*range_header, size) : ByteRange{};
  if (range.kind == ByteRange::Kind::unsatisfiable) {
    return Response{Reply{416, {{"Content-Range", "bytes */" + std::to_string(size)}}, ""}};
  }
  Reply reply{
      200,
      {{"Content-Type", std::string(content_type_for(path_text))}, {"Accept-Ranges", "bytes"}},
      ""};
  std::uint64_t first = 0, length = size;
  if (range.kind == ByteRange::Kind::part) {
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.last) + "/" +
                                                    std::to_string(size));
    first = range.first;
    // Both ends are inclusive: 900 to 999 is 100 bytes.
    length = range.last - range.first + 1;
  }
  return Response{std::move(reply), FileRange(std::move(file), first, length)};
}

}  // namespace http
