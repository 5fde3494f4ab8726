#include "ThreadOs.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::os {

void name_this_thread(std::string_view name) {
    char cut[16] = {};  // the kernel's limit: 15 bytes and the terminator
    std::memcpy(cut, name.data(), std::min<std::size_t>(name.size(), 15));
    pthread_setname_np(pthread_self(), cut);
}

int this_thread_os_id() { return static_cast<int>(::syscall(SYS_gettid)); }

void set_thread_priority(int os_thread_id, ThreadPriority priority) {
    // Threads of the normal scheduling class differ only by nice value; the
    // process's own nice value is the normal level.
    static const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    int nice = base;
    switch (priority) {
    case ThreadPriority::Normal: break;
    case ThreadPriority::AboveNormal: nice = base - 5; break;
    case ThreadPriority::Highest: nice = base - 10; break;
    }
    nice = std::clamp(nice, -20, 19);
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(os_thread_id), nice);
}

}  // namespace platform::os
