/*
 * Makes a uniquely named directory for a test and clears it away on destruction, beside two
 * helpers that move whole files as raw bytes. The constructor picks a base directory and keeps the
 * path mkdtemp made, which the destructor walks and then removes.
 */
#include "support/temp_dir.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testing_support {

namespace {

std::filesystem::path base_directory(TempDir::Medium medium) {
  const std::filesystem::path memory = "/dev/shm";
  std::error_code ignored;
  // Creating an entry needs both write and search permission, so a /dev/shm that is missing or
  // closed to this user falls back to the ordinary temporary directory.
  if (medium == TempDir::Medium::kMemory && std::filesystem::is_directory(memory, ignored) &&
      ::access(memory.c_str(), W_OK | X_OK) == 0) {
    return memory;
  }
  return std::filesystem::temp_directory_path();
}

}  // namespace

TempDir::TempDir(Medium medium) {
  std::string pattern = (base_directory(medium) / "tabulo-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern must be writable and names the real
  // directory only after success.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything removable again (tests take permissions away on purpose).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // A directory is visited before the iterator descends into it, so one without read permission
    // is opened up in time.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testing_support
