#pragma once
// Helmsman: the DVD navigator. It reads the disc's information files, keeps
// the player's registers, runs the navigation commands and sequences program
// chains into cell play requests for the presentation engine (Stagehand).
// One navigator exists per process: Helmsman_Create makes it (destroying an
// earlier one) and Helmsman_Destroy ends it. Playback advances on the
// navigator's own worker thread; every INavigator operation runs on the
// caller's thread and may be called while the worker runs.
#include <cstddef>
#include <cstdint>

#include "Export.h"
#include "ResultCodes.h"

namespace platform {
class CriticalSection;
}

namespace helmsman {

using orvex::ResultCode;
using orvex::kOk;

inline constexpr ResultCode kNoDiscFolder = orvex::family::Helmsman | 0x03;      // no folder given
inline constexpr ResultCode kNoPresEngine = orvex::family::Helmsman | 0x06;      // drive search without an engine
inline constexpr ResultCode kNotADrive = orvex::family::Helmsman | 0x07;         // a drive letter below "A"
inline constexpr ResultCode kNoVideoManager = orvex::family::Helmsman | 0x08;    // no readable VIDEO_TS.IFO/.INF/.BUP

// Result codes of the INavigator operations and the factories. Codes of the
// engine's family (0x4000x) pass through where an operation returns the
// engine's result.
inline constexpr ResultCode kNotPossible = orvex::family::Helmsman | 0x00;      // refused now (state, paused, a step failed)
inline constexpr ResultCode kNoMemory = orvex::family::Helmsman | 0x01;
inline constexpr ResultCode kThreadFailed = orvex::family::Helmsman | 0x02;     // events or worker thread
inline constexpr ResultCode kBadArgument = orvex::family::Helmsman | 0x03;      // missing or out of range
inline constexpr ResultCode kEngineNotLoaded = orvex::family::Helmsman | 0x04;  // Stagehand did not load
inline constexpr ResultCode kEngineEntryMissing = orvex::family::Helmsman | 0x05;
inline constexpr ResultCode kNoEngine = orvex::family::Helmsman | 0x06;
inline constexpr ResultCode kProhibited = orvex::family::Helmsman | 0x0A;       // by the disc's user-operation masks
inline constexpr ResultCode kNeedsPlayingCell = orvex::family::Helmsman | 0x0B;
inline constexpr ResultCode kExited = orvex::family::Helmsman | 0x0C;           // after Stop or the Exit command
inline constexpr ResultCode kNoChain = orvex::family::Helmsman | 0x0D;          // no current program chain
// A title set's information file (and its backup) or its video files
// cannot be read. Reported by message 2027 and GetLastError; a code of its
// own, so that what is said names the title set, not the video manager.
inline constexpr ResultCode kTitleSetUnreadable = orvex::family::Helmsman | 0x09;

// INavigator::GetConfig / SetConfig ids.
namespace config {
enum Id : std::uint32_t {
    Capabilities = 0,      // get: capability bits
    NotifyWindow = 1,      // set: the value itself is the platform::WindowHandle
    Zoom = 2,              // set: a stagehand::ZoomRecord
    KindValue = 3,         // set: {kind, value}; only kind kColourAdjustKind is passed on
    TvSystem = 4,          // get: 1 for PAL, 0 for NTSC video in the current domain
    StereoMode = 5,        // set
    Mute = 6,              // set and get
    ScreenMode = 7,        // set
    Repaint = 8,           // set: an orvex::Rect
    FrameDisplayMode = 9,  // set
    DestRect = 10,         // set: an orvex::Rect
};
// The kind of a KindValue pair that adjusts the colours.
inline constexpr std::int32_t kColourAdjustKind = 7;
}  // namespace config

}  // namespace helmsman

namespace Helmsman {

#pragma pack(push, 1)

// The create record: written by the caller, read only during creation.
// Languages are two ISO 639 letters, countries two ISO 3166 letters, the
// first letter in the high byte ("en" is 0x656E, "US" 0x5553).
struct tagCreateParam {
    std::uint16_t MenuLanguage;
    std::uint16_t AudioLanguage;
    std::uint16_t SubpictureLanguage;
    std::uint16_t ParentalCountry;
    std::int32_t OpenFlags;       // non-zero: cell sectors as the files give them; 0: VIDEO_TS.IFO's sector added
    std::int32_t AspectRatio;     // handed to SetAspectRatio(ratio, 1)
    std::int32_t ParentalLevel;   // 1..8
    std::int32_t Reserved;
    char ProgramFolder[128];      // NUL-terminated; may be empty
    char DiscFolder[128];         // "D:\VIDEO_TS\"; empty: the creation fails with kBadArgument
    platform::CriticalSection* DiscLock;  // the caller's disc-access lock, passed to the engine
};
static_assert(offsetof(tagCreateParam, ProgramFolder) == 24);
static_assert(offsetof(tagCreateParam, DiscFolder) == 152);
static_assert(offsetof(tagCreateParam, DiscLock) == 280);
static_assert(sizeof(tagCreateParam) == 280 + sizeof(void*));

// A playing time: plain integers, frames in units of 33 ms.
struct tagDvdTime {
    std::uint8_t Hours;
    std::uint8_t Minutes;
    std::uint8_t Seconds;
    std::uint8_t Frames;
};
static_assert(sizeof(tagDvdTime) == 4);

#pragma pack(pop)

// A row of the language or country table (GetLanguageName, GetCountryName).
struct tagCodeName {
    std::uint16_t Code;   // two letters, first in the high byte
    const char* Name;     // English name, owned by the navigator
};

inline std::uint32_t dvd_time_to_ms(const tagDvdTime& t) {
    return t.Hours * 3600000u + t.Minutes * 60000u + t.Seconds * 1000u + t.Frames * 33u;
}
inline tagDvdTime ms_to_dvd_time(std::uint32_t ms) {
    return tagDvdTime{static_cast<std::uint8_t>((ms / 3600000u) % 24u), static_cast<std::uint8_t>((ms / 60000u) % 60u),
                      static_cast<std::uint8_t>((ms / 1000u) % 60u), static_cast<std::uint8_t>((ms % 1000u) / 33u)};
}

}  // namespace Helmsman

// The navigator's 69 operations in slot order. Every one returns a result
// code (helmsman::k...); out-values go through pointers. After Stop or the
// Exit command every operation but GetLastError, Close, StillOff, GetDomain
// and CloseCCI returns kExited; after Close every one but GetLastError
// returns kNoEngine. Only Helmsman_Destroy destroys the object.
class INavigator {
protected:
    virtual ~INavigator() = default;                                                         // 0

public:
    virtual std::uint32_t GetLastError() = 0;                                                // 1
    virtual std::uint32_t Close() = 0;                                                       // 2
    virtual std::uint32_t Process() = 0;                                                     // 3: the worker's step
    virtual std::uint32_t TitlePlay(std::uint32_t title) = 0;                                // 4
    virtual std::uint32_t PartOfTitlePlay(std::uint32_t title, std::uint32_t part) = 0;      // 5
    virtual std::uint32_t TimePlay(std::uint32_t title, const Helmsman::tagDvdTime* time) = 0;  // 6
    virtual std::uint32_t Stop() = 0;                                                        // 7
    virtual std::uint32_t GoUp() = 0;                                                        // 8
    virtual std::uint32_t TimeSearch(const Helmsman::tagDvdTime* time) = 0;                  // 9
    virtual std::uint32_t PartOfTitleSearch(std::uint32_t part) = 0;                         // 10
    virtual std::uint32_t PrevPGSearch() = 0;                                                // 11
    virtual std::uint32_t TopPGSearch() = 0;                                                 // 12
    virtual std::uint32_t NextPGSearch() = 0;                                                // 13
    virtual std::uint32_t ForwardScan(std::int32_t factor) = 0;                              // 14
    virtual std::uint32_t BackwardScan(std::int32_t factor) = 0;                             // 15
    virtual std::uint32_t MenuCall(std::uint32_t menu) = 0;                                  // 16: 2 title .. 7 chapter
    virtual std::uint32_t Resume() = 0;                                                      // 17
    virtual std::uint32_t UpperButtonSelect() = 0;                                           // 18
    virtual std::uint32_t LowerButtonSelect() = 0;                                           // 19
    virtual std::uint32_t LeftButtonSelect() = 0;                                            // 20
    virtual std::uint32_t RightButtonSelect() = 0;                                           // 21
    virtual std::uint32_t ButtonActivate() = 0;                                              // 22
    virtual std::uint32_t ButtonSelectAndActivate(std::uint32_t button) = 0;                 // 23
    virtual std::uint32_t StillOff() = 0;                                                    // 24: does nothing
    virtual std::uint32_t PauseOn() = 0;                                                     // 25
    virtual std::uint32_t PauseOff() = 0;                                                    // 26
    virtual std::uint32_t MenuLanguageSelect(std::uint16_t code) = 0;                        // 27
    virtual std::uint32_t AudioStreamChange(std::uint32_t stream) = 0;                       // 28
    virtual std::uint32_t SubpictureStreamChange(std::uint32_t display, std::uint32_t stream) = 0;  // 29
    virtual std::uint32_t AngleChange(std::uint32_t angle) = 0;                              // 30
    virtual std::uint32_t SetParentalLevel(std::uint32_t level) = 0;                         // 31
    virtual std::uint32_t SetParentalCountry(std::uint16_t code) = 0;                        // 32
    virtual std::uint32_t KaraokeAudioMixChange(std::uint32_t mode) = 0;                     // 33
    virtual std::uint32_t SetAspectRatio(std::uint32_t ratio, std::uint32_t flag) = 0;       // 34
    virtual std::uint32_t SetRate(std::int32_t rate) = 0;                                    // 35: thousandths; 50000 + n backward
    virtual std::uint32_t SelectAtPoint(std::int32_t x, std::int32_t y) = 0;                 // 36
    virtual std::uint32_t ActivateAtPoint(std::int32_t x, std::int32_t y) = 0;               // 37
    virtual std::uint32_t GetConfig(std::uint32_t id, std::int32_t* out) = 0;                // 38
    virtual std::uint32_t SetConfig(std::uint32_t id, void* value) = 0;                      // 39
    virtual std::uint32_t GetDomain(std::int32_t* out) = 0;                                  // 40
    virtual std::uint32_t GetNumberOfTitles(std::uint32_t* out) = 0;                         // 41
    virtual std::uint32_t GetTitle(std::uint32_t* out) = 0;                                  // 42
    virtual std::uint32_t GetNumberOfPartOfTitles(std::uint32_t title, std::uint32_t* out) = 0;  // 43
    virtual std::uint32_t GetPartOfTitle(std::uint32_t* out) = 0;                            // 44
    virtual std::uint32_t GetNumberOfAudioStreams(std::uint32_t* out) = 0;                   // 45
    virtual std::uint32_t GetAudioStream(std::uint32_t* out) = 0;                            // 46
    virtual std::uint32_t GetAudioStreamString(std::uint32_t stream, const char** text) = 0; // 47
    virtual std::uint32_t GetAudioFormat(std::int32_t* out) = 0;                             // 48
    virtual std::uint32_t GetNumberOfSubpictureStreams(std::uint32_t* out) = 0;              // 49
    virtual std::uint32_t GetSubpictureStream(std::uint32_t* display, std::uint32_t* stream) = 0;  // 50
    virtual std::uint32_t GetSubpictureStreamString(std::uint32_t stream, const char** text) = 0;  // 51
    virtual std::uint32_t GetNumberOfAngles(std::uint32_t* out) = 0;                         // 52
    virtual std::uint32_t GetAngle(std::uint32_t* out) = 0;                                  // 53
    virtual std::uint32_t GetNumberOfMenuLanguages(std::uint32_t* out) = 0;                  // 54
    virtual std::uint32_t GetMenuLanguage(std::uint32_t index, std::uint16_t* code) = 0;     // 55
    virtual std::uint32_t GetMenuLanguageString(std::uint32_t index, const char** text) = 0; // 56
    virtual std::uint32_t GetPosition(Helmsman::tagDvdTime* out) = 0;                        // 57
    virtual std::uint32_t GetLength(Helmsman::tagDvdTime* out) = 0;                          // 58
    virtual std::uint32_t GetRate(std::int32_t* out) = 0;                                    // 59
    virtual std::uint32_t GetPlaybackState(std::int32_t* out) = 0;                           // 60
    virtual std::uint32_t GetIsStill(std::int32_t* out) = 0;                                 // 61
    virtual std::uint32_t GetIsResumeAvailable(std::int32_t* out) = 0;                       // 62
    virtual std::uint32_t GetLanguageName(std::uint32_t index, Helmsman::tagCodeName* out) = 0;  // 63: 0..164
    virtual std::uint32_t GetCountryName(std::uint32_t index, Helmsman::tagCodeName* out) = 0;   // 64: 0..238
    virtual std::uint32_t GetDisabledUOPs(std::uint32_t* out) = 0;                           // 65
    virtual std::uint32_t InitCCI() = 0;                                                     // 66
    virtual std::uint32_t GetCCIData(char* text, Helmsman::tagDvdTime* time) = 0;            // 67
    virtual std::uint32_t CloseCCI() = 0;                                                    // 68
};

using HelmsmanNewFn = INavigator* (*)(const Helmsman::tagCreateParam* param);
using HelmsmanCreateFn = std::uint32_t (*)(const Helmsman::tagCreateParam* param, INavigator** out);
using HelmsmanDestroyFn = std::uint32_t (*)(INavigator* navigator);

// Makes the process's navigator (an earlier one is destroyed first); null
// for a null param or without memory. Check GetLastError().
ORVEX_EXPORT INavigator* Helmsman_New(const Helmsman::tagCreateParam* param);
// *out is cleared; kBadArgument for a null param, kNoMemory, else the new
// navigator's GetLastError(): a non-zero code destroys it (and *out stays
// null). The worker then plays first play.
ORVEX_EXPORT std::uint32_t Helmsman_Create(const Helmsman::tagCreateParam* param, INavigator** out);
// Destroys the process's navigator (the argument is not examined). Returns 0.
ORVEX_EXPORT std::uint32_t Helmsman_Destroy(INavigator* navigator);
