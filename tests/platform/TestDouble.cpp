// A stand-in engine library for the loader tests: it exports a number that
// tells which copy was loaded and a counter that shows whether two loads
// share one instance and whether unloading really unloads.
#include "Export.h"

namespace {
int g_calls = 0;
}

ORVEX_EXPORT int PlatformTestDouble_Answer() { return TEST_DOUBLE_ANSWER; }

// Counts its calls since the library was loaded.
ORVEX_EXPORT int PlatformTestDouble_Count() { return ++g_calls; }
