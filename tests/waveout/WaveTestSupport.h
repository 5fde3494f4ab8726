#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string_view>
#include <thread>
#include <vector>

#include "WaveOut.h"

// Helpers of the wave device tests: numbered PCM buffers and a recorder of
// completion callbacks.
namespace wavetest {

inline constexpr platform::WaveFormat kStereo16{48000, 2, 16};

// `count` buffers of `frames` frames each; byte k of buffer b holds a value
// derived from b and k, so any misplaced or lost byte shows.
struct Buffers {
    Buffers(std::size_t count, std::size_t frames, const platform::WaveFormat& format);
    std::vector<std::vector<std::byte>> data;
    std::vector<platform::WaveBuffer> headers;  // user = the buffer's index
    // Bytes of buffers [first, last) one after another.
    std::vector<std::byte> concatenated(std::size_t first, std::size_t last) const;
};

struct Completion {
    std::size_t index;  // WaveBuffer::user
    platform::WaveDone how;
    std::thread::id thread;
    bool operator==(const Completion& o) const { return index == o.index && how == o.how; }
};

class Recorder {
public:
    platform::WaveDoneCallback callback();
    // Waits until at least n completions were seen; false on time-out.
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<Completion> seen();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Completion> m_seen;
};

std::vector<Completion> played(std::size_t first, std::size_t last);

// Wake-ups (voluntary context switches) so far of this process's threads
// named `name` ("wave-callback": the devices' callback threads).
std::uint64_t wakeups_of(std::string_view name);

// For test failure messages.
void PrintTo(const Completion& c, std::ostream* os);

}  // namespace wavetest
