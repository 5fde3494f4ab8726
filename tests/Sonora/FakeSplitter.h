#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AudioInterface.h"
#include "WaveOut.h"

// A stand-in for the stream splitter in the audio host's tests: it fills a
// 128 KiB audio ring with whole PES packets from a producer thread, serves
// ReadData / PeekData under its lock and records OnClock and OnEvent. Like
// the splitter it signals the record's EndOfInput key (platform/Signal.h)
// whenever data arrives or EndOfInput or DrainRequest changes, unless told
// not to (a splitter from before those signals).
namespace sonoratest {

using Packet = std::vector<std::uint8_t>;

std::vector<std::uint8_t> read_file(const std::string& path);
// Every audio PES packet (private stream 1, 0xC0-0xDF) of a program stream,
// whole: start code, length, header and payload.
std::vector<Packet> audio_packets(const std::vector<std::uint8_t>& stream);
// An MPEG-2 PES packet with a PTS (90 kHz) and the given payload.
Packet pes_packet(std::uint8_t stream_id, std::uint64_t pts, const std::vector<std::uint8_t>& payload);
// A DVD LPCM packet (sub-stream 0xA0 + number) of 16-bit samples.
Packet lpcm_packet(int number, std::uint64_t pts, const std::vector<std::int16_t>& samples, int channels);

// Runs a call on a thread of its own and tells whether it returned in
// time: from inside a callback, whether the thread that called back holds
// a lock that the call needs.
class LockProbe {
public:
    explicit LockProbe(std::function<void()> call);
    ~LockProbe();
    LockProbe(const LockProbe&) = delete;
    LockProbe& operator=(const LockProbe&) = delete;
    bool returns_within(std::chrono::milliseconds timeout);

private:
    std::function<void()> m_call;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint64_t m_asked = 0;
    std::uint64_t m_done = 0;
    bool m_quit = false;
    std::thread m_thread;
};

class FakeSplitter {
public:
    enum Callback { Peek, Read, Clock, Event, kCallbacks };

    static FakeSplitter& instance();
    // Clears the ring, the records, the producer and the probe; sets the
    // callbacks; signals again.
    void bind(AudioInterface& record);
    void set_signals(bool on) { m_signals = on; }

    // Starts a producer that writes the packets as room allows; with
    // `end_of_input` it sets the record's EndOfInput once all are in.
    void feed(std::vector<Packet> packets, bool end_of_input);
    void wait_fed();
    void stop_feed();  // abandons the packets not yet written
    void clear_ring();  // as the splitter's reset does
    void request_drain();  // sets DrainRequest, as the splitter does at a seamless join

    // From now on the first `count` calls of each callback run `call` on a
    // probe thread and count those that do not return within a second.
    void probe_callbacks(std::function<void()> call, int count);
    std::array<int, kCallbacks> probes_run();
    std::array<int, kCallbacks> probes_blocked();

    std::uint64_t looks() const { return m_looks; }  // ReadData and PeekData calls so far
    std::uint32_t held();  // bytes in the ring, not yet read

    std::vector<std::int32_t> events();
    std::vector<std::uint32_t> clocks();
    bool wait_event(std::int32_t code, int timeout_ms = 60000);
    bool wait_clock(std::uint32_t value, int timeout_ms = 60000);

private:
    static void read_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got);
    static void peek_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got);
    static void on_event(std::int32_t code);
    static void on_clock(std::uint32_t ms);
    void copy_out(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got, bool consume);
    void probe(Callback which);
    void signal_host();

    static constexpr std::uint32_t kRingSize = 0x20000;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::uint8_t> m_ring = std::vector<std::uint8_t>(kRingSize);
    std::uint32_t m_read = 0;
    std::uint32_t m_fill = 0;
    std::vector<std::int32_t> m_events;
    std::vector<std::uint32_t> m_clocks;
    AudioInterface* m_record = nullptr;
    std::thread m_producer;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_signals{true};
    std::atomic<std::uint64_t> m_looks{0};

    std::mutex m_probe_mutex;
    std::unique_ptr<LockProbe> m_probe;
    std::array<int, kCallbacks> m_probe_left{};
    std::array<int, kCallbacks> m_probes_run{};
    std::array<int, kCallbacks> m_probes_blocked{};
};

// Plays the capture device from a thread of its own, a little at a time,
// until stopped.
class CaptureDriver {
public:
    explicit CaptureDriver(std::uint64_t frames_per_step = 4096);
    ~CaptureDriver();
    void stop();

private:
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// Wake-ups (voluntary context switches) and CPU time of this process's
// threads whose names start with one of the prefixes, summed.
struct ThreadActivity {
    std::uint64_t wakeups = 0;
    std::uint64_t cpu_ns = 0;
};
ThreadActivity thread_activity(std::initializer_list<std::string_view> prefixes);
// Of the host's threads: its feed, decode and output threads and the wave
// device's callback thread.
ThreadActivity host_activity();

// Polls `done` (a test's own look at the host, every millisecond) until it
// holds or the time-out passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace sonoratest
