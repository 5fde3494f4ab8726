/*
 * Keeps the parental password and level in a fixed-size binary file. Reading checks the length
 * first, then the signature, and only then decodes the record; a short or missing file goes
 * through WritePasswordFile to become a fresh one. Both directions share the offsets below, so
 * changing one makes existing files read wrongly.
 */
#include "PasswordFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

namespace app {
namespace {

constexpr std::array<std::uint8_t, 18> kSignature = {0x5A, 0x3C, 0x91, 0x07, 0xE2, 0x44, 0x18, 0xB6, 0x2D,
                                                     0x70, 0xC9, 0x0E, 0x83, 0x5F, 0x26, 0xA1, 0xD4, 0x39};
constexpr std::size_t kLevelOffset = 618;
constexpr std::size_t kPasswordOffset = 1997;
// Random bytes fill the file up to here; the rest is zero apart from the password field.
constexpr std::size_t kFillerEnd = 1024;
constexpr std::uint8_t kHighBit = 0x80;
constexpr const char* kFreshSuffix = ".new";

}  // namespace

PasswordFileRead ReadPasswordFile(const std::string& path) {
    std::vector<std::uint8_t> bytes(kPasswordFileSize);
    std::size_t got = 0;
    if (std::ifstream in(path, std::ios::binary); in) {
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Stays 0 when the file cannot be opened, which then counts as short.
        got = static_cast<std::size_t>(in.gcount());
    }
    if (got < kPasswordFileSize) {
        const PasswordRecord fresh;
        const bool written = WritePasswordFile(path, fresh);
        return {written ? PasswordFileStatus::Created : PasswordFileStatus::Unwritable, fresh};
    }
    if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) return {PasswordFileStatus::Foreign, {}};

    PasswordRecord record;
    for (std::size_t i = 0; i < kPasswordLimit; ++i) {
        // Dropping bit 7 undoes the writer's marking: 0xC1 becomes 0x41, 'A'. A stored 0x80
        // becomes 0 and ends the password.
        const char c = static_cast<char>(bytes[kPasswordOffset + i] & 0x7F);
        if (c == 0) break;
        record.password.push_back(c);
    }
    // The level is one signed byte, so only -128 to 127 come back as written.
    record.level = static_cast<std::int8_t>(bytes[kLevelOffset]);
    return {PasswordFileStatus::Read, record};
}

bool IsPasswordText(std::string_view text) {
    return text.size() <= kPasswordLimit &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

bool WritePasswordFile(const std::string& path, const PasswordRecord& record) {
    if (!IsPasswordText(record.password)) return false;
    std::vector<std::uint8_t> bytes(kPasswordFileSize, 0);
    std::random_device seed;
    std::mt19937 random(seed());
    for (std::size_t i = 0; i < kFillerEnd; ++i) bytes[i] = static_cast<std::uint8_t>(random() & 0xFF);
    // The signature and the level lie inside the filler's range, so both must be written after it.
    std::copy(kSignature.begin(), kSignature.end(), bytes.begin());
    bytes[kLevelOffset] = static_cast<std::uint8_t>(static_cast<std::int8_t>(record.level));
    const std::string& password = record.password;
    // Runs one past the limit, to nine bytes, so even a password of 8 characters is followed by an
    // end mark (0x80).
    for (std::size_t i = 0; i <= kPasswordLimit; ++i) {
        const std::uint8_t c = i < password.size() ? static_cast<std::uint8_t>(password[i]) : 0;
        bytes[kPasswordOffset + i] = c | kHighBit;
    }
    // Written beside the file and renamed over it: a failed write leaves the
    // old file whole, never a short one that would read as no file at all.
    const std::string fresh = path + kFreshSuffix;
    bool written = false;
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing first brings out write errors that buffering would otherwise hide from the
        // check.
        written = static_cast<bool>(out.flush());
    }
    if (written && std::rename(fresh.c_str(), path.c_str()) == 0) return true;
    std::remove(fresh.c_str());
    return false;
}

}  // namespace app
