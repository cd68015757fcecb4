// What the interruption's shared state (interruption.cpp) takes from the
// platform, defined once for POSIX (interruption_posix.cpp) and once for
// Windows (interruption_windows.cpp), with the handlers
// (install_interruption_handlers) and await_console_event. An internal header.
#pragma once

#include "io/interruption.hpp"

namespace chansplit::platform {

// The calling thread, as interrupt_thread takes it; given back by
// release_thread when it stops being a worker.
NativeThread own_thread();
void release_thread(NativeThread thread);

// Ends a blocking read of `thread`: a signal without SA_RESTART (POSIX), a
// cancelled synchronous read (Windows).
void interrupt_thread(NativeThread thread, int signal_number);

// Ends the process as the signal would, without flushing anything.
[[noreturn]] void end_process_by(int signal_number);

}  // namespace chansplit::platform
