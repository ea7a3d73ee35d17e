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

// When Qt itself calls exit() while `toolkit_alive` says the application still exists (it does
// so when the X server goes away), `on_lost` runs and the process ends with status 0 before any
// static destructor can delete widgets in the middle of Qt's dispatch. So it does, on the main
// thread, when Qt reports that the Wayland compositor went away, before Qt calls _exit().
// Call it again after each stage of start-up that may have made statics of its own.
void GuardExitFromToolkit(std::function<bool()> toolkit_alive, std::function<void()> on_lost);

}  // namespace platform::session
