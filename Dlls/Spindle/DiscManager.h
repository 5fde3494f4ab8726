#pragma once
// The disc manager object behind IDiscManager: the drive list, the current
// drive, per-drive tray and lock flags, and the last error.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DriveCommands.h"
#include "Spindle.h"

namespace spindle {

inline constexpr std::size_t kMaxDrives = 26;

// Opens the device behind a drive letter; null when it cannot be opened.
using DeviceOpener = std::function<std::unique_ptr<platform::ScsiDevice>(char letter)>;

class DiscManager final : public IDiscManager {
public:
    // Builds the drive list from `letters` (CD/DVD drives, at most 26 kept).
    DiscManager(const std::vector<char>& letters, const DeviceOpener& open_device);
    // The system's drives, from the platform drive table.
    static std::unique_ptr<DiscManager> create_for_system();
    ~DiscManager() override;

    std::uint32_t GetLastError() override;
    std::uint32_t GetNumberOfDrives(std::int32_t* count) override;
    std::uint32_t GetDriveLetter(std::uint32_t index, char* letter) override;
    std::uint32_t GetDriveIndex(std::int32_t* index) override;
    std::uint32_t GetCurrentDriveLetter(char* letter) override;
    std::uint32_t SetDriveIndex(std::uint32_t index) override;
    std::uint32_t SetDriveLetter(char letter) override;
    std::uint32_t SetEjected(std::int32_t eject) override;
    std::uint32_t SetLocked(std::int32_t lock) override;
    std::uint32_t GetEjected(std::int32_t* flag) override;
    std::uint32_t IsOpen() override;
    std::uint32_t SetSpinning(std::int32_t spin) override;
    std::uint32_t ReservedA() override { return kOk; }
    std::uint32_t Reserved13() override { return kOk; }
    std::uint32_t Reserved14() override { return kOk; }
    std::uint32_t Reserved15() override { return kOk; }
    std::uint32_t Reserved16() override { return kOk; }
    std::uint32_t Reserved17() override { return kOk; }
    std::uint32_t Reserved18() override { return kOk; }
    std::uint32_t Reserved19() override { return kOk; }
    std::uint32_t Reserved20() override { return kOk; }
    std::uint32_t Reserved21() override { return kOk; }
    std::uint32_t Read(std::uint32_t sector, void* buffer, std::uint32_t count) override;
    std::uint32_t ReadRaw(std::uint32_t sector, void* buffer, std::uint32_t count) override;
    std::uint32_t Write(std::uint32_t, const void*, std::uint32_t) override { return kOk; }
    std::uint32_t GetSectorSize() override;
    std::uint32_t GetFileSector(const char* path, std::int32_t* sector) override;
    std::uint32_t GetMagicNumber(std::int32_t* magic) override;
    std::uint32_t GetReady(std::int32_t* ready) override;
    std::uint32_t GetMediaEvent(std::int32_t* event) override;
    std::uint32_t ReservedB() override { return kOk; }
    std::uint32_t GetLocked(std::int32_t* flag) override;
    std::uint32_t SetParam(std::uint32_t, const std::uint32_t*) override { return kOk; }
    std::uint32_t GetParam(std::uint32_t, std::uint32_t*) override { return kOk; }
    std::uint32_t Reserved34() override { return kOk; }
    std::uint32_t Reserved35() override { return kOk; }

    // 1 while an operation that talks to a drive is under way.
    std::uint8_t busy() const { return m_busy.load(); }

private:
    class BusyScope;
    std::uint32_t store(std::uint32_t code) {
        m_last_error.store(code);
        return code;
    }
    std::uint32_t lookup_file_sector(const std::string& path, std::int32_t* sector);
    std::uint32_t read_locked(std::uint32_t sector, void* buffer, std::uint32_t count);
    std::uint32_t set_locked(std::int32_t lock);

    // Held by every operation that reads or changes the drive state or
    // sends a command; GetMediaEvent only tries it.
    std::recursive_mutex m_mutex;
    std::atomic<std::uint8_t> m_busy{0};
    int m_busy_depth = 0;

    std::vector<std::unique_ptr<DiscDrive>> m_drives;  // fixed for the object's life
    std::vector<char> m_letters;
    DiscDrive* m_current = nullptr;
    std::atomic<std::int32_t> m_ejected[kMaxDrives] = {};
    std::atomic<std::int32_t> m_locked[kMaxDrives] = {};
    std::atomic<std::uint32_t> m_last_error{kOk};
    std::uint32_t m_current_index = 0;
};

}  // namespace spindle
