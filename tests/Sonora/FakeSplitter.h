#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioInterface.h"
#include "WaveOut.h"

// A stand-in for the stream splitter in the audio host's tests: it fills a
// 128 KiB audio ring with whole PES packets from a producer thread, serves
// ReadData / PeekData under its lock and records OnClock and OnEvent.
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

class FakeSplitter {
public:
    static FakeSplitter& instance();
    // Clears the ring, the records and the producer; sets the callbacks.
    void bind(AudioInterface& record);

    // Starts a producer that writes the packets as room allows; with
    // `end_of_input` it sets the record's EndOfInput once all are in.
    void feed(std::vector<Packet> packets, bool end_of_input);
    void wait_fed();
    void stop_feed();  // abandons the packets not yet written
    void clear_ring();  // as the splitter's reset does

    std::vector<std::int32_t> events();
    std::vector<std::uint32_t> clocks();
    bool wait_event(std::int32_t code, int timeout_ms = 10000);
    bool wait_clock(std::uint32_t value, int timeout_ms = 10000);

private:
    static void read_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got);
    static void peek_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got);
    static void on_event(std::int32_t code);
    static void on_clock(std::uint32_t ms);
    void copy_out(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got, bool consume);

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
};

// Plays the capture device from a thread of its own, a little at a time,
// until stopped.
class CaptureDriver {
public:
    explicit CaptureDriver(std::uint64_t frames_per_step = 1024);
    ~CaptureDriver();
    void stop();

private:
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

}  // namespace sonoratest
