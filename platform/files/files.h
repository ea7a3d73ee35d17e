// Files and folders opened safely, the page file and pauses, as the gallery run uses them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// What tells one version of a file from another: a picture whose identity has not changed since
// it was read holds the same bytes.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the regular file at `path`, following links; nothing for a missing file or
// anything else (folder, pipe, device, socket). Opens nothing, so it never blocks. Thread-safe.
std::optional<FileIdentity> StatRegularFile(const std::filesystem::path& path);

// A file descriptor with one owner; -1 holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// Opens the regular file at `path` for reading, following links, without ever blocking: a pipe,
// device or socket is refused before it is opened and again after, should one have been swapped
// in. `identity` receives the open file's. Holds nothing when the file cannot be used.
// Thread-safe.
UniqueFd OpenRegularFile(const std::filesystem::path& path, FileIdentity& identity);

// A file the run writes: `relative` under `folder`, such as "index.html" or "mini/a.jpg.jpg".
// `folder` is taken as the user gave it; no part of `relative` is followed if it is a symbolic
// link, so nothing is ever written through one.
struct OutputFile {
  UniqueFd fd;           // open for writing, blocking, emptied; holds nothing on failure
  UniqueFd folder;       // the folder holding it
  std::string name;      // its name in that folder
  bool created = false;  // a new file, rather than an existing one emptied in place
};
// Opens the output for reading and writing when allowed, else for writing only, creating it or
// emptying an existing regular file in place (its owner and permissions stay). With `lock`, the
// file is locked for exclusive use (flock, non-blocking) before anything of it is emptied. Fails,
// opening nothing that could block, when any part of `relative` is a link, when the file exists
// and is not a regular file, or when the lock is held elsewhere.
OutputFile OpenOutputFile(const std::filesystem::path& folder,
                          const std::filesystem::path& relative, bool lock);
// Removes the output after a failed write, but only a file this program created and only while
// the name still holds that file.
void RemoveCreatedOutput(OutputFile& output);

// Writes `bytes` as the whole content of `relative` under `folder`, opened as OpenOutputFile opens
// it (no lock). Returns false when it cannot be opened or a write fails; a file it created is
// then removed, an existing one is left as far as it got.
[[nodiscard]] bool WriteFileBytes(const std::filesystem::path& folder,
                                  const std::filesystem::path& relative,
                                  std::span<const std::uint8_t> bytes);

// Creates one folder; an existing folder or any other failure is ignored.
void CreateFolder(const std::filesystem::path& path);

// Sleeps at least `ms` milliseconds.
void SleepMs(int ms);

// The page file: one at a time, written through a 4096-byte buffer.
// Creates or truncates `path` in place and holds it locked for exclusive use until closed. Falls
// back to opening an existing file for writing only. Returns false when neither works, when
// another process holds the lock, or when `path` is a link or exists and is not a regular file.
bool CreatePageFile(const std::filesystem::path& path);
// Writes `text` as it is, then CR LF. After the first write that fails, nothing more is written,
// so the page never has a hole; ClosePageFile tells.
void WritePageLine(std::string_view text);
// Flushes and closes the page file, if one is open. Returns false when some line did not reach
// the file whole; true otherwise, and when no page was open.
bool ClosePageFile();

}  // namespace platform
