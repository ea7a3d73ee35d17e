/*
 * Turns the text of the kernel's mount table into the list of mounts a user browses.
 * ParseMountInfo cuts the text into lines and SplitFields cuts each line into fields. It then
 * finds the "-" that ends the optional fields, decodes the point, type and source with Unescape,
 * and drops pseudo types and system points. A map keyed by mount point keeps the last line seen
 * for each point and gives the points back in byte order, so "/" comes first. Names are set only
 * after that.
 */
#include "platform/toolkit/mount_table.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace platform {
namespace {

// Decodes the \ooo escapes with which the kernel writes space, tab, newline and backslash.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    // Only a backslash followed by three octal digits is decoded, and the check on i + 3 keeps the
    // third digit inside the field. For "a\040b" the digits give 0*64 + 4*8 + 0 = 32, one byte,
    // and i skips the three digits.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(value & 0xff));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// Runs of spaces give no empty fields. A missing space makes find return npos, which the min turns
// into the line's end, so the last field is still taken.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    if (end > start) {
      fields.push_back(line.substr(start, end - start));
    }
    start = end + 1;
  }
  return fields;
}

bool IsPseudoType(std::string_view type) {
  static constexpr std::string_view kPseudo[] = {
      "autofs",      "binfmt_misc",   "bpf",        "cgroup",
      "cgroup2",     "configfs",      "cpuset",     "debugfs",
      "devpts",      "devtmpfs",      "efivarfs",   "fusectl",
      "hugetlbfs",   "mqueue",        "nfsd",       "nsfs",
      "overlay",     "proc",          "pstore",     "ramfs",
      "rootfs",      "rpc_pipefs",    "securityfs", "selinuxfs",
      "squashfs",    "sysfs",         "tracefs",    "fuse.gvfsd-fuse",
      "fuse.portal", "fuse.snapfuse", "fuse.lxcfs"};
  // Only exact type names are left out.
  return std::ranges::find(kPseudo, type) != std::end(kPseudo);
}

bool IsUnder(std::string_view point, std::string_view folder) {
  // "/sys" covers "/sys" and "/sys/kernel" but not "/system", since the byte after the prefix must
  // be '/'.
  return point == folder ||
         (point.size() > folder.size() && point.substr(0, folder.size()) == folder &&
          point[folder.size()] == '/');
}

// Mount points the system keeps for itself, and those hidden in a dot folder (document portals,
// caches) that a file manager leaves out too.
bool IsSystemPoint(std::string_view point) {
  // Tested before the list, since "/run/media/u/usb" would otherwise be caught by "/run".
  if (IsUnder(point, "/run/media")) {
    return false;  // removable media on systems that mount them there
  }
  static constexpr std::string_view kSystem[] = {
      "/proc",         "/sys", "/dev", "/run", "/snap", "/var/lib/docker", "/var/lib/containers",
      "/var/lib/snapd"};
  for (const std::string_view folder : kSystem) {
    if (IsUnder(point, folder)) {
      return true;
    }
  }
  // Catches a dot folder at any depth, as in "/home/u/.cache/x".
  return point.find("/.") != std::string_view::npos;
}

}  // namespace

std::vector<Mount> ParseMountInfo(std::string_view mountinfo) {
  std::map<std::string, Mount> by_point;  // byte order puts "/" first
  std::size_t start = 0;
  while (start < mountinfo.size()) {
    const std::size_t end = std::min(mountinfo.find('\n', start), mountinfo.size());
    const std::vector<std::string_view> fields = SplitFields(mountinfo.substr(start, end - start));
    start = end + 1;
    // id parent major:minor root point options [optional...] - type source super-options
    const auto separator = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6),
                                     fields.end(), std::string_view("-"));
    // A line needs its six fixed fields and, after the separator, a type and a source. A missing
    // separator leaves end minus separator at 0.
    if (fields.size() < 6 || fields.end() - separator < 3) {
      continue;
    }
    Mount mount;
    mount.point = Unescape(fields[4]);
    mount.type = Unescape(separator[1]);
    mount.source = Unescape(separator[2]);
    if (mount.point.empty() || mount.point[0] != '/') {
      continue;
    }
    // The root is kept whatever its type, even "overlay" or "rootfs".
    if (mount.point != "/" && (IsPseudoType(mount.type) || IsSystemPoint(mount.point))) {
      continue;
    }
    // A later line for the same point replaces the earlier one, so the mount made last wins.
    by_point[mount.point] = std::move(mount);
  }
  // Adds the root only when no line gave it, with an empty source and type.
  by_point.try_emplace("/", Mount{"/", "/", "", ""});
  std::vector<Mount> mounts;
  mounts.reserve(by_point.size());
  for (auto& [point, mount] : by_point) {
    // For "/media/usb" rfind finds the last '/' at index 6, so the name is "usb".
    mount.name = point == "/" ? point : point.substr(point.rfind('/') + 1);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

}  // namespace platform
