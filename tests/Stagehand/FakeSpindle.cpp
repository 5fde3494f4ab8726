// A disc manager test double (built as Spindle.so in the doubles' folder)
// whose status and read time the test sets, counting creations and
// destructions.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "Export.h"
#include "IDiscManager.h"

namespace {

// One static manager stands in for a disc of 10000 sectors, and its status and read delay come
// from the atomics here. The test changes them through the FakeSpindle_ exports while other
// threads may be inside the manager, so no lock is needed. DvdMgr_Create and DvdMgr_Destroy only
// count uses; nothing is allocated or freed, and settings carry over from one creation to the
// next.
std::atomic<std::uint32_t> g_status{0};
std::atomic<int> g_uses{0};
std::atomic<int> g_read_ms{0};  // how long each Read takes, as a slow drive would
std::atomic<int> g_reading{0};  // Read calls under way

class FakeManager final : public IDiscManager {
public:
    // Reports what the test last set; a failing Read does not change it.
    std::uint32_t GetLastError() override { return g_status; }
    std::uint32_t GetNumberOfDrives(std::int32_t* count) override { *count = 2; return 0; }
    std::uint32_t GetDriveLetter(std::uint32_t index, char* letter) override {
        // Indices 0 and 1 give V and W, matching the count of two drives. Beyond that the letter
        // is left unwritten.
        if (index > 1) return 6;
        *letter = static_cast<char>('V' + index);
        return 0;
    }
    // Reports success without writing the result, so the caller's variable keeps its earlier
    // value.
    std::uint32_t GetDriveIndex(std::int32_t*) override { return 0; }
    std::uint32_t GetCurrentDriveLetter(char*) override { return 0; }
    std::uint32_t SetDriveIndex(std::uint32_t) override { return 0; }
    std::uint32_t SetDriveLetter(char) override { return 0; }
    std::uint32_t SetEjected(std::int32_t) override { return 0; }
    std::uint32_t SetLocked(std::int32_t) override { return 0; }
    std::uint32_t GetEjected(std::int32_t*) override { return 0; }
    std::uint32_t IsOpen() override { return 0; }
    std::uint32_t SetSpinning(std::int32_t) override { return 0; }
    std::uint32_t ReservedA() override { return 0; }
    std::uint32_t Reserved13() override { return 0; }
    std::uint32_t Reserved14() override { return 0; }
    std::uint32_t Reserved15() override { return 0; }
    std::uint32_t Reserved16() override { return 0; }
    std::uint32_t Reserved17() override { return 0; }
    std::uint32_t Reserved18() override { return 0; }
    std::uint32_t Reserved19() override { return 0; }
    std::uint32_t Reserved20() override { return 0; }
    std::uint32_t Reserved21() override { return 0; }
    // Sectors below 10000 read as packs carrying their own number at byte
    // 100; others fail.
    std::uint32_t Read(std::uint32_t sector, void* buffer, std::uint32_t count) override {
        // Raised before the delay, so a test can wait for FakeSpindle_Reading to become nonzero
        // and then act while the read is still sleeping.
        ++g_reading;
        // The delay is read once, so changing it does not shorten a read already asleep.
        if (int ms = g_read_ms; ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        --g_reading;
        // Widened to 64 bits so the sum cannot wrap: sector 0xFFFFFFFF with count 2 would
        // otherwise come to 1 and pass. Sector 9999 with count 1 is accepted; with count 2 the
        // whole read fails and the buffer stays untouched.
        if (std::uint64_t{sector} + count > 10000) return 18;
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < count; ++i, out += 2048) {
            std::memset(out, 0, 2048);
            // With the two zero bytes before it, this forms the MPEG pack start code 00 00 01 BA.
            out[2] = 1;
            out[3] = 0xBA;
            std::uint32_t n = sector + i;
            // Highest byte first: sector 1234 (0x04D2) is stored as 00 00 04 D2, which lets a test
            // tell which sector a buffer came from.
            out[100] = static_cast<std::uint8_t>(n >> 24);
            out[101] = static_cast<std::uint8_t>(n >> 16);
            out[102] = static_cast<std::uint8_t>(n >> 8);
            out[103] = static_cast<std::uint8_t>(n);
        }
        return 0;
    }
    std::uint32_t ReadRaw(std::uint32_t, void*, std::uint32_t) override { return 18; }
    std::uint32_t Write(std::uint32_t, const void*, std::uint32_t) override { return 0; }
    std::uint32_t GetSectorSize() override { return 2048; }
    std::uint32_t GetFileSector(const char*, std::int32_t* sector) override {
        *sector = 1234;
        return 23;
    }
    std::uint32_t GetMagicNumber(std::int32_t*) override { return 0; }
    std::uint32_t GetReady(std::int32_t*) override { return 0; }
    std::uint32_t GetMediaEvent(std::int32_t*) override { return 0; }
    std::uint32_t ReservedB() override { return 0; }
    std::uint32_t GetLocked(std::int32_t*) override { return 0; }
    std::uint32_t SetParam(std::uint32_t, const std::uint32_t*) override { return 0; }
    std::uint32_t GetParam(std::uint32_t, std::uint32_t*) override { return 0; }
    std::uint32_t Reserved34() override { return 0; }
    std::uint32_t Reserved35() override { return 0; }
};

FakeManager g_manager;

}  // namespace

ORVEX_EXPORT std::uint32_t DvdMgr_Create(IDiscManager** manager) {
    ++g_uses;
    *manager = &g_manager;
    return 0;
}

ORVEX_EXPORT std::uint32_t DvdMgr_Destroy(IDiscManager* manager) {
    // A foreign or null pointer is refused and leaves the count alone.
    if (manager != &g_manager) return 3;
    --g_uses;
    return 0;
}

ORVEX_EXPORT void FakeSpindle_SetStatus(std::uint32_t status) { g_status = status; }
// Creations less accepted destructions, so 0 means every manager handed out was given back.
ORVEX_EXPORT int FakeSpindle_Uses() { return g_uses; }
ORVEX_EXPORT void FakeSpindle_SetReadTime(int ms) { g_read_ms = ms; }
ORVEX_EXPORT int FakeSpindle_Reading() { return g_reading; }
