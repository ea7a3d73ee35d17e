// libFuzzer target: any bytes through the front door of the decoders and the thumbnail path. Built
// by build.sh beside this file, not by CMake.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tests/fuzz/fuzz_one_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!support::FuzzOneInput(std::span<const std::uint8_t>(data, size))) {
    __builtin_trap();
  }
  return 0;
}
