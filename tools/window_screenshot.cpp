// Saves the main window as the README shows it, drawn by the program's own build sequence:
//   QT_QPA_PLATFORM=offscreen build/tools/window_screenshot docs/window.png
// Style, theme and scale come from the environment as they do for the program
// (QT_STYLE_OVERRIDE, QT_QPA_PLATFORMTHEME, QT_SCALE_FACTOR); on a real display, run it there.
#include <cstdio>

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/controls_qt.h"
#include "ui/window.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  platform::InitToolkit();
  ui::BuildWindow([] {});
  QApplication::processEvents();
  const bool saved = platform::MainWindowWidget()->grab().save(QString::fromLocal8Bit(argv[1]));
  platform::DestroyWindowAndControls();
  platform::ShutdownToolkit();
  if (!saved) {
    std::fprintf(stderr, "could not save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
