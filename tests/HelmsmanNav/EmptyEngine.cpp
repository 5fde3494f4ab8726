// A Stagehand.so that exports no engine entry points.
#include "Export.h"

ORVEX_EXPORT int StagehandDouble_Nothing() { return 0; }
