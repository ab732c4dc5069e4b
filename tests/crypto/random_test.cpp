#include "crypto/random.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

TEST(SystemRandom, GivesFreshBytesOfTheAskedLength) {
  EXPECT_EQ(crypto::system_random(0), "");
  const std::string a = crypto::system_random(96);
  const std::string b = crypto::system_random(96);
  EXPECT_EQ(a.size(), 96u);
  EXPECT_EQ(b.size(), 96u);
  EXPECT_NE(a, b);
}

// With no file descriptor left the source cannot be opened: the failure carries the system's
// error text. Runs in a child, whose descriptor limit goes down to zero.
TEST(SystemRandom, FailureCarriesTheSystemErrorText) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit, so it never returns into the test runner: 0 is success, 2
  // a failed setup, 3 the wrong error and 4 no error at all.
  if (child == 0) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    // Only the soft limit drops to zero. Keeping the hard limit is what lets the handler raise the
    // soft one again without privileges.
    const rlimit none{0, limit.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(2);
    try {
      crypto::system_random(16);
    } catch (const std::system_error& e) {
      setrlimit(RLIMIT_NOFILE, &limit);  // the sanitizers need descriptors to inspect `e`
      const bool text_ok = std::strstr(e.what(), std::strerror(EMFILE)) != nullptr;
      _exit(e.code().value() == EMFILE && text_ok ? 0 : 3);
    }
    _exit(4);  // did not fail
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(IvGenerator, DrawsAreDistinctAndCounted) {
  crypto::IvGenerator generator;
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string iv = generator.draw();
    EXPECT_EQ(iv.size(), crypto::IvGenerator::kIvBytes);
    seen.insert(iv);
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(generator.count(), 1000u);
  // Two fresh generators must differ on their first draw, which a fixed starting seed would fail.
  EXPECT_NE(crypto::IvGenerator().draw(), crypto::IvGenerator().draw());
}

TEST(IvGenerator, ConcurrentDrawsNeverRepeat) {
  crypto::IvGenerator generator;
  constexpr int kThreads = 4, kDraws = 2000;
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends only to its own inner vector, and the outer one has its full size
      // before the threads start, so the lists need no lock.
      for (int i = 0; i < kDraws; ++i) drawn[t].push_back(generator.draw());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> seen;
  for (const auto& list : drawn) seen.insert(list.begin(), list.end());
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kDraws));
  EXPECT_EQ(generator.count(), static_cast<std::uint64_t>(kThreads * kDraws));
}

// The draw that finds the count at the limit, and no other, starts the reseed, which then
// completes without any further draw.
TEST(IvGenerator, TheDrawAfterTheLimitStartsTheReseed) {
  crypto::IvGenerator generator;
  for (std::uint64_t i = 0; i < crypto::IvGenerator::kReseedAfter; ++i) generator.draw();
  EXPECT_FALSE(generator.reseeding());
  EXPECT_EQ(generator.generation(), 1u);

  generator.draw();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (generator.generation() == 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(generator.generation(), 2u);
  EXPECT_FALSE(generator.reseeding());
  EXPECT_EQ(generator.count(), 0u);
}

TEST(IvGenerator, ReseedsInTheBackgroundAfterTheLimit) {
  crypto::IvGenerator generator;
  std::set<std::string> seen;
  for (std::uint64_t i = 0; i < crypto::IvGenerator::kReseedAfter; ++i) {
    seen.insert(generator.draw());
  }
  EXPECT_EQ(generator.count(), crypto::IvGenerator::kReseedAfter);
  // Reaching the limit changes nothing by itself; the generation moves only after a further draw.
  EXPECT_EQ(generator.generation(), 1u);

  // This draw finds the count at the limit and starts the reseed; draws go on meanwhile.
  std::uint64_t drawn_after_limit = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (generator.generation() == 1 && std::chrono::steady_clock::now() < deadline) {
    seen.insert(generator.draw());
    ++drawn_after_limit;
  }
  ASSERT_EQ(generator.generation(), 2u);
  EXPECT_LT(generator.count(), drawn_after_limit);  // back to zero at the install

  for (int i = 0; i < 100; ++i) seen.insert(generator.draw());
  // The set spans both generations, so an IV repeated across the reseed would show here too.
  EXPECT_EQ(seen.size(), crypto::IvGenerator::kReseedAfter + drawn_after_limit + 100);
}

}  // namespace
