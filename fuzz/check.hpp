// check(): the fuzz targets' assertion. A property that does not hold aborts the process, which
// libFuzzer reports as a crash and saves the input for. Active in every build type.
#pragma once

#include <cstdlib>

namespace fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace fuzz
