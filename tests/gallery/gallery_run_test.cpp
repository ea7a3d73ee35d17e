#include "gallery/gallery_run.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

#include <QObject>
#include <QProgressBar>
#include <gtest/gtest.h>

#include "gallery/controls.h"
#include "gallery/thumbnail_maker.h"
#include "platform/codecs/codecs.h"
#include "platform/pool/decode_ahead.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/controls_qt.h"
#include "tests/support/fixtures.h"
#include "tests/support/option_controls.h"
#include "tests/support/temp_folder.h"

namespace gallery {
namespace {

using support::LinkedNames;
using support::ReadFile;
using support::TempFolder;

// Runs `work` at the run's first poll, from inside it: the progress bar is up and the workers
// have begun, and the run has taken no picture yet. Dropped with `context` if no poll comes.
void AtFirstPoll(QObject& context, std::function<void()> work) {
  QMetaObject::invokeMethod(&context, std::move(work), Qt::QueuedConnection);
}

// Calls `moved` with the bar's new position from inside each move of the run's progress bar. The
// run moves it right after a picture's entry is written; it then reads the columns for that
// picture's row break, and the width for the next picture.
void OnProgress(QObject& context, std::function<void(int position)> moved) {
  AtFirstPoll(context, [&context, moved = std::move(moved)] {
    auto* bar = qobject_cast<QProgressBar*>(platform::FindControlWidget(kGenerateButton));
    ASSERT_NE(bar, nullptr);
    QObject::connect(bar, &QProgressBar::valueChanged, &context, moved);
  });
}

// What the workers of a run did, as the pool's hooks tell it: the pictures they started on, and
// what each job made. Made before the run, gone after it.
struct WorkerLog {
  WorkerLog() {
    platform::AheadJobHooks hooks;
    hooks.started = [this](const std::string& path) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        started.insert(path);
      }
      changed.notify_all();
    };
    hooks.ended = [this](const std::string& path, const std::any& made) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        const AheadThumbnail* thumbnail = std::any_cast<AheadThumbnail>(&made);
        ended[path] = thumbnail != nullptr ? *thumbnail : AheadThumbnail{};
      }
      changed.notify_all();
    };
    platform::SetAheadJobHooks(std::move(hooks));
  }
  ~WorkerLog() { platform::SetAheadJobHooks({}); }

  // Waits until a worker has started on each of `started_on` and ended each of `ended_on`; false
  // after a minute, which only a pool that never gets there takes.
  bool WaitFor(const std::vector<std::string>& started_on,
               const std::vector<std::string>& ended_on) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(1), [&] {
      return std::all_of(started_on.begin(), started_on.end(),
                         [&](const std::string& path) { return started.contains(path); }) &&
             std::all_of(ended_on.begin(), ended_on.end(),
                         [&](const std::string& path) { return ended.contains(path); });
    });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> started;
  std::map<std::string, AheadThumbnail> ended;
};

struct Opened {
  std::string path;
  int bar_maximum = -1, bar_value = -1;  // the progress bar as the page is opened
};

// The option controls of the window in their start-up states, with the shell and the message box
// replaced by recorders.
class GalleryRunTest : public testing::Test {
 protected:
  void SetUp() override {
    support::CreateOptionControls();
    platform::SetState(kThumbnailsCheck, 0);
    platform::SetState(kWallpaperCheck, 0);
    platform::SetOpenDocumentFn([this](const std::string& path) {
      Opened o{path};
      if (auto* bar = qobject_cast<QProgressBar*>(platform::FindControlWidget(kGenerateButton))) {
        o.bar_maximum = bar->property("marbelow_maximum").toInt();
        o.bar_value = bar->value();
      }
      opened.push_back(o);
    });
    platform::SetMessageBoxFn([this](std::string_view title, std::string_view text) {
      messages.push_back(std::string(title) + "/" + std::string(text));
    });
  }

  void TearDown() override {
    platform::DestroyWindowAndControls();
    platform::SetOpenDocumentFn(nullptr);
    platform::SetMessageBoxFn(nullptr);
    current_folder.clear();
  }

  bool Run(const std::string& folder) {
    current_folder = folder;
    const bool end = GalleryRun();
    EXPECT_FALSE(run_in_progress || end) << "only a failed page creation ends the program";
    return end;
  }

  std::vector<Opened> opened;
  std::vector<std::string> messages;
};

TEST_F(GalleryRunTest, PagesThePicturesOfAFolderInListingOrder) {
  TempFolder folder;
  for (const char* name : {"a.jpg", "b.PNG", "notes.txt", "fond.jpg"}) {
    folder.Write(name, "not really a picture");
  }
  folder.MakeFolder("x.jpg");
  platform::SetText(kTitleField, "Vacances");

  Run(folder.folder());

  const std::string page = ReadFile(folder.path() / "index.html");
  EXPECT_EQ(LinkedNames(page), (std::vector<std::string>{"a.jpg", "b.PNG"}));
  EXPECT_NE(page.find("<title>Vacances</title>\r\n"), std::string::npos);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path, folder.folder() + "index.html");
  EXPECT_EQ(opened[0].bar_maximum, 2);
  EXPECT_EQ(opened[0].bar_value, 2);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "mini")) << "thumbnails were off";
  // The button is back, as it was.
  EXPECT_EQ(platform::GetText(kGenerateButton), kGenerateText);
  EXPECT_TRUE(platform::BackgroundEraseEnabled());
}

TEST_F(GalleryRunTest, AFolderWithoutPicturesGetsHeadAndEndOnly) {
  TempFolder folder;
  folder.Write("notes.txt");
  platform::SetState(kThumbnailsCheck, 1);
  Run(folder.folder());
  EXPECT_EQ(ReadFile(folder.path() / "index.html").size(), 216u);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].bar_maximum, 0);
  EXPECT_EQ(opened[0].bar_value, 0);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "mini"));
}

TEST_F(GalleryRunTest, ReadsColumnsAndWrappingForEachPicture) {
  TempFolder folder;
  for (int i = 0; i < 10; ++i) {
    folder.Write("p" + std::to_string(i) + ".jpg");
  }
  platform::SetState(kColumnsSpin, 100);
  platform::SetState(kFixedColumnsOption, 1);
  // One column per row from the fourth picture on, set as its entry is counted.
  QObject context;
  OnProgress(context, [](int position) {
    if (position == 4) {
      platform::SetState(kColumnsSpin, 1);
    }
  });
  Run(folder.folder());

  const std::string page = ReadFile(folder.path() / "index.html");
  const std::string body = page.substr(0, page.rfind("<br />\r\n</body>"));
  // Entries before the change run together; every one after it ends its row.
  std::vector<bool> broken;
  for (std::size_t at = body.find("</td>\r\n"); at != std::string::npos;
       at = body.find("</td>\r\n", at + 1)) {
    broken.push_back(body.compare(at + 7, 8, "<br />\r\n") == 0);
  }
  EXPECT_EQ(broken,
            (std::vector<bool>{false, false, false, true, true, true, true, true, true, true}));
}

TEST_F(GalleryRunTest, APageThatCannotBeCreatedAsksToEnd) {
  TempFolder folder;
  folder.MakeFolder("index.html");
  folder.Write("a.jpg");
  current_folder = folder.folder();
  EXPECT_TRUE(GalleryRun());
  EXPECT_EQ(messages, std::vector<std::string>{"Erreur/Fabrication HTML impossible"});
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(platform::GetText(kGenerateButton), kGenerateText);
}

TEST_F(GalleryRunTest, AFolderThatCannotBeListedStillFinishes) {
  Run("/nonexistent-folder-for-marbelow/");
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path, "/nonexistent-folder-for-marbelow/index.html");
  EXPECT_EQ(platform::GetText(kGenerateButton), kGenerateText);
}

TEST_F(GalleryRunTest, NoFolderChosenMeansTheWorkingDirectory) {
  TempFolder folder;
  folder.Write("a.gif");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  Run("");
  std::filesystem::current_path(before);
  EXPECT_EQ(LinkedNames(ReadFile(folder.path() / "index.html")), std::vector<std::string>{"a.gif"});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path, "index.html");
}

TEST_F(GalleryRunTest, ViewingOffOpensNothingAndRunsRepeatIdentically) {
  TempFolder folder;
  folder.Write("b.png");
  folder.Write("a.jpg");
  platform::SetState(kViewCheck, 0);
  Run(folder.folder());
  const std::string first = ReadFile(folder.path() / "index.html");
  Run(folder.folder());
  EXPECT_EQ(ReadFile(folder.path() / "index.html"), first);
  EXPECT_TRUE(opened.empty());
}

std::string Text(const support::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(GalleryRunTest, ReadsTheWidthForEachPicture) {
  TempFolder folder;
  for (int i = 0; i < 8; ++i) {
    folder.Write("p" + std::to_string(i) + ".png",
                 Text(support::EncodePng(support::PatternImage(40, 30, 3))));
  }
  platform::SetState(kThumbnailsCheck, 1);
  platform::SetState(kWidthSlider, 0);
  // The slider moves once the third picture is done and a worker has made the fourth ahead, at
  // the old width: that one is never taken.
  const std::string p3 = folder.folder() + "p3.png";
  WorkerLog log;
  QObject context;
  OnProgress(context, [&](int position) {
    if (position == 3) {
      ASSERT_TRUE(log.WaitFor({}, {p3}));
      platform::SetState(kWidthSlider, 20);
    }
  });
  Run(folder.folder());
  std::vector<int> in_order;
  for (int i = 0; i < 8; ++i) {
    const auto bytes =
        platform::ReadWholeFile(folder.path() / "mini" / ("p" + std::to_string(i) + ".png.jpg"));
    ASSERT_TRUE(bytes.has_value());
    in_order.push_back(platform::DecodeImage(*bytes)->width);
  }
  EXPECT_EQ(in_order, (std::vector<int>{120, 120, 120, 420, 420, 420, 420, 420}));
  const std::lock_guard<std::mutex> lock(log.mutex);
  EXPECT_EQ(log.ended[p3].width, 120);
}

TEST_F(GalleryRunTest, ThePageDoesNotDependOnTheThumbnails) {
  TempFolder folder;
  folder.Write("good.png", Text(support::EncodePng(support::PatternImage(40, 30, 4))));
  folder.Write("empty.jpg");
  folder.Write("garbage.gif", "GIF89a and then nothing sensible");
  folder.Write("jpeg-inside.bmp",
               Text(support::MakeJpeg(
                   {.width = 8, .height = 8, .samples = std::vector<std::uint8_t>(192, 90)})));
  Run(folder.folder());
  const std::string without = ReadFile(folder.path() / "index.html");
  platform::SetState(kThumbnailsCheck, 1);
  Run(folder.folder());
  EXPECT_EQ(ReadFile(folder.path() / "index.html"), without);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "mini/good.png.jpg"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "mini/jpeg-inside.bmp.jpg"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "mini/empty.jpg.jpg"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "mini/garbage.gif.jpg"));
}

// The bytes of every file in the folder's `mini`, by name.
std::map<std::string, std::string> Minis(const std::filesystem::path& folder) {
  std::map<std::string, std::string> minis;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "mini")) {
    minis[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return minis;
}

TEST_F(GalleryRunTest, TheSameThumbnailsWithOneWorkerAndWithSeveral) {
  TempFolder folder;
  support::JpegSpec photo;
  photo.width = 333;
  photo.height = 250;
  for (int i = 0; i < 333 * 250 * 3; ++i) {
    photo.samples.push_back(static_cast<std::uint8_t>((i * 7 + i / 999) % 256));
  }
  for (int i = 0; i < 4; ++i) {
    photo.progressive = i % 2 == 1;
    folder.Write("photo" + std::to_string(i) + ".jpg", Text(support::MakeJpeg(photo)));
  }
  folder.Write("alpha.png", Text(support::EncodePng(support::PatternImage(300, 200, 4))));
  folder.Write("plain.bmp", Text(support::EncodeBmp24(support::PatternImage(90, 160, 3))));
  folder.Write("broken.jpg", "not a picture");
  // A phone's portrait photo: landscape pixels, turned by its tag, in a wide-gamut profile.
  photo.progressive = false;
  std::vector<support::JpegSegment> segments = support::IccSegments(support::AdobeRgbProfile());
  segments.push_back({0xE1, support::ExifSegmentBody(support::ExifTiff(6))});
  folder.Write("portrait.jpg", Text(support::WithJpegSegments(support::MakeJpeg(photo), segments)));
  folder.Write("profiled.png", Text(support::WithPngChunk(
                                   support::EncodePng(support::PatternImage(200, 300, 4)), "iCCP",
                                   support::IccpChunkData(support::AdobeRgbProfile()))));
  // A profile of lookup tables, whose colours each worker keeps as it meets them.
  for (int i = 0; i < 2; ++i) {
    folder.Write(
        "table" + std::to_string(i) + ".png",
        Text(support::WithPngChunk(support::EncodePng(support::PatternImage(240 + 10 * i, 160, 3)),
                                   "iCCP", support::IccpChunkData(support::SteepTableProfile()))));
  }
  platform::SetState(kThumbnailsCheck, 1);
  platform::SetState(kViewCheck, 0);
  std::map<std::string, std::string> by_workers[2];
  for (const int workers : {1, 3}) {
    SetDecodeWorkers(workers);
    Run(folder.folder());
    by_workers[workers == 1 ? 0 : 1] = Minis(folder.path());
    std::filesystem::remove_all(folder.path() / "mini");
  }
  SetDecodeWorkers(0);
  EXPECT_EQ(by_workers[0].size(), 10u);
  EXPECT_TRUE(by_workers[0] == by_workers[1]);
  // The run makes a thumbnail itself the same way, when no worker made it.
  for (const auto& [thumbnail, bytes] : by_workers[0]) {
    const std::string name = thumbnail.substr(0, thumbnail.size() - 4);
    MakeThumbnail(folder.folder(), name, 150);
  }
  EXPECT_TRUE(Minis(folder.path()) == by_workers[0]);
}

TEST_F(GalleryRunTest, APictureChangedAfterItWasDecodedAheadIsTakenAsItIsNow) {
  TempFolder folder;
  for (int i = 0; i < 6; ++i) {
    folder.Write("p" + std::to_string(i) + ".png",
                 Text(support::EncodePng(support::PatternImage(40, 30, 3))));
  }
  platform::SetState(kThumbnailsCheck, 1);
  platform::SetState(kViewCheck, 0);
  SetDecodeWorkers(2);
  // Two workers go four pictures ahead of a run that has taken none. Once they have made p2 and
  // p3, and before the run takes anything, p2 is replaced by a taller picture and p3 removed.
  const std::string p2 = folder.folder() + "p2.png";
  const std::string p3 = folder.folder() + "p3.png";
  WorkerLog log;
  QObject context;
  AtFirstPoll(context, [&] {
    ASSERT_TRUE(log.WaitFor({}, {p2, p3}));
    folder.Write("p2.png", Text(support::EncodePng(support::PatternImage(30, 60, 3))));
    std::filesystem::remove(folder.path() / "p3.png");
  });
  Run(folder.folder());
  SetDecodeWorkers(0);
  {
    // What the workers made of both was a thumbnail the run could have taken, by its width.
    const std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_TRUE(log.ended.contains(p2) && log.ended.contains(p3));
    EXPECT_EQ(log.ended[p2].width, 150);
    EXPECT_EQ(log.ended[p3].width, 150);
  }
  const auto replaced = platform::ReadWholeFile(folder.path() / "mini/p2.png.jpg");
  ASSERT_TRUE(replaced.has_value());
  const std::optional<platform::Image> thumb = platform::DecodeImage(*replaced);
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(std::make_pair(thumb->width, thumb->height), std::make_pair(75, 150));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "mini/p3.png.jpg"));
  EXPECT_EQ(LinkedNames(ReadFile(folder.path() / "index.html")).size(), 6u)
      << "the removed picture keeps its entry";
}

// A grey PNG of zeros, deflated as it is written: large to decode, small to hold.
std::string ZerosPng(std::uint32_t width, std::uint32_t height) {
  auto put32 = [](std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      s.push_back(static_cast<char>(v >> shift));
    }
  };
  auto chunk = [&](std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = type + data;
    png += typed;
    put32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
  };
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x08\x00\x00\x00\x00", 5);
  z_stream z{};
  deflateInit(&z, 1);
  const std::string row(width + 1, '\0');
  std::string idat;
  std::vector<unsigned char> out(1 << 16);
  for (std::uint32_t y = 0; y <= height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", "");
  return png;
}

// Thumbnails switched off as the run starts: a worker is then deep in a large picture the run
// will never take. The run's end stops it within a row and waits for it, so its job comes back
// with nothing made, and has ended by the time the run returns: nothing is left running for a
// close that comes right after.
TEST_F(GalleryRunTest, TheRunsEndStopsAWorkerBusyOnALargePicture) {
  TempFolder folder;
  folder.Write("a.png", Text(support::EncodePng(support::PatternImage(40, 30, 3))));
  folder.Write("b.png", ZerosPng(16384, 16384));
  // Decoded whole, it gives a thumbnail: a job that comes back without one gave up.
  const std::string big = ReadFile(folder.path() / "b.png");
  Size full{0, 0};
  ASSERT_FALSE(DecodeThumbnail(support::Bytes(big.begin(), big.end()), 150, full,
                               platform::kDecodeBudgetBytes)
                   .empty());
  platform::SetState(kThumbnailsCheck, 1);
  platform::SetState(kViewCheck, 0);
  SetDecodeWorkers(2);
  const std::string a = folder.folder() + "a.png";
  const std::string b = folder.folder() + "b.png";
  WorkerLog log;
  QObject context;
  // At the first poll, before the run reaches either picture: one worker is done with a.png, the
  // other has started on b.png, which takes it a second or more.
  AtFirstPoll(context, [&] {
    ASSERT_TRUE(log.WaitFor({b}, {a}));
    platform::SetState(kThumbnailsCheck, 0);
  });
  Run(folder.folder());
  SetDecodeWorkers(0);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "mini"));
  const std::lock_guard<std::mutex> lock(log.mutex);
  EXPECT_FALSE(log.ended[a].jpeg.empty());
  ASSERT_TRUE(log.ended.contains(b)) << "the run returned with a worker still on b.png";
  EXPECT_TRUE(log.ended[b].jpeg.empty()) << "the worker on b.png was not stopped";
}

}  // namespace
}  // namespace gallery
