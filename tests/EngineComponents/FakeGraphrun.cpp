// A recording stand-in for the media-graph player library: the same
// exports and interface as Graphrun. Operations answer "ok" (1) unless the
// journal says otherwise.
#include <cstdio>
#include <memory>
#include <string>

#include "Export.h"
#include "FakeJournal.h"
#include "IGraphPlayer.h"

namespace {

using fake::get;
using std::to_string;

// Records the call as "Name(args)" and returns the number under "ret.Name", or 1 if none is set.
// Here 1 means success, so a test makes Play fail by setting "ret.Play" to 0.
std::int32_t ok(const std::string& name, const std::string& args = "") {
    fake::record(name + "(" + args + ")");
    return static_cast<std::int32_t>(get("ret." + name, 1));
}

// %g drops needless zeros, so 2.0 is recorded as "2" and 0.5 as "0.5".
std::string speed_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

// The bytes are printed in hexadecimal: 0x12 appears as 12, but a decimal 12 appears as 0c.
// Expected texts in tests must be written with that in mind.
std::string time_text(const GraphTimeCode& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x.%02x", t.hours, t.minutes, t.seconds, t.frames);
    return text;
}

// Takes the four parts from one number, lowest byte first: 0x04030201 is 1 hour, 2 minutes, 3
// seconds and 4 frames. An unset key gives zero for each part.
GraphTimeCode time_value(const std::string& key) {
    const auto v = static_cast<std::uint32_t>(get(key, 0));
    GraphTimeCode t;
    t.hours = static_cast<std::uint8_t>(v);
    t.minutes = static_cast<std::uint8_t>(v >> 8);
    t.seconds = static_cast<std::uint8_t>(v >> 16);
    t.frames = static_cast<std::uint8_t>(v >> 24);
    return t;
}

// For methods without arguments: the method's name becomes the journal entry.
#define OK0(name) std::int32_t name() override { return ok(#name); }

// Queries take their answers from named journal keys or give fixed ones, and the outputs are
// filled before the call is recorded. A result code of 0 therefore doesn't keep the outputs from
// changing.
class FakeGraph final : public IGraphPlayer {
public:
    std::int32_t SetWindows(platform::MessageTarget* owner, GraphNativeWindow video) override {
        // The address is kept as a number under "owner", so a test can get the target back and
        // send it messages. The journal text shows just "owner" or "null", as the address changes
        // between runs.
        fake::set("owner", reinterpret_cast<std::intptr_t>(owner));
        return ok("SetWindows", std::string(owner ? "owner" : "null") + "," + to_string(video));
    }
    // A null name is recorded as "null", since a std::string can't be built from a null pointer.
    std::int32_t SetFileName(const char* name) override { return ok("SetFileName", name ? name : "null"); }
    OK0(Play)
    OK0(Stop)
    OK0(Pause)
    OK0(FitVideoWindow)
    OK0(IsFileMode)
    OK0(GetState)
    std::int32_t HandleGraphEvent(std::intptr_t, std::intptr_t, std::int32_t* event) override {
        *event = static_cast<std::int32_t>(get("event", kGraphEventNone));
        // The event is read from the key "event" at each call and is kGraphEventNone if a test
        // sets nothing. The two message arguments aren't recorded.
        return ok("HandleGraphEvent");
    }
    // The volume is reported as 0 whatever SetVolume was given; nothing is carried from one to the
    // other.
    std::int32_t GetVolume(std::int32_t* v) override { *v = 0; return ok("GetVolume"); }
    std::int32_t SetVolume(std::int32_t v) override { return ok("SetVolume", to_string(v)); }
    std::int32_t SetVideoOwner(GraphNativeWindow w) override { return ok("SetVideoOwner", to_string(w)); }
    // Both numbers are fixed at 0. Length and position for tests come from GetTotalTitleTime and
    // GetLocation.
    std::int32_t GetDurationAndPosition(double* d, double* p) override { *d = *p = 0; return ok("GetDurationAndPosition"); }
    // Uses the same number format as the scan speeds, so 90.0 seconds is recorded as "90".
    std::int32_t SetCurrentPosition(double s) override { return ok("SetCurrentPosition", speed_text(s)); }
    OK0(PreviousChapter)
    OK0(NextChapter)
    std::int32_t ForwardScan(double s) override { return ok("ForwardScan", speed_text(s)); }
    std::int32_t BackwardScan(double s) override { return ok("BackwardScan", speed_text(s)); }
    std::int32_t GetScanRate(double* s) override { *s = 1; return ok("GetScanRate"); }
    // Doesn't go through ok(), whose default of 1 would mean that a menu is showing. Here the
    // default is 0, and the key is the bare name without "ret.".
    std::int32_t IsInMenu() override { fake::record("IsInMenu()"); return static_cast<std::int32_t>(get("IsInMenu", 0)); }
    std::int32_t MenuCall(std::int32_t m) override { return ok("MenuCall", to_string(m)); }
    OK0(GoUp)
    OK0(ResumeFromMenu)
    std::int32_t SelectButton(std::int32_t d) override { return ok("SelectButton", to_string(d)); }
    OK0(ActivateButton)
    std::int32_t GetCurrentButton(std::uint32_t* c, std::uint32_t* b) override { *c = *b = 0; return ok("GetCurrentButton"); }
    // Coordinates are recorded as received, x first, so tests see the point after the caller has
    // converted it.
    std::int32_t MouseSelect(GraphPoint p) override { return ok("MouseSelect", to_string(p.x) + "," + to_string(p.y)); }
    std::int32_t MouseActivate(GraphPoint p) override { return ok("MouseActivate", to_string(p.x) + "," + to_string(p.y)); }
    // Title and chapter have keys of their own, and the time is the packed number under
    // "location". Unset, all three are zero.
    std::int32_t GetLocation(std::int32_t* title, std::int32_t* chapter, GraphTimeCode* time) override {
        *title = static_cast<std::int32_t>(get("title", 0));
        *chapter = static_cast<std::int32_t>(get("chapter", 0));
        *time = time_value("location");
        return ok("GetLocation");
    }
    std::int32_t GetCurrentAudio(std::uint32_t* count, std::uint32_t* current) override {
        *count = static_cast<std::uint32_t>(get("audio.count", 0));
        *current = static_cast<std::uint32_t>(get("audio", 0));
        // "audio.count" is the number of streams and "audio" the current one. They are
        // independent, and SetAudioStream changes neither, so a test that needs the new stream
        // reported must set "audio" itself.
        return ok("GetCurrentAudio");
    }
    std::int32_t SetAudioStream(std::uint32_t s) override { return ok("SetAudioStream", to_string(s)); }
    // The structure is left as the caller passed it; only the call is recorded.
    std::int32_t GetAudioAttributes(GraphAudioAttributes*) override { return ok("GetAudioAttributes"); }
    std::int32_t GetAudioLanguage(std::uint32_t s, char* name, char* code) override {
        // The constants give the buffer sizes the caller must provide. The names are the same for
        // every stream, so the stream can be told only from the journal entry.
        std::snprintf(name, kGraphLanguageNameSize, "English");
        std::snprintf(code, kGraphLanguageCodeSize, "en");
        return ok("GetAudioLanguage", to_string(s));
    }
    // Shares the key "title" with GetLocation, so the two can't disagree about the current title.
    std::int32_t GetVolumeInfo(std::int32_t* titles, std::int32_t* title) override {
        *titles = static_cast<std::int32_t>(get("titles", 0));
        *title = static_cast<std::int32_t>(get("title", 0));
        return ok("GetVolumeInfo");
    }
    std::int32_t GetTotalTitleTime(GraphTimeCode* time, std::int32_t* seconds) override {
        *time = time_value("length");
        *seconds = 0;
        // The length is the packed number under "length"; the separate count of seconds is always
        // 0.
        return ok("GetTotalTitleTime");
    }
    std::int32_t GetTitleAttributes(std::int32_t, GraphTitleAttributes*) override { return ok("GetTitleAttributes"); }
    std::int32_t TitlePlay(std::int32_t t) override { return ok("TitlePlay", to_string(t)); }
    std::int32_t GetNumberOfChapters(std::int32_t title, std::int32_t* count) override {
        *count = static_cast<std::int32_t>(get("chapters", 0));
        // The answer is the same for each title, and the entry shows which title was asked for.
        return ok("GetNumberOfChapters", to_string(title));
    }
    std::int32_t ChapterPlay(std::int32_t t, std::int32_t c) override { return ok("ChapterPlay", to_string(t) + "," + to_string(c)); }
    std::int32_t ChapterSearch(std::int32_t c) override { return ok("ChapterSearch", to_string(c)); }
    // With title 1 and the bytes 0, 1, 2, 3 the entry is "TimePlay(1,00:01:02.03)".
    std::int32_t TimePlay(std::int32_t t, GraphTimeCode time) override { return ok("TimePlay", to_string(t) + "," + time_text(time)); }
    std::int32_t TimeSearch(GraphTimeCode time) override { return ok("TimeSearch", time_text(time)); }
    std::int32_t GetCurrentSubpicture(std::uint32_t* count, std::uint32_t* current, std::int32_t* disabled) override {
        *count = static_cast<std::uint32_t>(get("subpicture.count", 0));
        *current = static_cast<std::uint32_t>(get("subpicture", 0));
        *disabled = static_cast<std::int32_t>(get("subpicture.disabled", 0));
        // "subpicture.disabled" is separate from the stream number, so a stream can be chosen and
        // still be hidden.
        return ok("GetCurrentSubpicture");
    }
    std::int32_t SetSubpictureStream(std::uint32_t s, std::int32_t e) override {
        // The stream comes first and the second flag after it, in the order of the parameters.
        return ok("SetSubpictureStream", to_string(s) + "," + to_string(e));
    }
    std::int32_t GetSubpictureAttributes(GraphSubpictureAttributes*) override { return ok("GetSubpictureAttributes"); }
    std::int32_t GetSubpictureLanguage(std::uint32_t s, char* name, char* code) override {
        std::snprintf(name, kGraphLanguageNameSize, "French");
        std::snprintf(code, kGraphLanguageCodeSize, "fr");
        // Answers French where the audio query answers English, so a mix-up of the two shows in a
        // test.
        return ok("GetSubpictureLanguage", to_string(s));
    }
    std::int32_t GetCurrentAngle(std::uint32_t* count, std::uint32_t* current) override {
        *count = static_cast<std::uint32_t>(get("angle.count", 0));
        *current = static_cast<std::uint32_t>(get("angle", 0));
        // With nothing set there are no angles at all, not one.
        return ok("GetCurrentAngle");
    }
    std::int32_t SetAngle(std::uint32_t a) override { return ok("SetAngle", to_string(a)); }
    std::int32_t GetVideoModePreference(std::int32_t* m) override { *m = 0; return ok("GetVideoModePreference"); }
    std::int32_t SetVideoModePreference(std::int32_t m) override { return ok("SetVideoModePreference", to_string(m)); }
    std::int32_t GetParentalLevelIndex(std::int32_t* i) override { *i = 0; return ok("GetParentalLevelIndex"); }
    std::int32_t SetParentalLevelIndex(std::int32_t i) override { return ok("SetParentalLevelIndex", to_string(i)); }
    // The flags read as 1 and don't follow SetRenderFlags.
    std::int32_t GetRenderFlags(std::int32_t* f) override { *f = 1; return ok("GetRenderFlags"); }
    std::int32_t SetRenderFlags(std::int32_t f) override { return ok("SetRenderFlags", to_string(f)); }
    std::int32_t GetDisabledOperations(std::uint32_t* mask) override {
        *mask = static_cast<std::uint32_t>(get("uops", 0));
        // The mask comes from "uops"; its default of 0 leaves no operation disabled.
        return ok("GetDisabledOperations");
    }
    // Allowed unless "ret.IsOperationAllowed" says otherwise. It doesn't look at the "uops" mask,
    // so a test has to set both to make them agree.
    std::int32_t IsOperationAllowed(std::int32_t b) override { return ok("IsOperationAllowed", to_string(b)); }
    std::int32_t GetVmgAttributes(GraphVmgAttributes*) override { return ok("GetVmgAttributes"); }
    std::int32_t GetVideoAttributes(GraphVideoAttributes*) override { return ok("GetVideoAttributes"); }
    // The length is 0 and the text buffer isn't touched, so callers must go by the length.
    std::int32_t GetTextInfo(char*, std::uint32_t, std::uint32_t* length) override { *length = 0; return ok("GetTextInfo"); }
    std::int32_t GetCurrentDomain(std::int32_t* domain) override {
        *domain = static_cast<std::int32_t>(get("domain", kGraphDomainTitle));
        // Unset, the player claims to be inside a title, which lets playback tests start without
        // preparing a domain.
        return ok("GetCurrentDomain");
    }
};

// Owns the single player; the pointer handed out ends with it.
std::unique_ptr<FakeGraph> g_player;

}  // namespace

ORVEX_EXPORT IGraphPlayer* DllClass_New() { return nullptr; }

// Always succeeds. An earlier player is destroyed when the new one takes its place.
ORVEX_EXPORT std::int32_t DllClass_Create(IGraphPlayer** out) {
    fake::record("DllClass_Create()");
    g_player = std::make_unique<FakeGraph>();
    *out = g_player.get();
    return 1;
}

ORVEX_EXPORT std::int32_t DllClass_Destroy(IGraphPlayer* player) {
    fake::record("DllClass_Destroy()");
    // A pointer that isn't the current player is refused with 0 and the player is kept. The call
    // has been recorded by then in either case.
    if (player != g_player.get()) return 0;
    g_player.reset();
    return 1;
}
