/*
 * Caps this process's RLIMIT_FSIZE and ignores SIGXFSZ while an instance lives. Destruction
 * restores the old limit and signal action.
 */
#include "tests/support/file_size_limit.h"

#include <gtest/gtest.h>

namespace support {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action_), 0);
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_), 0);
  // Only the soft limit changes; the hard limit is kept.
  rlimit capped = old_;
  capped.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
}

void FileSizeLimit::Lift() {
  if (!lifted_) {
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old_), 0);
    lifted_ = true;
  }
}

FileSizeLimit::~FileSizeLimit() {
  Lift();
  ::sigaction(SIGXFSZ, &old_action_, nullptr);
}

}  // namespace support
