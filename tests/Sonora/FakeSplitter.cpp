#include "FakeSplitter.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "ByteRing.h"

namespace sonoratest {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Packet> audio_packets(const std::vector<std::uint8_t>& s) {
    std::vector<Packet> packets;
    std::size_t at = 0;
    while (at + 6 <= s.size()) {
        if (s[at] != 0 || s[at + 1] != 0 || s[at + 2] != 1) {
            ++at;
            continue;
        }
        const std::uint8_t id = s[at + 3];
        if (id == 0xBA) {
            at += (s[at + 4] & 0xC0) == 0x40 ? 14 + (s[at + 13] & 7) : 12;
            continue;
        }
        if (id < 0xBB) {
            ++at;
            continue;
        }
        const std::size_t total = 6 + (static_cast<std::size_t>(s[at + 4]) << 8 | s[at + 5]);
        if (at + total > s.size()) break;
        if (id == 0xBD || (id >= 0xC0 && id <= 0xDF)) packets.emplace_back(s.begin() + at, s.begin() + at + total);
        at += total;
    }
    return packets;
}

Packet pes_packet(std::uint8_t stream_id, std::uint64_t pts, const std::vector<std::uint8_t>& payload) {
    Packet b{0, 0, 1, stream_id, 0, 0, 0x81, 0x80, 5};
    b.push_back(static_cast<std::uint8_t>(0x21 | ((pts >> 30) & 7) << 1));
    b.push_back(static_cast<std::uint8_t>(pts >> 22));
    b.push_back(static_cast<std::uint8_t>(((pts >> 15) & 0x7F) << 1 | 1));
    b.push_back(static_cast<std::uint8_t>(pts >> 7));
    b.push_back(static_cast<std::uint8_t>((pts & 0x7F) << 1 | 1));
    b.insert(b.end(), payload.begin(), payload.end());
    const std::size_t length = b.size() - 6;
    b[4] = static_cast<std::uint8_t>(length >> 8);
    b[5] = static_cast<std::uint8_t>(length);
    return b;
}

Packet lpcm_packet(int number, std::uint64_t pts, const std::vector<std::int16_t>& samples, int channels) {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(0xA0 + number), 1, 0, 4, 0,
                                      static_cast<std::uint8_t>(channels - 1), 0x80};
    for (std::int16_t s : samples) {
        payload.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        payload.push_back(static_cast<std::uint8_t>(s));
    }
    return pes_packet(0xBD, pts, payload);
}

FakeSplitter& FakeSplitter::instance() {
    static FakeSplitter splitter;
    return splitter;
}

void FakeSplitter::bind(AudioInterface& record) {
    m_stop = true;
    if (m_producer.joinable()) m_producer.join();
    m_stop = false;
    std::lock_guard lock(m_mutex);
    m_read = m_fill = 0;
    m_events.clear();
    m_clocks.clear();
    m_record = &record;
    record.ReadData = &read_data;
    record.PeekData = &peek_data;
    record.OnEvent = &on_event;
    record.OnClock = &on_clock;
}

void FakeSplitter::feed(std::vector<Packet> packets, bool end_of_input) {
    if (m_producer.joinable()) m_producer.join();
    m_producer = std::thread([this, packets = std::move(packets), end_of_input] {
        for (const Packet& p : packets) {
            for (;;) {
                if (m_stop) return;
                {
                    std::lock_guard lock(m_mutex);
                    if (kRingSize - m_fill >= p.size()) {
                        const std::uint32_t write = (m_read + m_fill) & (kRingSize - 1);
                        orvex::ring::write_wrapped(m_ring.data(), kRingSize, write, p.data(),
                                                   static_cast<std::uint32_t>(p.size()));
                        m_fill += static_cast<std::uint32_t>(p.size());
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        if (end_of_input) m_record->EndOfInput = 1;
    });
}

void FakeSplitter::wait_fed() {
    if (m_producer.joinable()) m_producer.join();
}

void FakeSplitter::stop_feed() {
    m_stop = true;
    if (m_producer.joinable()) m_producer.join();
    m_stop = false;
}

void FakeSplitter::clear_ring() {
    std::lock_guard lock(m_mutex);
    m_read = m_fill = 0;
}

void FakeSplitter::copy_out(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got, bool consume) {
    std::lock_guard lock(m_mutex);
    const std::uint32_t n = std::min(count, m_fill);
    orvex::ring::read_wrapped(m_ring.data(), kRingSize, m_read, buffer, n);
    if (consume) {
        m_read = orvex::ring::advance(m_read, n, kRingSize);
        m_fill -= n;
    }
    *got = n;
}

void FakeSplitter::read_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) {
    instance().copy_out(buffer, count, got, true);
}
void FakeSplitter::peek_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) {
    instance().copy_out(buffer, count, got, false);
}
void FakeSplitter::on_event(std::int32_t code) {
    FakeSplitter& s = instance();
    std::lock_guard lock(s.m_mutex);
    s.m_events.push_back(code);
    s.m_cv.notify_all();
}
void FakeSplitter::on_clock(std::uint32_t ms) {
    FakeSplitter& s = instance();
    std::lock_guard lock(s.m_mutex);
    s.m_clocks.push_back(ms);
    s.m_cv.notify_all();
}

std::vector<std::int32_t> FakeSplitter::events() {
    std::lock_guard lock(m_mutex);
    return m_events;
}
std::vector<std::uint32_t> FakeSplitter::clocks() {
    std::lock_guard lock(m_mutex);
    return m_clocks;
}
bool FakeSplitter::wait_event(std::int32_t code, int timeout_ms) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return std::find(m_events.begin(), m_events.end(), code) != m_events.end();
    });
}
bool FakeSplitter::wait_clock(std::uint32_t value, int timeout_ms) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return std::find(m_clocks.begin(), m_clocks.end(), value) != m_clocks.end();
    });
}

CaptureDriver::CaptureDriver(std::uint64_t frames_per_step) {
    m_thread = std::thread([this, frames_per_step] {
        while (!m_quit) {
            if (platform::WaveCaptureDevice* device = platform::current_capture_device())
                device->advance(frames_per_step);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
}
CaptureDriver::~CaptureDriver() { stop(); }
void CaptureDriver::stop() {
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace sonoratest
