/*
 * Wraps the disc manager library, loaded at run time, in a Qt object that selects a drive,
 * transfers sectors and signals discs coming and going. The drive methods work in two modes: in CD
 * mode they ask m_manager, otherwise they answer from the letter list that SetIsCdRomDrive(false)
 * builds. When m_manager is null they fall back to cached or neutral values. Media changes become
 * pending flags in PollMediaEvent and signals in Run, so Run must be called repeatedly.
 */
#include "Discman.h"

#include <mutex>

#include "Drives.h"
#include "IDiscManager.h"

namespace {

using DvdMgrCreateFn = std::uint32_t (*)(IDiscManager**);
using DvdMgrDestroyFn = std::uint32_t (*)(IDiscManager*);

constexpr const char* kLibraryName = "Spindle.Dll";

std::uint32_t drive_table_letters() {
    std::uint32_t mask = 0;
    for (const platform::DriveInfo& drive : platform::list_drives()) {
        // Bit 0 stands for A, so D sets 1 << 3 = 8. The range check also keeps the shift count
        // within 0..25.
        if (drive.letter >= 'A' && drive.letter <= 'Z') mask |= 1u << (drive.letter - 'A');
    }
    return mask;
}

}  // namespace

platform::CriticalSection* TDiscManager::DiscLock() {
    // One lock for all instances, built on first use.
    static platform::CriticalSection lock;
    return &lock;
}

TDiscManager::TDiscManager(QObject* owner) : QObject(owner), m_logical_drives(drive_table_letters) {
    // Must be set before CreateDiscManager, which looks for the library with it.
    m_program_folder = engine::ProgramFolderWithSeparator();
    CreateDiscManager();
    m_drive_index = 0;
    if (m_manager) {
        std::scoped_lock lock(*DiscLock());
        m_manager->GetDriveLetter(0, &m_drive_letter[0]);
    }
    m_locked = false;
}

TDiscManager::~TDiscManager() { DestroyDiscManager(); }

void TDiscManager::CreateDiscManager() {
    m_library = engine::LoadEngineLibrary(m_program_folder, kLibraryName);
    if (!m_library.library) return;
    auto create = m_library.library->function<DvdMgrCreateFn>("DvdMgr_Create");
    if (!create) return;
    std::scoped_lock lock(*DiscLock());
    // The returned status is not looked at; callers judge success by whether m_manager is set.
    create(&m_manager);
}

void TDiscManager::DestroyDiscManager() {
    if (m_manager) {
        std::scoped_lock lock(*DiscLock());
        // Sent while the manager still exists. The destroy function lives in the library, so the
        // library is released only after that call.
        m_manager->SetLocked(0);
    }
    if (m_library.library) {
        if (auto destroy = m_library.library->function<DvdMgrDestroyFn>("DvdMgr_Destroy"); destroy && m_manager) {
            std::scoped_lock lock(*DiscLock());
            destroy(m_manager);
        }
        m_library.library.reset();
    }
    m_manager = nullptr;
}

int TDiscManager::GetNumberOfDrives() {
    if (!m_cd_mode) return m_other_count < 0 ? 0 : m_other_count;
    std::int32_t count = 0;
    if (m_manager) {
        std::scoped_lock lock(*DiscLock());
        m_manager->GetNumberOfDrives(&count);
    }
    return count;
}

char TDiscManager::GetDriveLetter(int index) {
    if (!m_cd_mode) return index >= 0 && index < m_other_count ? m_other_letters[static_cast<std::size_t>(index)] : 0;
    if (!m_manager || index < 0) return 0;
    // One hold of the lock covers both the count and the letter, so another holder cannot change
    // the drives between the check and the use.
    std::scoped_lock lock(*DiscLock());
    std::int32_t count = 0;
    m_manager->GetNumberOfDrives(&count);
    char letter = 0;
    if (index < count) m_manager->GetDriveLetter(static_cast<std::uint32_t>(index), &letter);
    return letter;
}

int TDiscManager::GetDriveIndex() {
    if (!m_cd_mode) return m_drive_index;
    if (m_manager) {
        std::scoped_lock lock(*DiscLock());
        // Starts from the cached index, so a call that writes nothing leaves the cache as it was.
        std::int32_t index = m_drive_index;
        m_manager->GetDriveIndex(&index);
        m_drive_index = index;
    }
    return m_drive_index;
}

void TDiscManager::SetDriveIndex(int index) {
    if (index < 0) return;
    if (!m_cd_mode) {
        if (index < m_other_count) m_drive_index = index;
        return;
    }
    if (!m_manager) return;
    std::scoped_lock lock(*DiscLock());
    std::int32_t count = 0;
    m_manager->GetNumberOfDrives(&count);
    if (index >= count) return;
    // Unlocking comes before the switch, while the old drive is still the selected one.
    m_manager->SetLocked(0);
    m_manager->SetDriveIndex(static_cast<std::uint32_t>(index));
    // Makes the next poll a first one again, so a disc already in the new drive is not announced
    // as an arrival.
    m_media_polled = false;
    std::int32_t current = m_drive_index;
    // The index is read back instead of assumed, and the letter is then looked up for the drive
    // the manager really selected. The 'X' stays if no letter is written.
    m_manager->GetDriveIndex(&current);
    m_drive_index = current;
    m_drive_letter[0] = 'X';
    m_manager->GetDriveLetter(static_cast<std::uint32_t>(m_drive_index), &m_drive_letter[0]);
    m_manager->GetParam(kDiscParamSectorSize, &m_sector_size);
    m_manager->GetParam(kDiscParamCommandWait, &m_command_wait);
}

bool TDiscManager::GetEjected() {
    if (!m_cd_mode) return false;
    if (m_manager) {
        std::scoped_lock lock(*DiscLock());
        std::int32_t flag = m_ejected;
        m_manager->GetEjected(&flag);
        m_ejected = flag != 0;
    }
    return m_ejected;
}

void TDiscManager::SetEjected(bool eject) {
    if (!m_cd_mode || !m_manager) return;
    std::scoped_lock lock(*DiscLock());
    m_manager->SetEjected(eject ? 1 : 0);
    m_ejected = eject;
}

bool TDiscManager::GetReady() {
    if (!m_cd_mode) return true;
    std::int32_t ready = 0;
    if (m_manager) {
        std::scoped_lock lock(*DiscLock());
        m_manager->GetReady(&ready);
    }
    return ready != 0;
}

std::uint32_t TDiscManager::GetMagicNumber() {
    if (!m_cd_mode || !m_manager) return 0;
    std::scoped_lock lock(*DiscLock());
    std::int32_t number = 0;
    // The manager's calls return 0 for success, so 0 as this method's own result covers a failed
    // query, a null manager and non-CD mode alike.
    if (m_manager->GetMagicNumber(&number) != 0) return 0;
    return static_cast<std::uint32_t>(number);
}

void TDiscManager::SetLocked(bool lock) {
    m_locked = lock;
    // The tray lock is only noted: the drive is locked and unlocked by the
    // disc manager's own eject and drive changes.
}

bool TDiscManager::Read(std::uint32_t sector, void* buffer, std::uint32_t count) {
    if (!m_manager) return false;
    std::scoped_lock lock(*DiscLock());
    return m_manager->Read(sector, buffer, count) == 0;
}

bool TDiscManager::Write(std::uint32_t sector, const void* buffer, std::uint32_t count) {
    if (!m_manager) return false;
    std::scoped_lock lock(*DiscLock());
    return m_manager->Write(sector, buffer, count) == 0;
}

void TDiscManager::SetSectorSize(std::uint32_t size) {
    if (!m_manager) return;
    m_manager->SetParam(kDiscParamSectorSize, &size);
    // Read back instead of copied from size, so the cache holds what the manager reports.
    m_manager->GetParam(kDiscParamSectorSize, &m_sector_size);
}

void TDiscManager::SetCommandWaitTime(std::uint32_t ms) {
    if (!m_manager) return;
    m_manager->SetParam(kDiscParamCommandWait, &ms);
    m_manager->GetParam(kDiscParamCommandWait, &m_command_wait);
}

void TDiscManager::SetIsCdRomDrive(bool cd_mode) {
    if (!cd_mode) {
        std::string cd_letters;
        if (m_manager) {
            std::scoped_lock lock(*DiscLock());
            std::int32_t count = 0;
            m_manager->GetNumberOfDrives(&count);
            for (std::int32_t i = 0; i < count; ++i) {
                // If the manager writes no letter, the 0 added to the list matches none of A..Z
                // and excludes nothing.
                char letter = 0;
                m_manager->GetDriveLetter(static_cast<std::uint32_t>(i), &letter);
                cd_letters += letter;
            }
        }
        const std::uint32_t mask = m_logical_drives ? m_logical_drives() : 0;
        m_other_letters.clear();
        for (int bit = 0; bit < 26; ++bit) {
            const char letter = static_cast<char>('A' + bit);
            // Keeps present drives that the manager does not list. With C, D and E present the
            // mask is 0x1C; if D is a CD drive, the result is "CE" and the count 2. The list is a
            // snapshot, renewed only by another call with false.
            if ((mask >> bit & 1) && cd_letters.find(letter) == std::string::npos) m_other_letters += letter;
        }
        m_other_count = static_cast<int>(m_other_letters.size());
    }
    m_cd_mode = cd_mode;
}

void TDiscManager::PollMediaEvent() {
    if (!m_cd_mode || !m_manager) return;
    std::int32_t event = kMediaNoChange;
    {
        std::scoped_lock lock(*DiscLock());
        // A failed query returns before m_media_polled is set, so the next successful poll still
        // counts as the first. The inner block frees the lock before the flags are handled.
        if (m_manager->GetMediaEvent(&event) != 0) return;
    }
    // The disc already in the drive when polling begins is no arrival.
    const bool first = !m_media_polled;
    m_media_polled = true;
    switch (event) {
    case kMediaNew:
        if (!first) m_pending_inserted = true;
        break;
    case kMediaEjectRequest:
    case kMediaRemoval: m_pending_ejected = true; break;
    default: break;
    }
}

void TDiscManager::Run() {
    PollMediaEvent();
    if (m_pending_inserted) {
        // Cleared before the signal, so a slot that calls Run again does not raise the same event
        // twice. No lock is held during either signal, which lets slots call back into this
        // object.
        m_pending_inserted = false;
        emit OnDiscInserted(this);
    }
    if (m_pending_ejected) {
        m_pending_ejected = false;
        m_ejected_event_seen = true;
        emit OnDiscEjected(this);
    }
}
