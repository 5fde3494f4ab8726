// A recording stand-in for the disc manager library: the same exports and
// interface as Spindle, with drives "D" and "E" unless the journal says
// otherwise ("drives": the count, "letters": up to four letters, first in
// the low byte).
#include <string>

#include "FakeJournal.h"
#include "Spindle.h"

namespace {

using fake::call;
using fake::get;
using std::to_string;

std::int32_t drive_count() { return static_cast<std::int32_t>(get("drives", 2)); }
// The default packs to 0x4544: index 0 shifts by nothing and yields 0x44, 'D'; index 1 shifts by 8
// and yields 0x45, 'E'. An index past the packed letters yields a zero byte. The shift is defined
// only while 8 * index stays below 64, so keep "drives" at 8 or less.
char drive_letter(std::uint32_t index) {
    return static_cast<char>(static_cast<std::uint64_t>(get("letters", 'D' | 'E' << 8)) >> (8 * index));
}

// Overrides a method without parameters that answers 0 and leaves no trace in the journal.
#define ZERO(n) std::uint32_t n() override { return 0; }

// Has no fields: the selected index, flags and parameters live in the journal, so fake::reset()
// also returns the drive to its defaults.
class FakeManager final : public IDiscManager {
public:
    std::uint32_t GetLastError() override { return 0; }
    std::uint32_t GetNumberOfDrives(std::int32_t* count) override {
        *count = drive_count();
        return 0;
    }
    std::uint32_t GetDriveLetter(std::uint32_t index, char* letter) override {
        // The comma records the refused request, drops any "ret.GetDriveLetter" and answers 6,
        // leaving *letter unwritten. With the default two drives this starts at index 2.
        if (index >= static_cast<std::uint32_t>(drive_count())) return call("GetDriveLetter", to_string(index)), 6;
        *letter = drive_letter(index);
        return call("GetDriveLetter", to_string(index));
    }
    std::uint32_t GetDriveIndex(std::int32_t* index) override {
        *index = static_cast<std::int32_t>(get("index", 0));
        return 0;
    }
    std::uint32_t GetCurrentDriveLetter(char* letter) override { *letter = 'D'; return 0; }
    std::uint32_t SetDriveIndex(std::uint32_t index) override {
        // Stored under the name GetDriveIndex() reads, so a selection can be read back, even one
        // answered with a failure code from "ret.SetDriveIndex".
        fake::set("index", index);
        return call("SetDriveIndex", to_string(index));
    }
    std::uint32_t SetDriveLetter(char) override { return 0; }
    std::uint32_t SetEjected(std::int32_t e) override { return call("SetEjected", to_string(e)); }
    std::uint32_t SetLocked(std::int32_t l) override { return call("SetLocked", to_string(l)); }
    std::uint32_t GetEjected(std::int32_t* flag) override { *flag = static_cast<std::int32_t>(get("ejected", 0)); return 0; }
    ZERO(IsOpen)
    std::uint32_t SetSpinning(std::int32_t) override { return 0; }
    ZERO(ReservedA) ZERO(Reserved13) ZERO(Reserved14) ZERO(Reserved15) ZERO(Reserved16) ZERO(Reserved17)
    ZERO(Reserved18) ZERO(Reserved19) ZERO(Reserved20) ZERO(Reserved21)
    std::uint32_t Read(std::uint32_t sector, void*, std::uint32_t count) override {
        return call("Read", to_string(sector) + "," + to_string(count));
    }
    std::uint32_t ReadRaw(std::uint32_t, void*, std::uint32_t) override { return 0; }
    std::uint32_t Write(std::uint32_t, const void*, std::uint32_t) override { return call("Write"); }
    ZERO(GetSectorSize)
    std::uint32_t GetFileSector(const char*, std::int32_t*) override { return 0; }
    std::uint32_t GetMagicNumber(std::int32_t* magic) override {
        *magic = static_cast<std::int32_t>(get("magic", 0));
        return call("GetMagicNumber");
    }
    std::uint32_t GetReady(std::int32_t* ready) override { *ready = static_cast<std::int32_t>(get("ready", 1)); return 0; }
    // "media_event" is handed out once, then the drive has no news.
    std::uint32_t GetMediaEvent(std::int32_t* e) override {
        *e = static_cast<std::int32_t>(get("media_event", 0));
        fake::set("media_event", 0);
        return 0;
    }
    ZERO(ReservedB)
    std::uint32_t GetLocked(std::int32_t* f) override { *f = 0; return 0; }
    // Records the value but does not store it: GetParam() answers from "param.<id>", which a test
    // sets itself. v must point to a value.
    std::uint32_t SetParam(std::uint32_t id, const std::uint32_t* v) override {
        return call("SetParam", to_string(id) + "," + to_string(*v));
    }
    // The fallback is the caller's own *v, so a parameter without "param.<id>" keeps what the
    // caller put there. The caller must initialise it first.
    std::uint32_t GetParam(std::uint32_t id, std::uint32_t* v) override {
        *v = static_cast<std::uint32_t>(get("param." + to_string(id), *v));
        return call("GetParam", to_string(id));
    }
    ZERO(Reserved34) ZERO(Reserved35)
};

FakeManager* g_manager = nullptr;
int g_uses = 0;

}  // namespace

// Hands out the same static object on each call, so there is nothing to free, and a second manager
// shares its state with the first.
ORVEX_EXPORT std::uint32_t DvdMgr_Create(IDiscManager** manager) {
    fake::record("DvdMgr_Create()");
    static FakeManager instance;
    g_manager = &instance;
    ++g_uses;
    *manager = g_manager;
    return 0;
}

// The call is recorded before the pointer is compared, so a refused destroy appears in the journal
// too.
ORVEX_EXPORT std::uint32_t DvdMgr_Destroy(IDiscManager* manager) {
    fake::record("DvdMgr_Destroy()");
    if (manager != g_manager) return spindle::kBadArgument;
    --g_uses;
    return 0;
}
