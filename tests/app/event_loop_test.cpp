#include "app/event_loop.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include "gallery/controls.h"
#include "gallery/gallery_run.h"
#include "platform/image/image.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/controls_qt.h"
#include "platform/toolkit/folder_tree.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_folder.h"

namespace app {
namespace {

using app::LoopEnd;
using support::TempFolder;

// The whole program up to its loop, with the shell, the message box and the colour chooser
// replaced. Loops are run for a bounded number of passes, so a failure cannot hang.
class EventLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetOpenDocumentFn([this](const std::string& path) {
      opened.push_back(path);
      if (on_open) {
        on_open();
      }
    });
    platform::SetMessageBoxFn([](std::string_view, std::string_view) {});
    StartUp();
    while (platform::PollEvent() != platform::kNoEvent) {
    }
    platform::SetState(gallery::kThumbnailsCheck, 0);
    platform::SetState(gallery::kWallpaperCheck, 0);
  }

  void TearDown() override {
    platform::SetEndHandler(nullptr);
    platform::ForgetEndRequest();
    ShutDown();
    platform::SetOpenDocumentFn(nullptr);
    platform::SetMessageBoxFn(nullptr);
    platform::SetChooseColourFn(nullptr);
    platform::SetDisplayBrokenFn(nullptr);
  }

  platform::FolderTree& Tree() {
    return *dynamic_cast<platform::FolderTree*>(platform::FindControlWidget(gallery::kFolderTree));
  }

  // Points the tree's Documents item at `folder` and selects it as a user would.
  void Choose(const TempFolder& folder) {
    Tree().SetDocuments(folder.path().string());
    Tree().setCurrentItem(Tree().ComputerItem()->child(Tree().ComputerItem()->childCount() - 1));
  }

  std::vector<std::string> opened;
  std::function<void()> on_open;
};

TEST_F(EventLoopTest, ACloseEventWhileIdleEndsTheProgramWithinTwoPasses) {
  EXPECT_EQ(RunEventLoop(3), LoopEnd::kPassesUsed);
  platform::RaiseCloseEvent();
  EXPECT_EQ(RunEventLoop(2), LoopEnd::kShutDown);
}

TEST_F(EventLoopTest, ACloseEventTakenByTheDrainEndsTheProgramAtOnce) {
  platform::RaiseControlEvent(gallery::kViewCheck, platform::kClick);
  platform::RaiseCloseEvent();
  EXPECT_EQ(RunEventLoop(1), LoopEnd::kShutDown);
}

TEST_F(EventLoopTest, ACloseEventTakenByARunIsLost) {
  TempFolder folder;
  folder.Write("a.jpg");
  gallery::current_folder = folder.folder();
  platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick);
  platform::RaiseCloseEvent();
  EXPECT_EQ(RunEventLoop(4), LoopEnd::kPassesUsed);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_TRUE(platform::MainWindowWidget()->isVisible());
}

TEST_F(EventLoopTest, AFailedPageEndsTheProgramWithoutADrain) {
  TempFolder folder;
  folder.MakeFolder("index.html");
  gallery::current_folder = folder.folder();
  platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick);
  EXPECT_EQ(RunEventLoop(1), LoopEnd::kShutDown);
}

TEST_F(EventLoopTest, GenerateClicksStartOneRunUntilTheDrainIsOver) {
  TempFolder folder;
  folder.Write("a.jpg");
  folder.Write("b.jpg");
  gallery::current_folder = folder.folder();
  // A second click while the first waits is merged with it.
  platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick);
  platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick);
  // Clicks during the run are taken by the run; one as the run ends is taken by the drain.
  QTimer during;
  during.setInterval(0);
  QObject::connect(&during, &QTimer::timeout,
                   [] { platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick); });
  during.start();
  on_open = [&during] {
    during.stop();
    platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick);
  };
  EXPECT_EQ(RunEventLoop(1), LoopEnd::kPassesUsed);
  on_open = nullptr;
  EXPECT_EQ(RunEventLoop(5), LoopEnd::kPassesUsed);
  EXPECT_EQ(opened.size(), 1u);

  platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick);
  EXPECT_EQ(RunEventLoop(2), LoopEnd::kPassesUsed);
  EXPECT_EQ(opened.size(), 2u) << "a click after the drain starts a run";
}

TEST_F(EventLoopTest, TheSliderRefreshesTheWidthLabel) {
  EXPECT_EQ(platform::GetText(gallery::kWidthLabel), "150 pixels de large");
  for (const auto& [position, text] :
       {std::pair{0, "120 pixels de large"}, std::pair{2, "150 pixels de large"},
        std::pair{20, "420 pixels de large"}}) {
    platform::SetState(gallery::kWidthSlider, position);
    platform::RaiseControlEvent(gallery::kWidthSlider, platform::kClick);
    RunEventLoop(1);
    EXPECT_EQ(platform::GetText(gallery::kWidthLabel), text);
  }
}

TEST_F(EventLoopTest, TypingIntoTheSpinFieldLeavesItShowingTheValue) {
  auto* field = platform::FindControlWidget(gallery::kColumnsSpin)->findChild<QLineEdit*>();
  field->selectAll();
  for (const auto& [key, text] :
       {std::pair{Qt::Key_1, "1"}, std::pair{Qt::Key_2, "2"}, std::pair{Qt::Key_X, "x"}}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    RunEventLoop(1);
    EXPECT_EQ(platform::QueuedEventCount(), 0) << "rewriting the field raised nothing";
  }
  EXPECT_EQ(field->text(), "12");
  EXPECT_EQ(platform::GetState(gallery::kColumnsSpin), 12);
}

TEST_F(EventLoopTest, ACancelledColourChooserGivesATexturedWhiteTile) {
  platform::SetChooseColourFn([] { return -1; });
  platform::RaiseControlEvent(gallery::kColourButton, platform::kClick);
  RunEventLoop(1);
  const platform::Image& tile = *platform::FindImage(platform::kTileImage);
  const auto [low, high] = std::minmax_element(tile.pixels.begin(), tile.pixels.end());
  EXPECT_GE(*low, 215);
  EXPECT_LT(*low, 255) << "textured, not left white";
  EXPECT_LE(*high, 255);
}

TEST_F(EventLoopTest, TheComputerItemEmptiesTheFolderAndTheList) {
  TempFolder folder;
  folder.Write("a.jpg");
  Choose(folder);
  EXPECT_EQ(gallery::current_folder, folder.folder());
  Tree().setCurrentItem(Tree().ComputerItem());
  EXPECT_EQ(gallery::current_folder, "");
  EXPECT_EQ(platform::GetText(gallery::kPictureList), "");
}

TEST_F(EventLoopTest, ARunKeepsItsFolderWhenAnotherIsChosenDuringIt) {
  TempFolder first, second;
  for (int i = 0; i < 6; ++i) {
    first.Write("p" + std::to_string(i) + ".png");
  }
  platform::SetState(gallery::kWallpaperCheck, 1);
  Choose(first);
  RunEventLoop(1);  // the tree's own event, which has no reaction
  platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick);
  QTimer::singleShot(0, [&] { Choose(second); });
  RunEventLoop(2);
  EXPECT_EQ(gallery::current_folder, second.folder()) << "the handler ran during the run";
  EXPECT_EQ(opened, std::vector<std::string>{first.folder() + "index.html"});
  EXPECT_TRUE(std::filesystem::exists(first.path() / "fond.jpg"));
  EXPECT_FALSE(std::filesystem::exists(second.path() / "index.html"));
  EXPECT_FALSE(std::filesystem::exists(second.path() / "fond.jpg"));
}

// What a test's end handler throws to leave the program's frames as the real one leaves the
// process.
struct Ended {};

TEST_F(EventLoopTest, ASignalEndsTheProgramAtTheNextPollWhileIdle) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    int ends = 0;
    platform::SetEndHandler([&ends] {
      ++ends;
      throw Ended{};
    });
    EXPECT_EQ(RunEventLoop(2), LoopEnd::kPassesUsed);
    std::raise(signal_number);
    EXPECT_THROW(RunEventLoop(1), Ended);
    EXPECT_EQ(ends, 1);
    platform::ForgetEndRequest();
  }
  // Without a handler a request reads as a close event, which the loop honours.
  platform::SetEndHandler(nullptr);
  std::raise(SIGTERM);
  EXPECT_EQ(RunEventLoop(2), LoopEnd::kShutDown);
}

TEST_F(EventLoopTest, ASignalDuringARunEndsItBetweenTwoPicturesWithThePageWritten) {
  TempFolder folder;
  for (int i = 0; i < 5; ++i) {
    folder.Write("p" + std::to_string(i) + ".png");
  }
  gallery::current_folder = folder.folder();
  platform::SetText(gallery::kTitleField, "Fin");
  int pictures_done = -1;
  platform::SetEndHandler([&pictures_done] {
    EXPECT_TRUE(gallery::run_in_progress) << "the run took the signal";
    pictures_done = platform::GetState(gallery::kGenerateButton);  // the progress bar
    ShutDown();
    throw Ended{};
  });
  // Arrives while the run's first poll lets the toolkit work.
  QTimer::singleShot(0, [] { std::raise(SIGTERM); });
  platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick);
  EXPECT_THROW(RunEventLoop(1), Ended);
  EXPECT_EQ(pictures_done, 0) << "no picture was begun after the signal";
  EXPECT_TRUE(opened.empty());
  const std::string page = support::ReadFile(folder.path() / "index.html");
  EXPECT_NE(page.find("<title>Fin</title>"), std::string::npos) << "the buffered head was written";
}

// What Qt's native interface reports of the display's connection, for a display that is not there.
std::atomic<bool> display_broken = false;

// Ends the program the way Qt does when the display goes away, in the middle of a run with workers
// decoding ahead. The listing and the page are first used by the run, after the exit guard was set
// up.
void RunUntilTheDisplayIsLost(void (*end)()) {
  // The child runs this test again from its start: it takes the folder the parent made.
  static constexpr char kFolderVariable[] = "MARBELOW_LOST_DISPLAY_FOLDER";
  std::optional<TempFolder> made;
  if (std::getenv(kFolderVariable) == nullptr) {
    made.emplace();
    const support::Bytes png = support::EncodePng(support::PatternImage(300, 200, 3));
    for (int i = 0; i < 40; ++i) {
      made->Write("p" + std::to_string(100 + i) + ".png",
                  std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    }
    setenv(kFolderVariable, made->folder().c_str(), 1);
  }
  const std::string folder = std::getenv(kFolderVariable);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::SetDisplayBrokenFn([] { return display_broken.load(); });
        gallery::current_folder = folder;
        platform::SetText(gallery::kTitleField, "Perdu");
        platform::SetState(gallery::kThumbnailsCheck, 1);
        QTimer::singleShot(0, end);
        platform::RaiseControlEvent(gallery::kGenerateButton, platform::kClick);
        static_cast<void>(RunEventLoop(1));
        // Whatever ends the program may come after the run, at a later poll.
        static_cast<void>(RunEventLoop(1000));
        std::_Exit(2);
      },
      testing::ExitedWithCode(0), "");
  unsetenv(kFolderVariable);
  const std::string page = support::ReadFile(std::filesystem::path(folder) / "index.html");
  EXPECT_NE(page.find("<title>Perdu</title>"), std::string::npos)
      << "the buffered head was written";
}

// Qt 6.4 and 6.8 call exit() when the X server goes away.
TEST_F(EventLoopTest, ALostXServerDuringARunEndsWithStatus0AndThePageWritten) {
  RunUntilTheDisplayIsLost([] { std::exit(1); });
}

// Qt 6.11 only asks the event loops to quit when the X server goes away, and a program that polls
// runs none: the program must see the broken connection itself.
TEST_F(EventLoopTest, AConnectionQtLeavesBrokenEndsTheRunWithStatus0AndThePageWritten) {
  RunUntilTheDisplayIsLost([] {
    display_broken = true;
    QCoreApplication::exit(1);
  });
}

// Qt's Wayland client says something and calls _exit() when its connection breaks, on one of its
// event threads or on the main thread. What it says is not read.
void LoseTheCompositor() {
  display_broken = true;
  qWarning("words of no importance");
  ::_exit(1);
}

TEST_F(EventLoopTest, ALostWaylandCompositorDuringARunEndsWithStatus0AndThePageWritten) {
  RunUntilTheDisplayIsLost(LoseTheCompositor);
}

TEST_F(EventLoopTest, ACompositorLostOnAnotherThreadEndsTheRunWithStatus0AndThePageWritten) {
  RunUntilTheDisplayIsLost([] { std::thread(LoseTheCompositor).detach(); });
}

}  // namespace
}  // namespace app
