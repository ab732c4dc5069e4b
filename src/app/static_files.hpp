// The static-file layer: answers a request with a file from the public directory when the
// request path names one, before the route table is consulted.
//
// The path text is the request's decoded path segments joined with "/". A path text that
// contains ".." anywhere, that would be absolute (begins with "/"), or that holds a NUL byte is
// never served. Otherwise public_dir + "/" + path text is served when it is a regular file
// (symbolic links followed); directories, other kinds of file and missing files pass the
// request on. The method is not examined. The file system is consulted afresh on every request.
//
// A chosen file is opened at once and sent from that descriptor, so a file that vanishes
// between the check and the sending is answered with 404 "File not found" only when the open
// itself fails. StaticFile owns the descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/action.hpp"

namespace app {

// An open file, or a part of it, to be sent after `head`'s status and headers; length 0 with
// no descriptor for the replies that carry their own (possibly empty) body.
class StaticFile {
 public:
  StaticFile() = default;
  StaticFile(StaticFile&& other) noexcept;
  StaticFile& operator=(StaticFile&& other) noexcept;
  ~StaticFile();

  Reply head;               // status and headers; body only for the text replies
  std::uint64_t offset = 0;  // first byte of the file to send
  std::uint64_t length = 0;  // bytes of the file to send

  // Reads up to `size` bytes at `offset` into `out`; returns the count (0 at end of file).
  // Throws std::system_error on a read failure.
  std::size_t read_at(std::uint64_t offset, char* out, std::size_t size) const;

 private:
  friend std::optional<StaticFile> serve_static(const std::string&, const std::vector<std::string>&,
                                                std::optional<std::string_view>);
  int fd_ = -1;
};

// The file for a request with these decoded path segments and "Range" header, or nullopt when
// the request passes on to the routes.
std::optional<StaticFile> serve_static(const std::string& public_dir,
                                       const std::vector<std::string>& segments,
                                       std::optional<std::string_view> range_header);

// The path text, or nullopt when such a path is never served from disk.
std::optional<std::string> static_path_text(const std::vector<std::string>& segments);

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

}  // namespace app
