/*
 * Holds the recorded calls and the named answers in two process-wide containers behind one mutex.
 * record(), take(), set(), get() and reset() lock it for their whole body. call() must not,
 * because record() and get() lock it themselves and std::mutex is not recursive.
 */
#include "FakeJournal.h"

#include <map>
#include <mutex>
#include <utility>

namespace fake {
namespace {
std::mutex g_mutex;
std::vector<std::string> g_calls;
std::map<std::string, std::int64_t> g_values;
}  // namespace

void record(const std::string& c) {
    std::scoped_lock lock(g_mutex);
    g_calls.push_back(c);
}

std::vector<std::string> take() {
    std::scoped_lock lock(g_mutex);
    return std::exchange(g_calls, {});
}

void set(const std::string& key, std::int64_t value) {
    std::scoped_lock lock(g_mutex);
    g_values[key] = value;
}

std::int64_t get(const std::string& key, std::int64_t fallback) {
    std::scoped_lock lock(g_mutex);
    auto it = g_values.find(key);
    return it == g_values.end() ? fallback : it->second;
}

void reset() {
    std::scoped_lock lock(g_mutex);
    g_calls.clear();
    g_values.clear();
}

std::uint32_t call(const std::string& name, const std::string& args) {
    record(name + "(" + args + ")");
    return static_cast<std::uint32_t>(get("ret." + name, 0));
}

}  // namespace fake
