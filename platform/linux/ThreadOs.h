#pragma once
#include <string_view>

#include "Thread.h"

// What the thread services need of the operating system. Internal to the
// platform library.
namespace platform::os {

// Names the calling thread; longer names are cut to the system's 15 bytes.
void name_this_thread(std::string_view name);
// The kernel's id of the calling thread.
int this_thread_os_id();
// Best effort: errors (missing privileges) are ignored.
void set_thread_priority(int os_thread_id, ThreadPriority priority);

}  // namespace platform::os
