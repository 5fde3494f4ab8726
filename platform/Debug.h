#pragma once
#include <string_view>

// Debugger output of the engines: written to standard error when the
// setting ORVEX_DEBUG (Settings.h) is anything but "" or "0" (as after
// enable_debug_output(true)), dropped otherwise. Safe from any thread;
// one call is one line, never interleaved with another call's.
namespace platform {

void debug_output(std::string_view text);
// printf-style; does not even format when output is off.
void debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void enable_debug_output(bool on);
bool debug_output_enabled();

}  // namespace platform
