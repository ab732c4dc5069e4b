// The static-file layer: answers a request with a file from the public directory when the
// request's path text names one, before the route table is consulted.
//
// A path text that contains ".." anywhere, that would be absolute (begins with "/"), or that
// holds a NUL byte is never served. Otherwise public_dir + "/" + path text is served when it is
// a regular file (symbolic links followed); directories, other kinds of file and missing files
// pass the request on. The method is not examined. The file system is consulted afresh on
// every request.
//
// The name is opened first and examined through the descriptor, and a file is sent from that
// descriptor: a regular file that cannot be opened or examined is answered with
// file_not_found_reply() (so is one whose first read fails, by the server, before anything of
// the reply went out), and one that vanishes after the open is still sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/response.hpp"

namespace http {

// The reply for a request with this path text and "Range" header, or nullopt when the request
// passes on to the routes.
std::optional<Response> serve_static(const std::string& public_dir, const std::string& path_text,
                                     std::optional<std::string_view> range_header);

// 404, "Content-Type: text/plain; charset=utf-8", "File not found": for a file that is there
// but cannot be read.
Reply file_not_found_reply();

// Whether a path text may be served from disk at all.
bool may_serve(std::string_view path_text);

// The content type for a file path: the first of the texts after successive "."s that is a
// known extension ("a.min.css": "min.css", then "css"); "application/octet-stream" otherwise.
std::string_view content_type_for(std::string_view path);

// The first range of a "Range: bytes=..." header against a file of `size` bytes.
struct ByteRange {
  enum class Kind { whole, part, unsatisfiable };  // whole: no usable header
  Kind kind = Kind::whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
ByteRange parse_range(std::string_view header, std::uint64_t size);

}  // namespace http
