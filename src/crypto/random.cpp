/*
 * Gathers kernel random bytes, mixes in processor randomness where available, and uses 48 of them
 * as key and counter start of an AES keystream that yields initialisation vectors. Draws and the
 * background reseed share the keystream, count and flag under one mutex. The slow seeding runs
 * outside that lock, so draws wait just for the swap.
 */
#include "crypto/random.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto/aes_ctr.hpp"
#include "os/file_descriptor.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace crypto {
namespace {

constexpr const char* kSource = "/dev/urandom";

void read_source(std::string& out) {
  const os::FileDescriptor source(::open(kSource, O_RDONLY | O_CLOEXEC));
  if (!source) throw os::system_failure(std::string("cannot open ") + kSource);
  std::size_t done = 0;
  // A read may return fewer bytes than asked, so the loop continues at the first unfilled byte; an
  // interrupted read is retried.
  while (done < out.size()) {
    const ssize_t n = ::read(source.get(), out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      // End of file leaves errno unset, so EIO stands for it.
      throw os::system_failure(n == 0 ? EIO : errno, std::string("cannot read ") + kSource);
    }
  }
}

#if defined(__x86_64__)
bool cpu_has_rdrand() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_RDRND) != 0;
}

// XORs RDRAND output into `out`. The instruction may come up empty (after the usual ten
// tries); those bytes then keep the system source's value alone, which XOR never weakens.
__attribute__((target("rdrnd"))) void mix_rdrand(std::string& out) {
  for (std::size_t i = 0; i < out.size(); i += 8) {
    unsigned long long word = 0;
    bool ok = false;
    for (int tries = 0; tries < 10 && !ok; ++tries) ok = _rdrand64_step(&word) != 0;
    if (!ok) continue;
    // The last word may be cut short: for 20 bytes, the third word fills bytes 16 to 19 and its
    // upper half is dropped.
    for (std::size_t j = 0; j < 8 && i + j < out.size(); ++j) {
      out[i + j] = static_cast<char>(out[i + j] ^ static_cast<char>(word >> (8 * j)));
    }
  }
}
#endif

Aes256Ctr seeded_stream() {
  const std::string seed = system_random(kAesKeyBytes + kAesIvBytes);
  return Aes256Ctr(std::string_view(seed).substr(0, kAesKeyBytes),
                   std::string_view(seed).substr(kAesKeyBytes));
}

}  // namespace

std::string system_random(std::size_t n) {
  std::string out(n, '\0');
  read_source(out);
#if defined(__x86_64__)
  static const bool has_rdrand = cpu_has_rdrand();
  if (has_rdrand) mix_rdrand(out);
#endif
  return out;
}

IvGenerator::IvGenerator() : stream_(std::make_unique<Aes256Ctr>(seeded_stream())) {}

IvGenerator::~IvGenerator() {
  // The thread uses this object's members, and destroying a joinable std::thread would terminate
  // the process.
  if (reseeder_.joinable()) reseeder_.join();
}

std::string IvGenerator::draw() {
  static const std::string kZeros(kIvBytes, '\0');
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ >= kReseedAfter && !reseeding_) {
    // A previous reseeder has finished (reseeding_ is false), so this join does not wait on
    // the mutex held here.
    if (reseeder_.joinable()) reseeder_.join();
    reseeder_ = std::thread(&IvGenerator::reseed, this);
    // Set after the thread starts, so a failed start leaves it false and a later draw retries. The
    // new thread cannot clear it first, as that needs the mutex held here.
    reseeding_ = true;
  }
  // XOR with zeros returns the bare keystream, one counter block per draw.
  std::string iv = stream_->apply(kZeros);
  ++count_;
  return iv;
}

void IvGenerator::reseed() {
  std::unique_ptr<Aes256Ctr> fresh;
  try {
    fresh = std::make_unique<Aes256Ctr>(seeded_stream());
  } catch (...) {
    // Keep drawing from the current keystream; the next draw starts another attempt.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (fresh) {
    stream_ = std::move(fresh);
    count_ = 0;
    ++generation_;
  }
  // Cleared after failure too; count_ then stays at the threshold or above, which triggers the
  // retry.
  reseeding_ = false;
}

std::uint64_t IvGenerator::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

std::uint64_t IvGenerator::generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

bool IvGenerator::reseeding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reseeding_;
}

IvGenerator& iv_generator() {
  static IvGenerator generator;
  return generator;
}

}  // namespace crypto
