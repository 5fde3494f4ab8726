/*
 * Appends one time-stamped line per call, opening and closing the log file each time so that no
 * handle is kept between lines, and then echoes the text to the debugger.
 */
#include "DebugLog.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>

#include "Debug.h"
#include "File.h"

namespace sonora {

std::string default_debug_log_path() {
    return platform::user_data_folder() + "/sonora-debug.log";
}

DebugLog::DebugLog(std::string_view tag, std::string path)
    : m_tag(tag), m_path(path.empty() ? default_debug_log_path() : std::move(path)) {
    // The cast matters: toupper is undefined for a negative char other than EOF.
    for (char& c : m_tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void DebugLog::line(std::string_view text) const {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(m_path.c_str(), "a"), &std::fclose);
    if (!file) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The text need not end in a null, so its length is passed along.
    std::fprintf(file.get(), "%s::%.*s at %04d/%02d/%02d, %02d:%02d:%02d\n", m_tag.c_str(),
                 static_cast<int>(text.size()), text.data(), local.tm_year + 1900, local.tm_mon + 1,
                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    file.reset();
    platform::debug_printf("%s::%.*s", m_tag.c_str(), static_cast<int>(text.size()), text.data());
}

}  // namespace sonora
