#pragma once
// The per-user runtime folder ($XDG_RUNTIME_DIR, else a private folder
// under the temporary folder) where the program keeps its lock file and its
// companion channel.
#include <QString>

namespace app {

QString RuntimeFolder();

}  // namespace app
