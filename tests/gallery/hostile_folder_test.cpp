// Gallery runs over folders that hold pipes, devices and links where pictures and outputs go,
// and over a disk that fills up while the page is written.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QTimer>
#include <gtest/gtest.h>

#include "gallery/controls.h"
#include "gallery/gallery_run.h"
#include "platform/codecs/codecs.h"
#include "platform/toolkit/controls.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/fixtures.h"
#include "tests/support/option_controls.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_folder.h"

namespace gallery {
namespace {

namespace fs = std::filesystem;
using support::ReadFile;
using support::TempFolder;

// Long enough for a slow sanitizer build; a run that blocks in an open never gets there.
constexpr unsigned kDeadlineSeconds = 30;
// The recorded entry, as title and text joined by a slash, of the error box a run shows when it
// cannot make the page; a case that expects no page needs exactly this one message.
constexpr char kBox[] = "Erreur/Fabrication HTML impossible";
// The tail of every complete page. sizeof counts the closing NUL, so the 26 characters of the tail
// are sizeof kPageEnd - 1.
constexpr char kPageEnd[] = "<br />\r\n</body>\r\n</html>\r\n";

// Every option on, with the message box and the shell replaced by recorders.
class HostileFolderTest : public testing::Test {
 protected:
  // The recorders keep only what was asked for: the path handed to the shell, and each message box
  // as "title/text".
  void SetUp() override {
    support::CreateOptionControls();
    platform::SetOpenDocumentFn([this](const std::string& path) { opened.push_back(path); });
    platform::SetMessageBoxFn([this](std::string_view title, std::string_view text) {
      messages.push_back(std::string(title) + "/" + std::string(text));
    });
  }

  // Also clears run_in_progress, so the next test starts with no run marked as going, whatever way
  // this one's run ended.
  void TearDown() override {
    platform::DestroyWindowAndControls();
    platform::SetOpenDocumentFn(nullptr);
    platform::SetMessageBoxFn(nullptr);
    current_folder.clear();
    run_in_progress = false;
  }

  std::vector<std::string> opened;
  std::vector<std::string> messages;
};

// What a folder holds, links not followed: each path with its kind and content or target.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Keyed by path relative to the folder, so snapshots taken before and after a run compare entry
  // by entry. The iterator does not descend through a link to a folder, so a planted link is
  // listed once and is never walked.
  std::map<std::string, std::string> held;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    std::string& what = held[fs::relative(path, folder).string()];
    // symlink_status describes the entry itself, so a link is reported as a link and not as its
    // target. Only regular files are read, because opening a pipe to read it would block.
    switch (it->symlink_status().type()) {
      case fs::file_type::symlink:
        what = "link to " + fs::read_symlink(path).string();
        break;
      case fs::file_type::fifo:
        what = "pipe";
        break;
      case fs::file_type::directory:
        what = "folder";
        break;
      case fs::file_type::regular:
        what = "file: " + ReadFile(path);
        break;
      // Devices, sockets and anything else unnamed above.
      default:
        what = "other";
    }
  }
  return held;
}

// A small valid PNG, 40 by 30 with three channels, that decodes and gets a thumbnail.
std::string Picture() {
  const support::Bytes png = support::EncodePng(support::PatternImage(40, 30, 3));
  return std::string(png.begin(), png.end());
}

// A.png up to its header, then a text chunk that claims 1.6 GB and brings 72 bytes of it.
std::string ChunkClaimingGigabytes() {
  const std::string png = Picture();
  // The 8-byte signature plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC).
  std::string lie = png.substr(0, 8 + 25);
  // Length 0x60000025, about 1.6 GB, big-endian; then the type and the keyword with its NUL, the
  // first 8 bytes of data.
  lie += std::string("\x60\x00\x00\x25", 4) + "tEXt" + std::string("Comment\0", 8);
  // With the keyword, 72 bytes of data in all, and no CRC or IEND after them: a decoder that
  // trusts the length reads far past the end.
  lie += std::string(64, 'x');
  return lie;
}

// A named pipe: an open for reading waits for a writer, which is the block the deadline catches.
void Pipe(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path; }

// Both folders of one case, handed to the case's plant step.
struct Places {
  const TempFolder& folder;     // the run folder; it holds the picture a.png
  const TempFolder& elsewhere;  // outside; holds notes.txt, a picture and a folder
};

struct Case {
  const char* what;
  std::function<void(const Places&)> plant;
  // When false, the run must end the program, show kBox once and open nothing.
  bool page_made;                       // else the error box, and nothing opened
  std::vector<std::string> linked;      // names the page links, besides a.png
  std::vector<std::string> thumbnails;  // regular files written under mini/
};

// Runs one case and returns what went wrong, one line each; empty when all is well.
std::string RunCase(const Case& c, const std::vector<std::string>& opened,
                    const std::vector<std::string>& messages) {
  std::string problems;
  const auto problem = [&problems](const std::string& text) { problems += text + "\n"; };
  // Each case gets fresh folders, so nothing one case plants reaches another.
  const TempFolder folder;
  const TempFolder elsewhere;
  folder.Write("a.png", Picture());
  elsewhere.Write("notes.txt", "the user's notes");
  elsewhere.Write("picture.gif", Picture());
  elsewhere.MakeFolder("folder");
  // Planted after the standard content, so the snapshots below include what was planted.
  c.plant({folder, elsewhere});
  const std::map<std::string, std::string> outside = Snapshot(elsewhere.path());
  // Links, pipes and folders are recorded here so that a run which replaces one with a regular
  // file, or writes through it, is caught below.
  std::map<std::string, std::string> special;  // what in the run folder is no regular file
  for (const auto& [path, what] : Snapshot(folder.path())) {
    // rfind with position 0 is a prefix test: entries not starting with "file: ".
    if (what.rfind("file: ", 0) != 0) {
      special[path] = what;
    }
  }

  current_folder = folder.folder();
  const bool end = GalleryRun();

  if (c.page_made) {
    const std::string page = ReadFile(folder.path() / "index.html");
    if (end || !messages.empty() || opened.size() != 1) {
      problem("the page was not made and opened");
    }
    // The page must be at least as long as sizeof kPageEnd and end with the 26 characters of the
    // tail; a page cut short by a failed or blocked write fails here.
    if (page.size() < sizeof kPageEnd ||
        page.compare(page.size() - (sizeof kPageEnd - 1), std::string::npos, kPageEnd) != 0) {
      problem("the page is not complete");
    }
    std::vector<std::string> linked = c.linked;
    linked.push_back("a.png");
    for (const std::string& name : linked) {
      if (page.find("<a href=\"" + name + "\"") == std::string::npos) {
        problem("the page does not link " + name);
      }
    }
  } else if (!end || messages != std::vector<std::string>{kBox} || !opened.empty()) {
    problem("no error box, or the page was opened anyway");
  }
  // symlink_status, so a link or pipe left under the thumbnail's name does not count as a
  // thumbnail; an empty file does not either.
  for (const std::string& name : c.thumbnails) {
    if (!fs::is_regular_file(fs::symlink_status(folder.path() / "mini" / name)) ||
        fs::file_size(folder.path() / "mini" / name) == 0) {
      problem("no thumbnail " + name);
    }
  }
  // Compares content too, so a write through a hard link into notes.txt shows up here even though
  // no name changed.
  if (Snapshot(elsewhere.path()) != outside) {
    problem("the folder outside changed");
  }
  const std::map<std::string, std::string> after = Snapshot(folder.path());
  for (const auto& [path, what] : special) {
    const auto found = after.find(path);
    if (found == after.end() || found->second != what) {
      problem(path + " was " + what + " and is no longer");
    }
  }
  return problems;
}

TEST_F(HostileFolderTest, RunsEndAndWriteNothingOutside) {
  // create_symlink takes the target first and the new link's path second.
  const auto link = [](const TempFolder& in, const char* name, const fs::path& target) {
    fs::create_symlink(target, in.path() / name);
  };
  const Case cases[] = {
      {"a picture that is a pipe",
       [](auto& p) { Pipe(p.folder.path() / "pipe.jpg"); },
       true,
       {"pipe.jpg"},
       {"a.png.jpg"}},
      {"a picture linked to a pipe elsewhere",
       [&](auto& p) {
         Pipe(p.elsewhere.path() / "fifo");
         link(p.folder, "pipe.jpg", p.elsewhere.path() / "fifo");
       },
       true,
       {"pipe.jpg"},
       {"a.png.jpg"}},
      {"a picture linked to a device",
       [&](auto& p) { link(p.folder, "zero.bmp", "/dev/zero"); },
       true,
       {"zero.bmp"},
       {"a.png.jpg"}},
      {"a picture whose size reads 0",
       [&](auto& p) { link(p.folder, "pm.jpg", "/proc/self/pagemap"); },
       true,
       {"pm.jpg"},
       {"a.png.jpg"}},
      {"a picture linked from elsewhere is still read",
       [&](auto& p) { link(p.folder, "linked.gif", p.elsewhere.path() / "picture.gif"); },
       true,
       {"linked.gif"},
       {"a.png.jpg", "linked.gif.jpg"}},
      {"index.html a pipe", [](auto& p) { Pipe(p.folder.path() / "index.html"); }, false, {}, {}},
      {"index.html linked to a file elsewhere",
       [&](auto& p) { link(p.folder, "index.html", p.elsewhere.path() / "notes.txt"); },
       false,
       {},
       {}},
      {"index.html linked to nothing yet",
       [&](auto& p) { link(p.folder, "index.html", p.elsewhere.path() / "new.html"); },
       false,
       {},
       {}},
      {"index.html a second name of a file elsewhere",
       [](auto& p) {
         // A second name for the same file as notes.txt: writing index.html in place would change
         // the notes outside, so this case expects the error box.
         fs::create_hard_link(p.elsewhere.path() / "notes.txt", p.folder.path() / "index.html");
       },
       false,
       {},
       {}},
      {"index.html linked to a folder",
       [&](auto& p) { link(p.folder, "index.html", p.elsewhere.path() / "folder"); },
       false,
       {},
       {}},
      {"fond.jpg a pipe",
       [](auto& p) { Pipe(p.folder.path() / "fond.jpg"); },
       true,
       {},
       {"a.png.jpg"}},
      {"fond.jpg linked to a file elsewhere",
       [&](auto& p) { link(p.folder, "fond.jpg", p.elsewhere.path() / "notes.txt"); },
       true,
       {},
       {"a.png.jpg"}},
      {"fond.jpg linked to nothing yet",
       [&](auto& p) { link(p.folder, "fond.jpg", p.elsewhere.path() / "new.jpg"); },
       true,
       {},
       {"a.png.jpg"}},
      {"fond.jpg a second name of a file elsewhere",
       [](auto& p) {
         // Same as for index.html, but fond.jpg is only read: the page is still made, and
         // notes.txt must stay unchanged.
         fs::create_hard_link(p.elsewhere.path() / "notes.txt", p.folder.path() / "fond.jpg");
       },
       true,
       {},
       {"a.png.jpg"}},
      {"mini a pipe", [](auto& p) { Pipe(p.folder.path() / "mini"); }, true, {}, {}},
      {"mini linked to a folder elsewhere",
       [&](auto& p) { link(p.folder, "mini", p.elsewhere.path() / "folder"); },
       true,
       {},
       {}},
      {"mini linked to a file elsewhere",
       [&](auto& p) { link(p.folder, "mini", p.elsewhere.path() / "notes.txt"); },
       true,
       {},
       {}},
      {"a thumbnail a pipe",
       [](auto& p) {
         p.folder.MakeFolder("mini");
         Pipe(p.folder.path() / "mini" / "a.png.jpg");
       },
       true,
       {},
       {}},
      {"a thumbnail a second name of a file elsewhere",
       [](auto& p) {
         p.folder.MakeFolder("mini");
         fs::create_hard_link(p.elsewhere.path() / "notes.txt",
                              p.folder.path() / "mini" / "a.png.jpg");
       },
       true,
       {},
       {}},
      {"pictures whose chunks claim gigabytes",
       [](auto& p) {
         // Eight at once, so that several workers could each hold one claimed length; the first
         // and the last must still be linked.
         for (int i = 0; i < 8; ++i) {
           p.folder.Write("lie" + std::to_string(i) + ".png", ChunkClaimingGigabytes());
         }
       },
       true,
       {"lie0.png", "lie7.png"},
       {"a.png.jpg"}},
      {"a thumbnail linked to a file elsewhere",
       [&](auto& p) {
         p.folder.MakeFolder("mini");
         // The link is made inside mini, so the run finds an existing mini folder holding a link
         // where the thumbnail goes.
         link(p.folder, "mini/a.png.jpg", p.elsewhere.path() / "notes.txt");
       },
       true,
       {},
       {}},
  };
  // The threadsafe style starts each EXPECT_EXIT child by re-running the test binary instead of
  // forking this process as it is, which is what gtest requires once threads exist, and the pool's
  // workers are threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In a child of its own, so that a run that blocks fails this case and not the suite.
    EXPECT_EXIT(
        {
          ::alarm(kDeadlineSeconds);
          const support::PeakMemory memory;
          std::string problems = RunCase(c, opened, messages);
          if (memory.GrowthBytes() > platform::kDecodeBudgetBytes) {
            // A case passes only if the child's memory growth stays within the budget the decoders
            // are given.
            problems += "the run took more memory than the decode budget\n";
          }
          std::fputs(problems.c_str(), stderr);
          std::fflush(stderr);
          ::_exit(problems.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << c.what;
  }
}

// Adding 1000 gives every name four digits, so all 200 names have the same length and the page
// grows evenly.
std::string Named(int i) { return "picture number " + std::to_string(1000 + i) + ".jpg"; }

TEST_F(HostileFolderTest, APageThatCannotBeWrittenWholeIsNotOpened) {
  TempFolder folder;
  for (int i = 0; i < 200; ++i) {
    folder.Write(Named(i), "not decoded: thumbnails are off");
  }
  platform::SetState(kThumbnailsCheck, 0);
  platform::SetState(kWallpaperCheck, 0);
  current_folder = folder.folder();
  // A run with no size limit, giving the whole page to compare the cut one against.
  ASSERT_FALSE(GalleryRun());
  const std::string whole = ReadFile(folder.path() / "index.html");
  // Over 25000 bytes, so the page spans several write buffers and the limit of 5000 falls inside
  // the second.
  ASSERT_GT(whole.size(), 25000u) << "the page crosses the write buffer a few times";
  ASSERT_EQ(opened.size(), 1u);
  // Only what the second run opens is checked below.
  opened.clear();

  // The disk is full for the second buffer and has room again long before the page ends: a
  // writer that went on would leave a hole.
  int polls = 0;
  // A zero-interval timer fires on each pass of the event loop the run polls, so it counts the
  // run's polls.
  QTimer timer;
  timer.setInterval(0);
  // Writes that would take a file past 5000 bytes fail until Lift is called.
  support::FileSizeLimit full(5000);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // After 120 polls the room comes back while the page is still being written, so a writer that
    // ignored the failure would succeed later and leave a gap.
    if (++polls == 120) {
      full.Lift();
    }
  });
  timer.start();
  const bool end = GalleryRun();
  timer.stop();
  // Lifted again in case the run ended before the 120th poll, so no later file is held to 5000
  // bytes.
  full.Lift();

  EXPECT_TRUE(end) << "the program ends as after a page that cannot be created";
  EXPECT_EQ(messages, std::vector<std::string>{kBox});
  EXPECT_TRUE(opened.empty());
  // Shows the limit was lifted during the run, so the check on the cut page below means something.
  EXPECT_GE(polls, 120);
  const std::string cut = ReadFile(folder.path() / "index.html");
  EXPECT_EQ(cut.size(), 5000u);
  // The first 5000 bytes must match the whole page: nothing written after the failed buffer.
  EXPECT_EQ(cut, whole.substr(0, cut.size())) << "what was written has no hole";
}

}  // namespace
}  // namespace gallery
