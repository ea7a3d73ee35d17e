// libFuzzer target: the thumbnail path against references written apart from it, trapping on a
// disagreement (thumbnail_differential.h). Built by build.sh beside this file, not by CMake.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tests/fuzz/thumbnail_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!support::DifferentialOneInput(std::span<const std::uint8_t>(data, size))) {
    __builtin_trap();
  }
  return 0;
}
