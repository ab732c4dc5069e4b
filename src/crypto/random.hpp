// Random bytes: the system source, for keys, and the process-wide generator of
// initialisation vectors.
//
// system_random() reads the kernel's source anew on every call. The IV generator is a
// cryptographically secure generator (an AES-256-CTR keystream) seeded from system_random();
// one instance serves the whole process and is safe to draw from on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace crypto {

class Aes256Ctr;

// `n` bytes from "/dev/urandom" (opened, read and closed for this call), combined by XOR with
// as many bytes from the processor's RDRAND instruction where the processor has it.
// Throws std::system_error, whose what() carries the system's error text, when the source
// cannot be opened or read.
std::string system_random(std::size_t n);

// A generator of 16-byte initialisation vectors with a count of the draws since it was seeded.
// The draw that finds the count at kReseedAfter (or beyond, while no reseed is under way)
// starts a background thread that seeds a fresh keystream from system_random() and installs
// it with the count at 0; draws go on from the old keystream until then. A reseed that fails
// leaves the old keystream in place, and a later draw tries again.
class IvGenerator {
 public:
  static constexpr std::size_t kIvBytes = 16;
  static constexpr std::uint64_t kReseedAfter = 100'000;

  // Seeds from system_random(): throws std::system_error when that fails.
  IvGenerator();
  // Waits for a reseed under way.
  ~IvGenerator();
  IvGenerator(const IvGenerator&) = delete;
  IvGenerator& operator=(const IvGenerator&) = delete;

  // The next 16 bytes; one atomic step, so no two draws return the same bytes. Throws
  // std::system_error only when a due reseed thread cannot be started (nothing is drawn then).
  std::string draw();

  // Draws since the keystream in use was installed.
  std::uint64_t count() const;
  // Keystreams installed so far: 1 after construction, one more per completed reseed.
  std::uint64_t generation() const;
  // Whether a reseed has been started and its keystream not yet installed.
  bool reseeding() const;

 private:
  void reseed();

  mutable std::mutex mutex_;
  std::unique_ptr<Aes256Ctr> stream_;
  std::uint64_t count_ = 0;
  std::uint64_t generation_ = 1;
  bool reseeding_ = false;
  std::thread reseeder_;
};

// The process's generator, created and seeded by the first call (which may throw as the
// constructor does; a later call then tries again).
IvGenerator& iv_generator();

}  // namespace crypto
