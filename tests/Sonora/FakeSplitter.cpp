/*
 * Plays the feeding side of an audio host: a producer thread copies packets into a ring, and the
 * host takes them out through the callbacks that bind puts in its record. One mutex guards the
 * ring's position and fill and the lists of events and clocks, and one condition variable wakes
 * both the producer waiting for room and a test waiting for an event. Call bind first, since
 * feeding, draining and signalling all go through the bound record. Around this are builders and a
 * parser for MPEG packets, a probe for calls that block, a thread that advances the capture
 * device, and a reader of thread activity.
 */
#include "FakeSplitter.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ByteRing.h"
#include "Signal.h"
#include "WaitUntil.h"

namespace sonoratest {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks an MPEG program stream and keeps audio packets whole, headers included. Where no start
// code is found it moves on one byte, so it finds its place again after stray data.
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
            // A pack header has no length field. The MPEG-2 form, marked by the top bits 01, is 14
            // bytes plus the stuffing counted in the low three bits of its last byte; the MPEG-1
            // form is 12.
            at += (s[at + 4] & 0xC0) == 0x40 ? 14 + (s[at + 13] & 7) : 12;
            continue;
        }
        if (id < 0xBB) {
            ++at;
            continue;
        }
        // The length field leaves out the six bytes up to and including itself: 07 EC is 2028, so
        // the packet takes 2034 bytes. A packet cut off by the end of the data is dropped.
        const std::size_t total = 6 + (static_cast<std::size_t>(s[at + 4]) << 8 | s[at + 5]);
        if (at + total > s.size()) break;
        // Private stream 1 and the MPEG audio streams are kept; other packets are stepped over by
        // their length.
        if (id == 0xBD || (id >= 0xC0 && id <= 0xDF)) packets.emplace_back(s.begin() + at, s.begin() + at + total);
        at += total;
    }
    return packets;
}

// The 33-bit time stamp is split 3, 15 and 15 bits over five bytes, with a marker bit closing each
// part. A pts of 90000 becomes 21 00 05 BF 21.
Packet pes_packet(std::uint8_t stream_id, std::uint64_t pts, const std::vector<std::uint8_t>& payload) {
    Packet b{0, 0, 1, stream_id, 0, 0, 0x81, 0x80, 5};
    b.push_back(static_cast<std::uint8_t>(0x21 | ((pts >> 30) & 7) << 1));
    b.push_back(static_cast<std::uint8_t>(pts >> 22));
    b.push_back(static_cast<std::uint8_t>(((pts >> 15) & 0x7F) << 1 | 1));
    b.push_back(static_cast<std::uint8_t>(pts >> 7));
    b.push_back(static_cast<std::uint8_t>((pts & 0x7F) << 1 | 1));
    b.insert(b.end(), payload.begin(), payload.end());
    // Counts what follows the length field: a 100-byte payload makes 114 bytes and a length of
    // 108. The field has 16 bits, so a payload may have at most 65527 bytes.
    const std::size_t length = b.size() - 6;
    b[4] = static_cast<std::uint8_t>(length >> 8);
    b[5] = static_cast<std::uint8_t>(length);
    return b;
}

// Puts seven header bytes before the samples, which go high byte first: -2 is written FF FE.
Packet lpcm_packet(int number, std::uint64_t pts, const std::vector<std::int16_t>& samples, int channels) {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(0xA0 + number), 1, 0, 4, 0,
                                      static_cast<std::uint8_t>(channels - 1), 0x80};
    for (std::int16_t s : samples) {
        payload.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        payload.push_back(static_cast<std::uint8_t>(s));
    }
    return pes_packet(0xBD, pts, payload);
}

LockProbe::LockProbe(std::function<void()> call) : m_call(std::move(call)) {
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_quit || m_done < m_asked; });
            // Reached with nothing left to run, so calls already asked for are still made before
            // the thread ends.
            if (m_done == m_asked) return;
            // The call may block for long. Without the mutex held, returns_within can still time
            // out meanwhile.
            lock.unlock();
            m_call();
            lock.lock();
            ++m_done;
            m_cv.notify_all();
        }
    });
}

LockProbe::~LockProbe() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_cv.notify_all();
    }
    // Waits for a call still under way, so whatever blocks it must let go first.
    m_thread.join();
}

bool LockProbe::returns_within(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Tickets keep a late call from answering for a newer one: if the first ask timed out, the
    // second holds ticket 2 and needs both calls finished.
    const std::uint64_t ticket = ++m_asked;
    m_cv.notify_all();
    return m_cv.wait_for(lock, timeout, [&] { return m_done >= ticket; });
}

FakeSplitter& FakeSplitter::instance() {
    static FakeSplitter splitter;
    return splitter;
}

void FakeSplitter::bind(AudioInterface& record) {
    m_stop = true;
    m_cv.notify_all();
    // The producer uses m_record without a lock, so it must have ended before the record is
    // changed.
    if (m_producer.joinable()) m_producer.join();
    m_stop = false;
    m_signals = true;
    {
        std::lock_guard lock(m_probe_mutex);
        m_probe.reset();
        m_probe_left = {};
        m_probes_run = {};
        m_probes_blocked = {};
    }
    std::lock_guard lock(m_mutex);
    m_read = m_fill = 0;
    m_events.clear();
    m_clocks.clear();
    // Only the address is kept, so the record must outlive its use here.
    m_record = &record;
    record.ReadData = &read_data;
    record.PeekData = &peek_data;
    record.OnEvent = &on_event;
    record.OnClock = &on_clock;
}

void FakeSplitter::signal_host() {
    if (m_signals) platform::signal(&m_record->EndOfInput);
}

void FakeSplitter::feed(std::vector<Packet> packets, bool end_of_input) {
    // Waits for the earlier feed to finish, which keeps the packets of successive feeds in order.
    if (m_producer.joinable()) m_producer.join();
    m_producer = std::thread([this, packets = std::move(packets), end_of_input] {
        for (const Packet& p : packets) {
            {
                // The host's reads make room.
                std::unique_lock lock(m_mutex);
                // A packet goes in whole or not at all, so it must be no larger than the ring.
                m_cv.wait(lock, [&] { return m_stop || kRingSize - m_fill >= p.size(); });
                if (m_stop) return;
                // The mask wraps the position and needs a ring size that is a power of two. With
                // 16 bytes, a read position of 12 and 7 held, writing starts at 3.
                const std::uint32_t write = (m_read + m_fill) & (kRingSize - 1);
                orvex::ring::write_wrapped(m_ring.data(), kRingSize, write, p.data(),
                                           static_cast<std::uint32_t>(p.size()));
                m_fill += static_cast<std::uint32_t>(p.size());
            }
            signal_host();
        }
        if (end_of_input) {
            // Set after the last packet is in the ring. A feed that was stopped returns earlier
            // and leaves it alone.
            m_record->EndOfInput = 1;
            signal_host();
        }
    });
}

// Returns once the packets are in the ring, whether or not the host has read them.
void FakeSplitter::wait_fed() {
    if (m_producer.joinable()) m_producer.join();
}

void FakeSplitter::stop_feed() {
    m_stop = true;
    m_cv.notify_all();
    if (m_producer.joinable()) m_producer.join();
    m_stop = false;
}

std::uint32_t FakeSplitter::held() {
    std::lock_guard lock(m_mutex);
    return m_fill;
}

void FakeSplitter::clear_ring() {
    std::lock_guard lock(m_mutex);
    m_read = m_fill = 0;
}

void FakeSplitter::request_drain() {
    m_record->DrainRequest = 1;
    signal_host();
}

void FakeSplitter::probe_callbacks(std::function<void()> call, int count) {
    std::lock_guard lock(m_probe_mutex);
    m_probe = std::make_unique<LockProbe>(std::move(call));
    // Each callback gets its own count of probes; the totals run on until the next bind.
    m_probe_left.fill(count);
}

std::array<int, FakeSplitter::kCallbacks> FakeSplitter::probes_run() {
    std::lock_guard lock(m_probe_mutex);
    return m_probes_run;
}

std::array<int, FakeSplitter::kCallbacks> FakeSplitter::probes_blocked() {
    std::lock_guard lock(m_probe_mutex);
    return m_probes_blocked;
}

// Makes the probe's call on another thread while the host waits inside its callback. If the host
// holds a lock that the call needs, the call cannot return within the second and counts as
// blocked.
void FakeSplitter::probe(Callback which) {
    std::lock_guard lock(m_probe_mutex);
    if (!m_probe || m_probe_left[which] == 0) return;
    --m_probe_left[which];
    ++m_probes_run[which];
    if (!m_probe->returns_within(std::chrono::seconds(1))) ++m_probes_blocked[which];
}

// Hands over what is there, up to count, and reports zero for an empty ring. A peek leaves
// position and fill as they were, so the same bytes come again.
void FakeSplitter::copy_out(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got, bool consume) {
    ++m_looks;
    std::lock_guard lock(m_mutex);
    const std::uint32_t n = std::min(count, m_fill);
    orvex::ring::read_wrapped(m_ring.data(), kRingSize, m_read, buffer, n);
    if (consume) {
        m_read = orvex::ring::advance(m_read, n, kRingSize);
        m_fill -= n;
        if (n != 0) m_cv.notify_all();
    }
    *got = n;
}

void FakeSplitter::read_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) {
    instance().probe(Read);
    instance().copy_out(buffer, count, got, true);
}
void FakeSplitter::peek_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) {
    instance().probe(Peek);
    instance().copy_out(buffer, count, got, false);
}
void FakeSplitter::on_event(std::int32_t code) {
    FakeSplitter& s = instance();
    // Comes before m_mutex is taken, so a probe that waits does not hold up the ring.
    s.probe(Event);
    std::lock_guard lock(s.m_mutex);
    s.m_events.push_back(code);
    s.m_cv.notify_all();
}
void FakeSplitter::on_clock(std::uint32_t ms) {
    FakeSplitter& s = instance();
    s.probe(Clock);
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
// Looks through the events since bind, so one that came before this call counts too.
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
            // Asked for anew each round, as there may be no device at the time.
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

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Adds up the kernel's running totals for live threads with a matching name. To measure a stretch
// of time, subtract an earlier reading.
ThreadActivity thread_activity(std::initializer_list<std::string_view> prefixes) {
    ThreadActivity total;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string dir = task.path().string();
        std::string name = read_text(dir + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        const bool ours = std::any_of(prefixes.begin(), prefixes.end(),
                                      [&](std::string_view p) { return name.compare(0, p.size(), p) == 0; });
        if (!ours) continue;
        const std::string status = read_text(dir + "/status");
        // The leading newline keeps the search from matching inside the nonvoluntary line; the
        // whole pattern is 25 characters, and the number follows it.
        const std::size_t at = status.find("\nvoluntary_ctxt_switches:");
        if (at != std::string::npos) total.wakeups += std::stoull(status.substr(at + 25));
        // schedstat: nanoseconds on the CPU first.
        const std::string schedstat = read_text(dir + "/schedstat");
        if (!schedstat.empty()) total.cpu_ns += std::stoull(schedstat);
    }
    return total;
}

ThreadActivity host_activity() { return thread_activity({"sonora-", "wave-"}); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return orvex_test::wait_until(done, timeout);
}

}  // namespace sonoratest
