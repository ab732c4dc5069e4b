// A reply ready to go out, as respond() hands it to the connection: the reply itself, and the
// part of an open file that follows it as the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "http/request.hpp"
#include "os/file_descriptor.hpp"

namespace http {

// A part of an open file, to be sent as a reply's body. Owns the descriptor.
class FileRange {
 public:
  FileRange(os::FileDescriptor file, std::uint64_t offset, std::uint64_t length)
      : file_(std::move(file)), offset_(offset), length_(length) {}

  int descriptor() const { return file_.get(); }
  std::uint64_t offset() const { return offset_; }  // first byte to send
  std::uint64_t length() const { return length_; }  // bytes to send

  // Reads up to `size` bytes at `at` into `out`; returns the count (0 at end of file).
  // Throws std::system_error on a read failure.
  std::size_t read_at(std::uint64_t at, char* out, std::size_t size) const;

 private:
  os::FileDescriptor file_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

struct Response {
  Reply reply;  // status and headers; also the body unless a file follows
  std::optional<FileRange> file = std::nullopt;  // sent after the header, as the body
  bool close = false;                            // the connection ends after this reply
};

}  // namespace http
