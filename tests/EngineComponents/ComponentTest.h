#pragma once
// Helpers of the component tests: the journal's calls without the queries,
// and a wait for a condition that the event loop brings about.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FakeJournal.h"
#include "WaitUntil.h"

namespace testing_engine {

// The calls since the last take that change something (no Get.. queries).
inline std::vector<std::string> commands() {
    std::vector<std::string> calls = fake::take();
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.rfind("Get", 0) == 0 || c == "IsInMenu()"; }),
                calls.end());
    return calls;
}

inline bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Runs the event loop until `done` holds (at most 5 s of waiting).
inline bool process_until(const std::function<bool()>& done) {
    return orvex_test::wait_until(done, std::chrono::milliseconds(5000),
                                  [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50); });
}

}  // namespace testing_engine
