#include "platform/files.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/name_order.h"

namespace platform {

void CreateFolder(const std::filesystem::path& path) {
  static_cast<void>(::mkdir(path.c_str(), 0777));
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {

// A listing is read whole when it is opened, so it can come in name order: readdir's order is a
// hash on most Linux file systems. It holds the names, one after the other, each ended by the
// NUL that no name contains, and one bit each for the kind: little more than the names.
struct Listing {
  std::string names;
  std::vector<bool> folders;
  std::size_t next_name = 0;  // offset into `names`
  std::size_t next_entry = 0;
};

Listing& TheListing() {
  static Listing listing;
  return listing;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsFolder(DIR* dir, const dirent* entry) {
  if (entry->d_type == DT_DIR) {
    return true;
  }
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
    return false;
  }
  // Links count by what they point at.
  struct stat info {};
  return ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool OpenListing(std::string_view folder, std::string_view pattern) {
  CloseListing();
  // Only "*.*" is ever asked for, and on this file system it matches every name.
  static_cast<void>(pattern);
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    return false;
  }
  std::string names;
  std::vector<std::size_t> starts;
  std::vector<bool> folders;
  while (const dirent* found = ::readdir(dir.get())) {
    starts.push_back(names.size());
    names.append(found->d_name);
    names.push_back('\0');
    folders.push_back(IsFolder(dir.get(), found));
  }
  std::vector<std::string_view> views;
  views.reserve(starts.size());
  for (const std::size_t start : starts) {
    views.emplace_back(names.data() + start);
  }

  Listing& listing = TheListing();
  listing.names.reserve(names.size());
  listing.folders.reserve(folders.size());
  for (const std::size_t at : NameOrder(views)) {
    listing.names.append(views[at]);
    listing.names.push_back('\0');
    listing.folders.push_back(folders[at]);
  }
  return true;
}

bool NextEntry(DirEntry& entry) {
  Listing& listing = TheListing();
  if (listing.next_entry >= listing.folders.size()) {
    return false;
  }
  entry.name.assign(listing.names.data() + listing.next_name);
  entry.is_folder = listing.folders[listing.next_entry];
  listing.next_name += entry.name.size() + 1;
  ++listing.next_entry;
  return true;
}

void CloseListing() {
  Listing& listing = TheListing();
  // Swapped out, not cleared: clearing would keep the capacity, and with it a big folder's names.
  std::string().swap(listing.names);
  std::vector<bool>().swap(listing.folders);
  listing.next_name = 0;
  listing.next_entry = 0;
}

namespace {

constexpr std::size_t kPageBufferSize = 4096;

struct PageFile {
  int fd = -1;
  std::array<char, kPageBufferSize> buffer{};
  std::size_t used = 0;
};

PageFile& ThePage() {
  static PageFile page;
  return page;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;  // a full disk shortens the page; nobody is told
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void Flush(PageFile& page) {
  WriteAll(page.fd, page.buffer.data(), page.used);
  page.used = 0;
}

void Append(PageFile& page, std::string_view bytes) {
  if (page.used + bytes.size() > page.buffer.size()) {
    Flush(page);
  }
  if (bytes.size() > page.buffer.size()) {
    WriteAll(page.fd, bytes.data(), bytes.size());
    return;
  }
  std::memcpy(page.buffer.data() + page.used, bytes.data(), bytes.size());
  page.used += bytes.size();
}

// Opens without truncating: the lock must be ours before the old content goes.
int OpenLocked(const char* path, int flags) {
  const int fd = ::open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool CreatePageFile(const std::filesystem::path& path) {
  ClosePageFile();
  PageFile& page = ThePage();
  page.fd = OpenLocked(path.c_str(), O_RDWR | O_CREAT);
  if (page.fd < 0) {
    page.fd = OpenLocked(path.c_str(), O_WRONLY);
  }
  page.used = 0;
  return page.fd >= 0;
}

void WritePageLine(std::string_view text) {
  PageFile& page = ThePage();
  if (page.fd < 0) {
    return;
  }
  Append(page, text);
  Append(page, "\r\n");
}

void ClosePageFile() {
  PageFile& page = ThePage();
  if (page.fd < 0) {
    return;
  }
  Flush(page);
  ::close(page.fd);  // releases the lock
  page.fd = -1;
}

}  // namespace platform
