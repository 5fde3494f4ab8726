#pragma once
// TDiscManager: the drive component. It lists the drives, keeps the current
// drive and its letter, works the tray and reads the disc identification
// number through the disc manager library (Spindle), and owns the
// process-wide disc-access lock, which it takes around every disc-manager
// call and which the DVD component hands to the navigator.
//
// Two modes: CD/DVD drives (the disc manager's) and other drives (the rest
// of the system's drive letters), chosen by SetIsCdRomDrive. GUI thread
// only; only the lock is shared with the engines.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CriticalSection.h"
#include "EngineLibrary.h"

class IDiscManager;

class TDiscManager : public QObject {
    Q_OBJECT
public:
    // The system's drive letters as bits (bit 0 = 'A'), for the other-drives
    // mode. The default takes the letters of the drive table.
    using LogicalDrivesFn = std::function<std::uint32_t()>;

    explicit TDiscManager(QObject* owner = nullptr);
    ~TDiscManager() override;

    // The lock the DVD engine and this component take around disc-manager
    // calls; one per process, alive while a TDiscManager exists.
    static platform::CriticalSection* DiscLock();

    bool IsBound() const { return m_manager != nullptr; }

    int GetNumberOfDrives();
    char GetDriveLetter(int index);
    int GetDriveIndex();
    void SetDriveIndex(int index);
    const char* CurrentDriveLetter() const { return m_drive_letter; }  // "X:"
    bool GetEjected();
    void SetEjected(bool eject);
    bool GetReady();
    std::uint32_t GetMagicNumber();
    void SetLocked(bool lock);
    bool Locked() const { return m_locked; }
    bool Read(std::uint32_t sector, void* buffer, std::uint32_t count);
    bool Write(std::uint32_t sector, const void* buffer, std::uint32_t count);
    void SetSectorSize(std::uint32_t size);
    void SetCommandWaitTime(std::uint32_t ms);
    std::uint32_t SectorSize() const { return m_sector_size; }
    std::uint32_t CommandWaitTime() const { return m_command_wait; }

    void SetIsCdRomDrive(bool cd_mode);
    bool IsCdRomDrive() const { return m_cd_mode; }
    const std::string& OtherDriveLetters() const { return m_other_letters; }
    void SetLogicalDrivesSource(LogicalDrivesFn source) { m_logical_drives = std::move(source); }

    // Takes the drive's media event (a disc arrived, or was ejected or
    // removed) and raises the disc events that are pending.
    void Run();
    // The drive's media events (the disc manager's codes).
    enum : std::int32_t { kMediaNoChange = 0, kMediaEjectRequest = 1, kMediaNew = 2, kMediaRemoval = 3 };

signals:
    void OnDiscInserted(TDiscManager* sender);
    void OnDiscEjected(TDiscManager* sender);

private:
    void CreateDiscManager();
    void DestroyDiscManager();
    void PollMediaEvent();

    std::string m_program_folder;
    engine::LoadedLibrary m_library;
    IDiscManager* m_manager = nullptr;
    bool m_ejected = false;
    bool m_ejected_event_seen = false;
    bool m_locked = false;
    int m_drive_index = 0;
    char m_drive_letter[3] = {'X', ':', '\0'};
    std::uint32_t m_sector_size = 0;
    std::uint32_t m_command_wait = 0;
    bool m_cd_mode = true;
    int m_other_count = -1;
    std::string m_other_letters;
    bool m_pending_inserted = false;
    bool m_pending_ejected = false;
    bool m_media_polled = false;
    LogicalDrivesFn m_logical_drives;
};
