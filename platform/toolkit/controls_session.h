// How the toolkit meets the desktop session: which display it opens, what happens when none can
// be opened, and the ways a session ends a program from outside (signals, a display that goes
// away). Used by the controls layer only.
#pragma once

#include <functional>
#include <memory>

#include <QApplication>

namespace platform::session {

// Creates the application on an X server where one is reachable (XWayland on a Wayland session),
// else on native Wayland; a platform named in QT_QPA_PLATFORM is used as given. When no display
// can be opened, prints one line on stderr and ends the process with status 1, without the abort
// Qt would make of it.
std::unique_ptr<QApplication> OpenApplication();

// From now on SIGTERM, SIGINT and SIGHUP only raise a request to end, which EndRequested()
// reports; a modal dialog open at that moment is closed so that the program can reach its next
// poll. Call once, after the application exists.
void CatchEndSignals();
bool EndRequested();
// Forgets a request, so that one test's signal does not end the next.
void ClearEndRequest();

// From now on, when the connection Qt holds to the display breaks (the X server or the Wayland
// compositor goes away), `on_lost` runs and the process ends with status 0, while `toolkit_alive`
// says the application still exists. The connection is asked of Qt's native interface, X11's
// through XCB's error state and Wayland's through libwayland's, whenever the main thread's event
// loop wakes or is about to wait and whenever Qt says something; a Qt that calls exit() itself
// meets the same ending, before any static destructor can delete widgets in the middle of Qt's
// dispatch. Call it again after each stage of start-up that may have made statics of its own.
void GuardDisplayLoss(std::function<bool()> toolkit_alive, std::function<void()> on_lost);

// Replaces the question whether the display's connection has broken, for tests without a display;
// an empty function asks Qt again.
void SetDisplayBrokenProbe(std::function<bool()> broken);

}  // namespace platform::session
