// idle_connections COUNT [FILE_BYTES]: the memory one idle keep-alive connection costs the
// server. Starts the server in process (the application's route table, a temporary working
// directory whose "public" holds one file of FILE_BYTES bytes, 1024 by default) with the
// connection cap raised to COUNT, opens COUNT connections that each fetch the file once and
// then stay open, and prints the server process's resident memory before and after, and the
// growth per connection. The clients' sockets are in the same process, but they hold no
// memory of their own beyond the kernel's.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: idle_connections COUNT [FILE_BYTES]\n");
    return 2;
  }
  const std::size_t count = std::strtoul(argv[1], nullptr, 10);
  const std::size_t file_bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
  // Room for the server's and the clients' descriptors (raising the hard limit needs root).
  rlimit wide{4 * count + 4096, 4 * count + 4096};
  if (::setrlimit(RLIMIT_NOFILE, &wide) != 0) http::raise_open_file_limit();

  testing_support::TempDir dir;
  std::filesystem::create_directories(dir.file("public"));
  testing_support::write_file(dir.file("public/file.js"), std::string(file_bytes, 'x'));
  app::Config config = testing_support::test_config(dir.path());
  config.http.max_connections = count + 1;
  testing_support::TestServer server(config);
  if (server.server().connection_cap() < count) {
    std::fprintf(stderr, "the open-file limit allows %zu connections only\n",
                 server.server().connection_cap());
    return 1;
  }
  {  // warm up: the first connections make the allocator's arenas and the event loop grow
    testing_support::HttpClient warm = server.connect();
    warm.request("GET", "/file.js");
  }
  const long before = resident_kib();
  std::vector<std::unique_ptr<testing_support::HttpClient>> clients;
  clients.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<testing_support::HttpClient>(server.port()));
    if (clients.back()->request("GET", "/file.js").body.size() != file_bytes) return 1;
  }
  const long after = resident_kib();
  std::printf("%zu connections: %ld KiB before, %ld KiB after, %.2f KiB per connection\n", count,
              before, after, static_cast<double>(after - before) / static_cast<double>(count));
  return 0;
}
