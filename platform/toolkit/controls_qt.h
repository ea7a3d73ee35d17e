// The Qt side of the numbered controls, for the layer itself and for tests that drive widgets as
// a user would. Nothing outside platform/ and tests/ includes this.
#pragma once

#include <QFont>
#include <QWidget>

#include "platform/toolkit/controls.h"

namespace platform {

// The window's texts have fixed boxes, so they have a fixed font: Liberation Sans Narrow at 12
// pixels fits every one of them with room to spare under Fusion. The folder tree and the picture
// list keep the desktop's font.
inline constexpr int kWindowFontPixels = 12;
QFont WindowFont();

// The widget that answers to `id`, or nullptr.
QWidget* FindControlWidget(ControlId id);
// The top-level window, or nullptr before OpenMainWindow (and after DestroyWindowAndControls).
QWidget* MainWindowWidget();

}  // namespace platform
