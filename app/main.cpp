#include "app/event_loop.h"
#include "platform/toolkit/controls.h"

// No command line and no settings: the window is the whole interface.
int main() {
  app::StartUp();
  // A session that ends the program (logout, kill, Ctrl+C) goes through the same shutdown.
  platform::SetEndHandler(app::EndNow);
  app::RunEventLoop();
  app::ShutDown();
  platform::ShutdownToolkit();
  return 0;
}
