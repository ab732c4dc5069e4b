// FileDescriptor: the one owner of an open file descriptor, and the failure a system call
// reports through errno.
//
// A FileDescriptor closes what it holds when it is destroyed or assigned over; it moves but
// does not copy. An empty one holds -1. close() reports a failed close; the destructor ignores
// it (the descriptor is released either way). system_failure() makes the std::system_error for
// the current errno, whose what() reads "<what>: <the system's text>".
#pragma once

#include <string>
#include <system_error>
#include <utility>

namespace os {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership: the caller closes what is returned.
  int release() { return std::exchange(fd_, -1); }
  // Closes now; false (with errno set) when the system reports a failure.
  bool close();

 private:
  int fd_ = -1;
};

// std::system_error for the current value of errno (or for `error`).
std::system_error system_failure(const std::string& what);
std::system_error system_failure(int error, const std::string& what);

}  // namespace os
