#pragma once
#include <functional>
#include <string_view>

// Message boxes raised by engine libraries ("Decode Error", "Parental Level
// Warning", ...). They go to a sink the main program installs; the default
// sink writes "[caption] text" to standard error. show_message_box never
// waits for the user: an engine thread is never blocked on the GUI.
namespace platform {

// Runs on the thread that shows the box (often an engine thread), possibly
// on several threads at once. A GUI sink copies the texts, hands them to
// its own thread (e.g. a queued call) and returns without waiting.
using MessageBoxSink = std::function<void(std::string_view text, std::string_view caption)>;
void set_message_box_sink(MessageBoxSink sink);  // null restores the default
void show_message_box(std::string_view text, std::string_view caption);

}  // namespace platform
