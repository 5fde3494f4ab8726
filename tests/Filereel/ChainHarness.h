#pragma once
// The real file chain (Filereel, Sieve, Pictor, Sonora and its decoders)
// driven operation by operation, as the program's panel drives it: the
// null sound device, the headless display, every shown picture kept (luma)
// and every message the chain posts.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Filereel.h"
#include "Library.h"
#include "Message.h"

namespace filereel_test {

struct ShownPicture {
    std::vector<std::uint8_t> luma;
    std::uint32_t width = 0, height = 0;
};

class FileChain {
public:
    FileChain();
    ~FileChain();
    FileChain(const FileChain&) = delete;
    FileChain& operator=(const FileChain&) = delete;

    // False (with the reason) when the chain's libraries are not built.
    bool ready(std::string* why) const;
    filereel::IFilePlayer& player() { return *m_player; }

    // Pictures shown so far.
    std::size_t shown() const;
    std::vector<ShownPicture> pictures_from(std::size_t first) const;

    // Takes the posted messages, placing the video window on a picture size
    // as the program does, until `done` holds or `limit` passes. True when
    // `done` held.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Waits for `count` more pictures than `from`.
    bool pictures_reach(std::size_t count, std::chrono::milliseconds limit) {
        return run_until([&] { return shown() >= count; }, limit);
    }
    bool ended() const { return m_end_of_stream; }
    void forget_end() { m_end_of_stream = false; }  // before an operation that plays on
    const std::vector<std::uint32_t>& errors() const { return m_errors; }

private:
    void take(const platform::Message& m);

    std::unique_ptr<platform::Library> m_library;
    DvdFPDestroyFn m_destroy = nullptr;
    filereel::IFilePlayer* m_player = nullptr;
    platform::MessageQueue m_window;
    filereel::ZoomRecord m_zoom{};
    mutable std::mutex m_lock;
    std::vector<ShownPicture> m_shown;
    bool m_end_of_stream = false;
    std::vector<std::uint32_t> m_errors;
    std::string m_why;
};

}  // namespace filereel_test
