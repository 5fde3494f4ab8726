#pragma once
// Shared helpers of the splitter tests: the two decoder doubles loaded by
// name, a producer that feeds a file through the input ring, and the
// ffmpeg / ffprobe oracles run at test time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioInterface.h"
#include "Library.h"
#include "Message.h"
#include "SpInterface.h"
#include "VmInterface.h"

namespace sieve_test {

std::filesystem::path fixture(const std::string& relative);  // empty when the fixtures are missing
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& data);
// Runs a shell command and returns its standard output.
std::string run(const std::string& command);
std::vector<std::uint8_t> run_bytes(const std::string& command);
std::filesystem::path temp_dir();

// The doubles of Pictor and Sonora, found first through the search path.
struct Doubles {
    Doubles();
    ~Doubles();
    void reset(orvex::ResultCode video_init = 0, orvex::ResultCode video_open = 0, orvex::ResultCode audio_open = 0);
    std::vector<std::uint8_t> video() const;
    std::vector<std::uint8_t> subpicture() const;
    std::vector<VmPtsEntry> pts() const;
    std::vector<VmGopCounts> gops() const;  // handed-over entries and the current one
    std::vector<std::uint8_t> audio() const;
    std::string video_calls() const;
    std::string audio_calls() const;
    void hold_video(bool hold) const;
    // Keep the video decoder's drain from showing its last picture, and the
    // audio host's drain from finishing, until released.
    void hold_shown(bool hold) const;
    void hold_audio_play_out(bool hold) const;
    bool audio_play_out_pending() const;
    // The video double's waits end only on the splitter's signals.
    void signalled_only(bool on) const;

    std::unique_ptr<platform::Library> pictor;
    std::unique_ptr<platform::Library> sonora;
};

// One producer with its record.
struct Producer {
    Producer();
    ~Producer();
    // Writes as much of data[from..] as the ring has room for; returns the
    // new position.
    std::size_t write(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t limit = SIZE_MAX);
    std::uint32_t room() const;

    SpInterface record;
    orvex::ResultCode init_result = 0;
    platform::MessageQueue window;
    std::vector<platform::Message> seen;  // messages play_file took besides 2024
};

// Plays a whole file at normal speed through the parsing thread; true when
// message 2024 came.
bool play_file(Producer& producer, const std::vector<std::uint8_t>& data, orvex::ResultCode* start_result = nullptr);

// Writes data[from..] with a notice after each piece, as a producer that
// waits for room on the splitter's read index; false when the splitter did
// not take it all in time.
bool write_rest(Producer& producer, const std::vector<std::uint8_t>& data, std::size_t from);

// Polls `done` (test state only) until it holds or `ms` pass.
bool wait_until(const std::function<bool()>& done, std::uint32_t ms);

// Messages of one id the producer's window holds, taking them all.
int take_messages(Producer& producer, std::uint32_t id);

}  // namespace sieve_test
