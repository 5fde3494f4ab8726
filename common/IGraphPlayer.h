#pragma once
#include <cstdint>

namespace platform { class MessageTarget; }

// The media-graph player: an alternative engine that plays a media file or a
// DVD-Video volume through the platform's media graph (GStreamer on Linux)
// behind one interface of 61 operations. It has no thread of its own: the
// graph's threads post platform::kMessageGraphEvent (wparam and lparam 0) to
// the owner window, and the owner then calls IGraphPlayer::HandleGraphEvent
// on its own (GUI) thread, which drains every pending graph event. Every
// other operation also runs on that one thread.
//
// "ok" below: 1 on success, 0 on failure or when the operation needs a part
// of the graph that is not there (no graph yet, the wrong mode, or a graph
// that cannot do it).
//
// The operations keep their slot order (0..60): callers in other libraries
// reach them through this table.

// Event codes HandleGraphEvent stores in *event.
inline constexpr std::int32_t kGraphEventNone = 0;            // nothing was pending
inline constexpr std::int32_t kGraphEventComplete = 1;        // end of stream
inline constexpr std::int32_t kGraphEventErrorAbort = 3;      // the graph stopped on an error
inline constexpr std::int32_t kGraphEventDomainChange = 257;  // DVD: domain changed
inline constexpr std::int32_t kGraphEventTitleChange = 258;   // DVD: a new title started
inline constexpr std::int32_t kGraphEventChapterStart = 259;  // DVD: a new chapter started
inline constexpr std::int32_t kGraphEventCurrentTime = 267;   // DVD: the title time advanced

// Play states (GetState).
inline constexpr std::int32_t kGraphStateStopped = 1;
inline constexpr std::int32_t kGraphStatePaused = 2;
inline constexpr std::int32_t kGraphStateRunning = 3;
inline constexpr std::int32_t kGraphStateScanning = 4;

// DVD domains (GetCurrentDomain).
inline constexpr std::int32_t kGraphDomainFirstPlay = 1;
inline constexpr std::int32_t kGraphDomainVideoManagerMenu = 2;
inline constexpr std::int32_t kGraphDomainTitleSetMenu = 3;
inline constexpr std::int32_t kGraphDomainTitle = 4;
inline constexpr std::int32_t kGraphDomainStop = 5;

// Menu ids (MenuCall).
inline constexpr std::int32_t kGraphMenuTitle = 2;
inline constexpr std::int32_t kGraphMenuRoot = 3;
inline constexpr std::int32_t kGraphMenuSubpicture = 4;
inline constexpr std::int32_t kGraphMenuAudio = 5;
inline constexpr std::int32_t kGraphMenuAngle = 6;
inline constexpr std::int32_t kGraphMenuChapter = 7;

// Button directions (SelectButton).
inline constexpr std::int32_t kGraphButtonUp = 0;
inline constexpr std::int32_t kGraphButtonDown = 1;
inline constexpr std::int32_t kGraphButtonLeft = 2;
inline constexpr std::int32_t kGraphButtonRight = 3;

// Bits of the prohibited-operations mask (GetDisabledOperations); a set bit
// forbids the operation. IsOperationAllowed takes the bit number.
inline constexpr std::uint32_t kGraphUopPlayTitleOrAtTime = 0x00000001;
inline constexpr std::uint32_t kGraphUopPlayChapter = 0x00000002;
inline constexpr std::uint32_t kGraphUopPlayTitle = 0x00000004;
inline constexpr std::uint32_t kGraphUopStop = 0x00000008;
inline constexpr std::uint32_t kGraphUopReturnFromSubMenu = 0x00000010;
inline constexpr std::uint32_t kGraphUopPlayChapterOrAtTime = 0x00000020;
inline constexpr std::uint32_t kGraphUopPlayPrevOrReplayChapter = 0x00000040;
inline constexpr std::uint32_t kGraphUopPlayNextChapter = 0x00000080;
inline constexpr std::uint32_t kGraphUopPlayForwards = 0x00000100;
inline constexpr std::uint32_t kGraphUopPlayBackwards = 0x00000200;
inline constexpr std::uint32_t kGraphUopShowMenuTitle = 0x00000400;
inline constexpr std::uint32_t kGraphUopShowMenuRoot = 0x00000800;
inline constexpr std::uint32_t kGraphUopShowMenuSubpicture = 0x00001000;
inline constexpr std::uint32_t kGraphUopShowMenuAudio = 0x00002000;
inline constexpr std::uint32_t kGraphUopShowMenuAngle = 0x00004000;
inline constexpr std::uint32_t kGraphUopShowMenuChapter = 0x00008000;
inline constexpr std::uint32_t kGraphUopResume = 0x00010000;
inline constexpr std::uint32_t kGraphUopSelectOrActivateButton = 0x00020000;
inline constexpr std::uint32_t kGraphUopStillOff = 0x00040000;
inline constexpr std::uint32_t kGraphUopPauseOn = 0x00080000;
inline constexpr std::uint32_t kGraphUopSelectAudioStream = 0x00100000;
inline constexpr std::uint32_t kGraphUopSelectSubpictureStream = 0x00200000;
inline constexpr std::uint32_t kGraphUopSelectAngle = 0x00400000;
inline constexpr std::uint32_t kGraphUopSelectKaraoke = 0x00800000;
inline constexpr std::uint32_t kGraphUopSelectVideoMode = 0x01000000;

// Render flags (SetRenderFlags) and parental level table (index 0..3).
inline constexpr std::int32_t kGraphRenderFlagsDefault = 1;
inline constexpr std::int32_t kGraphParentalLevels[4] = {1, 6, 8, -1};

// Volume in hundredths of a decibel: 0 is full volume, kGraphVolumeSilence
// and below are silence.
inline constexpr std::int32_t kGraphVolumeFull = 0;
inline constexpr std::int32_t kGraphVolumeSilence = -10000;

// Sizes of the buffers GetAudioLanguage and GetSubpictureLanguage fill
// (terminating zero included): the longest English name and a two-letter
// code.
inline constexpr std::uint32_t kGraphLanguageNameSize = 32;
inline constexpr std::uint32_t kGraphLanguageCodeSize = 3;

// A DVD time code: four bytes, each two BCD digits.
struct GraphTimeCode {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;  // bits 7-6: frame rate (1 = 25, 3 = 30); bits 5-0: BCD frame count
};
static_assert(sizeof(GraphTimeCode) == 4);

// The native window the graph draws the video into: an X11 window id on
// Linux. 0 means no native window: the player's frames then go to the
// process's overlay frame sink (platform/Overlay.h), as the built-in chain's
// do.
using GraphNativeWindow = std::uintptr_t;

// A point in the video window's client pixels (MouseSelect, MouseActivate).
struct GraphPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Stream and volume attributes. A 16-bit language code holds the two
// letters of an ISO 639 code, the first letter in the low byte; 0 = none.
struct GraphVideoAttributes {
    std::uint32_t compression = 0;      // 1 MPEG-1, 2 MPEG-2
    std::uint32_t frameRate = 0;        // 25 or 30
    std::uint32_t frameHeight = 0;      // 576 or 480
    std::uint32_t sourceWidth = 0;
    std::uint32_t sourceHeight = 0;
    std::uint32_t aspectX = 0;          // display aspect, e.g. 4:3 or 16:9
    std::uint32_t aspectY = 0;
    std::int32_t letterboxed = 0;
    std::int32_t panScanPermitted = 0;
    std::int32_t letterboxPermitted = 0;
};

struct GraphAudioAttributes {
    std::uint32_t format = 0;           // kGraphAudioFormat*
    std::uint32_t frequency = 0;        // Hz
    std::uint32_t channels = 0;
    std::uint32_t quantization = 0;     // bits per sample, 0 when not linear PCM
    std::uint16_t language = 0;
    std::uint16_t languageExtension = 0;
};

struct GraphSubpictureAttributes {
    std::uint32_t coding = 0;           // 0 run-length
    std::uint16_t language = 0;
    std::uint16_t languageExtension = 0;
};

inline constexpr std::uint32_t kGraphAudioFormatAc3 = 0;
inline constexpr std::uint32_t kGraphAudioFormatMpeg1 = 1;
inline constexpr std::uint32_t kGraphAudioFormatMpeg2 = 2;
inline constexpr std::uint32_t kGraphAudioFormatLpcm = 3;
inline constexpr std::uint32_t kGraphAudioFormatDts = 4;
inline constexpr std::uint32_t kGraphAudioFormatSdds = 5;
inline constexpr std::uint32_t kGraphAudioFormatOther = 6;

inline constexpr std::uint32_t kGraphMaxAudioStreams = 8;
inline constexpr std::uint32_t kGraphMaxSubpictureStreams = 32;

struct GraphTitleAttributes {
    GraphVideoAttributes video{};
    std::uint32_t audioStreamCount = 0;
    GraphAudioAttributes audio[kGraphMaxAudioStreams]{};
    std::uint32_t subpictureStreamCount = 0;
    GraphSubpictureAttributes subpicture[kGraphMaxSubpictureStreams]{};
};

// The volume manager's attributes: its menu's streams and the regions the
// disc may not be played in (bit n = region n + 1).
struct GraphVmgAttributes {
    std::uint32_t prohibitedRegions = 0;
    GraphVideoAttributes video{};
    std::uint32_t audioStreamCount = 0;
    GraphAudioAttributes audio{};
    std::uint32_t subpictureStreamCount = 0;
    GraphSubpictureAttributes subpicture{};
};

class IGraphPlayer {
protected:
    // Slot 0. Only DllClass_Destroy (or DllClass_New) destroys the object.
    virtual ~IGraphPlayer() = default;

public:
    virtual std::int32_t SetWindows(platform::MessageTarget* owner, GraphNativeWindow video) = 0;  // 1: ok
    // Non-empty: file mode with that name (a path); empty or null: DVD mode,
    // which plays the disc of the first drive in the drive table
    // (platform/Drives.h): a declared folder or image, or an optical drive.
    // ok.
    virtual std::int32_t SetFileName(const char* name) = 0;                    // 2
    virtual std::int32_t Play() = 0;                                           // 3: builds the graph from state 1
    virtual std::int32_t Stop() = 0;                                           // 4
    virtual std::int32_t Pause() = 0;                                          // 5
    virtual std::int32_t FitVideoWindow() = 0;                                 // 6
    virtual std::int32_t IsFileMode() = 0;                                     // 7: 1 file mode, 0 DVD mode
    virtual std::int32_t GetState() = 0;                                       // 8: kGraphState*
    // Takes every pending graph event and acts on it; *event gets the last
    // code (kGraphEvent*), kGraphEventTitleChange when a title change came,
    // kGraphEventNone when none was pending. The two parameters are those of
    // the message and are not used.
    virtual std::int32_t HandleGraphEvent(std::intptr_t lparam, std::intptr_t wparam, std::int32_t* event) = 0;  // 9
    virtual std::int32_t GetVolume(std::int32_t* volume) = 0;                  // 10: hundredths of a dB
    virtual std::int32_t SetVolume(std::int32_t volume) = 0;                   // 11
    virtual std::int32_t SetVideoOwner(GraphNativeWindow video) = 0;           // 12
    virtual std::int32_t GetDurationAndPosition(double* duration, double* position) = 0;  // 13: seconds
    virtual std::int32_t SetCurrentPosition(double seconds) = 0;               // 14
    virtual std::int32_t PreviousChapter() = 0;                                // 15
    virtual std::int32_t NextChapter() = 0;                                    // 16
    virtual std::int32_t ForwardScan(double speed) = 0;                        // 17: 1.0 = normal speed
    virtual std::int32_t BackwardScan(double speed) = 0;                       // 18
    virtual std::int32_t GetScanRate(double* speed) = 0;                       // 19
    virtual std::int32_t IsInMenu() = 0;                                       // 20
    // Calls a menu (kGraphMenu*); in a menu it resumes instead. 1 when a
    // menu was called, 0 otherwise.
    virtual std::int32_t MenuCall(std::int32_t menu) = 0;                      // 21
    virtual std::int32_t GoUp() = 0;                                           // 22
    virtual std::int32_t ResumeFromMenu() = 0;                                 // 23
    virtual std::int32_t SelectButton(std::int32_t direction) = 0;             // 24: kGraphButton*; 0 outside a menu
    virtual std::int32_t ActivateButton() = 0;                                 // 25: 0 outside a menu
    virtual std::int32_t GetCurrentButton(std::uint32_t* count, std::uint32_t* current) = 0;  // 26
    virtual std::int32_t MouseSelect(GraphPoint point) = 0;                    // 27
    virtual std::int32_t MouseActivate(GraphPoint point) = 0;                  // 28
    virtual std::int32_t GetLocation(std::int32_t* title, std::int32_t* chapter, GraphTimeCode* time) = 0;  // 29
    virtual std::int32_t GetCurrentAudio(std::uint32_t* count, std::uint32_t* current) = 0;  // 30
    virtual std::int32_t SetAudioStream(std::uint32_t stream) = 0;             // 31
    virtual std::int32_t GetAudioAttributes(GraphAudioAttributes* attributes) = 0;  // 32
    // name: kGraphLanguageNameSize bytes, code: kGraphLanguageCodeSize bytes.
    // Unknown language: "Unknown", "xx" and 0.
    virtual std::int32_t GetAudioLanguage(std::uint32_t stream, char* name, char* code) = 0;  // 33
    virtual std::int32_t GetVolumeInfo(std::int32_t* titles, std::int32_t* title) = 0;  // 34
    virtual std::int32_t GetTotalTitleTime(GraphTimeCode* time, std::int32_t* seconds) = 0;  // 35
    // DVD: the graph's source describes only the title it plays: for any
    // other title GetTitleAttributes and GetNumberOfChapters answer 0 and
    // write nothing (not known, rather than the playing title's numbers).
    // Audio channels and bits per sample are those of each stream's own
    // data, 0 until it has played.
    virtual std::int32_t GetTitleAttributes(std::int32_t title, GraphTitleAttributes* attributes) = 0;  // 36
    virtual std::int32_t TitlePlay(std::int32_t title) = 0;                    // 37
    virtual std::int32_t GetNumberOfChapters(std::int32_t title, std::int32_t* count) = 0;  // 38
    virtual std::int32_t ChapterPlay(std::int32_t title, std::int32_t chapter) = 0;  // 39
    virtual std::int32_t ChapterSearch(std::int32_t chapter) = 0;              // 40
    virtual std::int32_t TimePlay(std::int32_t title, GraphTimeCode time) = 0;  // 41
    virtual std::int32_t TimeSearch(GraphTimeCode time) = 0;                   // 42
    virtual std::int32_t GetCurrentSubpicture(std::uint32_t* count, std::uint32_t* current, std::int32_t* disabled) = 0;  // 43
    virtual std::int32_t SetSubpictureStream(std::uint32_t stream, std::int32_t enable) = 0;  // 44
    virtual std::int32_t GetSubpictureAttributes(GraphSubpictureAttributes* attributes) = 0;  // 45
    virtual std::int32_t GetSubpictureLanguage(std::uint32_t stream, char* name, char* code) = 0;  // 46
    virtual std::int32_t GetCurrentAngle(std::uint32_t* count, std::uint32_t* current) = 0;  // 47
    virtual std::int32_t SetAngle(std::uint32_t angle) = 0;                    // 48
    virtual std::int32_t GetVideoModePreference(std::int32_t* mode) = 0;       // 49
    virtual std::int32_t SetVideoModePreference(std::int32_t mode) = 0;        // 50
    virtual std::int32_t GetParentalLevelIndex(std::int32_t* index) = 0;       // 51
    virtual std::int32_t SetParentalLevelIndex(std::int32_t index) = 0;        // 52: 0..3
    virtual std::int32_t GetRenderFlags(std::int32_t* flags) = 0;              // 53
    virtual std::int32_t SetRenderFlags(std::int32_t flags) = 0;               // 54
    virtual std::int32_t GetDisabledOperations(std::uint32_t* mask) = 0;       // 55: kGraphUop* bits
    virtual std::int32_t IsOperationAllowed(std::int32_t bit) = 0;             // 56: 1 when the bit is clear
    virtual std::int32_t GetVmgAttributes(GraphVmgAttributes* attributes) = 0;  // 57
    virtual std::int32_t GetVideoAttributes(GraphVideoAttributes* attributes) = 0;  // 58
    // Copies the disc's text information (zero-terminated, at most size
    // bytes); *length gets the bytes the full text needs.
    virtual std::int32_t GetTextInfo(char* buffer, std::uint32_t size, std::uint32_t* length) = 0;  // 59
    virtual std::int32_t GetCurrentDomain(std::int32_t* domain) = 0;           // 60: kGraphDomain*
};

// Library exports ("graphrun.dll"). At most one player exists per process.
//   DllClass_New() -> the player, or null; destroys the existing one first.
//   DllClass_Create(&p) -> 1 when p received a new player, else 0 (p null).
//   DllClass_Destroy(p) -> 1 after destroying p when it is the current
//   player, else 0.
using GraphDllClassNewFn = IGraphPlayer* (*)();
using GraphDllClassCreateFn = std::int32_t (*)(IGraphPlayer** out);
using GraphDllClassDestroyFn = std::int32_t (*)(IGraphPlayer* player);
