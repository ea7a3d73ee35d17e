// A disk that fills up, in a test: a cap on the size this process may write any file to.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace support {

// While it lives, writing any file of this process past `bytes` fails with EFBIG, as writing to
// a full disk fails, instead of raising SIGXFSZ. Lift() ends the cap early, as space freed
// elsewhere would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  void Lift();

 private:
  rlimit old_{};
  struct sigaction old_action_ {};
  bool lifted_ = false;
};

}  // namespace support
