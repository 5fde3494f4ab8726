/*
 * Keeps one process-wide sink under a mutex and sends each box to it, or to standard error while
 * none is set.
 */
#include "MessageBox.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {
namespace {
std::mutex g_mutex;
MessageBoxSink g_sink;
}  // namespace

void set_message_box_sink(MessageBoxSink sink) {
    std::scoped_lock lock(g_mutex);
    g_sink = std::move(sink);
}

void show_message_box(std::string_view text, std::string_view caption) {
    MessageBoxSink sink;
    {
        std::scoped_lock lock(g_mutex);
        // Calling a copy outside the lock lets a sink show another box or replace itself without
        // deadlocking.
        sink = g_sink;
    }
    if (sink) {
        sink(text, caption);
        return;
    }
    std::string line = "[" + std::string(caption) + "] " + std::string(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
