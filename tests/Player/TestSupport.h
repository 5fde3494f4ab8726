#pragma once
// Helpers several of the player's tests share: waiting on the event loop,
// and reading a file whole.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "WaitUntil.h"

// Runs the event loop until `done` holds or the time is up.
template <typename F>
bool WaitFor(F done, int ms = 5000) {
    return orvex_test::wait_until(done, std::chrono::milliseconds(ms),
                                  [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// The file's bytes; none when it cannot be read.
inline std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
