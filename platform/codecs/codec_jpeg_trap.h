// How the JPEG decoder and the encoder take libjpeg's errors: a jump back to the one function
// of each that calls setjmp, and libjpeg's warnings kept to itself.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace platform {

struct JpegTrap {
  jpeg_error_mgr mgr;  // first: libjpeg hands back &mgr
  std::jmp_buf jump;
};

[[noreturn]] inline void JumpToTrap(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegTrap*>(info->err)->jump, 1);
}

// Warnings (corrupt data, premature end) are not ours to print; libjpeg goes on after them.
inline void IgnoreMessage(j_common_ptr, int) {}
inline void IgnoreOutput(j_common_ptr) {}

inline void InstallTrap(JpegTrap& trap) {
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = JumpToTrap;
  trap.mgr.emit_message = IgnoreMessage;
  trap.mgr.output_message = IgnoreOutput;
}

}  // namespace platform
