#pragma once
// The environment of a whole-program test's Orvex process.
#include <QProcessEnvironment>

namespace app::test {

// Qt's D-Bus thread may still be connecting when the program is told to
// end, and what it holds then is reported as leaked under AddressSanitizer
// (now and then, on a loaded machine): the program's own objects are
// checked for leaks by the panel and window tests, in process.
inline void LeaveQtExitToQt(QProcessEnvironment& env) {
    if (const QString asan = env.value("ASAN_OPTIONS"); !asan.isEmpty())
        env.insert("ASAN_OPTIONS", asan + ":detect_leaks=0");
}

}  // namespace app::test
