// The recording engine double (see StagehandDouble.h).
#include "StagehandDouble.h"

#include <chrono>
#include <memory>
#include <thread>

#include "Export.h"

namespace stagehand_double {
namespace {

// Plays the part of the presentation engine: Engine notes many of the calls it gets in g_control
// and answers from values a test has put there. A play goes through record, which stores a copy of
// the request in plays and restarts the pump that Process then steps through. Plays, Process and
// Control 13 can keep their caller in hold, outside the mutex, where it polls the atomics stopping
// and release. StopNow raises stopping, waits for the held calls to leave and lowers it again.
// g_control does not belong to an engine, so script and records carry over from one engine to the
// next.
Control g_control;

// Holds the caller up to `ms` (read under the control's mutex by the
// caller) while neither a release nor, unless ignored, a stop comes. True
// when a stop ended it.
bool hold(int ms, bool ignore_stop, std::atomic<int>& kind) {
    ++g_control.holding;
    ++kind;
    bool stopped = false;
    // Counts 1 ms sleeps, not clock time, so a hold of 50 lasts at least 50 ms and may last
    // longer. Release is tested before stop: with both set the hold ends with false, just as when
    // the time runs out.
    for (int waited = 0; waited < ms && !g_control.release; waited += 1) {
        if (!ignore_stop && g_control.stopping) {
            stopped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    --kind;
    --g_control.holding;
    return stopped;
}

// The engine runs one sequence at a time (a start, a jump, a speed or angle
// change): a sequence waits while a play holds its caller.
void wait_turn() {
    while (g_control.holding_play > 0 && !g_control.release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class Engine final : public IPresEngine {
public:
    Engine() { ++g_control.engines_alive; }
    ~Engine() override { --g_control.engines_alive; }

    std::uint32_t GetLastError() override { return g_control.create_result; }
    std::uint32_t PlayItems(const stagehand::tagPlayRequest* r) override { return record(r, false, 0); }
    std::uint32_t PlayAt(const stagehand::tagPlayRequest* r, std::int32_t* index) override {
        // A null index is noted as -1, and the play goes ahead all the same.
        return record(r, true, index ? *index : -1);
    }
    std::uint32_t Run() override { return note("Run"); }
    std::uint32_t Pause() override { return note("Pause"); }
    std::uint32_t Resume() override { return note("Resume"); }
    std::uint32_t Close() override { return note("Close"); }
    std::uint32_t JumpToSector(std::int32_t i) override {
        wait_turn();
        return note("JumpToSector " + std::to_string(i));
    }
    std::uint32_t SetSpeed(std::int32_t s) override {
        // The wait comes before the lock, so a test can still read calls while a play keeps this
        // caller back. The entry is pushed directly below because note would lock the same mutex
        // again.
        wait_turn();
        std::scoped_lock lock(g_control.mutex);
        g_control.speed = s;
        g_control.calls.push_back("SetSpeed " + std::to_string(s));
        return 0;
    }
    std::uint32_t Process(std::int32_t* result) override {
        g_control.in_process = true;
        int ms;
        {
            std::scoped_lock lock(g_control.mutex);
            ms = g_control.process_hold_ms;
        }
        // hold wants a counter for its kind of call. StopNow watches Process through in_process
        // instead, so this one is thrown away.
        std::atomic<int> unused{0};
        // The result is dropped: a Process cut short by a stop still answers from the script and
        // counts as a pump step.
        if (ms > 0) hold(ms, false, unused);
        {
            std::scoped_lock lock(g_control.mutex);
            // With pump_calls at 2, the first two calls after a play answer kMoreToDo and the
            // third kCellDelivered. Further calls keep answering kCellDelivered, raising delivered
            // each time, until record sets pumped back to 0.
            if (g_control.plays.empty()) {
                *result = stagehand::kNoPlayList;
            } else if (g_control.pumped < g_control.pump_calls) {
                ++g_control.pumped;
                *result = stagehand::kMoreToDo;
            } else {
                *result = stagehand::kCellDelivered;
                ++g_control.delivered;
            }
        }
        g_control.in_process = false;
        return 0;
    }
    std::uint32_t QueueAudioStream(std::int32_t c, std::int32_t s) override {
        return note("QueueAudioStream " + std::to_string(c) + " " + std::to_string(s));
    }
    std::uint32_t QueueSubpictureStream(std::int32_t d, std::int32_t s) override {
        return note("QueueSubpictureStream " + std::to_string(d) + " " + std::to_string(s));
    }
    std::uint32_t SetAngle(std::int32_t a, const stagehand::tagPlayRequest* r) override {
        wait_turn();
        return note("SetAngle " + std::to_string(a) + (r ? " request" : " none"));
    }
    std::uint32_t QueueDisplayMode(std::int32_t m) override { return note("QueueDisplayMode " + std::to_string(m)); }
    std::uint32_t ButtonCommand(stagehand::tagButtonRequest* r) override {
        std::scoped_lock lock(g_control.mutex);
        // Noted before the menu is looked at, so a command that finds no menu still shows up in
        // calls.
        g_control.calls.push_back("ButtonCommand " + std::to_string(r->Kind));
        if (g_control.buttons.empty()) return stagehand::kNoButton;  // no menu
        int button = 0;
        if (r->Kind >= 1 && r->Kind <= 4) button = g_control.move_to;
        if (r->Kind == stagehand::button::Select || r->Kind == stagehand::button::Activate) button = r->Button;
        // Only X decides for a point: 359 gives button 1, 360 gives button 2. The menu must have
        // that number, or the check below answers 0.
        if (r->Kind == stagehand::button::SelectAt || r->Kind == stagehand::button::ActivateAt) button = r->X < 360 ? 1 : 2;
        // A number the menu does not have: 0, nothing written back.
        if (button <= 0 || button > stagehand::kMaxButtons || !g_control.buttons.count(button)) return 0;
        // A move activates its target only with auto_action set; otherwise it just reports the new
        // button.
        const bool activate = r->Kind == stagehand::button::Activate || r->Kind == stagehand::button::ActivateAt || (r->Kind <= stagehand::button::Right && g_control.auto_action);
        r->Button = static_cast<std::uint16_t>(button);
        r->Activated = activate ? 1 : 0;
        // Cleared first, so a button that is selected but not activated returns a zero command and
        // not what the caller left there.
        std::fill(std::begin(r->Command), std::end(r->Command), 0);
        if (activate) std::copy(g_control.buttons[button].begin(), g_control.buttons[button].end(), r->Command);
        return 0;
    }
    std::uint32_t SelectButton(std::int32_t b, std::uint8_t* command) override {
        std::scoped_lock lock(g_control.mutex);
        g_control.calls.push_back("SelectButton " + std::to_string(b));
        // As the engine: the command of a button the menu has, else zeros.
        std::fill(command, command + 8, 0);
        auto it = g_control.buttons.find(b);
        if (it != g_control.buttons.end()) std::copy(it->second.begin(), it->second.end(), command);
        return 0;
    }
    std::uint32_t GetTime(std::int32_t* ms) override {
        std::scoped_lock lock(g_control.mutex);
        *ms = g_control.time_ms;
        return 0;
    }
    std::uint32_t GetSectorIndex(std::int32_t, std::int32_t* index) override {
        *index = 7;
        return 0;
    }
    // Two ways to answer: 0xFFFF returns the mask as the function result and leaves out untouched,
    // other values write one bit to out. With a mask of 8, bit 3 gives 1 and bit 2 gives 0. Apart
    // from 0xFFFF, bit has to lie within 0 to 31 for the shift to be defined.
    std::uint32_t GetDisabledUOPs(std::int32_t bit, std::int32_t* out) override {
        std::scoped_lock lock(g_control.mutex);
        // Like the engine: the whole mask comes back as the result.
        if (bit == 0xFFFF) return static_cast<std::uint32_t>(g_control.disabled_uops);
        *out = (g_control.disabled_uops >> bit) & 1;
        return 0;
    }
    std::uint32_t GetSpeed(std::int32_t* s) override {
        std::scoped_lock lock(g_control.mutex);
        *s = g_control.speed;
        return 0;
    }
    std::uint32_t GetHighlight(stagehand::tagButtonRequest* r) override {
        std::scoped_lock lock(g_control.mutex);
        if (!g_control.highlight_valid) return stagehand::kNoButton;
        // The scripted highlight overwrites the whole request, so the caller's In is kept aside
        // and put back.
        const std::int32_t in = r->In;
        *r = g_control.highlight;
        r->In = in;
        g_control.highlight_valid = false;  // answered once
        return 0;
    }
    std::uint32_t IsButtonValid(std::int32_t b, std::int32_t* valid) override {
        std::scoped_lock lock(g_control.mutex);
        *valid = g_control.buttons.count(b) ? 1 : 0;
        return 0;
    }
    std::uint32_t Reserved23() override { return 0; }
    std::uint32_t Reserved24() override { return 0; }
    std::uint32_t Control(std::int32_t type, void*) override {
        note("Control " + std::to_string(type));
        if (type != 13) return 0;
        int ms;
        bool ignore;
        {
            std::scoped_lock lock(g_control.mutex);
            ms = g_control.playout_hold_ms;
            ignore = g_control.playout_ignores_stop;
        }
        // Only a stop yields kNotPlayedOut. A hold that runs its full time or is released falls
        // through to 0, as if the cell had played out.
        if (ms > 0 && hold(ms, ignore, g_control.holding_playout)) return stagehand::kNotPlayedOut;
        return 0;
    }
    std::uint32_t GetParameter(std::int32_t, std::int32_t* out) override {
        *out = 0;
        return 0;
    }
    std::uint32_t GetNumberOfDrives(std::int32_t* c) override {
        *c = 0;
        return 0;
    }
    std::uint32_t GetDriveLetter(std::uint32_t, char* l) override {
        *l = 0;
        return stagehand::kNoDiscManager;
    }
    std::uint32_t GetFileSector(const char*, std::int32_t* sector) override {
        std::scoped_lock lock(g_control.mutex);
        *sector = g_control.file_sector;
        return g_control.file_sector_result;
    }
    // Ends the calls a stop ends and waits for them, as the engine does.
    std::uint32_t StopNow(std::int32_t) override {
        bool playout_ends;
        {
            // The lock covers just this read. Process needs the mutex after its hold and before it
            // clears in_process, so waiting below with the mutex held would never end.
            std::scoped_lock lock(g_control.mutex);
            playout_ends = !g_control.playout_ignores_stop;
        }
        // stopping stays up until the held calls have left, since each looks at it only once per
        // millisecond and could miss a short pulse. A play-out that ignores stops is left out of
        // the wait, or StopNow would last as long as that hold.
        g_control.stopping = true;
        while (g_control.in_process || g_control.holding_play > 0 || (playout_ends && g_control.holding_playout > 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_control.stopping = false;
        return note("StopNow");
    }
    std::uint32_t GetCCIData(char* text, std::int32_t* ms) override {
        text[0] = 'x';
        text[1] = 0;
        *ms = 61000;
        return 0;
    }
    std::uint32_t InitCCI(std::int32_t) override { return note("InitCCI"); }
    std::uint32_t CloseCCI(std::int32_t) override { return note("CloseCCI"); }
    std::uint32_t Reserved34() override { return 0; }
    std::uint32_t Reserved35() override { return 0; }

private:
    // Takes the mutex itself, so it must not be called with the mutex held. The constant 0 lets a
    // method note its call and report success in one statement.
    static std::uint32_t note(std::string call) {
        std::scoped_lock lock(g_control.mutex);
        g_control.calls.push_back(std::move(call));
        return 0;
    }
    std::uint32_t record(const stagehand::tagPlayRequest* r, bool resume, std::int32_t index) {
        int ms;
        {
            std::scoped_lock lock(g_control.mutex);
            ms = g_control.play_hold_ms;
        }
        // A stopped play is noted under its own text and never reaches plays, and the pump keeps
        // its old position.
        if (ms > 0 && hold(ms, false, g_control.holding_play)) {
            note(resume ? "PlayAt stopped" : "PlayItems stopped");
            return stagehand::kNotPlayedOut;
        }
        std::scoped_lock lock(g_control.mutex);
        g_control.calls.push_back(resume ? "PlayAt" : "PlayItems");
        // A scripted failure comes after the note: the call appears in calls, but no play is
        // stored.
        if (g_control.play_result) return g_control.play_result;
        PlayRecord rec;
        rec.request = *r;
        rec.items.assign(r->Items, r->Items + r->ItemCount);
        // The caller's array need not outlive the call, so the pointer is dropped; the entries are
        // read from rec.items, which holds the copy.
        rec.request.Items = nullptr;
        rec.resume = resume;
        rec.index = index;
        g_control.plays.push_back(std::move(rec));
        g_control.pumped = 0;
        return 0;
    }
};

// Owns the current engine. Being defined after g_control, it is destroyed before it at exit, so
// the Engine destructor still finds its counter.
std::unique_ptr<Engine> g_engine;

}  // namespace
}  // namespace stagehand_double

using stagehand_double::g_control;
using stagehand_double::g_engine;

ORVEX_EXPORT IPresEngine* PresEngine_New(const PresEngineParam*) {
    // Frees the old engine before building the next, so engines_alive goes 1, 0, 1 and not up to
    // 2. Pointers from an earlier call are dead from here on, and the caller must not delete the
    // one it gets.
    g_engine.reset();
    g_engine = std::make_unique<stagehand_double::Engine>();
    return g_engine.get();
}

ORVEX_EXPORT std::uint32_t PresEngine_Create(const PresEngineParam* param, IPresEngine** engine) {
    // Returns before PresEngine_New, so a null target leaves the current engine alive. A scripted
    // create_result, by contrast, is returned along with a newly built engine.
    if (!engine) return stagehand::kBadArgument;
    *engine = PresEngine_New(param);
    return g_control.create_result;
}

ORVEX_EXPORT std::uint32_t PresEngine_Destroy(void*) {
    // The argument is ignored: the current engine goes, whichever pointer is passed, and a second
    // call does nothing.
    g_engine.reset();
    return 0;
}

ORVEX_EXPORT stagehand_double::Control* StagehandDouble_Control() { return &g_control; }
