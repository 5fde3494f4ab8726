#pragma once
#include <string>
#include <string_view>

namespace sonora {

// Appends time-stamped lines to the host's log file in the user's data
// folder ("sonora-debug.log") and sends them to the debugger output.
class DebugLog {
public:
    // The tag is kept in upper case. `path` empty: the default log file.
    explicit DebugLog(std::string_view tag, std::string path = {});
    // "TAG::text at YYYY/MM/DD, hh:mm:ss" to the file, "TAG::text" to the
    // debugger output. When the file cannot be opened nothing is written
    // anywhere.
    void line(std::string_view text) const;
    const std::string& path() const { return m_path; }
    const std::string& tag() const { return m_tag; }

private:
    std::string m_tag;
    std::string m_path;
};

std::string default_debug_log_path();

}  // namespace sonora
