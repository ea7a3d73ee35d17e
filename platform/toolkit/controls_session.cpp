#include "platform/toolkit/controls_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client-core.h>
#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

// Qt gives the program its Wayland display from 6.5 on; a Qt that does not leaves the program a
// connection of its own to the same compositor, on which the compositor's end shows.
#if defined(QT_FEATURE_wayland) && QT_FEATURE_wayland == 1
#define MARBELOW_OWN_COMPOSITOR_CONNECTION 0
#else
#define MARBELOW_OWN_COMPOSITOR_CONNECTION 1
#endif

namespace platform::session {
namespace {

// Qt reports a display it cannot open with a few warnings and then a fatal message, which
// aborts. While the application is being made, warnings are held and the fatal message becomes
// one line of ours and a plain exit.
struct HeldMessage {
  std::string category;
  std::string text;
};
std::vector<HeldMessage>* held_messages = nullptr;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Qt 6.4 and 6.8 ship libqwayland-generic.so and libqwayland-egl.so, Qt 6.11 one libqwayland.so.
bool WaylandPluginInstalled() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

[[noreturn]] void NoDisplay() {
  std::string line = "marbelow : aucun affichage n'a pu être ouvert";
  if (const std::string chosen = Env("QT_QPA_PLATFORM"); !chosen.empty()) {
    line += " avec la plateforme Qt « " + chosen + " » demandée par QT_QPA_PLATFORM";
  } else {
    line += " : ni serveur X11 (DISPLAY=" + Env("DISPLAY") +
            ") ni compositeur Wayland (WAYLAND_DISPLAY=" + Env("WAYLAND_DISPLAY") +
            ") n'est joignable";
    if (!Env("WAYLAND_DISPLAY").empty() && !WaylandPluginInstalled()) {
      line += " ; pour Wayland, installez le paquet qt6-wayland";
    }
  }
  line += ".\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    NoDisplay();
  }
  if (held_messages != nullptr) {
    held_messages->push_back({context.category != nullptr ? context.category : "",
                              qFormatLogMessage(type, context, message).toStdString()});
  }
}

volatile std::sig_atomic_t end_requested = 0;
int wake_pipe[2] = {-1, -1};

extern "C" void OnEndSignal(int) {
  const int saved_errno = errno;
  end_requested = 1;
  // Wakes a poll that waits for the toolkit; a full pipe already holds a wake-up.
  if (wake_pipe[1] >= 0 && write(wake_pipe[1], "e", 1) < 0) {
  }
  errno = saved_errno;
}

struct ExitGuard {
  std::function<bool()> toolkit_alive;
  std::function<void()> on_lost;
  std::function<bool()> broken_probe;  // replaces the question to Qt's native interface (tests)
};
ExitGuard* exit_guard = nullptr;  // never deleted: it must outlive every static destructor

extern "C" void OnExit() {
  if (exit_guard != nullptr && exit_guard->toolkit_alive()) {
    exit_guard->on_lost();
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

#if MARBELOW_OWN_COMPOSITOR_CONNECTION
// A connection of our own to the compositor Qt talks to, which asks for nothing: whatever arrives
// on it is the compositor's end.
wl_display* own_compositor_connection = nullptr;

bool CompositorHungUp() {
  wl_display* const own = own_compositor_connection;
  if (own == nullptr) {
    return false;
  }
  if (wl_display_prepare_read(own) == 0) {
    pollfd readable = {wl_display_get_fd(own), POLLIN, 0};
    if (poll(&readable, 1, 0) > 0) {
      wl_display_read_events(own);
    } else {
      wl_display_cancel_read(own);
    }
  }
  return wl_display_get_error(own) != 0;
}
#endif

bool DisplayConnectionBroken() {
  if (exit_guard != nullptr && exit_guard->broken_probe) {
    return exit_guard->broken_probe();
  }
  auto* const app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) {
    return false;
  }
  if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>()) {
    return x11->connection() != nullptr && xcb_connection_has_error(x11->connection()) != 0;
  }
#if MARBELOW_OWN_COMPOSITOR_CONNECTION
  return CompositorHungUp();
#else
  if (auto* wayland = app->nativeInterface<QNativeInterface::QWaylandApplication>()) {
    return wayland->display() != nullptr && wl_display_get_error(wayland->display()) != 0;
  }
  return false;
#endif
}

// Qt may not end the program when its display goes (Qt 6.11's X11 platform asks the event loops
// to quit, which a program that polls never runs), or it may end it at once (its Wayland client
// calls _exit() from one of its own threads, right after saying why). So the display is looked
// at each time the main thread's event loop wakes or is about to wait, a modal dialog's included,
// and each time Qt says something, whatever it says and on whichever thread. On the main thread
// the files are left whole there and then; from another thread, where the main thread may be
// writing them, the main thread is asked to do it at its next poll, and the caller is held a
// moment for that: that thread may be Qt's, on its way to _exit().
constexpr auto kLostDisplayGrace = std::chrono::seconds(5);
QtMessageHandler handler_before_guard = nullptr;

void EndIfDisplayLost() {
  QCoreApplication* const app = QCoreApplication::instance();
  if (app == nullptr || exit_guard == nullptr || !exit_guard->toolkit_alive() ||
      !DisplayConnectionBroken()) {
    return;
  }
  if (QThread::currentThread() == app->thread()) {
    OnExit();
    return;
  }
  QMetaObject::invokeMethod(
      app, [] { OnExit(); }, Qt::QueuedConnection);
  std::this_thread::sleep_for(kLostDisplayGrace);
}

void LookAtTheDisplayOnMessage(QtMsgType type, const QMessageLogContext& context,
                               const QString& message) {
  if (handler_before_guard != nullptr) {
    handler_before_guard(type, context, message);
  }
  EndIfDisplayLost();
}

}  // namespace

std::unique_ptr<QApplication> OpenApplication() {
  static int argc = 1;
  static char name[] = "marbelow";
  static char platform_option[] = "-platform";
  // X11 first, so that on a Wayland session XWayland gives the window the desktop's title bar
  // and its centred place; native Wayland when no X server answers.
  static char preferred[] = "xcb;wayland";
  static char* argv[] = {name, nullptr, nullptr, nullptr};
  const bool chosen_here = Env("QT_QPA_PLATFORM").empty();
  if (chosen_here) {
    argv[1] = platform_option;
    argv[2] = preferred;
    argc = 3;
  }
  std::vector<HeldMessage> held;
  held_messages = &held;
  const QtMessageHandler previous = qInstallMessageHandler(HoldOrEnd);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  held_messages = nullptr;
  // When Wayland was taken because no X server answered, Qt's notes about the X server it could
  // not reach are expected and left out.
  const bool fell_back = chosen_here && QGuiApplication::platformName() != QLatin1String("xcb");
  for (const HeldMessage& message : held) {
    if (fell_back && (message.category == "qt.qpa.xcb" || message.category == "qt.qpa.plugin")) {
      continue;
    }
    std::fprintf(stderr, "%s\n", message.text.c_str());
  }
  return app;
}

void CatchEndSignals() {
  if (wake_pipe[0] >= 0) {
    return;
  }
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  } else {
    auto* notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
      char drained[64];
      while (read(wake_pipe[0], drained, sizeof drained) > 0) {
      }
      // A colour chooser or a message box would hold the program in its own loop; closing it
      // lets the program reach the poll that ends it.
      if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
      }
    });
  }
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
  }
}

bool EndRequested() { return end_requested != 0; }

void ClearEndRequest() { end_requested = 0; }

void GuardDisplayLoss(std::function<bool()> toolkit_alive, std::function<void()> on_lost) {
  if (exit_guard == nullptr) {
    exit_guard = new ExitGuard;
  }
  exit_guard->toolkit_alive = std::move(toolkit_alive);
  exit_guard->on_lost = std::move(on_lost);
  static const bool handler_installed = [] {
    handler_before_guard = qInstallMessageHandler(LookAtTheDisplayOnMessage);
    return true;
  }();
  static_cast<void>(handler_installed);
  static QPointer<QAbstractEventDispatcher> watched;
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
      dispatcher != nullptr && dispatcher != watched) {
    watched = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, EndIfDisplayLost);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                     EndIfDisplayLost);
  }
#if MARBELOW_OWN_COMPOSITOR_CONNECTION
  if (own_compositor_connection == nullptr &&
      QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    own_compositor_connection = wl_display_connect(nullptr);
  }
#endif
  // Exit handlers run newest first, and a static made after the last registration would be
  // destroyed before the guard runs: registering again after each stage keeps the guard ahead.
  std::atexit(OnExit);
}

void SetDisplayBrokenProbe(std::function<bool()> broken) {
  if (exit_guard == nullptr) {
    exit_guard = new ExitGuard;
    exit_guard->toolkit_alive = [] { return false; };
    exit_guard->on_lost = [] {};
  }
  exit_guard->broken_probe = std::move(broken);
}

}  // namespace platform::session
