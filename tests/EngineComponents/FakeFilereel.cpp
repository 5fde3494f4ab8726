// A recording stand-in for the file player library: the same exports and
// interface as Filereel.
#include <memory>
#include <string>

#include "FakeJournal.h"
#include "Filereel.h"

namespace {

using fake::call;
using fake::get;
using std::to_string;

// Unpacks one journal number into three bytes, lowest first: 0x030201 becomes 1, 2, 3. The top
// byte is ignored, and an unset key gives 0:0:0.
void put_hms(const std::string& key, std::uint8_t out[3]) {
    const auto v = static_cast<std::uint32_t>(get(key, 0));
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
}

// Calls are answered from the journal, except GetLastError, Reserved and SendChunk, which return 0
// and leave no entry.
class FakePlayer final : public filereel::IFilePlayer {
public:
    orvex::ResultCode GetLastError() override { return 0; }
    orvex::ResultCode Play() override { return call("Play"); }
    orvex::ResultCode Stop() override { return call("Stop"); }
    orvex::ResultCode Pause() override { return call("Pause"); }
    orvex::ResultCode Resume() override { return call("Resume"); }
    orvex::ResultCode ScanOff() override { return call("ScanOff"); }
    orvex::ResultCode SetRate(std::int32_t speed) override { return call("SetRate", to_string(speed)); }
    orvex::ResultCode Open(const char* path) override { return call("Open", path); }
    orvex::ResultCode Unsupported() override { return call("Unsupported"); }
    orvex::ResultCode Control(std::uint32_t id, void* data) override {
        std::string args = to_string(id);
        // These three ids are read as pointing to a 32-bit number, so "3,7" means id 3 with the
        // value 7. For other ids, or a null pointer, the number of the id stands alone.
        if ((id == 3 || id == 4 || id == 5) && data) args += "," + to_string(*static_cast<std::uint32_t*>(data));
        return call("Control", args);
    }
    orvex::ResultCode Reserved(std::int32_t, std::int32_t, std::int32_t) override { return 0; }
    // The time is stored before the call is recorded, so it is set even when the journal holds an
    // error for GetLength.
    orvex::ResultCode GetLength(std::uint8_t out[3]) override { put_hms("GetLength", out); return call("GetLength"); }
    orvex::ResultCode GetPosition(std::uint8_t out[3]) override { put_hms("GetPosition", out); return call("GetPosition"); }
    orvex::ResultCode SetPosition(const std::uint8_t hms[3]) override {
        // Plain decimal without leading zeros: the bytes 1, 2, 3 are recorded as "1:2:3".
        return call("SetPosition", to_string(hms[0]) + ":" + to_string(hms[1]) + ":" + to_string(hms[2]));
    }
    orvex::ResultCode SendChunk() override { return 0; }
};

std::unique_ptr<FakePlayer> g_player;

}  // namespace

// Gives no player; DvdFP_Create is the way to get one.
ORVEX_EXPORT filereel::IFilePlayer* DvdFP_New() { return nullptr; }

ORVEX_EXPORT orvex::ResultCode DvdFP_Create(filereel::IFilePlayer** out) {
    fake::record("DvdFP_Create()");
    // A second create destroys the player before it, and pointers to that one become invalid.
    g_player = std::make_unique<FakePlayer>();
    *out = g_player.get();
    // The player is handed out even when an error code is returned, so a test can check that the
    // caller goes by the code.
    return static_cast<orvex::ResultCode>(get("ret.DvdFP_Create", 0));
}

// The argument is ignored: whatever is passed, the one player goes.
ORVEX_EXPORT orvex::ResultCode DvdFP_Destroy(void*) {
    fake::record("DvdFP_Destroy()");
    g_player.reset();
    return 0;
}
