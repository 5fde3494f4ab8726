#pragma once
// The ids the program reads from its resource libraries, as named
// constants, and the tables that list them: the texts of the language
// libraries, their two images, and the skin controls with their images,
// position strings, frame counts and strip directions. The windows read
// their texts and skins through these names; the tests and the skin art
// generator read the tables, so no list is kept twice.
#include <cstdint>
#include <span>

namespace res {

using Id = std::uint32_t;

// Texts of the language libraries.
namespace text {
// Control panel button hints.
inline constexpr Id HintExit = 3001, HintMinimize = 3002, HintHelp = 3004, HintMute = 3005,
                    HintVolumeDown = 3006, HintVolumeUp = 3007, HintEject = 3008, HintPlay = 3009,
                    HintStop = 3010, HintPause = 3011, HintRewind = 3012, HintFastForward = 3013,
                    HintPreviousChapter = 3014, HintNextChapter = 3015, HintProgress = 3016,
                    HintSlowForward = 3017, HintAudioLanguage = 3018, HintSubpictureLanguage = 3019,
                    HintAngle = 3020, HintTitleMenu = 3021, HintRootMenu = 3022, HintResume = 3023,
                    HintGoUp = 3024, HintMenuUp = 3025, HintMenuDown = 3026, HintMenuLeft = 3027,
                    HintMenuRight = 3028, HintMenuSelect = 3029;
// Menu and action captions.
inline constexpr Id CaptionPlayerMenu = 3042, CaptionScreenSize = 3051, CaptionConfiguration = 3053,
                    CaptionPlayDisc = 3054, CaptionVersion = 3055, CaptionHelp = 3056, CaptionPlayFile = 3057;
// Control panel display hints.
inline constexpr Id HintTime = 3060, HintTitle = 3061, HintChapter = 3062, HintDiscType = 3063,
                    HintVolume = 3064, HintAudioDisplay = 3065, HintSubpictureDisplay = 3066,
                    HintAngleDisplay = 3067, HintRepeat = 3070, HintMenuScreen = 3071, HintClosedCaptions = 3072;
// Settings dialog.
inline constexpr Id ConfigCaption = 3100, ConfigMenuLanguage = 3103, ConfigAudio = 3104,
                    ConfigSubpicture = 3105, ConfigParental = 3106, ConfigLevelAdult = 3107,
                    ConfigLevelTheatrical = 3108, ConfigLevelKidSafe = 3109, ConfigPassword = 3110,
                    ConfigColour = 3111, ConfigBrightness = 3112, ConfigGeneral = 3131, ConfigDrive = 3132,
                    ConfigDvdCd = 3133, ConfigFddHdd = 3134, ConfigAspectRatio = 3135, ConfigVideoMode = 3136,
                    ConfigAutoPlay = 3139;
// Password prompt, change-password dialog, about box.
inline constexpr Id PasswordCaption = 3200, PasswordLabel = 3201, ChangePasswordCaption = 3300,
                    OldPassword = 3301, NewPassword = 3302, ConfirmPassword = 3303, AboutCaption = 3400,
                    AboutNotice = 3402;
// Messages and words.
inline constexpr Id MessagePasswordFile = 4000, SharedMessage4003 = 4003, MessageDriveNotReady = 4004,
                    MessageResumeQuestion = 4005, WordAudio = 4007, WordSubtitle = 4008, WordAngle = 4009,
                    MessageEnterParentalPassword = 4010, MessageWrongPassword = 4020,
                    MessagePasswordMismatch = 4021, MessageVideoOutputError = 4023, MessageAudioCd = 4040,
                    WordTitle = 4200, WordChapter = 4202, WordStep = 4204;
// Engine error messages (one per error family) and the settings pages.
inline constexpr Id ErrorMemoryLow = 4212, ErrorResourcesLow = 4214, ErrorProgramDamaged = 4216,
                    ErrorDisc = 4218, ErrorFileUnreadable = 4222, ErrorNoSoundDevice = 4226,
                    ErrorNeedsMmx = 4228, ErrorNoDirectDraw = 4230, ErrorNoOverlay = 4232,
                    ErrorVideoInit = 4234, ErrorUnknownFileType = 4236, PageVideo = 4238, PageSound = 4240,
                    PageAutoPlay = 4242, ErrorCannotPlay = 4244;
// ErrorCannotPlay holds "%1" where the code goes ("0x20009").
// Words of the panel's menus and information line, the help, and the
// medium names the video window takes as its title.
inline constexpr Id WordOff = 6000, MessageNoHelp = 6001, CaptionSkins = 6002, CaptionSupport = 6003,
                    MediumDvd = 6004, MediumVideoCd = 6005, MediumAudioCd = 6006;
// Action captions, the dialogs' own words and the video window's menu.
inline constexpr Id CaptionMinimize = 6010,
                    CaptionResume = 6011,
                    CaptionGoUp = 6012,
                    CaptionFullScreen = 6013,
                    CaptionVolumeUp = 6014,
                    CaptionVolumeDown = 6015,
                    CaptionEject = 6016,
                    CaptionWeb = 6017,
                    CaptionChapterMenu = 6018,
                    CaptionAudioMenu = 6019,
                    CaptionSubpictureMenu = 6020,
                    CaptionAngleMenu = 6021,
                    CaptionLanguage = 6022,
                    CaptionSubpicture = 6023,
                    CaptionAngle = 6024,
                    CaptionCapture = 6025,
                    CaptionOriginalSize = 6026,
                    CaptionFastForward = 6027,
                    WordOk = 6030,
                    WordCancel = 6031,
                    ConfigRepeat = 6032,
                    ConfigDefault = 6033,
                    ColourYellow = 6034,
                    ColourBlue = 6035,
                    ColourGreen = 6036,
                    ColourRed = 6037,
                    ConfigPlayback = 6038,
                    ConfigSavePosition = 6039,
                    ConfigDolbySurround = 6040,
                    ConfigAutoPlayHint = 6041,
                    ConfigAutoStartHint = 6042,
                    MenuHide = 6050,
                    MenuShowMainControl = 6052,
                    MenuKaraoke = 6053,
                    MenuVocalOff = 6054,
                    MenuVocal1 = 6055,
                    MenuVocal2 = 6056,
                    MenuVocalBoth = 6057;
// The caption browser.
inline constexpr Id BrowserFollow = 6060,
                    BrowserFollowHint = 6061,
                    BrowserStop = 6062,
                    BrowserStopHint = 6063,
                    BrowserRepeat = 6064,
                    BrowserRepeatHint = 6065,
                    BrowserCollect = 6066,
                    BrowserCollectHint = 6067,
                    BrowserSave = 6068,
                    BrowserFindHint = 6069,
                    BrowserFindWord = 6070,
                    BrowserFind = 6071,
                    BrowserCaption = 6072;
// The DMA notice.
inline constexpr Id DmaAdvice = 6080,
                    DmaPlatformNote = 6081,
                    DmaDoNotShow = 6082;
// The settings dialog's video scan modes.
inline constexpr Id ScanModeAuto = 6090,
                    ScanModeWeave = 6091,
                    ScanModeBob = 6092;
// The about box, the open dialog's filters and the caption browser's file texts.
inline constexpr Id AboutDescription = 6100,
                    AboutVersion = 6101,
                    FileOpenCaption = 6102,
                    FilterMediaFiles = 6103,
                    FilterMpegFiles = 6104,
                    FilterMpegAudio = 6105,
                    FilterAc3Audio = 6106,
                    FilterAsfFiles = 6107,
                    FilterAviFiles = 6108,
                    FilterQuickTime = 6109,
                    FilterAllFiles = 6110,
                    BrowserSaveCaption = 6111,
                    FilterCaptionText = 6112,
                    BrowserExportFailed = 6113,
                    BrowserStoreFailed = 6114;
// Keyboard shortcut texts.
inline constexpr Id KeyMinimize = 5000, KeySpare = 5001, KeyHelp = 5002, KeyEject = 5003,
                    KeyVolumeDown = 5011, KeyVolumeUp = 5012, KeyMute = 5013, KeyPlay = 5021, KeyPause = 5022,
                    KeyStop = 5023, KeyBackwardScan = 5024, KeyForwardScan = 5025, KeySlowForward = 5026,
                    KeyNextChapter = 5027, KeyPreviousChapter = 5028, KeyTitleMenu = 5031, KeyRootMenu = 5032,
                    KeyAudioLanguage = 5033, KeySubpicture = 5034, KeyAngle = 5035, KeyResume = 5036,
                    KeyGoUp = 5037, KeyMenuUp = 5038, KeyMenuDown = 5039, KeyMenuLeft = 5040,
                    KeyMenuRight = 5041, KeyMenuSelect = 5042, KeyFullScreen = 5051, KeyCapture = 5061,
                    KeyOriginalSize = 5062, KeyConfiguration = 5063, KeyStep = 5064;
}  // namespace text

// How the program uses a text of the language library.
enum class TextUse {
    Text,      // asked for; every language library holds it
    Shortcut,  // asked for; a key in the class library's text form ("Shift+F", "PgDn")
    Optional,  // asked for, may be absent (the program then uses the empty text)
    Unused,    // held by the libraries, not asked for
};

struct TextEntry {
    Id id;
    const char* name;
    TextUse use;
};

// Every text id of the language libraries, ascending.
std::span<const TextEntry> LanguageTexts();

// The language libraries' own two images (the program does not load them).
namespace langbitmap {
inline constexpr Id Banner = 2000, Picture = 2001;
}
struct LanguageBitmapEntry {
    Id id;
    const char* name;
    int width;
    int height;
};
std::span<const LanguageBitmapEntry> LanguageBitmaps();

// Skin images. A control with image B has its Top in position string B+1
// and its Left in B+2, unless its table entry says otherwise.
namespace skin {
inline constexpr Id LetterStrip = 2200, BtnAngle = 2203, BtnCci = 2206, BtnConfig = 2209, BtnDown = 2212,
                    LedDiscType = 2215, BtnEject = 2218, BtnBackwardScan = 2221, BtnForwardScan = 2224,
                    BtnHelp = 2227, BtnLanguage = 2230, LedAngle = 2233, LedAngleNumber = 2236,
                    LedLanguage = 2239, StreamCountStrip = 2242, LedRepeat = 2243, LedPart = 2246,
                    LedSubpicture = 2249, LedTitle = 2252, BtnLeft = 2255, VcdBtnLoop = 2258, Panel = 2261,
                    BtnMenu = 2264, BtnMinimize = 2267, BtnMute = 2270, FrameMute = 2273, BtnNext = 2276,
                    TimeDigitStrip = 2279, BtnPause = 2280, BtnPlay = 2283, BtnPower = 2286,
                    BtnPrevious = 2289, BtnResume = 2292, BtnReturn = 2295, BtnRight = 2298, BtnSelect = 2301,
                    SliderBackground = 2304, SliderKnob = 2307, BtnSlowForward = 2310, BtnStop = 2313,
                    BtnSubpicture = 2316, BtnTitle = 2319, BtnUp = 2322, LedVolumeGauge = 2328,
                    BtnVolumeDown = 2331, BtnVolumeUp = 2334, NumberDigitStrip = 2372, CompanyLogo = 2376,
                    VcdBtn0 = 2380, VcdBtn1 = 2400, VcdBtnReturn = 2430;
// VcdBtn1 .. VcdBtn10 follow one another three ids apart.
constexpr Id VcdNumberButton(int k) { return k == 0 ? VcdBtn0 : VcdBtn1 + 3 * static_cast<Id>(k - 1); }
// The logo is a vertical strip of frames this high (a still image when
// the bitmap is no higher than the logo's still limit).
inline constexpr int kLogoFrameHeight = 32;
inline constexpr int kLogoStillLimit = 35;
}  // namespace skin

// Skin position strings: by the rule for most controls, and these others.
namespace position {
constexpr Id TopOf(Id bitmap) { return bitmap + 1; }
constexpr Id LeftOf(Id bitmap) { return bitmap + 2; }
inline constexpr Id LedTitle10Top = 2340, LedTitle10Left = 2341, LedTitle01Top = 2342, LedTitle01Left = 2343,
                    LedPart10Top = 2344, LedPart10Left = 2345, LedPart01Top = 2346, LedPart01Left = 2347,
                    LedHour10Top = 2348, LedHour10Left = 2349, LedHour01Top = 2350, LedHour01Left = 2351,
                    LedMinute10Top = 2352, LedMinute10Left = 2353, LedMinute01Top = 2354, LedMinute01Left = 2355,
                    LedSecond10Top = 2356, LedSecond10Left = 2357, LedSecond01Top = 2358, LedSecond01Left = 2359,
                    LedSubpictureNumberTop = 2360, LedSubpictureNumberLeft = 2361,
                    LedLanguageNumberTop = 2362, LedLanguageNumberLeft = 2363,
                    LedLanguage1Top = 2364, LedLanguage1Left = 2365, LedLanguage2Top = 2366, LedLanguage2Left = 2367,
                    LedSubpicture1Top = 2368, LedSubpicture1Left = 2369, LedSubpicture2Top = 2370,
                    LedSubpicture2Left = 2371;
// The Video CD loop and return keys take the places of the subtitle and
// angle keys.
inline constexpr Id VcdBtnLoopTop = TopOf(skin::BtnSubpicture), VcdBtnLoopLeft = LeftOf(skin::BtnSubpicture),
                    VcdBtnReturnTop = TopOf(skin::BtnAngle), VcdBtnReturnLeft = LeftOf(skin::BtnAngle);
}  // namespace position

// What kind of control shows a skin image.
enum class SkinControlKind {
    Panel,       // the panel background; sizes the panel
    Button,      // TBmButton
    Frame,       // TBmFrame
    Animation,   // TBmAnimation (the logo)
    Gauge,       // TBmGauge
    Slider,      // TBitSlider background
    SliderKnob,  // the slider's knob: an image only, no position
};

enum class StripDirection { Vertical, Horizontal };

// Which layout loads the control: the DVD layout always, the Video CD
// layout in addition for Video CDs and audio CDs.
enum class SkinLayout { Dvd, VideoCd };

struct SkinControlEntry {
    const char* name;
    SkinControlKind kind;
    Id bitmap;
    Id left;  // position string of Left (0: none)
    Id top;   // position string of Top (0: none)
    int frames;  // frames in the strip (gauge: its two images count as one)
    StripDirection direction;
    SkinLayout layout;
};

// Every control the skins dress, in the order the panel creates them
// (later ones lie above earlier ones).
std::span<const SkinControlEntry> SkinControls();
// The entry of a control by name; null when there is none.
const SkinControlEntry* FindSkinControl(const char* name);

// Every position string a skin holds (each control's Left and Top), and
// every image id, without repeats, ascending.
std::span<const Id> SkinPositionIds();
std::span<const Id> SkinBitmapIds();

}  // namespace res
