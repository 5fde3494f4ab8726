#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "HostFixture.h"

// How the host waits: its threads sleep until what they wait for happens
// (no clock wakes them to look), and whatever it calls out to (the
// splitter's callbacks, the decoders) it calls holding no lock that the
// splitter's own calls need.
namespace {

using namespace std::chrono_literals;
using namespace hosttest;

// What the host's threads did in a spell when nothing was due: wake-ups
// (voluntary context switches) and time on the CPU.
struct Spell {
    std::uint64_t wakeups = 0;
    double cpu_ms = 0;
};

Spell quiet_spell(std::chrono::milliseconds length) {
    const auto before = sonoratest::host_activity();
    std::this_thread::sleep_for(length);  // the spell measured: nothing is waited for
    const auto after = sonoratest::host_activity();
    return {after.wakeups - before.wakeups, static_cast<double>(after.cpu_ns - before.cpu_ns) / 1e6};
}

constexpr auto kSpell = 400ms;
constexpr double kMaxCpuMs = 40;  // a tenth of the spell
constexpr std::int32_t kBuffers = 32;
constexpr std::int32_t kRingFull = 65536 - 4096;

TEST_F(Host, ThreadsSleepUntilWhatTheyWaitForHappens) {
    FakeSplitter& splitter = FakeSplitter::instance();
    auto output_full = [&] {
        return sonoratest::wait_until([&] {
            const auto b = backlog();
            return b[1] == kBuffers && b[0] >= kRingFull;
        });
    };
    struct Case {
        const char* name;
        std::function<void()> setup;
        // Splitter waits are bounded (20 ms) for a splitter that does not
        // signal; every other wait is ended by a wake-up.
        std::uint64_t max_wakeups;
    };
    const std::vector<Case> cases = {
        {"playing, the splitter has nothing",
         [&] {
             open(2);
             ASSERT_EQ(m_record.Play(), 0u);
             ASSERT_TRUE(sonoratest::wait_until([&] { return splitter.looks() > 0; }));
         },
         40},
        {"playing, the output full and not played",
         [&] {
             open(2);
             splitter.feed(lpcm_stream(ramp(6 * kRate, 1), 1000), true);
             ASSERT_EQ(m_record.Play(), 0u);
             ASSERT_TRUE(output_full());
         },
         10},
        {"paused",
         [&] {
             open(2);
             splitter.feed(lpcm_stream(ramp(6 * kRate, 1), 1000), true);
             ASSERT_EQ(m_record.Play(), 0u);
             ASSERT_TRUE(output_full());
             ASSERT_EQ(m_record.Pause(), 0u);
         },
         10},
        {"a stream change waiting for the old stream's last frames",
         [&] {
             open(2, 0);
             const auto a = lpcm_stream(ramp(6 * kRate, 1), 1000, 0);
             const auto b = lpcm_stream(ramp(6 * kRate, 2), 1000, 1);
             std::vector<Packet> interleaved;
             for (std::size_t i = 0; i < a.size(); ++i) {
                 interleaved.push_back(a[i]);
                 interleaved.push_back(b[i]);
             }
             splitter.feed(interleaved, true);
             ASSERT_EQ(m_record.Play(), 0u);
             ASSERT_TRUE(output_full());
             const int one = 1;
             ASSERT_EQ(m_record.SetParam(sonora::StreamNumber, &one), 0u);
             // One buffer played: the ring has room, but still more than a
             // frame of the old stream.
             platform::WaveCaptureDevice* device = platform::current_capture_device();
             ASSERT_NE(device, nullptr);
             ASSERT_EQ(device->advance(4608), 4608u);
             device->wait_callbacks();
             ASSERT_TRUE(sonoratest::wait_until([&] { return backlog()[1] == kBuffers; }));
             ASSERT_LT(backlog()[0], kRingFull);
         },
         10},
        {"a drain waiting for the output to play up to its end",
         [&] {
             open(2);
             splitter.feed(lpcm_stream(ramp(kRate, 1), 1000), false);  // ten and a bit buffers
             ASSERT_EQ(m_record.Play(), 0u);
             splitter.wait_fed();
             ASSERT_TRUE(sonoratest::wait_until([&] { return backlog()[1] == 10; }));
             splitter.request_drain();
             // The tail goes out as the drain's mark; the device is not played.
             ASSERT_TRUE(sonoratest::wait_until([&] { return backlog()[1] == 11; }));
         },
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        splitter.bind(m_record);
        c.setup();
        if (HasFatalFailure()) return;
        const Spell spell = quiet_spell(kSpell);
        EXPECT_LE(spell.wakeups, c.max_wakeups);
        EXPECT_LE(spell.cpu_ms, kMaxCpuMs);
        splitter.stop_feed();
        m_record.Close();
        clear_record();
    }
}

// With plenty queued in the output, the feed thread may rest instead of
// waking for every packet the splitter gets, but only as long as the output
// stays queued. A driven sound device plays it in a moment; a feed thread
// resting on then kept the whole chain waiting (the splitter's audio ring
// full, its other streams with it) for the rest's time-out. Each round
// queues a second of sound, waits for the feed thread to find the splitter
// empty again (it rests from there), gives the splitter one packet and
// plays the output out at once: a feed thread that rests on takes the packet
// only when its rest ends, up to 100 ms later.
TEST_F(Host, AFeedThreadRestingOnTheQueuedOutputTakesMoreOnceThatIsPlayed) {
    open(2);
    FakeSplitter& splitter = FakeSplitter::instance();
    ASSERT_EQ(m_record.Play(), 0u);
    platform::WaveCaptureDevice* device = nullptr;
    constexpr int kRounds = 8;
    std::vector<double> taken_ms;
    for (int round = 0; round < kRounds; ++round) {
        const auto second = lpcm_stream(ramp(kRate, round), 1000 + 2000 * round);
        splitter.feed({second.begin(), second.end() - 1}, false);
        splitter.wait_fed();
        ASSERT_TRUE(sonoratest::wait_until([&] { return backlog()[1] >= 8 && splitter.held() == 0; }));
        const std::uint64_t looked = splitter.looks();
        ASSERT_TRUE(sonoratest::wait_until([&] { return splitter.looks() > looked; }));
        splitter.feed({second.back()}, false);
        splitter.wait_fed();
        if (device == nullptr) device = platform::current_capture_device();
        ASSERT_NE(device, nullptr);
        device->advance(2 * kRate);
        device->wait_callbacks();
        const auto played = std::chrono::steady_clock::now();
        ASSERT_TRUE(sonoratest::wait_until([&] { return splitter.held() == 0; }));
        taken_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - played).count());
    }
    std::sort(taken_ms.begin(), taken_ms.end());
    // Most at once; some may meet a look already under way.
    EXPECT_LT(taken_ms[kRounds * 3 / 4], 50.0) << "packets waited for a feed thread resting on a played output";
}

TEST_F(Host, CallbacksComeWithNoLockTheSplittersCallsNeed) {
    open(2);
    FakeSplitter& splitter = FakeSplitter::instance();
    // Inside each callback, another thread asks the host something.
    splitter.probe_callbacks(
        [this] {
            std::int32_t frames = 0;
            if (m_record.GetParam != nullptr) m_record.GetParam(sonora::FramesDecoded, &frames);
        },
        8);
    splitter.feed(lpcm_stream(ramp(kRate / 2, 5), 1000), false);
    ASSERT_EQ(m_record.Play(), 0u);
    drive();
    splitter.wait_fed();
    splitter.request_drain();
    ASSERT_TRUE(splitter.wait_event(4));
    splitter.feed(lpcm_stream(ramp(kRate / 2, 6), 9000), true);
    ASSERT_TRUE(splitter.wait_event(0));
    m_driver.reset();
    const char* names[] = {"PeekData", "ReadData", "OnClock", "OnEvent"};
    const auto run = splitter.probes_run();
    const auto blocked = splitter.probes_blocked();
    for (int k = 0; k < FakeSplitter::kCallbacks; ++k) {
        EXPECT_GT(run[k], 0) << names[k];
        EXPECT_EQ(blocked[k], 0) << names[k] << " was called with a lock held";
    }
}

TEST_F(Host, ADecodeHoldsNoLockThatTheSplittersCallsNeed) {
    open(0);
    DecoderHold chorus("CHORUS.DLL");
    chorus.hold();
    FakeSplitter::instance().feed(ac3_stream({1, 2, 3, 4}, {}), false);
    ASSERT_EQ(m_record.Play(), 0u);
    ASSERT_TRUE(chorus.wait_held());
    // While the decoder is busy, settings, questions and state changes all
    // return at once.
    sonoratest::LockProbe probe([this] {
        std::int32_t value = 0;
        m_record.GetParam(AudioParam::Ac3Compression, &value);
        const std::int32_t compression = 1;
        m_record.SetParam(AudioParam::Ac3Compression, &compression);
        m_record.GetParam(sonora::FramesDecoded, &value);
        m_record.Reset();
        m_record.Play();
    });
    EXPECT_TRUE(probe.returns_within(2s));
    chorus.release();
    // The setting reaches the decoder before its next decode (the double
    // hands back what it was given).
    std::int32_t compression = 0;
    EXPECT_EQ(m_record.GetParam(AudioParam::Ac3Compression, &compression), 0u);
    EXPECT_EQ(compression, 1);
}

}  // namespace
