// Opening files as a run does in a folder that may hold anything: pipes, devices, links.
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codecs/codecs.h"
#include "platform/files/files.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using support::ReadFile;
using support::TempFolder;

// Every case checks that ReadWholeFileInto and StatRegularFile refuse the same paths, and a link
// is judged by what it points to.
TEST(ReadWholeFile, ReadsRegularFilesOnlyAndNeverWaits) {
  const TempFolder temp;
  const TempFolder elsewhere;
  const fs::path picture = temp.Write("picture.jpg", "picture bytes");
  ASSERT_EQ(::mkfifo((temp.path() / "pipe.jpg").c_str(), 0666), 0);
  // A pipe that has a writer: an open would not wait, but a read would, for ever.
  ASSERT_EQ(::mkfifo((elsewhere.path() / "fed").c_str(), 0666), 0);
  // Opening a FIFO read-write returns at once and keeps a writer present, so a read from it would
  // block rather than see end of file. The FIFO is reachable from the scanned folder only through
  // a link.
  const int writer = ::open((elsewhere.path() / "fed").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  struct Case {
    const char* what;
    fs::path path;
    std::optional<std::string> want;  // nothing: refused
  };
  const auto link = [&](const char* name, const fs::path& target) {
    fs::create_symlink(target, temp.path() / name);
    return temp.path() / name;
  };
  const Case cases[] = {
      {"regular file", picture, "picture bytes"},
      {"link to a regular file", link("link.jpg", picture), "picture bytes"},
      {"empty file", temp.Write("empty.jpg"), ""},
      {"pipe", temp.path() / "pipe.jpg", std::nullopt},
      {"link to a pipe", link("to-pipe.jpg", temp.path() / "pipe.jpg"), std::nullopt},
      {"link to a pipe with a writer", link("fed.jpg", elsewhere.path() / "fed"), std::nullopt},
      {"link to a device", link("null.jpg", "/dev/zero"), std::nullopt},
      {"folder", temp.MakeFolder("folder.jpg"), std::nullopt},
      {"missing", temp.path() / "missing.jpg", std::nullopt},
      {"dangling link", link("dangling.jpg", elsewhere.path() / "gone"), std::nullopt},
      // Its size reads 0 while a read would give gigabytes: read as the empty file it claims.
      {"size that reads 0", link("pm.jpg", "/proc/self/pagemap"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> buffer;
    FileIdentity identity;
    // The span views `buffer`, and `identity` is filled in from the file that was actually read.
    const std::optional<std::span<const std::uint8_t>> got =
        ReadWholeFileInto(c.path, buffer, &identity);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    EXPECT_EQ(StatRegularFile(c.path).has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.want);
      // The buffer may hold at most one byte past the content, so a file whose stat size is 0
      // cannot make the read grow.
      EXPECT_LE(buffer.size(), c.want->size() + 1) << "the buffer grew past the size";
      // The identity recorded while reading matches a fresh stat, so later calls can compare
      // against it to see whether the file changed.
      EXPECT_EQ(StatRegularFile(c.path), identity);
    }
  }
  ::close(writer);
}

// FileIdentity equality follows the file and not the path: a link equals its target, and the same
// size in another file differs.
TEST(StatRegularFile, TellsVersionsOfAFileApart) {
  const TempFolder temp;
  const fs::path path = temp.Write("a.png", "first");
  const std::optional<FileIdentity> first = StatRegularFile(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 5u);
  fs::create_symlink(path, temp.path() / "link.png");
  EXPECT_EQ(StatRegularFile(temp.path() / "link.png"), first) << "a link is its target";
  const fs::path other = temp.Write("b.png", "first");
  EXPECT_NE(StatRegularFile(other), first) << "same size, another file";
  temp.Write("a.png", "second version");
  // Size goes from 5 to 14 bytes here, so at least the size field differs.
  EXPECT_NE(StatRegularFile(path), first);
}

// What lies at a path, without following a link: its kind and content or target.
std::string Describe(const fs::path& path) {
  // symlink_status does not follow a link, so the description shows the link itself. A write that
  // went through the link would leave this text unchanged but change the target's.
  const fs::file_status status = fs::symlink_status(path);
  switch (status.type()) {
    case fs::file_type::not_found:
      return "missing";
    case fs::file_type::symlink:
      return "link to " + fs::read_symlink(path).string();
    case fs::file_type::fifo:
      return "pipe";
    case fs::file_type::directory: {
      std::string names = "folder:";
      for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        names += " " + entry.path().filename().string();
      }
      return names;
    }
    case fs::file_type::regular:
      return "file: " + ReadFile(path);
    default:
      return "other";
  }
}

// The relative path is resolved under `folder`. Only a new or existing regular file opens. A link,
// pipe or folder at the last component or at any folder on the way is refused, and so is a path
// leading out through "..".
TEST(OpenOutputFile, WritesOnlyRegularFilesAndNeverThroughALink) {
  struct Case {
    const char* what;
    // Plants something where the output goes; `elsewhere` is a folder outside.
    std::function<void(const TempFolder& folder, const TempFolder& elsewhere)> plant;
    const char* relative;
    bool opens;
    bool created;
  };
  const auto link = [](const TempFolder& folder, const char* name, const fs::path& target) {
    fs::create_symlink(target, folder.path() / name);
  };
  const Case cases[] = {
      {"new file", [](auto&, auto&) {}, "out.jpg", true, true},
      {"existing file", [](auto& f, auto&) { f.Write("out.jpg", "old"); }, "out.jpg", true, false},
      {"new file in a folder", [](auto& f, auto&) { f.MakeFolder("mini"); }, "mini/out.jpg", true,
       true},
      {"link to a file elsewhere",
       [&](auto& f, auto& e) { link(f, "out.jpg", e.Write("notes.txt", "keep")); }, "out.jpg",
       false, false},
      {"link to nothing yet", [&](auto& f, auto& e) { link(f, "out.jpg", e.path() / "new.txt"); },
       "out.jpg", false, false},
      {"link to a folder", [&](auto& f, auto& e) { link(f, "out.jpg", e.path()); }, "out.jpg",
       false, false},
      {"pipe", [](auto& f, auto&) { ::mkfifo((f.path() / "out.jpg").c_str(), 0666); }, "out.jpg",
       false, false},
      {"folder", [](auto& f, auto&) { f.MakeFolder("out.jpg"); }, "out.jpg", false, false},
      {"folder linked elsewhere", [&](auto& f, auto& e) { link(f, "mini", e.path()); },
       "mini/out.jpg", false, false},
      {"file linked in a folder linked elsewhere",
       [&](auto& f, auto& e) {
         // The target already exists elsewhere, so following the link would open a real file; the
         // open must still be refused.
         e.Write("out.jpg", "keep");
         link(f, "mini", e.path());
       },
       "mini/out.jpg", false, false},
      {"pipe for a folder", [](auto& f, auto&) { ::mkfifo((f.path() / "mini").c_str(), 0666); },
       "mini/out.jpg", false, false},
      {"a way up", [](auto&, auto&) {}, "../out.jpg", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder folder;
    const TempFolder elsewhere;
    c.plant(folder, elsewhere);
    // Snapshots taken before the open. Afterwards `elsewhere` must be unchanged, and the output
    // path must hold only "new" or exactly what was planted.
    const std::string before = Describe(elsewhere.path());
    const std::string planted = Describe(folder.path() / c.relative);
    {
      // The block ends `out`'s lifetime before the checks below look at the files.
      OutputFile out = OpenOutputFile(folder.path(), c.relative, /*lock=*/false);
      ASSERT_EQ(static_cast<bool>(out.fd), c.opens);
      EXPECT_EQ(out.created, c.created);
      if (out.fd) {
        EXPECT_EQ(::write(out.fd.get(), "new", 3), 3);
      }
    }
    EXPECT_EQ(Describe(elsewhere.path()), before) << "nothing elsewhere changes";
    // For "existing file", "old" must be gone completely, so an open of an existing file empties
    // it.
    EXPECT_EQ(Describe(folder.path() / c.relative), c.opens ? "file: new" : planted);
  }
}

TEST(OpenOutputFile, EmptiesInPlaceAndRemovesOnlyWhatItCreated) {
  const TempFolder folder;
  const fs::path existing = folder.Write("fond.jpg", "the user's");
  // A mode other than the default shows whether the file was kept or replaced by a new one.
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(existing.c_str(), &before), 0);
  OutputFile out = OpenOutputFile(folder.path(), "fond.jpg", /*lock=*/false);
  ASSERT_TRUE(out.fd);
  EXPECT_FALSE(out.created);
  struct stat info {};
  ASSERT_EQ(::fstat(out.fd.get(), &info), 0);
  // Same inode: the old file was emptied in place, not unlinked and recreated.
  EXPECT_EQ(info.st_ino, before.st_ino) << "the same file, emptied in place";
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // `created` is false, so removal leaves the user's file where it is.
  RemoveCreatedOutput(out);
  EXPECT_TRUE(fs::exists(existing)) << "not ours to remove";

  OutputFile fresh = OpenOutputFile(folder.path(), "new.jpg", /*lock=*/false);
  ASSERT_TRUE(fresh.created);
  // Another file took the name meanwhile: it stays.
  fs::rename(folder.Write("other.jpg", "someone else's"), folder.path() / "new.jpg");
  // The name now points at another inode, so removal must compare the file itself and not just the
  // name.
  RemoveCreatedOutput(fresh);
  EXPECT_EQ(ReadFile(folder.path() / "new.jpg"), "someone else's");

  OutputFile ours = OpenOutputFile(folder.path(), "ours.jpg", /*lock=*/false);
  ASSERT_TRUE(ours.created);
  // With nothing changed since creation, removal deletes the file.
  RemoveCreatedOutput(ours);
  EXPECT_FALSE(fs::exists(folder.path() / "ours.jpg"));
}

}  // namespace
}  // namespace platform
