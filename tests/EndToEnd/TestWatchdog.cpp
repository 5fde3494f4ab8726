// A watchdog for the end-to-end test programs: a test that runs past its
// limit has the stacks of every thread of the process printed (by gdb, when
// the machine has it) and the program aborted, so a hang shows where it
// stands rather than ending as CTest's silent time-out.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Far above the longest test of these programs in the slowest build, and
// well inside CTest's time-out for the whole program.
constexpr std::chrono::seconds kTestLimit{240};

void print_thread_stacks() {
    // gdb runs as a child: allow it to attach to its parent.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string command = "command -v gdb > /dev/null && gdb -p " + std::to_string(::getpid()) +
                                " -batch -nx -ex 'thread apply all bt' 1>&2 < /dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "(no thread stacks: gdb is missing or failed)\n");
}

class TestWatchdog final : public ::testing::EmptyTestEventListener {
public:
    TestWatchdog() : m_thread([this] { watch(); }) {}
    ~TestWatchdog() override {
        {
            std::scoped_lock lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override {
        {
            std::scoped_lock lock(m_mutex);
            m_name = std::string(test.test_suite_name()) + "." + test.name();
            m_deadline = std::chrono::steady_clock::now() + kTestLimit;
            m_armed = true;
        }
        m_changed.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        {
            std::scoped_lock lock(m_mutex);
            m_armed = false;
        }
        m_changed.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_quit) return;
            if (!m_armed) {
                m_changed.wait(lock);
                continue;
            }
            const auto deadline = m_deadline;
            if (m_changed.wait_until(lock, deadline, [&] { return m_quit || !m_armed || m_deadline != deadline; }))
                continue;
            std::fflush(stdout);
            std::fprintf(stderr, "\n%s runs past %lld s: the stacks of every thread follow\n", m_name.c_str(),
                         static_cast<long long>(kTestLimit.count()));
            lock.unlock();
            print_thread_stacks();
            std::abort();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_name;                               // guarded by m_mutex
    std::chrono::steady_clock::time_point m_deadline;  // guarded by m_mutex
    bool m_armed = false;                             // guarded by m_mutex
    bool m_quit = false;                              // guarded by m_mutex
    std::thread m_thread;
};

// GoogleTest owns its listeners and deletes this one at the program's end.
const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<TestWatchdog>().release());
    return true;
}();

}  // namespace
