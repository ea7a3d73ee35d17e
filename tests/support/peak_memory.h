// The memory a piece of work takes at its peak, as resident pages: a decode that zeroes a buffer
// as long as a length field claims shows at once, whether or not it fails afterwards.
#pragma once

#include <cstdint>

namespace support {

class PeakMemory {
 public:
  // Resets the process's peak where the kernel allows it, and notes what is resident now.
  PeakMemory();
  // How far the resident size rose above the one at the start, at its highest since.
  std::uint64_t GrowthBytes() const;

 private:
  std::uint64_t start_bytes_ = 0;
};

}  // namespace support
