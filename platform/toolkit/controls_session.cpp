#include "platform/toolkit/controls_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>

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
};
ExitGuard* exit_guard = nullptr;  // never deleted: it must outlive every static destructor

extern "C" void OnExit() {
  if (exit_guard != nullptr && exit_guard->toolkit_alive()) {
    exit_guard->on_lost();
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

// Qt's Wayland client does not call exit() when the compositor goes away: it warns, then calls
// _exit(1), which no exit handler sees, and it does so on one of its event threads. Its warning is
// the last thing the program is told. On the main thread the files are left whole there and then;
// from another thread, where the main thread may be writing them, the main thread is asked to do
// it at its next poll, and Qt's _exit waits a moment for that.
constexpr auto kLostCompositorGrace = std::chrono::seconds(5);
QtMessageHandler handler_before_guard = nullptr;

void EndOnLostCompositor(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
  if (handler_before_guard != nullptr) {
    handler_before_guard(type, context, message);
  }
  QCoreApplication* const app = QCoreApplication::instance();
  if (app == nullptr || !message.startsWith(QLatin1String("The Wayland connection"))) {
    return;
  }
  if (QThread::currentThread() == app->thread()) {
    OnExit();
    return;
  }
  QMetaObject::invokeMethod(app, [] { OnExit(); }, Qt::QueuedConnection);
  std::this_thread::sleep_for(kLostCompositorGrace);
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

void GuardExitFromToolkit(std::function<bool()> toolkit_alive, std::function<void()> on_lost) {
  if (exit_guard == nullptr) {
    exit_guard = new ExitGuard;
  }
  exit_guard->toolkit_alive = std::move(toolkit_alive);
  exit_guard->on_lost = std::move(on_lost);
  static const bool handler_installed = [] {
    handler_before_guard = qInstallMessageHandler(EndOnLostCompositor);
    return true;
  }();
  static_cast<void>(handler_installed);
  // Exit handlers run newest first, and a static made after the last registration would be
  // destroyed before the guard runs: registering again after each stage keeps the guard ahead.
  std::atexit(OnExit);
}

}  // namespace platform::session
