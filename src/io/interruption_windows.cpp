// The interruption on Windows: the console's events, cancelled reads.
#include "io/interruption_platform.hpp"

#ifdef _WIN32
#include <windows.h>

#include <csignal>
#include <cstdlib>

namespace chansplit {
namespace {

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: request_interruption(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: request_interruption(SIGBREAK); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this handler returns. Wait
      // instead: the main thread removes the temporaries and then ends the
      // process itself (end_by_interruption).
      request_interruption(SIGTERM);
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void install_interruption_handlers() { SetConsoleCtrlHandler(on_console_event, TRUE); }

// The console's handler runs on a thread of its own, a moment after the key.
void await_console_event() {
  for (int waited = 0; waited < 100 && !interruption_requested(); ++waited) Sleep(1);
}

namespace platform {

NativeThread own_thread() {
  HANDLE own = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return own;
}

void release_thread(NativeThread thread) {
  if (thread != nullptr) CloseHandle(static_cast<HANDLE>(thread));
}

void interrupt_thread(NativeThread thread, int) { CancelSynchronousIo(static_cast<HANDLE>(thread)); }

void end_process_by(int) {
  // Not ExitProcess: its clean-up would wait for the C runtime's locks, which
  // a thread stuck in a read or a write may hold.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  std::_Exit(1);
}

}  // namespace platform
}  // namespace chansplit
#endif
