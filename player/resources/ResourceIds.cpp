/*
 * Holds compile-time tables that tie numeric resource ids to names and attributes: the texts and
 * bitmaps of a language library, and the controls of a skin. Callers take read-only views of the
 * tables or look up a skin control by its name. Two further lists, the skin's position ids and its
 * bitmap ids, are derived from the control table by one collector on first use and then kept, so a
 * control row added here reaches them without a second edit. Nothing changes after that, and the
 * functions can be called in any order.
 */
#include "ResourceIds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace res {
namespace {

using enum TextUse;

// One row per language text: its id, the constant's name as a string, and how the text is used.
// The string is typed by hand beside the constant and the compiler does not compare the two, so a
// renamed or copied row needs both changed. The Key rows are marked Shortcut except for KeySpare,
// which is Unused, and KeyOriginalSize, which is Optional; SharedMessage4003 is the other Optional
// row. A new key text copied from a caption row would keep the mark Text and still compile, so
// check the last column when adding one.
constexpr TextEntry kTexts[] = {
    {text::HintExit, "HintExit", Text},
    {text::HintMinimize, "HintMinimize", Text},
    {text::HintHelp, "HintHelp", Text},
    {text::HintMute, "HintMute", Text},
    {text::HintVolumeDown, "HintVolumeDown", Text},
    {text::HintVolumeUp, "HintVolumeUp", Text},
    {text::HintEject, "HintEject", Text},
    {text::HintPlay, "HintPlay", Text},
    {text::HintStop, "HintStop", Text},
    {text::HintPause, "HintPause", Text},
    {text::HintRewind, "HintRewind", Text},
    {text::HintFastForward, "HintFastForward", Text},
    {text::HintPreviousChapter, "HintPreviousChapter", Text},
    {text::HintNextChapter, "HintNextChapter", Text},
    {text::HintProgress, "HintProgress", Text},
    {text::HintSlowForward, "HintSlowForward", Text},
    {text::HintAudioLanguage, "HintAudioLanguage", Text},
    {text::HintSubpictureLanguage, "HintSubpictureLanguage", Text},
    {text::HintAngle, "HintAngle", Text},
    {text::HintTitleMenu, "HintTitleMenu", Text},
    {text::HintRootMenu, "HintRootMenu", Text},
    {text::HintResume, "HintResume", Text},
    {text::HintGoUp, "HintGoUp", Text},
    {text::HintMenuUp, "HintMenuUp", Text},
    {text::HintMenuDown, "HintMenuDown", Text},
    {text::HintMenuLeft, "HintMenuLeft", Text},
    {text::HintMenuRight, "HintMenuRight", Text},
    {text::HintMenuSelect, "HintMenuSelect", Text},
    {text::CaptionPlayerMenu, "CaptionPlayerMenu", Text},
    {text::CaptionScreenSize, "CaptionScreenSize", Text},
    {text::CaptionConfiguration, "CaptionConfiguration", Text},
    {text::CaptionPlayDisc, "CaptionPlayDisc", Text},
    {text::CaptionVersion, "CaptionVersion", Text},
    {text::CaptionHelp, "CaptionHelp", Text},
    {text::CaptionPlayFile, "CaptionPlayFile", Text},
    {text::HintTime, "HintTime", Text},
    {text::HintTitle, "HintTitle", Text},
    {text::HintChapter, "HintChapter", Text},
    {text::HintDiscType, "HintDiscType", Text},
    {text::HintVolume, "HintVolume", Text},
    {text::HintAudioDisplay, "HintAudioDisplay", Text},
    {text::HintSubpictureDisplay, "HintSubpictureDisplay", Text},
    {text::HintAngleDisplay, "HintAngleDisplay", Text},
    {text::HintRepeat, "HintRepeat", Text},
    {text::HintMenuScreen, "HintMenuScreen", Text},
    {text::HintClosedCaptions, "HintClosedCaptions", Text},
    {text::ConfigCaption, "ConfigCaption", Text},
    {text::ConfigMenuLanguage, "ConfigMenuLanguage", Text},
    {text::ConfigAudio, "ConfigAudio", Text},
    {text::ConfigSubpicture, "ConfigSubpicture", Text},
    {text::ConfigParental, "ConfigParental", Text},
    {text::ConfigLevelAdult, "ConfigLevelAdult", Text},
    {text::ConfigLevelTheatrical, "ConfigLevelTheatrical", Text},
    {text::ConfigLevelKidSafe, "ConfigLevelKidSafe", Text},
    {text::ConfigPassword, "ConfigPassword", Text},
    {text::ConfigColour, "ConfigColour", Text},
    {text::ConfigBrightness, "ConfigBrightness", Text},
    {text::ConfigGeneral, "ConfigGeneral", Text},
    {text::ConfigDrive, "ConfigDrive", Text},
    {text::ConfigDvdCd, "ConfigDvdCd", Text},
    {text::ConfigFddHdd, "ConfigFddHdd", Text},
    {text::ConfigAspectRatio, "ConfigAspectRatio", Text},
    {text::ConfigVideoMode, "ConfigVideoMode", Text},
    {text::ConfigAutoPlay, "ConfigAutoPlay", Text},
    {text::PasswordCaption, "PasswordCaption", Text},
    {text::PasswordLabel, "PasswordLabel", Text},
    {text::ChangePasswordCaption, "ChangePasswordCaption", Text},
    {text::OldPassword, "OldPassword", Text},
    {text::NewPassword, "NewPassword", Text},
    {text::ConfirmPassword, "ConfirmPassword", Text},
    {text::AboutCaption, "AboutCaption", Text},
    {text::AboutNotice, "AboutNotice", Text},
    {text::MessagePasswordFile, "MessagePasswordFile", Text},
    {text::SharedMessage4003, "SharedMessage4003", Optional},
    {text::MessageDriveNotReady, "MessageDriveNotReady", Text},
    {text::MessageResumeQuestion, "MessageResumeQuestion", Text},
    {text::WordAudio, "WordAudio", Text},
    {text::WordSubtitle, "WordSubtitle", Text},
    {text::WordAngle, "WordAngle", Text},
    {text::MessageEnterParentalPassword, "MessageEnterParentalPassword", Text},
    {text::MessageWrongPassword, "MessageWrongPassword", Text},
    {text::MessagePasswordMismatch, "MessagePasswordMismatch", Text},
    {text::MessageVideoOutputError, "MessageVideoOutputError", Text},
    {text::MessageAudioCd, "MessageAudioCd", Text},
    {text::WordTitle, "WordTitle", Text},
    {text::WordChapter, "WordChapter", Text},
    {text::WordStep, "WordStep", Text},
    {text::ErrorMemoryLow, "ErrorMemoryLow", Text},
    {text::ErrorResourcesLow, "ErrorResourcesLow", Text},
    {text::ErrorProgramDamaged, "ErrorProgramDamaged", Text},
    {text::ErrorDisc, "ErrorDisc", Text},
    {text::ErrorFileUnreadable, "ErrorFileUnreadable", Text},
    {text::ErrorNoSoundDevice, "ErrorNoSoundDevice", Text},
    {text::ErrorNeedsMmx, "ErrorNeedsMmx", Text},
    {text::ErrorNoDirectDraw, "ErrorNoDirectDraw", Text},
    {text::ErrorNoOverlay, "ErrorNoOverlay", Text},
    {text::ErrorVideoInit, "ErrorVideoInit", Text},
    {text::ErrorUnknownFileType, "ErrorUnknownFileType", Text},
    {text::PageVideo, "PageVideo", Text},
    {text::PageSound, "PageSound", Text},
    {text::PageAutoPlay, "PageAutoPlay", Text},
    {text::ErrorCannotPlay, "ErrorCannotPlay", Text},
    {text::KeyMinimize, "KeyMinimize", Shortcut},
    {text::KeySpare, "KeySpare", Unused},
    {text::KeyHelp, "KeyHelp", Shortcut},
    {text::KeyEject, "KeyEject", Shortcut},
    {text::KeyVolumeDown, "KeyVolumeDown", Shortcut},
    {text::KeyVolumeUp, "KeyVolumeUp", Shortcut},
    {text::KeyMute, "KeyMute", Shortcut},
    {text::KeyPlay, "KeyPlay", Shortcut},
    {text::KeyPause, "KeyPause", Shortcut},
    {text::KeyStop, "KeyStop", Shortcut},
    {text::KeyBackwardScan, "KeyBackwardScan", Shortcut},
    {text::KeyForwardScan, "KeyForwardScan", Shortcut},
    {text::KeySlowForward, "KeySlowForward", Shortcut},
    {text::KeyNextChapter, "KeyNextChapter", Shortcut},
    {text::KeyPreviousChapter, "KeyPreviousChapter", Shortcut},
    {text::KeyTitleMenu, "KeyTitleMenu", Shortcut},
    {text::KeyRootMenu, "KeyRootMenu", Shortcut},
    {text::KeyAudioLanguage, "KeyAudioLanguage", Shortcut},
    {text::KeySubpicture, "KeySubpicture", Shortcut},
    {text::KeyAngle, "KeyAngle", Shortcut},
    {text::KeyResume, "KeyResume", Shortcut},
    {text::KeyGoUp, "KeyGoUp", Shortcut},
    {text::KeyMenuUp, "KeyMenuUp", Shortcut},
    {text::KeyMenuDown, "KeyMenuDown", Shortcut},
    {text::KeyMenuLeft, "KeyMenuLeft", Shortcut},
    {text::KeyMenuRight, "KeyMenuRight", Shortcut},
    {text::KeyMenuSelect, "KeyMenuSelect", Shortcut},
    {text::KeyFullScreen, "KeyFullScreen", Shortcut},
    {text::KeyCapture, "KeyCapture", Shortcut},
    {text::KeyOriginalSize, "KeyOriginalSize", Optional},
    {text::KeyConfiguration, "KeyConfiguration", Shortcut},
    {text::KeyStep, "KeyStep", Shortcut},
    {text::WordOff, "WordOff", Text},
    {text::MessageNoHelp, "MessageNoHelp", Text},
    {text::CaptionSkins, "CaptionSkins", Text},
    {text::CaptionSupport, "CaptionSupport", Text},
    {text::MediumDvd, "MediumDvd", Text},
    {text::MediumVideoCd, "MediumVideoCd", Text},
    {text::MediumAudioCd, "MediumAudioCd", Text},
    {text::CaptionMinimize, "CaptionMinimize", Text},
    {text::CaptionResume, "CaptionResume", Text},
    {text::CaptionGoUp, "CaptionGoUp", Text},
    {text::CaptionFullScreen, "CaptionFullScreen", Text},
    {text::CaptionVolumeUp, "CaptionVolumeUp", Text},
    {text::CaptionVolumeDown, "CaptionVolumeDown", Text},
    {text::CaptionEject, "CaptionEject", Text},
    {text::CaptionWeb, "CaptionWeb", Text},
    {text::CaptionChapterMenu, "CaptionChapterMenu", Text},
    {text::CaptionAudioMenu, "CaptionAudioMenu", Text},
    {text::CaptionSubpictureMenu, "CaptionSubpictureMenu", Text},
    {text::CaptionAngleMenu, "CaptionAngleMenu", Text},
    {text::CaptionLanguage, "CaptionLanguage", Text},
    {text::CaptionSubpicture, "CaptionSubpicture", Text},
    {text::CaptionAngle, "CaptionAngle", Text},
    {text::CaptionCapture, "CaptionCapture", Text},
    {text::CaptionOriginalSize, "CaptionOriginalSize", Text},
    {text::CaptionFastForward, "CaptionFastForward", Text},
    {text::WordOk, "WordOk", Text},
    {text::WordCancel, "WordCancel", Text},
    {text::ConfigRepeat, "ConfigRepeat", Text},
    {text::ConfigDefault, "ConfigDefault", Text},
    {text::ColourYellow, "ColourYellow", Text},
    {text::ColourBlue, "ColourBlue", Text},
    {text::ColourGreen, "ColourGreen", Text},
    {text::ColourRed, "ColourRed", Text},
    {text::ConfigPlayback, "ConfigPlayback", Text},
    {text::ConfigSavePosition, "ConfigSavePosition", Text},
    {text::ConfigDolbySurround, "ConfigDolbySurround", Text},
    {text::ConfigAutoPlayHint, "ConfigAutoPlayHint", Text},
    {text::ConfigAutoStartHint, "ConfigAutoStartHint", Text},
    {text::MenuHide, "MenuHide", Text},
    {text::MenuShowMainControl, "MenuShowMainControl", Text},
    {text::MenuKaraoke, "MenuKaraoke", Text},
    {text::MenuVocalOff, "MenuVocalOff", Text},
    {text::MenuVocal1, "MenuVocal1", Text},
    {text::MenuVocal2, "MenuVocal2", Text},
    {text::MenuVocalBoth, "MenuVocalBoth", Text},
    {text::BrowserFollow, "BrowserFollow", Text},
    {text::BrowserFollowHint, "BrowserFollowHint", Text},
    {text::BrowserStop, "BrowserStop", Text},
    {text::BrowserStopHint, "BrowserStopHint", Text},
    {text::BrowserRepeat, "BrowserRepeat", Text},
    {text::BrowserRepeatHint, "BrowserRepeatHint", Text},
    {text::BrowserCollect, "BrowserCollect", Text},
    {text::BrowserCollectHint, "BrowserCollectHint", Text},
    {text::BrowserSave, "BrowserSave", Text},
    {text::BrowserFindHint, "BrowserFindHint", Text},
    {text::BrowserFindWord, "BrowserFindWord", Text},
    {text::BrowserFind, "BrowserFind", Text},
    {text::BrowserCaption, "BrowserCaption", Text},
    {text::DmaAdvice, "DmaAdvice", Text},
    {text::DmaPlatformNote, "DmaPlatformNote", Text},
    {text::DmaDoNotShow, "DmaDoNotShow", Text},
    {text::ScanModeAuto, "ScanModeAuto", Text},
    {text::ScanModeWeave, "ScanModeWeave", Text},
    {text::ScanModeBob, "ScanModeBob", Text},
    {text::AboutDescription, "AboutDescription", Text},
    {text::AboutVersion, "AboutVersion", Text},
    {text::FileOpenCaption, "FileOpenCaption", Text},
    {text::FilterMediaFiles, "FilterMediaFiles", Text},
    {text::FilterMpegFiles, "FilterMpegFiles", Text},
    {text::FilterMpegAudio, "FilterMpegAudio", Text},
    {text::FilterAc3Audio, "FilterAc3Audio", Text},
    {text::FilterAsfFiles, "FilterAsfFiles", Text},
    {text::FilterAviFiles, "FilterAviFiles", Text},
    {text::FilterQuickTime, "FilterQuickTime", Text},
    {text::FilterAllFiles, "FilterAllFiles", Text},
    {text::BrowserSaveCaption, "BrowserSaveCaption", Text},
    {text::FilterCaptionText, "FilterCaptionText", Text},
    {text::BrowserExportFailed, "BrowserExportFailed", Text},
    {text::BrowserStoreFailed, "BrowserStoreFailed", Text},
};

// The bitmaps that belong to the language library rather than to the skin; the skin's bitmaps are
// named in kSkinControls instead and do not appear in this table. LanguageBitmaps() takes its
// length from the array, so a new row needs no count changed elsewhere.
constexpr LanguageBitmapEntry kLanguageBitmaps[] = {
    {langbitmap::Banner, "Banner", 124, 32},
    {langbitmap::Picture, "Picture", 320, 200},
};

using enum SkinControlKind;
using enum SkinLayout;
// StripDirection is a separate type from the TDirection that StripFrameSize and DrawStripFrame
// take, so a row's direction has to be mapped, not passed on, when a strip is drawn with them.
constexpr StripDirection V = StripDirection::Vertical;
constexpr StripDirection H = StripDirection::Horizontal;

// Strips: buttons hold normal, pressed and disabled; the mute button also
// a muted look and it pressed; the caption button an "on" look, it
// pressed, and its own disabled look. Digits are 0-9 (the title and
// chapter digits add a blank), letters blank then A-Z, stream counts
// blank then 1-32, indicators off then lit (or one frame per state).
constexpr int kButton = 3;

// A control at B+1 (Top) and B+2 (Left).
constexpr SkinControlEntry At(const char* name, SkinControlKind kind, Id bitmap, int frames, StripDirection d,
                              SkinLayout layout = Dvd) {
    // Left goes before top because that is the field order of the entry, although the ids
    // themselves run top first: for a bitmap with id 500, say, the left id is 502 and the top id
    // 501. Both fields hold plain ids, so swapping them would compile and exchange the
    // coordinates. The helper suits a bitmap used by one control with its position ids right
    // behind it. Controls that share a strip need rows written out in full, since deriving the
    // position from the shared bitmap would put them all in the same place.
    return {name, kind, bitmap, position::LeftOf(bitmap), position::TopOf(bitmap), frames, d, layout};
}

namespace pos = position;

// Left and top are ids of position resources, not pixels, and 0 means the control has none: the
// panel and the slider knob are written that way. The digit, letter and stream count displays
// share strips, so one bitmap id occurs in several rows with different positions; LedHour10 to
// LedSecond01 all use TimeDigitStrip. Frame counts follow from the strip's contents: 27 is a blank
// plus 26 letters, 11 is ten digits plus a blank, 33 is a blank plus 32 counts. A row built with
// At belongs to the Dvd layout unless it says otherwise, so a Video CD control must pass VideoCd
// explicitly.
constexpr SkinControlEntry kSkinControls[] = {
    {"MainCtrlImage", Panel, skin::Panel, 0, 0, 1, V, Dvd},
    At("CompanyLogo", Animation, skin::CompanyLogo, 1, V),
    {"LedLanguage1", Frame, skin::LetterStrip, pos::LedLanguage1Left, pos::LedLanguage1Top, 27, H, Dvd},
    {"LedLanguage2", Frame, skin::LetterStrip, pos::LedLanguage2Left, pos::LedLanguage2Top, 27, H, Dvd},
    At("LedLanguage", Frame, skin::LedLanguage, 2, V),
    {"LedLanguageNumber", Frame, skin::StreamCountStrip, pos::LedLanguageNumberLeft, pos::LedLanguageNumberTop, 33, V, Dvd},
    {"LedSubpicture1", Frame, skin::LetterStrip, pos::LedSubpicture1Left, pos::LedSubpicture1Top, 27, H, Dvd},
    {"LedSubpicture2", Frame, skin::LetterStrip, pos::LedSubpicture2Left, pos::LedSubpicture2Top, 27, H, Dvd},
    At("LedSubpicture", Frame, skin::LedSubpicture, 2, V),
    {"LedSubpictureNumber", Frame, skin::StreamCountStrip, pos::LedSubpictureNumberLeft, pos::LedSubpictureNumberTop, 33, V, Dvd},
    {"LedHour10", Frame, skin::TimeDigitStrip, pos::LedHour10Left, pos::LedHour10Top, 10, H, Dvd},
    {"LedHour01", Frame, skin::TimeDigitStrip, pos::LedHour01Left, pos::LedHour01Top, 10, H, Dvd},
    {"LedMinute10", Frame, skin::TimeDigitStrip, pos::LedMinute10Left, pos::LedMinute10Top, 10, H, Dvd},
    {"LedMinute01", Frame, skin::TimeDigitStrip, pos::LedMinute01Left, pos::LedMinute01Top, 10, H, Dvd},
    {"LedSecond10", Frame, skin::TimeDigitStrip, pos::LedSecond10Left, pos::LedSecond10Top, 10, H, Dvd},
    {"LedSecond01", Frame, skin::TimeDigitStrip, pos::LedSecond01Left, pos::LedSecond01Top, 10, H, Dvd},
    {"LedTitle10", Frame, skin::NumberDigitStrip, pos::LedTitle10Left, pos::LedTitle10Top, 11, H, Dvd},
    {"LedTitle01", Frame, skin::NumberDigitStrip, pos::LedTitle01Left, pos::LedTitle01Top, 11, H, Dvd},
    {"LedPart10", Frame, skin::NumberDigitStrip, pos::LedPart10Left, pos::LedPart10Top, 11, H, Dvd},
    {"LedPart01", Frame, skin::NumberDigitStrip, pos::LedPart01Left, pos::LedPart01Top, 11, H, Dvd},
    At("Slider", Slider, skin::SliderBackground, 1, H),
    {"SliderKnob", SliderKnob, skin::SliderKnob, 0, 0, 1, H, Dvd},
    At("BtnAngle", Button, skin::BtnAngle, kButton, V),
    At("BtnCci", Button, skin::BtnCci, 5, V),
    At("BtnConfig", Button, skin::BtnConfig, kButton, V),
    At("BtnDown", Button, skin::BtnDown, kButton, V),
    At("LedDiscType", Frame, skin::LedDiscType, 6, V),
    At("BtnEject", Button, skin::BtnEject, kButton, V),
    At("BtnBackwardScan", Button, skin::BtnBackwardScan, kButton, V),
    At("BtnForwardScan", Button, skin::BtnForwardScan, kButton, V),
    At("BtnHelp", Button, skin::BtnHelp, kButton, V),
    At("BtnLanguage", Button, skin::BtnLanguage, kButton, V),
    At("LedAngle", Frame, skin::LedAngle, 2, V),
    At("LedAngleNumber", Frame, skin::LedAngleNumber, 10, V),
    At("LedRepeat", Frame, skin::LedRepeat, 3, V),
    At("LedPart", Frame, skin::LedPart, 3, V),
    At("LedTitle", Frame, skin::LedTitle, 2, V),
    At("BtnLeft", Button, skin::BtnLeft, kButton, V),
    At("BtnMenu", Button, skin::BtnMenu, kButton, V),
    At("BtnMinimize", Button, skin::BtnMinimize, kButton, V),
    At("BtnMute", Button, skin::BtnMute, 4, V),
    At("LedVolumeGauge", Gauge, skin::LedVolumeGauge, 1, H),
    At("FrameMute", Frame, skin::FrameMute, 1, V),
    At("BtnNext", Button, skin::BtnNext, kButton, V),
    At("BtnPause", Button, skin::BtnPause, kButton, V),
    At("BtnPlay", Button, skin::BtnPlay, kButton, V),
    At("BtnPower", Button, skin::BtnPower, kButton, V),
    At("BtnPrevious", Button, skin::BtnPrevious, kButton, V),
    At("BtnResume", Button, skin::BtnResume, kButton, V),
    At("BtnReturn", Button, skin::BtnReturn, kButton, V),
    At("BtnRight", Button, skin::BtnRight, kButton, V),
    At("BtnSelect", Button, skin::BtnSelect, kButton, V),
    At("BtnSlowForward", Button, skin::BtnSlowForward, kButton, V),
    At("BtnStop", Button, skin::BtnStop, kButton, V),
    At("BtnSubpicture", Button, skin::BtnSubpicture, kButton, V),
    At("BtnTitle", Button, skin::BtnTitle, kButton, V),
    At("BtnUp", Button, skin::BtnUp, kButton, V),
    At("BtnVolumeDown", Button, skin::BtnVolumeDown, kButton, V),
    At("BtnVolumeUp", Button, skin::BtnVolumeUp, kButton, V),
    // The Video CD layout: number buttons over the DVD menu buttons, the
    // loop button over the subtitle button, return over the angle button.
    At("VcdBtn0", Button, skin::VcdNumberButton(0), kButton, V, VideoCd),
    At("VcdBtn1", Button, skin::VcdNumberButton(1), kButton, V, VideoCd),
    At("VcdBtn2", Button, skin::VcdNumberButton(2), kButton, V, VideoCd),
    At("VcdBtn3", Button, skin::VcdNumberButton(3), kButton, V, VideoCd),
    At("VcdBtn4", Button, skin::VcdNumberButton(4), kButton, V, VideoCd),
    At("VcdBtn5", Button, skin::VcdNumberButton(5), kButton, V, VideoCd),
    At("VcdBtn6", Button, skin::VcdNumberButton(6), kButton, V, VideoCd),
    At("VcdBtn7", Button, skin::VcdNumberButton(7), kButton, V, VideoCd),
    At("VcdBtn8", Button, skin::VcdNumberButton(8), kButton, V, VideoCd),
    At("VcdBtn9", Button, skin::VcdNumberButton(9), kButton, V, VideoCd),
    At("VcdBtn10", Button, skin::VcdNumberButton(10), kButton, V, VideoCd),
    {"VcdBtnLoop", Button, skin::VcdBtnLoop, pos::VcdBtnLoopLeft, pos::VcdBtnLoopTop, kButton, V, VideoCd},
    {"VcdBtnReturn", Button, skin::VcdBtnReturn, pos::VcdBtnReturnLeft, pos::VcdBtnReturnTop, kButton, V, VideoCd},
};

// Gathers one kind of id from the control table: position ids when the flag is true, bitmap ids
// when it is false. The result is in ascending order without repeats, so the table's row order and
// its shared strips do not show in it. Both layouts contribute, as the layout field is not looked
// at; a caller that wants the ids of one layout has to walk SkinControls() and filter for itself.
std::vector<Id> Collect(bool positions) {
    std::vector<Id> ids;
    for (const SkinControlEntry& c : kSkinControls) {
        // Taken without a test for 0, unlike the positions below, so a row must name a real
        // bitmap. A row with no bitmap of its own would put 0 at the front of the sorted list.
        if (!positions) ids.push_back(c.bitmap);
        // Left and top are tested separately, so a 0 in one does not suppress the other. Without
        // the tests the panel and the slider knob would add the id 0, and a caller going through
        // the list would meet an id that stands for no position.
        if (positions && c.left) ids.push_back(c.left);
        if (positions && c.top) ids.push_back(c.top);
    }
    // Sorting has to come before the next step, because std::unique drops a repeat only when it
    // directly follows its equal. The four LetterStrip rows, for example, are split by the
    // LedLanguage and LedLanguageNumber rows, and unsorted they would leave the id in the list
    // twice.
    std::sort(ids.begin(), ids.end());
    // std::unique moves the kept ids to the front and returns the end of them; it does not shorten
    // the vector. The erase cuts off the leftover tail. For 7, 7, 9 it leaves 7, 9 and one stale
    // element, which is then removed.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

// The view points straight at the constant table, which lives as long as the program, so callers
// may keep it or pointers to its rows. Rows come in table order, which is not guaranteed to be
// sorted by id; a search by id should not assume it.
std::span<const TextEntry> LanguageTexts() { return kTexts; }
std::span<const LanguageBitmapEntry> LanguageBitmaps() { return kLanguageBitmaps; }
// Contains the controls of both layouts together, the Video CD ones at the end. Code that builds
// one layout must check each row's layout field, or number buttons and DVD menu buttons, which
// cover the same area, would both be created.
std::span<const SkinControlEntry> SkinControls() { return kSkinControls; }

// Searches the table from the top and returns the first row with that name. The pointer refers to
// the constant table, so the caller does not free it and may keep it. The name must not be null,
// because it goes straight to strcmp. Names are looked up across both layouts, so they have to be
// unique over the whole table: a Video CD control given the name of an earlier DVD one could never
// be reached through this function.
const SkinControlEntry* FindSkinControl(const char* name) {
    for (const SkinControlEntry& c : kSkinControls) {
        // Compares the complete name and respects case: "Slider" does not find "SliderKnob", and
        // "btnplay" does not find "BtnPlay". A misspelt name therefore ends in the null return
        // below, which callers have to check before using the entry.
        if (std::strcmp(c.name, name) == 0) return &c;
    }
    return nullptr;
}

std::span<const Id> SkinPositionIds() {
    // Built on the first call and reused by later ones; the language makes this initialisation run
    // once even if several threads arrive together. It must stay static: the function returns a
    // view, not a copy, and a view of an ordinary local vector would dangle as soon as the
    // function returned. Being const, the vector cannot grow either, so views handed out earlier
    // keep pointing at valid ids until the program shuts down.
    static const std::vector<Id> ids = Collect(true);
    return ids;
}

std::span<const Id> SkinBitmapIds() {
    // A list of its own, separate from the position ids, with the same lifetime. A strip shared by
    // several controls is listed once, so walking this list to load bitmaps visits TimeDigitStrip
    // a single time although six controls show it. The order is by id, so an index into this list
    // does not correspond to a row of SkinControls().
    static const std::vector<Id> ids = Collect(false);
    return ids;
}

}  // namespace res
