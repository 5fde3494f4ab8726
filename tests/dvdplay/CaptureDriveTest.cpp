// The capture device driven from outside, as the headless driver plays it:
// each byte played goes once to the driver's record (the device keeps no
// copy to hand over again), the device cannot close under a driving call,
// and the driver thread plays what the host writes as fast as it comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Signal.h"
#include "SoundDriver.h"
#include "Thread.h"
#include "WaveOut.h"

namespace {

constexpr platform::WaveFormat kFormat{48000, 2, 16};

std::vector<std::byte> pattern(std::size_t bytes, unsigned seed) {
    std::vector<std::byte> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::byte>((i * 7 + seed * 13 + i / 251) & 0xFF);
    return out;
}

// Writes a stream to a device the way the audio host does: a few buffers,
// each written again from its completion with the stream's next piece.
class StreamHost {
public:
    StreamHost(std::vector<std::byte> stream, std::size_t piece) : m_stream(std::move(stream)), m_piece(piece) {}

    bool open() {
        platform::WaveOpen opened = platform::open_wave_device(
            "capture", kFormat, [this](platform::WaveBuffer& buffer, platform::WaveDone how) {
                if (how == platform::WaveDone::Played && !m_closing.load()) fill_and_write(buffer);
            });
        if (opened.result != platform::WaveResult::Ok) return false;
        m_device = std::move(opened.device);
        for (platform::WaveBuffer& b : m_buffers) fill_and_write(b);
        return m_device->restart() == platform::WaveResult::Ok;
    }
    // No callback writes any more once reset() has returned.
    void close() {
        m_closing.store(true);
        m_device->reset();
        m_device.reset();
    }
    platform::WaveDevice& device() { return *m_device; }

private:
    void fill_and_write(platform::WaveBuffer& buffer) {
        const std::size_t at = m_next.fetch_add(m_piece);
        if (at >= m_stream.size()) return;
        buffer.data = m_stream.data() + at;
        buffer.bytes = std::min(m_piece, m_stream.size() - at);
        EXPECT_EQ(m_device->write(buffer), platform::WaveResult::Ok);
    }

    const std::vector<std::byte> m_stream;
    const std::size_t m_piece;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_closing{false};
    platform::WaveBuffer m_buffers[3]{};
    std::unique_ptr<platform::WaveDevice> m_device;
};

TEST(CaptureDrive, HandsEachPlayedByteToTheDriverOnceAndKeepsNoCopy) {
    std::vector<std::byte> sink;
    EXPECT_FALSE(platform::drive_capture_device(100, sink).open) << "no device open";

    const std::vector<std::byte> stream = pattern(4 * 1000 * 4, 1);  // four buffers of 1000 frames
    std::vector<platform::WaveBuffer> buffers(4);
    platform::WaveOpen opened = platform::open_wave_device("capture", kFormat, [](platform::WaveBuffer&, platform::WaveDone) {});
    ASSERT_EQ(opened.result, platform::WaveResult::Ok);
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        buffers[i].data = stream.data() + i * 4000;
        buffers[i].bytes = 4000;
        ASSERT_EQ(opened.device->write(buffers[i]), platform::WaveResult::Ok);
    }
    EXPECT_EQ(platform::drive_capture_device(100, sink).played, 0u) << "paused: nothing plays";
    ASSERT_EQ(opened.device->restart(), platform::WaveResult::Ok);

    std::uint64_t total = 0;
    std::uint64_t device = 0;
    for (std::uint64_t step : {1, 999, 1500, 7, 5000}) {
        const platform::CaptureDrive d = platform::drive_capture_device(step, sink);
        ASSERT_TRUE(d.open);
        EXPECT_EQ(d.format.channels, 2);
        if (device == 0) device = d.device;
        EXPECT_EQ(d.device, device);
        total += d.played;
        EXPECT_EQ(sink.size(), total * 4) << "the sink grows by exactly what each call played";
    }
    EXPECT_EQ(total, 4000u);
    EXPECT_EQ(sink, stream);
    auto* capture = static_cast<platform::WaveCaptureDevice*>(opened.device.get());
    EXPECT_TRUE(capture->captured().empty()) << "the device kept a second copy";

    opened.device.reset();
    platform::WaveOpen again = platform::open_wave_device("capture", kFormat, [](platform::WaveBuffer&, platform::WaveDone) {});
    ASSERT_EQ(again.result, platform::WaveResult::Ok);
    EXPECT_GT(platform::drive_capture_device(0, sink).device, device) << "a new device gets a new number";
}

// A driver thread plays the device while its owner opens and closes it over
// and over; the sanitizer builds see a use after the close if the driving
// call could reach a closing device.
TEST(CaptureDrive, DrivingWhileTheOwnerClosesTheDeviceIsSafe) {
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> played{0};
    platform::Thread driver("capture driver", [&](std::stop_token) {
        std::vector<std::byte> sink;
        while (!done.load()) {
            played.fetch_add(platform::drive_capture_device(64, sink).played);
            sink.clear();
            std::this_thread::yield();
        }
    });
    const std::vector<std::byte> bytes = pattern(256 * 4, 2);
    for (int round = 0; round < 200; ++round) {
        platform::WaveBuffer buffer{bytes.data(), bytes.size(), nullptr};
        platform::WaveOpen opened = platform::open_wave_device("capture", kFormat, [](platform::WaveBuffer&, platform::WaveDone) {});
        ASSERT_EQ(opened.result, platform::WaveResult::Ok);
        ASSERT_EQ(opened.device->write(buffer), platform::WaveResult::Ok);
        ASSERT_EQ(opened.device->restart(), platform::WaveResult::Ok);
        if (round % 2) std::this_thread::yield();
    }
    done.store(true);
    driver.join();
    EXPECT_EQ(platform::current_capture_device(), nullptr);
    std::printf("frames played by the driver across 200 devices: %llu\n", static_cast<unsigned long long>(played.load()));
}

// Kept, the sound comes out byte for byte; not kept (a benchmark needs its
// length only), the driver counts it all and holds no more than a step.
TEST(SoundDriver, PlaysTheHostsStreamAsItIsWrittenAndKeepsEveryByteOnceOrCountsIt) {
    const std::vector<std::byte> stream = pattern(48000 * 4 * 3 + 4 * 123, 3);  // 3 s and a bit
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "counted");
        StreamHost host(stream, 4 * 4608);
        auto pictures = std::make_shared<dvdplay::PictureLog>();  // none: the sound is not held back
        dvdplay::SoundPace pace;
        pace.keep_sound = keep;
        dvdplay::SoundDriver driver(pictures, pace, {});
        ASSERT_TRUE(host.open());
        const double total_ms = static_cast<double>(stream.size() / 4) * 1000.0 / 48000;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (driver.sound_ms() < total_ms - 0.001 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        driver.stop();
        EXPECT_TRUE(driver.had_device());
        EXPECT_EQ(driver.format().sample_rate, 48000u);
        EXPECT_EQ(driver.played_bytes(), stream.size());
        if (keep) {
            EXPECT_EQ(driver.pcm(), stream);
        } else {
            EXPECT_TRUE(driver.pcm().empty());
            EXPECT_LE(driver.pcm().capacity(), 48000u * 4 / 50) << "more room than a 20 ms step";
        }
        auto* capture = static_cast<platform::WaveCaptureDevice*>(&host.device());
        EXPECT_TRUE(capture->captured().empty()) << "the device kept a second copy";
        EXPECT_NEAR(pictures->audio_ms.load(), total_ms, 0.05) << "the pictures' clock is the device's";
        host.close();
    }
}

// A Video CD session's driver follows hidden flips: until the chain's first
// picture the sound runs no further than its lead ahead, however slowly the
// video side starts, and goes on as soon as a picture comes.
TEST(SoundDriver, WaitsForTheFirstPictureBeforeRunningAhead) {
    const std::vector<std::byte> stream = pattern(48000 * 4 * 3, 5);  // 3 s
    StreamHost host(stream, 4 * 4608);
    auto pictures = std::make_shared<dvdplay::PictureLog>();
    constexpr double kLeadMs = 120;
    dvdplay::SoundDriver driver(pictures, dvdplay::SoundPace{0, kLeadMs, 0, true}, {});
    ASSERT_TRUE(host.open());
    auto waits_until = [](auto done, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    ASSERT_TRUE(waits_until([&] { return driver.sound_ms() >= kLeadMs; }, 60000));
    // Watched a while: a driver that ran on would be through most of the
    // stream by now.
    EXPECT_FALSE(waits_until([&] { return driver.sound_ms() > kLeadMs + 40; }, 300))
        << "played " << driver.sound_ms() << " ms before any picture";
    pictures->hidden.fetch_add(1);  // the overlay's first (hidden) flip
    platform::signal(platform::capture_device_key());
    EXPECT_TRUE(waits_until([&] { return driver.sound_ms() > kLeadMs + 40; }, 60000)) << "the picture did not let it go on";
    driver.stop();
    host.close();
}

// At a set speed the sound keeps pace with the time the device runs: a
// pause holds that clock, as it holds a sound card's, so the sound goes on
// after it at the pace it had instead of playing the paused time at once.
TEST(SoundDriver, PausedTimeIsNotPlayedAfterThePause) {
    constexpr double kSpeed = 2;
    const std::vector<std::byte> stream = pattern(48000 * 4 * 10, 6);  // 10 s
    StreamHost host(stream, 4 * 4608);
    dvdplay::SoundPace pace;
    pace.speed = kSpeed;
    pace.keep_sound = false;
    dvdplay::SoundDriver driver(std::make_shared<dvdplay::PictureLog>(), pace, {});
    ASSERT_TRUE(host.open());
    auto waits_until = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    ASSERT_TRUE(waits_until([&] { return driver.sound_ms() >= 200; }));
    ASSERT_EQ(host.device().pause(), platform::WaveResult::Ok);
    // The person holds the pause a while: the sound clock stands meanwhile.
    const double at_pause = driver.sound_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const double before = driver.sound_ms();
    EXPECT_LE(before - at_pause, 20.0) << "sound played while paused";
    const auto resumed = std::chrono::steady_clock::now();
    ASSERT_EQ(host.device().restart(), platform::WaveResult::Ok);
    ASSERT_TRUE(waits_until([&] { return driver.sound_ms() >= before + 60; }));
    const double played = driver.sound_ms() - before;
    const double since_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - resumed).count();
    // The paused 600 ms would come as 1200 ms of sound at once; at its pace
    // the sound is at most a few 20 ms steps ahead of the time since.
    EXPECT_LE(played, since_ms * kSpeed + 60.0) << "after " << since_ms << " ms";
    driver.stop();
    host.close();
}

TEST(SoundDriver, StopsPlayingAtTheSecondsAskedForAndSaysSo) {
    const std::vector<std::byte> stream = pattern(48000 * 4 * 2, 4);
    StreamHost host(stream, 4 * 1536);
    std::atomic<int> reached{0};
    dvdplay::SoundDriver driver(std::make_shared<dvdplay::PictureLog>(), dvdplay::SoundPace{0, 120, 0.5},
                                [&reached] { reached.fetch_add(1); });
    ASSERT_TRUE(host.open());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!driver.reached_end() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(driver.reached_end());
    driver.stop();
    EXPECT_EQ(reached.load(), 1);
    EXPECT_GE(driver.sound_ms(), 500.0);
    EXPECT_LT(driver.sound_ms(), 521.0) << "one 20 ms step at most past the mark";
    EXPECT_EQ(driver.pcm().size(), static_cast<std::size_t>(driver.sound_ms() * 48 + 0.5) * 4);
    host.close();
}

}  // namespace
