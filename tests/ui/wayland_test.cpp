// The window on a native Wayland session (run by tests/e2e/wayland.sh under weston; skipped on any
// other platform). Qt's own title bar there offers maximise and minimise whatever the window says,
// so what its maximise button does is done here directly.
#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "platform/image/image.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/controls_qt.h"
#include "ui/window.h"

namespace ui {
namespace {

class WaylandWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "wayland") {
      GTEST_SKIP() << "not on Wayland";
    }
    BuildWindow([] {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(platform::MainWindowWidget()));
  }
  void TearDown() override {
    platform::DestroyWindowAndControls();
    platform::ReleaseAllImages();
  }
};

TEST_F(WaylandWindow, AMaximiseFromTheTitleBarLeavesTheWindowAsItWas) {
  QWidget* window = platform::MainWindowWidget();
  EXPECT_EQ(window->size(), QSize(kClientWidth, kClientHeight));
  for (int round = 0; round < 2; ++round) {
    // What the maximise button of Qt's title bar does.
    QWindow* handle = window->windowHandle();
    handle->setWindowStates(handle->windowStates() ^ Qt::WindowMaximized);
    QTest::qWait(700);
    EXPECT_EQ(window->size(), QSize(kClientWidth, kClientHeight));
    EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);
    // The compositor once ended the connection at the next input or frame after a maximise.
    window->update();
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(300, 300));
    QTest::qWait(300);
  }
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace ui
