#pragma once
// The parental lock's file: 2048 bytes holding a signature, the parental
// level and the password (at most 8 characters, each byte stored with bit 7
// set), the rest filler. It lives in the user's data folder, where the
// player can always write it.
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::size_t kPasswordFileSize = 2048;
inline constexpr std::size_t kPasswordLimit = 8;
// A fresh file restricts nothing until the user sets a level.
inline constexpr int kFreshParentalLevel = 8;

struct PasswordRecord {
    std::string password;
    int level = kFreshParentalLevel;
};

enum class PasswordFileStatus {
    Read,     // the file was read
    Created,  // it was missing or shorter than a whole file; a fresh one was written
    Foreign,  // a whole file without the signature: refused
    Unwritable,  // missing, and no fresh one could be written
};

struct PasswordFileRead {
    PasswordFileStatus status;
    PasswordRecord record;
};

// Reads the file; a missing or short one is replaced by a fresh file with
// no password and level kFreshParentalLevel, so the start never fails for
// want of it.
PasswordFileRead ReadPasswordFile(const std::string& path);
// Writes the file whole (a new file renamed over the old, so a failed write
// leaves the old one); false when it could not be written, or when the
// password is not password text (it would not read back as typed).
bool WritePasswordFile(const std::string& path, const PasswordRecord& record);

// A password is at most 8 printable ASCII characters (space to '~'): each
// byte is stored with bit 7 set, so nothing else would survive the file.
bool IsPasswordText(std::string_view text);

}  // namespace app
