#include "Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "ByteRing.h"
#include "Clock.h"
#include "CriticalSection.h"
#include "Sieve.h"
#include "Signal.h"
#include "Thread.h"
#include "WaitUntil.h"

namespace sieve_test {

// Gives an empty path both when ORVEX_FIXTURES is unset and when the file is absent, so callers
// need a single empty() test to skip.
std::filesystem::path fixture(const std::string& relative) {
    const char* root = std::getenv("ORVEX_FIXTURES");
    if (!root) return {};
    std::filesystem::path p = std::filesystem::path(root) / relative;
    return std::filesystem::exists(p) ? p : std::filesystem::path{};
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<std::uint8_t> run_bytes(const std::string& command) {
    std::vector<std::uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
    return out;
}

std::string run(const std::string& command) {
    auto bytes = run_bytes(command);
    return {bytes.begin(), bytes.end()};
}

// The process id in the name keeps test processes running side by side out of each other's files.
std::filesystem::path temp_dir() {
    auto dir = std::filesystem::temp_directory_path() / ("sieve-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// The search path has to be set before the two loads, which look the libraries up by bare name.
// The reset clears what an earlier test left, and is passed over when a load failed because it
// calls through both pointers.
Doubles::Doubles() {
    platform::set_library_search_path({platform::program_folder() + "/sieve-doubles"});
    pictor = platform::Library::load("Pictor");
    sonora = platform::Library::load("Sonora");
    EXPECT_TRUE(pictor && sonora) << platform::last_library_error();
    if (pictor && sonora) reset();
}

Doubles::~Doubles() { platform::set_library_search_path({}); }

void Doubles::reset(orvex::ResultCode video_init, orvex::ResultCode video_open, orvex::ResultCode audio_open) {
    pictor->function<void (*)(orvex::ResultCode, orvex::ResultCode)>("PictorDouble_Reset")(video_init, video_open);
    sonora->function<void (*)(orvex::ResultCode)>("SonoraDouble_Reset")(audio_open);
}

namespace {
// Calls the export twice: with null and zero to learn the element count, then with a buffer of
// that size to fill.
template <class T>
std::vector<T> fetch(const platform::Library& lib, const char* name) {
    auto f = lib.function<std::size_t (*)(T*, std::size_t)>(name);
    std::vector<T> out(f(nullptr, 0));
    f(out.data(), out.size());
    return out;
}
std::string calls(const platform::Library& lib, const char* name) {
    auto f = lib.function<std::size_t (*)(char*, std::size_t)>(name);
    // One extra byte leaves room for the terminator, which pop_back then removes: a log of 9
    // characters is read into 10 and returned as 9.
    std::string s(f(nullptr, 0) + 1, '\0');
    f(s.data(), s.size());
    s.pop_back();
    return s;
}
}  // namespace

std::vector<std::uint8_t> Doubles::video() const { return fetch<std::uint8_t>(*pictor, "PictorDouble_Video"); }
std::vector<std::uint8_t> Doubles::subpicture() const { return fetch<std::uint8_t>(*pictor, "PictorDouble_Subpic"); }
std::vector<VmPtsEntry> Doubles::pts() const { return fetch<VmPtsEntry>(*pictor, "PictorDouble_Pts"); }
// The GOP still being counted is kept apart from the finished ones and goes last. Forty pictures
// without group headers thus give a listed entry of 30 and a current one of 10.
std::vector<VmGopCounts> Doubles::gops() const {
    auto g = fetch<VmGopCounts>(*pictor, "PictorDouble_Gops");
    VmGopCounts current{};
    pictor->function<void (*)(VmGopCounts*)>("PictorDouble_CurrentGop")(&current);
    g.push_back(current);
    return g;
}
std::vector<std::uint8_t> Doubles::audio() const { return fetch<std::uint8_t>(*sonora, "SonoraDouble_Audio"); }
std::string Doubles::video_calls() const { return calls(*pictor, "PictorDouble_Calls"); }
std::string Doubles::audio_calls() const { return calls(*sonora, "SonoraDouble_Calls"); }
void Doubles::hold_video(bool hold) const { pictor->function<void (*)(bool)>("PictorDouble_Hold")(hold); }
void Doubles::hold_shown(bool hold) const { pictor->function<void (*)(bool)>("PictorDouble_HoldShown")(hold); }
void Doubles::hold_audio_play_out(bool hold) const {
    sonora->function<void (*)(bool)>("SonoraDouble_HoldPlayOut")(hold);
}
bool Doubles::audio_play_out_pending() const { return sonora->function<bool (*)()>("SonoraDouble_PlayOutPending")(); }
void Doubles::signalled_only(bool on) const { pictor->function<void (*)(bool)>("PictorDouble_SignalledOnly")(on); }

Producer::Producer() { init_result = SP_Initialize(&record); }
Producer::~Producer() {
    if (record.Close) record.Close();
}

std::uint32_t Producer::room() const {
    std::scoped_lock guard(*record.Lock);
    return orvex::ring::free_room(record.ReadIndex.load(), record.WriteIndex.load(), SpInterface::kRingSize);
}

// Both from and limit are offsets into data, not lengths, and the result is the offset to go on
// from; getting from back means nothing was written. One byte of room stays unused, so 1000 free
// bytes take at most 999 and a write never fills the ring completely.
std::size_t Producer::write(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t limit) {
    std::size_t end = std::min(data.size(), limit);
    std::uint32_t room_now = room();
    if (room_now <= 1 || from >= end) return from;
    std::size_t n = std::min<std::size_t>(end - from, room_now - 1);
    std::uint32_t write = record.WriteIndex.load();
    // The bytes are copied before WriteIndex moves past them, so a reader that stops at the index
    // never meets a part not yet filled.
    orvex::ring::write_wrapped(record.RingBase, SpInterface::kRingSize, write, data.data() + from, static_cast<std::uint32_t>(n));
    std::scoped_lock guard(*record.Lock);
    record.WriteIndex.store(orvex::ring::advance(write, static_cast<std::uint32_t>(n), SpInterface::kRingSize));
    return from + n;
}

bool write_rest(Producer& producer, const std::vector<std::uint8_t>& data, std::size_t from) {
    SpInterface& r = producer.record;
    const std::uint64_t deadline = platform::tick_ms64() + 60000;
    std::size_t at = from;
    while (at < data.size() && platform::tick_ms64() < deadline) {
        std::size_t next = producer.write(data, at, at + 64 * 1024);
        if (next != at) {
            r.DataWritten();
        } else {
            // With the ring full, waits for the reader to move, but at most 20 ms at a time so
            // that the deadline is checked again.
            const std::uint32_t read = r.ReadIndex.load();
            platform::wait_until(&r.ReadIndex, 20, [&] { return r.ReadIndex.load() != read; });
        }
        at = next;
    }
    return at == data.size();
}

bool wait_until(const std::function<bool()>& done, std::uint32_t ms) {
    return orvex_test::wait_until(done, std::chrono::milliseconds(ms));
}

// Empties the window's queue; messages with other ids are kept in seen, in order of arrival.
int take_messages(Producer& producer, std::uint32_t id) {
    int n = 0;
    while (auto m = producer.window.try_take()) {
        if (m->id == id) ++n;
        else producer.seen.push_back(*m);
    }
    return n;
}

bool play_file(Producer& producer, const std::vector<std::uint8_t>& data, orvex::ResultCode* start_result) {
    SpInterface& r = producer.record;
    std::size_t at = producer.write(data, 0, 256 * 1024);
    // A stream that fits the first piece whole is marked as ended before Start, which may then
    // answer kEndOfData; that counts as a good start below.
    if (at >= data.size()) r.EndOfInput = 1;
    orvex::ResultCode code = r.Start(&producer.window);
    if (start_result) *start_result = code;
    if (code != 0 && code != sieve::kEndOfData) return false;
    r.Run();
    write_rest(producer, data, at);
    r.EndOfInput = 1;
    r.DataWritten();
    std::uint64_t deadline = platform::tick_ms64() + 60000;
    while (platform::tick_ms64() < deadline) {
        auto m = producer.window.take(100);
        if (m && m->id == platform::kMessageEndOfStream) return true;
        if (m) producer.seen.push_back(*m);
    }
    return false;
}

}  // namespace sieve_test
