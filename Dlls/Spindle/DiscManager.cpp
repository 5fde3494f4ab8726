// The disc manager's operations.
#include "DiscManager.h"

#include <cctype>
#include <cstring>

#include "ByteSwap.h"
#include "Drives.h"
#include "Iso9660.h"

namespace spindle {

// Marks an operation under way: holds the manager's lock and sets the busy
// byte, which GetMediaEvent reads to return at once. Nests.
class DiscManager::BusyScope {
public:
    // Waits for the manager's mutex. The mutex is recursive, so one public operation can call
    // another on the same thread, as SetEjected does with SetLocked.
    explicit BusyScope(DiscManager& m) : m_manager(m), m_lock(m.m_mutex) { enter(); }
    // Does not wait. When another thread holds the mutex, the depth and the busy byte stay
    // untouched and the caller must ask owns() before it goes on.
    BusyScope(DiscManager& m, std::try_to_lock_t) : m_manager(m), m_lock(m.m_mutex, std::try_to_lock) {
        if (m_lock.owns_lock()) enter();
    }
    ~BusyScope() {
        // This body runs before m_lock is destroyed, so the depth drops while the mutex is still
        // held. Only the outermost scope clears the byte: SetEjected makes the depth 1, a nested
        // SetLocked makes it 2 and then 1 again, and the byte stays set until SetEjected returns.
        if (m_lock.owns_lock() && --m_manager.m_busy_depth == 0) m_manager.m_busy.store(0);
    }
    bool owns() const { return m_lock.owns_lock(); }

private:
    void enter() {
        ++m_manager.m_busy_depth;
        m_manager.m_busy.store(1);
    }
    DiscManager& m_manager;
    std::unique_lock<std::recursive_mutex> m_lock;
};

// m_letters and m_drives grow in step, so one index serves both. Letters beyond kMaxDrives are
// dropped, and without an opener each drive gets a null device.
DiscManager::DiscManager(const std::vector<char>& letters, const DeviceOpener& open_device) {
    for (char letter : letters) {
        if (m_letters.size() == kMaxDrives) break;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        m_letters.push_back(upper);
        m_drives.push_back(std::make_unique<DiscDrive>(upper, open_device ? open_device(upper) : nullptr));
    }
    // m_current borrows from m_drives, which keeps ownership; it is null when there are no drives.
    m_current = m_drives.empty() ? nullptr : m_drives[0].get();
    if (m_drives.empty()) m_last_error = kNoDrive;
}

std::unique_ptr<DiscManager> DiscManager::create_for_system() {
    std::vector<char> letters;
    for (const platform::DriveInfo& d : platform::list_drives()) letters.push_back(d.letter);
    // A letter whose drive can't be found again still gets its place in the list, with a null
    // device, so the indexes of the others don't shift.
    return std::make_unique<DiscManager>(letters, [](char letter) -> std::unique_ptr<platform::ScsiDevice> {
        auto drive = platform::find_drive(letter);
        return drive ? platform::open_drive_device(*drive) : nullptr;
    });
}

// Goes through set_locked, which takes no mutex and stores no error code.
DiscManager::~DiscManager() {
    // Never leave a tray locked behind.
    if (m_current) set_locked(0);
}

// Reads the atomic without the mutex, so it returns even while a long disc read is under way.
std::uint32_t DiscManager::GetLastError() { return m_last_error.load(); }

std::uint32_t DiscManager::GetNumberOfDrives(std::int32_t* count) {
    BusyScope busy(*this);
    // A null pointer is answered directly, not through store(); the other getters do the same.
    if (!count) return kBadArgument;
    *count = static_cast<std::int32_t>(m_drives.size());
    return kOk;
}

std::uint32_t DiscManager::GetDriveLetter(std::uint32_t index, char* letter) {
    BusyScope busy(*this);
    if (!letter) return kBadArgument;
    if (index >= m_letters.size()) return store(kBadDriveIndex);
    *letter = m_letters[index];
    return store(kOk);
}

std::uint32_t DiscManager::GetDriveIndex(std::int32_t* index) {
    BusyScope busy(*this);
    if (!index) return kBadArgument;
    if (m_drives.empty()) return store(kBadDriveIndex);
    *index = static_cast<std::int32_t>(m_current_index);
    return store(kOk);
}

std::uint32_t DiscManager::GetCurrentDriveLetter(char* letter) {
    BusyScope busy(*this);
    if (!letter) return kBadArgument;
    if (m_drives.empty()) return store(kBadDriveIndex);
    *letter = m_letters[m_current_index];
    return store(kOk);
}

// The index and the pointer change together under the mutex. An index out of range leaves the
// earlier selection in place.
std::uint32_t DiscManager::SetDriveIndex(std::uint32_t index) {
    BusyScope busy(*this);
    if (index >= m_drives.size()) return store(kBadDriveIndex);
    m_current_index = index;
    m_current = m_drives[index].get();
    return store(m_current ? kOk : kNoCurrentDrive);
}

std::uint32_t DiscManager::SetDriveLetter(char letter) {
    BusyScope busy(*this);
    // The constructor stored upper-case letters, so 'd' must become 'D' before the comparison.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (std::size_t i = 0; i < m_letters.size(); ++i) {
        if (m_letters[i] == upper) {
            SetDriveIndex(static_cast<std::uint32_t>(i));
            return store(kOk);
        }
    }
    return store(kBadDriveIndex);
}

std::uint32_t DiscManager::SetEjected(std::int32_t eject) {
    BusyScope busy(*this);
    if (!m_current) return store(kNoCurrentDrive);
    // The tray is unlocked first if the manager remembers locking it. GetLocked takes the mutex a
    // second time, which the recursive mutex allows.
    std::int32_t locked = 0;
    GetLocked(&locked);
    if (locked) SetLocked(0);
    // The flag follows only a command that the drive accepted. The result is kOk either way, so
    // GetEjected is where a refusal shows.
    if (m_current->eject(eject != 0) == kDriveOk) m_ejected[m_current_index] = eject != 0 ? 1 : 0;
    return store(kOk);
}

// The shared part of SetLocked and the destructor: it returns its code without storing it, and the
// flag changes only when the drive accepts the command.
std::uint32_t DiscManager::set_locked(std::int32_t lock) {
    if (!m_current) return kNoCurrentDrive;
    if (m_current->lock(lock != 0) == kDriveOk) m_locked[m_current_index] = lock != 0 ? 1 : 0;
    return kOk;
}

std::uint32_t DiscManager::SetLocked(std::int32_t lock) {
    BusyScope busy(*this);
    return store(set_locked(lock));
}

// Answers from the remembered flag, which SetEjected and GetMediaEvent update; the drive itself is
// not asked.
std::uint32_t DiscManager::GetEjected(std::int32_t* flag) {
    std::lock_guard lock(m_mutex);
    if (!flag) return kBadArgument;
    *flag = m_ejected[m_current_index].load();
    return kOk;
}

std::uint32_t DiscManager::GetLocked(std::int32_t* flag) {
    std::lock_guard lock(m_mutex);
    if (!flag) return kBadArgument;
    *flag = m_locked[m_current_index].load();
    return kOk;
}

// Tells whether a drive is selected, not whether its device opened or holds a disc.
std::uint32_t DiscManager::IsOpen() {
    BusyScope busy(*this);
    return store(m_current ? kOk : kNoCurrentDrive);
}

std::uint32_t DiscManager::SetSpinning(std::int32_t spin) {
    BusyScope busy(*this);
    if (!m_current) return store(kNoCurrentDrive);
    if (spin) m_current->start();
    else m_current->stop();
    return store(kOk);
}

// Expects the mutex to be held and leaves storing the code to the caller, so a path lookup can
// read many sectors and still store one result. A null buffer is accepted when count is 0.
std::uint32_t DiscManager::read_locked(std::uint32_t sector, void* buffer, std::uint32_t count) {
    if (!m_current) return kNoCurrentDrive;
    if (!buffer && count > 0) return kBadArgument;
    return m_current->read(sector, buffer, count) == kDriveOk ? kOk : kReadFailed;
}

std::uint32_t DiscManager::Read(std::uint32_t sector, void* buffer, std::uint32_t count) {
    BusyScope busy(*this);
    const std::uint32_t code = read_locked(sector, buffer, count);
    return code == kBadArgument ? code : store(code);
}

std::uint32_t DiscManager::ReadRaw(std::uint32_t sector, void* buffer, std::uint32_t count) {
    BusyScope busy(*this);
    if (!m_current) return store(kNoCurrentDrive);
    if (!buffer && count > 0) return kBadArgument;
    return store(m_current->read_raw(sector, buffer, count) == kDriveOk ? kOk : kReadFailed);
}

std::uint32_t DiscManager::GetSectorSize() {
    std::lock_guard lock(m_mutex);
    return m_current ? static_cast<std::uint32_t>(kSectorBytes) : 0;
}

std::uint32_t DiscManager::GetFileSector(const char* path, std::int32_t* sector) {
    // Must come before the lookup, whose std::string parameter can't be built from a null pointer.
    if (!path || !sector) return kBadArgument;
    BusyScope busy(*this);
    return store(lookup_file_sector(path, sector));
}

// "D:\FOLDER\NAME.EXT": the folder through the path table named in the
// primary volume descriptor, then the file among the folder's records; names
// compare whole, ignoring case and the ";1" version.
std::uint32_t DiscManager::lookup_file_sector(const std::string& path, std::int32_t* sector) {
    // The length is tested first so that path[1] exists. A path on any drive but the current one
    // counts as not found.
    if (!m_current || path.size() < 2 || path[1] != ':' ||
        std::toupper(static_cast<unsigned char>(path[0])) != m_current->letter())
        return kFileNotFound;
    const auto last = path.find_last_of("\\/");
    if (last == std::string::npos || last < 2 || last + 1 == path.size()) return kFileNotFound;
    // "D:\VIDEO\A.VOB" has its last separator at 8, which gives the folder "\VIDEO" (6 characters
    // from index 2) and the file "A.VOB".
    const std::string folder = path.substr(2, last - 2);
    const std::string file = path.substr(last + 1);

    platform::iso9660::SectorReader read = [this](std::uint32_t lba, std::uint8_t* out) {
        return read_locked(lba, out, 1) == kOk;
    };
    // Keeps an unreadable disc apart from one whose structures don't parse: the first gives
    // kReadFailed, the second kFileNotFound.
    auto failed = [](const orvex::Error& e) { return e.kind == orvex::ErrorKind::Io ? kReadFailed : kFileNotFound; };
    auto volume = platform::iso9660::read_volume(read);
    if (!volume) return failed(volume.error());
    auto table = platform::iso9660::read_path_table(read, *volume);
    if (!table) return failed(table.error());
    auto extent = platform::iso9660::find_folder_by_path_table(*table, folder);
    if (!extent) return kFileNotFound;
    auto entries = platform::iso9660::read_directory(read, *extent);
    if (!entries) return failed(entries.error());
    for (const auto& e : *entries) {
        if (!e.directory && platform::iso9660::name_equals(e.name, file)) {
            *sector = static_cast<std::int32_t>(e.extent);
            return kOk;
        }
    }
    return kFileNotFound;
}

std::uint32_t DiscManager::GetMagicNumber(std::int32_t* magic) {
    BusyScope busy(*this);
    if (!magic) return kBadArgument;
    if (!m_current) return store(kNoCurrentDrive);
    // Physical format information: the sum of the first four words of the
    // layer descriptor identifies the disc.
    std::uint8_t reply[2053] = {};
    if (m_current->read_structure(0, reply, sizeof reply) != kDriveOk) return store(kStructureFailed);
    std::uint32_t sum = 0;
    // Skips the reply's 4-byte header and adds the little-endian words at offsets 4, 8, 12 and 16;
    // the unsigned sum wraps on overflow.
    for (int i = 0; i < 4; ++i) sum += orvex::le32(reply + 4 + 4 * i);
    *magic = static_cast<std::int32_t>(sum);
    return store(kOk);
}

std::uint32_t DiscManager::GetReady(std::int32_t* ready) {
    BusyScope busy(*this);
    if (!ready) return kBadArgument;
    *ready = 0;
    // No drive and a drive that isn't ready both give 0 with kOk, and nothing is stored.
    if (m_current && m_current->unit_ready() == kDriveOk) *ready = 1;
    return kOk;
}

std::uint32_t DiscManager::GetMediaEvent(std::int32_t* event) {
    if (!event) return kBadArgument;
    *event = 0;
    if (m_busy.load()) return kOk;
    // The busy byte alone isn't enough: an operation can begin just after it was read, and
    // GetLocked or GetEjected hold the mutex without setting it. Trying the lock keeps this call
    // from waiting in those cases too.
    BusyScope busy(*this, std::try_to_lock);
    if (!busy.owns()) return kOk;  // another operation got there first
    if (!m_current) return store(kNoCurrentDrive);
    std::uint8_t reply[8] = {};
    if (m_current->media_event(reply, sizeof reply) != kDriveOk) return store(kMediaEventFailed);
    // Only a media-class event descriptor carries an event; "no event
    // available" or another class leaves everything as it was.
    const bool no_event = (reply[2] & 0x80) != 0;
    const bool media_class = (reply[2] & 0x07) == 0x04;
    // The length doesn't count its own two bytes, so 6 means the rest of the header (2) and a
    // whole descriptor (4) arrived, and bytes 4 and 5 are filled.
    if (!no_event && media_class && orvex::be16(reply) >= 6) {
        *event = reply[4] & 0x0F;
        // Bit 0 is the tray-open state, so GetEjected also follows a tray opened by hand: a status
        // byte of 0x03 stores 1, 0x02 stores 0.
        m_ejected[m_current_index] = reply[5] & 0x01;
    }
    return store(kOk);
}

}  // namespace spindle
