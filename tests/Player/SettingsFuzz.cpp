// Fuzz target: any settings file, resume record or password file reads to
// values inside their ranges, never a crash.
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Configuration.h"
#include "PasswordFile.h"

namespace {

// Aborts directly instead of through assert, which NDEBUG would remove; the fuzzer reports the
// abort as a crash and keeps the input.
void Check(bool holds) {
    if (!holds) std::abort();
}

// The process id keeps parallel fuzzing processes off each other's files, while successive inputs
// in one process reuse the same path.
std::string TempPath(const char* name) {
    return "/tmp/orvex-settings-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// reader opens the path. Truncation keeps the tail of a longer earlier input from surviving behind
// a shorter one.
void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string ini = TempPath("settings.ini");
    Write(ini, data, size);
    const app::PlayerSettings s = app::LoadSettings(QString::fromStdString(ini));
    Check(s.DriveIndex >= 0 && s.DriveIndex < app::PlayerSettings::kDriveLimit);
    Check(s.ScanMode >= 0 && s.ScanMode <= 2);
    Check(s.SoundConnect >= 0 && s.SoundConnect <= 2);
    Check(s.SkinDllIndex >= 0 && s.SkinDllIndex < app::PlayerSettings::kSkinCount);
    Check(s.VideoParam != 0 && s.VideoParam <= 0xffffff);
    Check(s.OverlayPosition.width() > 0 && s.OverlayPosition.height() > 0);
    ::unlink(ini.c_str());

    // The fuzzer's buffer has no terminating zero, so the length is passed explicitly; without it
    // the conversion would read past the end.
    const app::ResumeRecord r = app::ParseResumeRecord(QString::fromUtf8(reinterpret_cast<const char*>(data),
                                                                         static_cast<qsizetype>(size)));
    // A record that reads back reads back the same after a round trip.
    if (!r.Empty()) Check(app::ParseResumeRecord(app::FormatResumeRecord(r)).disc == r.disc);

    const std::string password = TempPath("password.dat");
    Write(password, data, size);
    const app::PasswordFileRead read = app::ReadPasswordFile(password);
    Check(read.record.password.size() <= app::kPasswordLimit);
    // The level must fit a signed byte, whatever bytes the file held.
    Check(read.record.level >= -128 && read.record.level <= 127);
    ::unlink(password.c_str());
    return 0;
}
