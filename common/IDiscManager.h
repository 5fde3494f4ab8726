#pragma once
#include <cstdint>

// The disc manager: one process-wide, use-counted object that lists the CD
// and DVD drives, keeps the current drive and sends it commands. Every
// operation returns a 32-bit code (the codes are in Dlls/Spindle/Spindle.h);
// the code is also kept as the last error unless an operation says
// otherwise. Out-values go through pointers. Callers serialise their calls
// with the disc-access lock; GetMediaEvent may also come from another thread
// and then returns at once (event 0) while an operation is under way.
//
// The operations keep their slot order (0..36): callers in other libraries
// reach them through this table.
class IDiscManager {
public:
    virtual std::uint32_t GetLastError() = 0;                                  // 0
    virtual std::uint32_t GetNumberOfDrives(std::int32_t* count) = 0;          // 1: last error unchanged
    virtual std::uint32_t GetDriveLetter(std::uint32_t index, char* letter) = 0;  // 2
    virtual std::uint32_t GetDriveIndex(std::int32_t* index) = 0;              // 3
    virtual std::uint32_t GetCurrentDriveLetter(char* letter) = 0;             // 4
    virtual std::uint32_t SetDriveIndex(std::uint32_t index) = 0;              // 5
    virtual std::uint32_t SetDriveLetter(char letter) = 0;                     // 6: either case
    // Unlocks a locked tray first, then ejects (non-zero) or loads (0). The
    // command's failure is not reported; the ejected flag changes only when
    // it succeeded.
    virtual std::uint32_t SetEjected(std::int32_t eject) = 0;                  // 7
    // Prevents (non-zero) or allows (0) medium removal; the same rule.
    virtual std::uint32_t SetLocked(std::int32_t lock) = 0;                    // 8
    virtual std::uint32_t GetEjected(std::int32_t* flag) = 0;                  // 9: last error unchanged
    virtual std::uint32_t IsOpen() = 0;                                        // 10
    virtual std::uint32_t SetSpinning(std::int32_t spin) = 0;                  // 11
    virtual std::uint32_t ReservedA() = 0;                                     // 12
    virtual std::uint32_t Reserved13() = 0;
    virtual std::uint32_t Reserved14() = 0;
    virtual std::uint32_t Reserved15() = 0;
    virtual std::uint32_t Reserved16() = 0;
    virtual std::uint32_t Reserved17() = 0;
    virtual std::uint32_t Reserved18() = 0;
    virtual std::uint32_t Reserved19() = 0;
    virtual std::uint32_t Reserved20() = 0;
    virtual std::uint32_t Reserved21() = 0;
    // count 2048-byte sectors from `sector` into buffer (count x 2048 bytes).
    virtual std::uint32_t Read(std::uint32_t sector, void* buffer, std::uint32_t count) = 0;  // 22
    // count raw 2352-byte CD sectors: sync, header, sub-header, user data,
    // EDC/ECC (count x 2352 bytes).
    virtual std::uint32_t ReadRaw(std::uint32_t sector, void* buffer, std::uint32_t count) = 0;  // 23
    virtual std::uint32_t Write(std::uint32_t sector, const void* buffer, std::uint32_t count) = 0;  // 24: does nothing
    virtual std::uint32_t GetSectorSize() = 0;  // 25: 2048 with a current drive, else 0 (a size, not a code)
    // First sector of a file, "D:\FOLDER\NAME.EXT", on the current drive.
    virtual std::uint32_t GetFileSector(const char* path, std::int32_t* sector) = 0;  // 26
    virtual std::uint32_t GetMagicNumber(std::int32_t* magic) = 0;             // 27
    virtual std::uint32_t GetReady(std::int32_t* ready) = 0;                   // 28: always 0, last error unchanged
    virtual std::uint32_t GetMediaEvent(std::int32_t* event) = 0;              // 29
    virtual std::uint32_t ReservedB() = 0;                                     // 30
    virtual std::uint32_t GetLocked(std::int32_t* flag) = 0;                   // 31: last error unchanged
    virtual std::uint32_t SetParam(std::uint32_t id, const std::uint32_t* value) = 0;  // 32: stores nothing
    virtual std::uint32_t GetParam(std::uint32_t id, std::uint32_t* value) = 0;        // 33: leaves *value
    virtual std::uint32_t Reserved34() = 0;
    virtual std::uint32_t Reserved35() = 0;

protected:
    // Slot 36. Only DvdMgr_Destroy destroys the object.
    virtual ~IDiscManager() = default;
};

// Parameter ids callers pass to SetParam and GetParam.
inline constexpr std::uint32_t kDiscParamSectorSize = 0x10000000;
inline constexpr std::uint32_t kDiscParamCommandWait = 0x10000001;
