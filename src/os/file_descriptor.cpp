#include "os/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace os {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() { close(); }

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  // The descriptor is gone after close() whatever it returns; it is never closed twice.
  return ::close(release()) == 0;
}

std::system_error system_failure(const std::string& what) { return system_failure(errno, what); }

std::system_error system_failure(int error, const std::string& what) {
  return std::system_error(error, std::generic_category(), what);
}

}  // namespace os
