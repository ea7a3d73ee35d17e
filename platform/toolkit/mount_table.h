// The mounted file systems, read from the kernel's mount table: plain text in, plain structs out,
// no Qt, so that the parsing can be checked apart from the tree that shows it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One mounted file system as the tree shows it.
struct Mount {
  std::string point;   // bytes, without trailing '/' except the root "/"
  std::string name;    // bytes: the label, or the last part of the mount point; "/" for the root
  std::string source;  // the mounted device or resource, as mountinfo gives it
  std::string type;    // file system type
};

// The mounts a user browses, from the text of /proc/self/mountinfo: octal escapes decoded,
// pseudo and system mounts left out, one entry per mount point (the one mounted last), the root
// first and the others in byte order of their mount points. The root is always there, even when
// `mountinfo` lacks it or is garbage. Names are the last part of the mount point.
std::vector<Mount> ParseMountInfo(std::string_view mountinfo);

}  // namespace platform
