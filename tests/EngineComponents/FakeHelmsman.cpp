// A recording stand-in for the DVD navigator library: the same exports and
// interface as Helmsman; every call goes to the journal, answers come from
// it.
#include <cstdio>
#include <memory>
#include <string>

#include "FakeJournal.h"
#include "Helmsman.h"

namespace {

using fake::call;
using fake::get;
using std::to_string;

// Used for the two-letter codes, which are 16-bit numbers: 0x656e is recorded as "656e", without a
// prefix or leading zeros.
std::string hex(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// Decimal and without leading zeros, so 1 hour, 2 minutes, 3 seconds and 4 frames read "1:2:3.4".
// A missing time is recorded as "null".
std::string time_text(const Helmsman::tagDvdTime* t) {
    return t ? to_string(t->Hours) + ":" + to_string(t->Minutes) + ":" + to_string(t->Seconds) + "." + to_string(t->Frames)
             : "null";
}

// R0 is for methods without arguments and R1 for those with one unsigned number. Both use the
// method's name as the journal entry, so renaming a method changes what tests must expect.
#define R0(name) std::uint32_t name() override { return call(#name); }
#define R1(name) std::uint32_t name(std::uint32_t a) override { return call(#name, to_string(a)); }
// A getter that takes its answer from the key of its own name, or the fallback if a test sets
// nothing. The answer is written before the result code is returned, so it is there on failure as
// well.
#define OUT(name, type, fallback)                                        \
    std::uint32_t name(type* out) override {                             \
        *out = static_cast<type>(get(#name, fallback));                  \
        return call(#name);                                              \
    }

// Stands in for a whole navigator without playing anything. Apart from the rate, commands don't
// change what the queries report, so a test sets the state it wants in the journal.
class FakeNavigator final : public INavigator {
public:
    ~FakeNavigator() override = default;
    // Leaves no entry, so looking up an error doesn't disturb the expected list of calls.
    std::uint32_t GetLastError() override { return static_cast<std::uint32_t>(get("GetLastError")); }
    R0(Close)
    R0(Process)
    R1(TitlePlay)
    std::uint32_t PartOfTitlePlay(std::uint32_t t, std::uint32_t p) override {
        return call("PartOfTitlePlay", to_string(t) + "," + to_string(p));
    }
    std::uint32_t TimePlay(std::uint32_t t, const Helmsman::tagDvdTime* time) override {
        return call("TimePlay", to_string(t) + "," + time_text(time));
    }
    R0(Stop)
    R0(GoUp)
    std::uint32_t TimeSearch(const Helmsman::tagDvdTime* time) override { return call("TimeSearch", time_text(time)); }
    R1(PartOfTitleSearch)
    R0(PrevPGSearch)
    R0(TopPGSearch)
    R0(NextPGSearch)
    std::uint32_t ForwardScan(std::int32_t f) override { return call("ForwardScan", to_string(f)); }
    std::uint32_t BackwardScan(std::int32_t f) override { return call("BackwardScan", to_string(f)); }
    R1(MenuCall)
    R0(Resume)
    R0(UpperButtonSelect)
    R0(LowerButtonSelect)
    R0(LeftButtonSelect)
    R0(RightButtonSelect)
    R0(ButtonActivate)
    R1(ButtonSelectAndActivate)
    R0(StillOff)
    R0(PauseOn)
    R0(PauseOff)
    std::uint32_t MenuLanguageSelect(std::uint16_t code) override { return call("MenuLanguageSelect", hex(code)); }
    R1(AudioStreamChange)
    std::uint32_t SubpictureStreamChange(std::uint32_t d, std::uint32_t s) override {
        // The display flag comes before the stream here, while the graph player's
        // SetSubpictureStream has the stream first.
        return call("SubpictureStreamChange", to_string(d) + "," + to_string(s));
    }
    R1(AngleChange)
    R1(SetParentalLevel)
    std::uint32_t SetParentalCountry(std::uint16_t c) override { return call("SetParentalCountry", hex(c)); }
    R1(KaraokeAudioMixChange)
    std::uint32_t SetAspectRatio(std::uint32_t r, std::uint32_t f) override {
        return call("SetAspectRatio", to_string(r) + "," + to_string(f));
    }
    std::uint32_t SetRate(std::int32_t rate) override {
        fake::set("GetRate", rate);  // the navigator then reports the rate it was given
        return call("SetRate", to_string(rate));
    }
    std::uint32_t SelectAtPoint(std::int32_t x, std::int32_t y) override {
        // The point is recorded as it arrives, x before y; no button is looked up.
        return call("SelectAtPoint", to_string(x) + "," + to_string(y));
    }
    std::uint32_t ActivateAtPoint(std::int32_t x, std::int32_t y) override {
        return call("ActivateAtPoint", to_string(x) + "," + to_string(y));
    }
    std::uint32_t GetConfig(std::uint32_t id, std::int32_t* out) override {
        const std::string key = "GetConfig." + to_string(id);
        // -999 means that no answer is set. The output is then left untouched, so a caller that
        // starts with its own default keeps it.
        if (get(key, -999) != -999) *out = static_cast<std::int32_t>(get(key));
        return call("GetConfig", to_string(id));
    }
    std::uint32_t SetConfig(std::uint32_t id, void* value) override {
        std::string args = to_string(id);
        // The id decides how the pointer is read: two numbers for 3, one for 5, 6 and 7. For the
        // rest, and for null, the id alone is recorded, so a wrong type is never read.
        if (id == 3 && value) {
            const auto* pair = static_cast<const std::int32_t*>(value);
            args += ",{" + to_string(pair[0]) + "," + to_string(pair[1]) + "}";
        } else if ((id == 5 || id == 6 || id == 7) && value) {
            args += "," + to_string(*static_cast<const std::int32_t*>(value));
        }
        return call("SetConfig", args);
    }
    OUT(GetDomain, std::int32_t, 6)
    OUT(GetNumberOfTitles, std::uint32_t, 0)
    OUT(GetTitle, std::uint32_t, 0)
    std::uint32_t GetNumberOfPartOfTitles(std::uint32_t title, std::uint32_t* out) override {
        *out = static_cast<std::uint32_t>(get("GetNumberOfPartOfTitles", 0));
        // One count serves all titles; the title asked for appears in the entry.
        return call("GetNumberOfPartOfTitles", to_string(title));
    }
    OUT(GetPartOfTitle, std::uint32_t, 0)
    OUT(GetNumberOfAudioStreams, std::uint32_t, 0)
    OUT(GetAudioStream, std::uint32_t, 0)
    std::uint32_t GetAudioStreamString(std::uint32_t s, const char** text) override {
        *text = "English";
        // The text is a literal that lives as long as the library, so the caller has nothing to
        // free.
        return call("GetAudioStreamString", to_string(s));
    }
    OUT(GetAudioFormat, std::int32_t, 0)
    OUT(GetNumberOfSubpictureStreams, std::uint32_t, 0)
    std::uint32_t GetSubpictureStream(std::uint32_t* display, std::uint32_t* stream) override {
        *display = static_cast<std::uint32_t>(get("GetSubpictureStream.display", 0));
        *stream = static_cast<std::uint32_t>(get("GetSubpictureStream", 0));
        // Two keys are needed here: the plain name holds the stream, and ".display" added to it
        // holds the flag.
        return call("GetSubpictureStream");
    }
    std::uint32_t GetSubpictureStreamString(std::uint32_t s, const char** text) override {
        *text = "French";
        return call("GetSubpictureStreamString", to_string(s));
    }
    OUT(GetNumberOfAngles, std::uint32_t, 0)
    OUT(GetAngle, std::uint32_t, 0)
    OUT(GetNumberOfMenuLanguages, std::uint32_t, 0)
    std::uint32_t GetMenuLanguage(std::uint32_t index, std::uint16_t* code) override {
        *code = static_cast<std::uint16_t>(get("GetMenuLanguage", 0));
        // Each index gives the same code, by default 0.
        return call("GetMenuLanguage", to_string(index));
    }
    std::uint32_t GetMenuLanguageString(std::uint32_t index, const char** text) override {
        *text = "German";
        return call("GetMenuLanguageString", to_string(index));
    }
    std::uint32_t GetPosition(Helmsman::tagDvdTime* out) override {
        // One number holds the whole time, lowest byte first: 0x04030201 gives 1 hour, 2 minutes,
        // 3 seconds and 4 frames. GetLength unpacks its own key the same way.
        const auto v = static_cast<std::uint32_t>(get("GetPosition", 0));
        *out = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)};
        return call("GetPosition");
    }
    std::uint32_t GetLength(Helmsman::tagDvdTime* out) override {
        const auto v = static_cast<std::uint32_t>(get("GetLength", 0));
        *out = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)};
        return call("GetLength");
    }
    OUT(GetRate, std::int32_t, 1000)
    OUT(GetPlaybackState, std::int32_t, 0)
    OUT(GetIsStill, std::int32_t, 0)
    OUT(GetIsResumeAvailable, std::int32_t, 0)
    std::uint32_t GetLanguageName(std::uint32_t, Helmsman::tagCodeName*) override { return call("GetLanguageName"); }
    std::uint32_t GetCountryName(std::uint32_t, Helmsman::tagCodeName*) override { return call("GetCountryName"); }
    OUT(GetDisabledUOPs, std::uint32_t, 0)
    R0(InitCCI)
    std::uint32_t GetCCIData(char* text, Helmsman::tagDvdTime* time) override {
        // The caller's buffer must have room for the 12 letters and the NUL; 32 is the most that
        // would be written.
        std::snprintf(text, 32, "caption line");
        *time = {0, 1, 2, 3};
        // The caption comes with the fixed time 0:1:2.3 on each call, so repeated polls see the
        // same line.
        return call("GetCCIData");
    }
    R0(CloseCCI)
};

// Keeps the navigator alive between create and destroy, as the caller gets only a plain pointer.
std::unique_ptr<FakeNavigator> g_navigator;

}  // namespace

ORVEX_EXPORT INavigator* Helmsman_New(const Helmsman::tagCreateParam*) { return nullptr; }

ORVEX_EXPORT std::uint32_t Helmsman_Create(const Helmsman::tagCreateParam* p, INavigator** out) {
    *out = nullptr;
    // Puts the parameters into one line, with bars between the groups: folders, codes in
    // hexadecimal, numbers in decimal, and whether a lock was passed. Only the first character of
    // the program folder is kept, so expected texts don't depend on where the tests run; an empty
    // folder gives an empty text.
    fake::record("Helmsman_Create(" + std::string(p->DiscFolder) + "|" + std::string(p->ProgramFolder).substr(0, 1) +
                 "|" + hex(p->MenuLanguage) + "," + hex(p->AudioLanguage) + "," + hex(p->SubpictureLanguage) + "," +
                 hex(p->ParentalCountry) + "|" + to_string(p->OpenFlags) + "," + to_string(p->AspectRatio) + "," +
                 to_string(p->ParentalLevel) + "," + to_string(p->Reserved) + "|" + (p->DiscLock ? "lock" : "nolock") +
                 ")");
    const auto code = static_cast<std::uint32_t>(get("ret.Helmsman_Create", 0));
    // Normally a failing create leaves the output null. With "Helmsman_Create.keep" set, it
    // returns the error code together with a navigator, so that callers can be tested with both at
    // once.
    if (code != 0 && get("Helmsman_Create.keep", 0) == 0) return code;
    g_navigator = std::make_unique<FakeNavigator>();
    *out = g_navigator.get();
    // Still the code from the journal, which isn't 0 in the case kept above.
    return code;
}

ORVEX_EXPORT std::uint32_t Helmsman_Destroy(INavigator*) {
    fake::record("Helmsman_Destroy()");
    // The pointer passed in plays no part. Destroying twice, or after a failed create, changes
    // nothing but the journal.
    g_navigator.reset();
    return 0;
}
