#pragma once
#include <string_view>

// Debugger output of the engines: written to standard error when the
// environment variable ORVEX_DEBUG is set (or enable_debug_output(true)),
// dropped otherwise. Safe from any thread; one call is one line.
namespace platform {

void debug_output(std::string_view text);
void enable_debug_output(bool on);
bool debug_output_enabled();

}  // namespace platform
