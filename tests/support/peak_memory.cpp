#include "tests/support/peak_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace support {
namespace {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes; 0 when it cannot be read.
std::uint64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      std::istringstream in(line.substr(field.size()));
      std::uint64_t kib = 0;
      in >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

}  // namespace

PeakMemory::PeakMemory() {
  // "5" sets the peak back to what is resident now; without it the peak is the process's own
  // since it started, which only makes the growth look larger.
  std::ofstream("/proc/self/clear_refs") << "5";
  start_bytes_ = StatusBytes("VmRSS:");
}

std::uint64_t PeakMemory::GrowthBytes() const {
  const std::uint64_t peak = StatusBytes("VmHWM:");
  return peak > start_bytes_ ? peak - start_bytes_ : 0;
}

}  // namespace support
