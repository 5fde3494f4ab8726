// A recording stand-in for the Video CD navigator library: the same
// exports and interface as Cdpilot.
#include <memory>
#include <string>

#include "Export.h"
#include "FakeJournal.h"
#include "IVideoCdNavigator.h"

namespace {

using fake::call;
using fake::get;
using std::to_string;

// Defines a getter whose name is also its journal key: GetLength answers with the value stored
// under "GetLength", or 0 if none is set. The output is written before the result code is known,
// so it changes on failure too.
#define MS(name) \
    std::uint32_t name(std::int32_t* ms) override { *ms = static_cast<std::int32_t>(get(#name, 0)); return call(#name); }

// Most methods only put their name and arguments into the journal. Process and GetVersion leave no
// entry, so tests can't count them.
class FakeVcd final : public IVideoCdNavigator {
public:
    std::uint32_t Initialize(const Cdpilot::tagCreateParam*) override { return call("Initialize"); }
    std::uint32_t GetVersion(std::int32_t* out) override { *out = 1; return 0; }
    std::uint32_t GetLastError() override { return static_cast<std::uint32_t>(get("GetLastError", 0)); }
    std::uint32_t Close() override { return call("Close"); }
    std::uint32_t Process() override { return 0; }
    std::uint32_t MenuCall(std::uint32_t type, std::uint32_t arg) override {
        return call("MenuCall", to_string(type) + "," + to_string(arg));
    }
    std::uint32_t Stop() override { return call("Stop"); }
    std::uint32_t PauseOn() override { return call("PauseOn"); }
    std::uint32_t PauseOff() override { return call("PauseOff"); }
    std::uint32_t Play(std::uint32_t from, std::uint32_t to) override {
        return call("Play", to_string(from) + "," + to_string(to));
    }
    std::uint32_t SetRate(std::int32_t rate) override {
        // Stored under the key that GetRate reads, so the next query gives back this rate, even
        // when SetRate is told to fail.
        fake::set("GetRate", rate);
        return call("SetRate", to_string(rate));
    }
    std::uint32_t GetParam(std::uint32_t id, std::int32_t* value) override {
        const std::string key = "GetParam." + to_string(id);
        // -999 stands for "not set". In that case the caller's value is left alone, so the
        // caller's own default can be tested; -999 itself can't be given as an answer.
        if (get(key, -999) != -999) *value = static_cast<std::int32_t>(get(key));
        return call("GetParam", to_string(id));
    }
    std::uint32_t SetParam(std::uint32_t id, std::uintptr_t value) override {
        std::string args = to_string(id);
        // The integer carries a pointer for some ids, and the id decides what it points to. A new
        // id with a pointer needs its own branch here, or only its number is recorded.
        if (id == kVcdSetVideoParam) {
            const auto* p = reinterpret_cast<const Cdpilot::tagVideoParam*>(value);
            args += ",{" + to_string(p->Kind) + "," + to_string(p->Value) + "}";
        } else if (id == kVcdSetScreenMode) {
            args += "," + to_string(*reinterpret_cast<const std::int32_t*>(value));
        } else if (id == kVcdSetDisplayWindow) {
            // Records whether a window was given, not its value, which would differ from run to
            // run.
            args += value ? ",window" : ",null";
        }
        return call("SetParam", args);
    }
    MS(GetRate)
    MS(GetLength)
    MS(GetPosition)
    MS(GetStartPosition)
    MS(GetEndPosition)
    std::uint32_t SetPosition(std::uint32_t ms) override { return call("SetPosition", to_string(ms)); }
};

// Owns the one navigator; the pointer handed out is valid until the next create or destroy.
std::unique_ptr<FakeVcd> g_navigator;

}  // namespace

ORVEX_EXPORT std::uint32_t Cdpilot_Create(const Cdpilot::tagCreateParam* param, IVideoCdNavigator** out) {
    *out = nullptr;
    // Recorded before the result is looked up, so a refused create is in the journal as well.
    fake::record("Cdpilot_Create(" + std::string(param->Drive) + ")");
    const auto code = static_cast<std::uint32_t>(get("ret.Cdpilot_Create", 0));
    // On failure the output stays null and a navigator made earlier is kept.
    if (code != 0) return code;
    g_navigator = std::make_unique<FakeVcd>();
    *out = g_navigator.get();
    return 0;
}

ORVEX_EXPORT std::uint32_t Cdpilot_Destroy(IVideoCdNavigator*) {
    fake::record("Cdpilot_Destroy()");
    // Goes by the global owner and not by the pointer passed in, so a second destroy is harmless.
    g_navigator.reset();
    return 0;
}
