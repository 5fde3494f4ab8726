#pragma once
// Stagehand: the DVD presentation engine. It turns the navigator's cell play
// requests into 2048-byte sector reads from the VOB files, keeps the NAV
// pack records (PCI: buttons, user operations, angle destinations; DSI:
// search pointers, interleaved units) and writes the sectors into the
// splitter's input ring. It has no thread: every operation runs on its
// caller's thread, and the navigator's worker drives playback by calling
// IPresEngine::Process. Any operation may come from another thread
// meanwhile: the engine keeps no lock while it waits or calls the splitter
// or the disc manager, so the queries answer at once. StopNow ends a
// running Process, and a start, jump or Close inside the splitter, within a
// few milliseconds.
#include <cstddef>
#include <cstdint>

#include "Export.h"
#include "Geometry.h"
#include "ResultCodes.h"

namespace platform {
class CriticalSection;
class MessageTarget;
}  // namespace platform

namespace stagehand {

using orvex::ResultCode;

enum Code : std::uint32_t {
    kOk = 0,
    kNoDiscManagerLibrary = 0x40000,  // Spindle not loaded
    kDiscManagerFailed = 0x40001,     // DvdMgr_Create failed or its status is not 0
    kNoDiscManager = 0x40002,         // drive operations without a disc manager
    kEntryPointMissing = 0x40003,
    kNoSplitterLibrary = 0x40004,     // Sieve not loaded
    kNoSplitter = 0x40005,
    kBadArgument = 0x40009,
    kNoMemory = 0x4000a,              // also: no play list, sector ring or state queue
    kDiscOperationFailed = 0x4000b,
    kNoButton = 0x4000c,              // no PCI, engine stopped or no such button
    kReadFailed = 0x4000d,            // a VOB ended (or a read failed) before the cell's last sector
    kNotPlayedOut = 0x40010,          // the splitter has not played its data out
};

// Values written by IPresEngine::Process.
enum ProcessResult : std::int32_t {
    kMoreToDo = 1,
    kCellDelivered = 2,  // the cell's last sector is in the splitter's ring
    kNoPlayList = 4,
    kCellUnreadable = 8,  // the cell's sectors could not all be read: what was read is delivered
};

// Engine states: PlayItems and PlayAt leave it idle, Run and Resume make it
// running, Pause paused, Close closed (the pump reads nothing), StopNow
// stopping while it waits for the pump and idle afterwards. Not queryable.
enum State : std::uint8_t { kIdle = 1, kRunning = 2, kPaused = 3, kClosed = 4, kStopping = 5 };

// Rates in thousandths of normal speed.
inline constexpr std::int32_t kNormalSpeed = 1000;
inline constexpr std::int32_t kSlowSpeed = 500;
inline constexpr std::int32_t kBackwardScanBase = 50000;  // 52000, 54000, 58000: 1, 2, 4 VOBUs back
// JumpToSector to this index ends the cell.
inline constexpr std::int32_t kEndOfCell = 0x3FFFFFFF;
inline constexpr int kMaxButtons = 36;

#pragma pack(push, 1)

// One VOB file's share of a cell's play range. Sectors are relative to the
// file, or absolute disc sectors when Path is empty.
struct tagVobEntry {
    std::uint32_t FirstSector;  // first sector of the range
    std::uint32_t LastSector;   // last sector, inclusive
    char Path[264];             // full path of the VOB file, NUL-terminated
};
static_assert(sizeof(tagVobEntry) == 272);

// One cell play request from the navigator, zeroed before it is filled.
// Byte-packed; Items is a pointer, so on x86-64 the fields after it lie 4
// bytes further on than in the 32-bit record.
struct tagPlayRequest {
    std::uint16_t ItemCount;      // entries of Items: one per VOB file the cell touches
    const tagVobEntry* Items;     // owned by the navigator; the engine copies them
    std::int32_t Seamless;        // cell's seamless-play flag (0 after a user's title play, resume, offset)
    std::int32_t Interleaved;     // cell's interleaved flag
    std::int32_t SeamlessAngle;   // cell's seamless-angle flag
    std::int32_t VobuStill;       // cell's VOBU-still flag
    std::int32_t UserJump;        // 1 when a user operation started this play
    std::int32_t FirstVobuStart;  // sector fields of the cell playback entry
    std::int32_t LastVobuEnd;
    std::int32_t FirstIlvuEnd;
    std::int32_t LastVobuStart;
    std::int32_t StartPosition;   // sector index within the cell; -1: the engine's own choice
    std::int32_t TitleSetDomain;  // title-set number x 256 + domain
    std::int32_t CellStartTime;   // ms within the program chain: the cell's time base
    std::int32_t CellTime;        // ms, less 1000 when above 1000; 0 when a cell is named directly
    std::uint16_t AudioCoding;    // INavigator::GetAudioFormat
    std::uint16_t AudioStream;    // physical audio stream 0..7
    std::int32_t SubpictureDisplay;  // SPRM2 bit 6
    std::uint16_t SubpictureStream;  // physical subpicture stream 0..31
    std::uint8_t ColourTable[64];    // 16 entries of 4 bytes
    std::uint16_t Angle;
    std::uint16_t Button;         // button to highlight (SPRM8 >> 10)
    std::int32_t NoScanStart;     // chain (re)started or the cell is scan-restricted
    std::int32_t DisplayMode;     // display mode of the domain's video attributes
    std::uint8_t CaptionStream;   // 255 none
    std::int32_t SubpictureSuppress;  // non-zero: the splitter drops subpicture packets
    std::int32_t Speed;           // rate to start at (1000 normal); 0 for a resume
};
inline constexpr std::size_t kPointerGrowth = sizeof(void*) - 4;
static_assert(sizeof(tagPlayRequest) == 153 + kPointerGrowth);
static_assert(offsetof(tagPlayRequest, Seamless) == 6 + kPointerGrowth);
static_assert(offsetof(tagPlayRequest, AudioCoding) == 58 + kPointerGrowth);
static_assert(offsetof(tagPlayRequest, ColourTable) == 68 + kPointerGrowth);
static_assert(offsetof(tagPlayRequest, CaptionStream) == 144 + kPointerGrowth);
static_assert(offsetof(tagPlayRequest, Speed) == 149 + kPointerGrowth);

// How the navigator asks the engine to move, select or activate a button,
// and how GetHighlight answers. Zeroed before use.
namespace button {
enum Kind : std::int32_t {
    // ButtonCommand: move from CurrentButton (activates when the new button
    // has auto-action), select or activate Button, or the button at (X, Y).
    Up = 1,
    Down = 2,
    Left = 3,
    Right = 4,
    Select = 5,
    Activate = 6,  // Button less the PCI's button offset
    SelectAt = 7,
    ActivateAt = 8,
    // GetHighlight's answers.
    ForcedSelection = 9,
    ForcedActivation = 10,
};
}  // namespace button

struct tagButtonRequest {
    std::int32_t In;             // GetHighlight: non-zero asks for the forcedly activated button
    std::int32_t Kind;           // button::Kind
    std::uint16_t CurrentButton;
    std::uint16_t X;
    std::uint16_t Y;
    std::uint16_t Button;        // in for kinds 5 and 6; out
    std::int32_t Activated;      // out: 1 when the button is activated
    std::uint8_t Command[8];     // out: the activated button's navigation command
};
static_assert(sizeof(tagButtonRequest) == 28);

#pragma pack(pop)

// IPresEngine::Control types. The value points to an int32 unless said.
namespace control {
enum Type : std::int32_t {
    VideoStandard = 0,     // kept; sent to the splitter at each start
    StereoMode = 1,        // passed to the splitter
    Mute = 2,              // kept (GetParameter Mute) and passed to the splitter as {value != 0}
    ScreenMode = 3,        // passed on, kept as the first display flag
    NotifyWindow = 4,      // the value itself is the platform::MessageTarget*
    Zoom = 5,              // a ZoomRecord
    Repaint = 6,           // an orvex::Rect, or null
    DisplayNotify = 7,     // passed on, kept as the second display flag
    ColourAdjust = 8,
    FrameDisplayMode = 9,
    Nothing = 10,          // accepted, does nothing
    DestRect = 11,         // an orvex::Rect
    Ac3Downmix = 12,
    WaitPlayedOut = 13,    // no value: waits until the splitter has played its data out
};
}  // namespace control

// IPresEngine::GetParameter types; any other type gives 0.
namespace query {
enum Type : std::int32_t {
    VideoStandard = 0,
    Mute = 2,
    PendingError = 10,  // the splitter's pending error, cleared as it is read
};
}  // namespace query

// IPresEngine::Control type 5: the zoom record. The splitter gets the
// second rectangle and the flag (SP_SetWindowRect).
struct ZoomRecord {
    orvex::Rect Source;
    orvex::Rect Dest;
    std::int32_t Flag;
};

// Message 2026 (display aspect or mode change): wparam 1, the two values
// below copied into Message::data (lparam = 8, the byte count). The same
// record goes to the splitter. By display mode: 0 and 1 give {0, 3}, 2 {3, 3},
// 3 {3, 0}, 4 {3, 2}, 5 {3, 1}.
struct DisplayMessage {
    std::int32_t Aspect;
    std::int32_t Mode;
};

}  // namespace stagehand

// The create record. Kind must be 0 for Lock to be used; without the record
// (or with another kind) the engine binds no disc manager and uses no lock.
struct PresEngineParam {
    std::int32_t Kind = 0;
    platform::CriticalSection* Lock = nullptr;  // the disc-access lock, owned by the caller
};

// The engine's 36 operations, in slot order. Each returns a result code
// (stagehand::Code or a splitter code); out-values go through pointers.
// Only PresEngine_Destroy (or PresEngine_New's replacement) destroys the
// object.
class IPresEngine {
protected:
    virtual ~IPresEngine() = default;                                            // 0

public:
    virtual std::uint32_t GetLastError() = 0;                                    // 1: status
    virtual std::uint32_t PlayItems(const stagehand::tagPlayRequest* request) = 0;  // 2
    virtual std::uint32_t PlayAt(const stagehand::tagPlayRequest* request, std::int32_t* index) = 0;  // 3
    virtual std::uint32_t Run() = 0;                                             // 4
    virtual std::uint32_t Pause() = 0;                                           // 5
    virtual std::uint32_t Resume() = 0;                                          // 6
    virtual std::uint32_t Close() = 0;                                           // 7
    virtual std::uint32_t JumpToSector(std::int32_t index) = 0;                  // 8: kEndOfCell ends the cell
    virtual std::uint32_t SetSpeed(std::int32_t speed) = 0;                      // 9
    virtual std::uint32_t Process(std::int32_t* result) = 0;                     // 10: ProcessResult
    virtual std::uint32_t QueueAudioStream(std::int32_t coding, std::int32_t stream) = 0;  // 11
    virtual std::uint32_t QueueSubpictureStream(std::int32_t display, std::int32_t stream) = 0;  // 12
    // angle 0..8; request (or null) is the angle's cell, used at the change.
    virtual std::uint32_t SetAngle(std::int32_t angle, const stagehand::tagPlayRequest* request) = 0;  // 13
    virtual std::uint32_t QueueDisplayMode(std::int32_t mode) = 0;               // 14
    virtual std::uint32_t ButtonCommand(stagehand::tagButtonRequest* request) = 0;  // 15
    virtual std::uint32_t SelectButton(std::int32_t button, std::uint8_t* command) = 0;  // 16: 8 bytes out
    virtual std::uint32_t GetTime(std::int32_t* ms) = 0;                         // 17
    virtual std::uint32_t GetSectorIndex(std::int32_t ignored, std::int32_t* index) = 0;  // 18
    virtual std::uint32_t GetDisabledUOPs(std::int32_t bit, std::int32_t* out) = 0;  // 19: 0xFFFF: mask as result
    virtual std::uint32_t GetSpeed(std::int32_t* speed) = 0;                     // 20
    virtual std::uint32_t GetHighlight(stagehand::tagButtonRequest* request) = 0;  // 21
    virtual std::uint32_t IsButtonValid(std::int32_t button, std::int32_t* valid) = 0;  // 22
    virtual std::uint32_t Reserved23() = 0;
    virtual std::uint32_t Reserved24() = 0;
    // type: stagehand::control::Type; value as each type says.
    virtual std::uint32_t Control(std::int32_t type, void* value) = 0;           // 25
    virtual std::uint32_t GetParameter(std::int32_t type, std::int32_t* out) = 0;  // 26: stagehand::query::Type
    virtual std::uint32_t GetNumberOfDrives(std::int32_t* count) = 0;            // 27
    virtual std::uint32_t GetDriveLetter(std::uint32_t index, char* letter) = 0;  // 28
    virtual std::uint32_t GetFileSector(const char* path, std::int32_t* sector) = 0;  // 29
    // Ends a running Process and a start, jump or Close under way (from any
    // thread) and waits for them; flag is passed to SP_Flush and kept as
    // the stopped flag.
    virtual std::uint32_t StopNow(std::int32_t flag) = 0;                        // 30
    virtual std::uint32_t GetCCIData(char* text, std::int32_t* ms) = 0;          // 31
    virtual std::uint32_t InitCCI(std::int32_t argument) = 0;                    // 32
    virtual std::uint32_t CloseCCI(std::int32_t argument) = 0;                   // 33
    virtual std::uint32_t Reserved34() = 0;
    virtual std::uint32_t Reserved35() = 0;
};

using PresEngineNewFn = IPresEngine* (*)(const PresEngineParam* param);
using PresEngineCreateFn = std::uint32_t (*)(const PresEngineParam* param, IPresEngine** engine);
using PresEngineDestroyFn = std::uint32_t (*)(void* ignored);

// Destroys an existing engine, makes a new one and keeps it as the
// library's engine; null without memory. Check GetLastError().
ORVEX_EXPORT IPresEngine* PresEngine_New(const PresEngineParam* param);
// kBadArgument for a null out-pointer (nothing created); kNoMemory when no
// engine could be made; else the construction status. *engine is set in
// both latter cases.
ORVEX_EXPORT std::uint32_t PresEngine_Create(const PresEngineParam* param, IPresEngine** engine);
// Destroys the library's engine. Returns 0.
ORVEX_EXPORT std::uint32_t PresEngine_Destroy(void* ignored);
