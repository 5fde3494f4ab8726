/*
 * Fills wave buffers with a checkable pattern, records their completions and counts thread
 * wake-ups. Each header carries its buffer's index in user, and the recorder's callback reads it
 * back from there, so what it has seen can be compared with the list played builds. One mutex
 * guards the recorded list between the calling threads and the waiting test.
 */
#include "WaveTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace wavetest {

Buffers::Buffers(std::size_t count, std::size_t frames, const platform::WaveFormat& format) {
    const std::size_t bytes = frames * format.block_align();
    data.resize(count);
    headers.resize(count);
    for (std::size_t b = 0; b < count; ++b) {
        data[b].resize(bytes);
        // Without k / 251 the pattern would repeat every 256 bytes: in buffer 0, byte 0 is 0 but
        // byte 256 is (1792 + 1) & 0xFF = 1.
        for (std::size_t k = 0; k < bytes; ++k) data[b][k] = static_cast<std::byte>((b * 37 + k * 7 + k / 251) & 0xFF);
        headers[b].data = data[b].data();
        headers[b].bytes = bytes;
        headers[b].user = reinterpret_cast<void*>(b);
    }
}

std::vector<std::byte> Buffers::concatenated(std::size_t first, std::size_t last) const {
    std::vector<std::byte> all;
    for (std::size_t b = first; b < last; ++b) all.insert(all.end(), data[b].begin(), data[b].end());
    return all;
}

platform::WaveDoneCallback Recorder::callback() {
    // The lambda holds this, so the recorder must outlive every use of the callback.
    return [this](platform::WaveBuffer& buffer, platform::WaveDone how) {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({reinterpret_cast<std::size_t>(buffer.user), how, std::this_thread::get_id()});
        m_cv.notify_all();
    };
}

bool Recorder::wait_for(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Completions that arrived before the call count too, since the list is never cleared.
    return m_cv.wait_for(lock, timeout, [&] { return m_seen.size() >= n; });
}

std::vector<Completion> Recorder::seen() {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

std::vector<Completion> played(std::size_t first, std::size_t last) {
    std::vector<Completion> list;
    for (std::size_t b = first; b < last; ++b) list.push_back({b, platform::WaveDone::Played, {}});
    return list;
}

std::uint64_t wakeups_of(std::string_view name) {
    std::uint64_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string thread_name;
        std::getline(comm, thread_name);
        if (thread_name != name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // Matching at position 0 leaves out the nonvoluntary_ctxt_switches line; the prefix is
            // 24 characters long.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoull(line.substr(24));
        }
    }
    return total;
}

void PrintTo(const Completion& c, std::ostream* os) {
    *os << "{buffer " << c.index << (c.how == platform::WaveDone::Played ? " played}" : " returned}");
}

}  // namespace wavetest
