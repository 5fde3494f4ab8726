#pragma once
// Shared helpers of the navigator tests: fixture folders, the engine double
// loaded as Stagehand.so, and drive bindings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Library.h"
#include "Settings.h"
#include "StagehandDouble.h"

namespace helmsman::test {

namespace fs = std::filesystem;

inline fs::path fixtures() {
    const char* env = std::getenv("ORVEX_FIXTURES");
    return fs::path(env ? env : "fixtures");
}

// Binds drive letters to host folders ("V=/path;W=/other").
inline void bind_drives(const std::string& spec) { platform::settings().set(platform::Setting::Drives, spec); }

// Loads the double (the navigator then finds the same instance by name).
class EngineDouble {
public:
    EngineDouble() {
        platform::set_library_search_path({HELMSMAN_DOUBLE_DIR});
        m_library = platform::Library::load("Stagehand.Dll");
        if (!m_library) return;
        auto control = m_library->function<StagehandDoubleControlFn>("StagehandDouble_Control");
        m_control = control ? control() : nullptr;
        if (m_control) m_control->reset_script();
    }
    ~EngineDouble() { platform::set_library_search_path({}); }
    stagehand_double::Control* operator->() const { return m_control; }
    stagehand_double::Control& control() const { return *m_control; }
    bool loaded() const { return m_control != nullptr; }
    platform::Library& library() const { return *m_library; }

private:
    std::unique_ptr<platform::Library> m_library;
    stagehand_double::Control* m_control = nullptr;
};

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies a VIDEO_TS folder into a fresh scratch folder and returns the
// scratch root (which holds VIDEO_TS).
inline fs::path scratch_copy(const fs::path& video_ts, const std::string& tag) {
    fs::path root = fs::temp_directory_path() / ("orvex_nav_" + std::to_string(::getpid()) + "_" + tag);
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(video_ts, root / "VIDEO_TS");
    return root;
}

inline std::uint32_t be32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}
inline unsigned be16(const std::string& bytes, std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

}  // namespace helmsman::test
