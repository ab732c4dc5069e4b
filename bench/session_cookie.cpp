// bench_cookie KEY_FILE LOGIN: prints the value of a "SESSION" cookie that the server accepts
// for LOGIN while KEY_FILE holds its key (a missing or malformed key file is written anew, as
// the server would). Exit status 1, with the reason on standard error, when the key cannot be
// loaded.
#include <exception>
#include <iostream>

#include "app/login_session.hpp"
#include "crypto/random.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bench_cookie KEY_FILE LOGIN\n";
    return 2;
  }
  try {
    const app::login_session::Key key = app::login_session::load_key(argv[1]);
    std::cout << app::login_session::encode(argv[2], key, crypto::iv_generator().draw()) << '\n';
  } catch (const std::exception& e) {
    std::cerr << "bench_cookie: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
