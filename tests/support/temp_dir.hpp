// TempDir: a fresh directory for one test, removed with everything in it when the value goes
// out of scope. path() is absolute; file(name) joins a name onto it.
//
// It lies in the system's temporary directory (/tmp), or, when asked for memory, on the memory
// file system /dev/shm when there is one: for tests that write a lot without needing what they
// write to survive a power loss, so that a busy disk does not slow them down.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
 public:
  enum class Medium { kDisk, kMemory };
  explicit TempDir(Medium medium = Medium::kDisk);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Reads a whole file into a string; an empty string when it cannot be read.
std::string read_file(const std::string& path);
// Writes (replaces) a whole file.
void write_file(const std::string& path, const std::string& content);

}  // namespace testing_support
