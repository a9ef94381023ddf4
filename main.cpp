#include "platform/sys/exit.h"
#include "platform/sys/signals.h"

int main(int, char**) {
  platform::sys::StartSignalWatcher();
  try {
    return 0;
  } catch (const platform::sys::ExitRequest& exit) {
    return exit.code();
  }
}
