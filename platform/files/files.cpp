#include "platform/files/files.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// O_NONBLOCK keeps an open of a pipe without a writer, or of a device, from waiting; it is cleared
// once the file is known to be a regular one, where it has no use.
bool ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

}  // namespace

std::optional<FileIdentity> StatRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return IdentityOf(info);
}

UniqueFd OpenRegularFile(const std::filesystem::path& path, FileIdentity& identity) {
  // Checked before the open as well: opening some devices has effects of its own.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return {};
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | kOpenFlags));
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !ClearNonBlocking(fd.get())) {
    return {};
  }
  identity = IdentityOf(info);
  return fd;
}

namespace {

// Opens every folder of `relative` below `folder` without following a link; the last part is
// left to the caller, in `name`.
UniqueFd OpenOutputFolder(const std::filesystem::path& folder,
                          const std::filesystem::path& relative, std::string& name) {
  UniqueFd at(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags));
  std::filesystem::path::const_iterator part = relative.begin();
  if (part == relative.end()) {
    return {};
  }
  for (std::filesystem::path::const_iterator next = std::next(part); at && next != relative.end();
       part = next++) {
    if (part->empty() || *part == "..") {
      return {};
    }
    at = UniqueFd(
        ::openat(at.get(), part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | kOpenFlags));
  }
  name = part->string();
  if (name.empty() || name == "." || name == "..") {
    return {};
  }
  return at;
}

}  // namespace

OutputFile OpenOutputFile(const std::filesystem::path& folder,
                          const std::filesystem::path& relative, bool lock) {
  OutputFile out;
  out.folder = OpenOutputFolder(folder, relative, out.name);
  if (!out.folder) {
    return out;
  }
  const int at = out.folder.get();
  const char* name = out.name.c_str();
  // Anything but a regular file, a link included, is refused before it is ever opened. So is a
  // file with a second name: rewriting it in place would rewrite that other name too, wherever
  // it lives.
  struct stat info {};
  if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(info.st_mode) || info.st_nlink > 1)) {
    return out;
  }
  UniqueFd fd(::openat(at, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666));
  out.created = static_cast<bool>(fd);
  if (!fd && errno == EEXIST) {
    fd = UniqueFd(::openat(at, name, O_RDWR | O_NOFOLLOW | kOpenFlags));
    if (!fd) {
      fd = UniqueFd(::openat(at, name, O_WRONLY | O_NOFOLLOW | kOpenFlags));
    }
  }
  // Checked again on the open file: something else may have taken the name meanwhile. The lock
  // comes before the emptying, so a page another process holds keeps its content.
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (!out.created && info.st_nlink > 1) || (lock && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) ||
      (!out.created && ::ftruncate(fd.get(), 0) != 0) || !ClearNonBlocking(fd.get())) {
    if (fd && out.created) {
      out.fd = std::move(fd);
      RemoveCreatedOutput(out);
      out.fd = UniqueFd();
    }
    out.created = false;
    return out;
  }
  out.fd = std::move(fd);
  return out;
}

void RemoveCreatedOutput(OutputFile& output) {
  if (!output.created || !output.folder || !output.fd) {
    return;
  }
  struct stat ours {};
  struct stat named {};
  if (::fstat(output.fd.get(), &ours) == 0 &&
      ::fstatat(output.folder.get(), output.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      ours.st_dev == named.st_dev && ours.st_ino == named.st_ino) {
    ::unlinkat(output.folder.get(), output.name.c_str(), 0);
  }
  output.created = false;
}

bool WriteFileBytes(const std::filesystem::path& folder, const std::filesystem::path& relative,
                    std::span<const std::uint8_t> bytes) {
  OutputFile output = OpenOutputFile(folder, relative, /*lock=*/false);
  if (!output.fd) {
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(output.fd.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  // What a close reports of a write the kernel took but could not finish counts too. A copy of the
  // descriptor is closed for it, so that ours still tells the file apart should it have to go.
  UniqueFd copy(::fcntl(output.fd.get(), F_DUPFD_CLOEXEC, 0));
  const bool written = done == bytes.size() && copy && ::close(copy.release()) == 0;
  if (!written) {
    RemoveCreatedOutput(output);
  }
  return written;
}

void CreateFolder(const std::filesystem::path& path) {
  static_cast<void>(::mkdir(path.c_str(), 0777));
}

void SleepMs(int ms) {
  // The kernel lets a sleep run late by the thread's timer slack, 50 us unless told: a run that
  // pauses after every thumbnail would lose that much each time. A microsecond is as near as the
  // pause need be.
  static thread_local const int slack = ::prctl(PR_SET_TIMERSLACK, 1000UL);
  static_cast<void>(slack);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

constexpr std::size_t kPageBufferSize = 4096;

struct PageFile {
  OutputFile file;
  std::array<char, kPageBufferSize> buffer{};
  std::size_t used = 0;
  bool failed = false;  // a write fell short: nothing after it is written
};

// Never destroyed, as the listing: its buffer must still be there for the exit guard to write.
PageFile& ThePage() {
  static PageFile* const page = new PageFile;
  return *page;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Once one write has failed, writing later bytes would leave a hole in the page that looks whole.
void Flush(PageFile& page) {
  if (!page.failed && !WriteAll(page.file.fd.get(), page.buffer.data(), page.used)) {
    page.failed = true;
  }
  page.used = 0;
}

void Append(PageFile& page, std::string_view bytes) {
  if (page.used + bytes.size() > page.buffer.size()) {
    Flush(page);
  }
  if (bytes.size() > page.buffer.size()) {
    if (!page.failed && !WriteAll(page.file.fd.get(), bytes.data(), bytes.size())) {
      page.failed = true;
    }
    return;
  }
  std::memcpy(page.buffer.data() + page.used, bytes.data(), bytes.size());
  page.used += bytes.size();
}

}  // namespace

bool CreatePageFile(const std::filesystem::path& path) {
  ClosePageFile();
  PageFile& page = ThePage();
  page.file = OpenOutputFile(path.parent_path(), path.filename(), /*lock=*/true);
  page.used = 0;
  page.failed = false;
  return static_cast<bool>(page.file.fd);
}

void WritePageLine(std::string_view text) {
  PageFile& page = ThePage();
  if (!page.file.fd || page.failed) {
    return;
  }
  Append(page, text);
  Append(page, "\r\n");
}

bool ClosePageFile() {
  PageFile& page = ThePage();
  if (!page.file.fd) {
    return true;
  }
  Flush(page);
  // Closing releases the lock; a file system that only now reports a failed write is believed.
  const bool whole = ::close(page.file.fd.release()) == 0 && !page.failed;
  page.file = OutputFile();
  page.failed = false;
  return whole;
}

}  // namespace platform
