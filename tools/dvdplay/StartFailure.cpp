/*
 * Turns a numeric result code into a sentence for the user, and for some codes inspects the disc
 * or tries a library again to add the likely cause. describe_result is the base: it looks the code
 * up in the table and falls back to the family held in the upper 16 bits; the functions for
 * create, play and engine failures append their findings to its text. The folder helpers keep no
 * state and read the file system on each call, so a report shows the disc as it is when the report
 * is made. In these helpers an empty path or string means "not found" or "nothing to add", and
 * callers test for that before they append.
 */
#include "StartFailure.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Cdstage.h"
#include "Filereel.h"
#include "Helmsman.h"
#include "IVideoCdNavigator.h"
#include "Library.h"
#include "Sieve.h"
#include "Sonora.h"
#include "Stagehand.h"

namespace dvdplay {

namespace {

// The table is searched from the top and the first equal code wins, so a code entered twice would
// show its earlier text.
struct CodeText {
    std::uint32_t code;
    const char* text;
};

// Codes of the navigator's create and title operations, and the codes of
// the engines below it that pass through them.
constexpr CodeText kCodes[] = {
    {helmsman::kNotPossible, "refused in the navigator's present state"},
    {helmsman::kNoMemory, "out of memory"},
    {helmsman::kThreadFailed, "its events or worker thread could not be made"},
    {helmsman::kBadArgument, "an argument is missing or out of range"},
    {helmsman::kEngineNotLoaded, "the presentation engine (Stagehand) did not load"},
    {helmsman::kEngineEntryMissing, "the presentation engine lacks an entry point or would not start"},
    {helmsman::kNoEngine, "no presentation engine"},
    {helmsman::kNotADrive, "the disc folder does not start with a drive letter"},
    {helmsman::kNoVideoManager, "no readable VIDEO_TS.IFO, .INF or .BUP"},
    {helmsman::kTitleSetUnreadable, "a title set's VTS_nn_0.IFO and .BUP, or its video files (VOB), cannot be read"},
    {helmsman::kProhibited, "prohibited by the disc's user operations"},
    {helmsman::kNeedsPlayingCell, "needs a playing cell"},
    {helmsman::kExited, "the navigator has exited"},
    {helmsman::kNoChain, "no current program chain"},
    {stagehand::kNoDiscManagerLibrary, "the disc manager (Spindle) did not load"},
    {stagehand::kDiscManagerFailed, "the disc manager could not be made"},
    {stagehand::kNoDiscManager, "no disc manager"},
    {stagehand::kEntryPointMissing, "an engine library lacks an entry point"},
    {stagehand::kNoSplitterLibrary, "the splitter (Sieve) did not load"},
    {stagehand::kNoSplitter, "the splitter could not be made"},
    {stagehand::kBadArgument, "the presentation engine refused an argument"},
    {stagehand::kNoMemory, "the presentation engine has no play list, sector ring or queue"},
    {stagehand::kDiscOperationFailed, "a disc operation failed"},
    {stagehand::kNoButton, "no such button (no button data yet, or the engine is stopped)"},
    {stagehand::kNotPlayedOut, "the splitter did not play its data out"},
    {sieve::kNoThread, "the splitter's event or thread could not be made"},
    {sieve::kUnknownStream, "the splitter does not recognise the stream"},
    {sieve::kAllSinksFailed, "neither the video decoder nor the audio host opened"},
    {sieve::kVideoStreamFailed, "the video decoder did not open"},
    {sieve::kAudioStreamFailed, "the audio host did not open"},
    {sieve::kAudioLibraryMissing, "the audio host (Sonora) did not load"},
    {sieve::kVideoLibraryMissing, "the video decoder (Pictor) did not load"},
    {sonora::kCodecOpenFailed, "the audio decoders (Chorus, Layerdec) did not open"},
    {sonora::kOutputFailed, "the sound device would not open"},
    {filereel::kNoObject, "the file player could not be made"},
    {filereel::kNoThread, "the file player's events or sending thread could not be made"},
    {filereel::kNoSplitterLibrary, "the splitter (Sieve) did not load"},
    {filereel::kNoSplitterEntry, "the splitter lacks SP_Initialize"},
    {filereel::kCannotOpen, "the file does not exist or cannot be read"},
    {filereel::kNoFile, "no file is open"},
    {filereel::kUnknownKind, "not a media file"},
    {filereel::kNoLength, "no length found, or not possible for this kind of file"},
    {filereel::kNothingRead, "the file is empty, or nothing could be read"},
    {filereel::kSplitterOpMissing, "the splitter lacks an operation"},
    {filereel::kNothingPlayable, "nothing in the file could be decoded"},
    {cdpilot::kNoVideoCd, "the drive holds no Video CD that can be read"},
    {cdpilot::kNothingPlayable, "nothing of the disc's lists or tracks can be played"},
    {cdstage::kItemUnreadable, "a play item's file cannot be opened"},
    {cdstage::kSectorsUnreadable, "a play item's sectors cannot all be read (cut short, zeroed or garbled)"},
};

// Clears the low 16 bits and compares the rest: 0x20008 becomes 0x20000. A family constant can
// match only if its own low 16 bits are zero. An unlisted family gives null, which describe_result
// tests for in both places where it builds a family name.
const char* family_of(std::uint32_t code) {
    switch (code & 0xFFFF0000u) {
    case orvex::family::Helmsman: return "Helmsman";
    case orvex::family::Stagehand: return "Stagehand";
    case orvex::family::Sieve: return "Sieve";
    case orvex::family::Filereel: return "Filereel";
    case orvex::family::Pictor: return "Pictor";
    case orvex::family::Sonora: return "Sonora";
    case orvex::family::Cdpilot: return "Cdpilot";
    case orvex::family::Cdstage: return "Cdstage";
    }
    return nullptr;
}

// The engine library whose loading a code reports failed, if any.
const char* library_of(std::uint32_t code) {
    // The name returned is both printed and passed to library_load_problem, so it has to be a name
    // the loader takes, not a description. Codes that do not concern a failed load give null, and
    // no load is then tried.
    switch (code) {
    case helmsman::kEngineNotLoaded: return "Stagehand";
    case stagehand::kNoDiscManagerLibrary: return "Spindle";
    case stagehand::kNoSplitterLibrary: return "Sieve";
    case sieve::kAudioLibraryMissing: return "Sonora";
    case sieve::kVideoLibraryMissing: return "Pictor";
    }
    return nullptr;
}

// Upper-case digits without padding: 131080 gives 0x20008. The longest result, 0x and eight digits
// with the closing zero, takes 11 of the 16 bytes.
std::string hex(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", code);
    return text;
}

// What a folder given as the disc lacks for the navigator.
std::string folder_problem(const std::filesystem::path& folder) {
    // Names one of two causes. With a VIDEO_TS folder present it names the information files
    // without opening them, because describe_create_failure calls this only once the navigator has
    // returned kNoVideoManager.
    std::error_code ec;
    std::filesystem::path video_ts;
    // With ec given, a folder that cannot be opened yields no entries instead of an exception, so
    // it is reported as holding no VIDEO_TS folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // toupper is undefined for negative values other than EOF, and a plain char above 0x7F may
        // be negative; hence the cast to unsigned char first.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == "VIDEO_TS" && entry.is_directory(ec)) video_ts = entry.path();
    }
    if (video_ts.empty()) return folder.string() + " holds no VIDEO_TS folder";
    return video_ts.string() + " holds no readable VIDEO_TS.IFO, .INF or .BUP";
}

// Works on its own copy of the name, so the directory entry's path keeps its real case for opening
// and for messages.
std::string upper(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The VIDEO_TS folder of a disc folder, whatever its case; empty if none.
std::filesystem::path video_ts_of(const std::filesystem::path& folder) {
    // A folder that cannot be opened gives the same empty path as one without VIDEO_TS. A plain
    // file of that name is passed over.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (upper(entry.path().filename().string()) == "VIDEO_TS" && entry.is_directory(ec)) return entry.path();
    return {};
}

// The folder's file named `name` in any case; empty if none.
std::filesystem::path file_in(const std::filesystem::path& folder, const std::string& name) {
    // Only the directory entry is folded, so `name` must already be in upper case: "VTS_01_0.IFO"
    // finds vts_01_0.ifo, while a lower-case `name` would match nothing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (upper(entry.path().filename().string()) == name) return entry.path();
    return {};
}

// The first `size` bytes of a file; shorter when it cannot be read so far.
std::string head_of(const std::filesystem::path& file, std::size_t size) {
    std::string bytes(size, '\0');
    // An empty path is what file_in returns for a missing file; it ends in an empty result here,
    // so callers can nest the two calls without a test between them.
    std::FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), "rb");
    if (!f) return {};
    // Cut to the bytes really read: a 5-byte file asked for 64 gives a string of 5, and callers
    // see from the size that the rest is missing.
    bytes.resize(std::fread(bytes.data(), 1, size, f));
    std::fclose(f);
    return bytes;
}

// An information file that starts as one of its kind ("DVDVIDEO-VTS").
bool readable_information(const std::filesystem::path& file, const std::string& kind) {
    // A missing, unreadable or too short file gives a string shorter than `kind`, which can never
    // be equal to it, so one comparison covers these cases and a wrong signature alike.
    return head_of(file, kind.size()) == kind;
}

// What is wrong with the title sets of a VIDEO_TS folder: each title set
// the video manager lists whose information file and backup are both
// unreadable, or whose first video file is missing or empty.
std::string title_set_problems(const std::filesystem::path& video_ts) {
    // 0x40 bytes are just enough to reach the count of title sets, whose two bytes lie at 0x3E and
    // 0x3F. The backup is read only when the first file is too short or absent.
    std::string manager = head_of(file_in(video_ts, "VIDEO_TS.IFO"), 0x40);
    if (manager.size() < 0x40) manager = head_of(file_in(video_ts, "VIDEO_TS.BUP"), 0x40);
    // Without a manager the number of title sets is unknown, so nothing is claimed about them.
    if (manager.size() < 0x40) return {};
    // The count is stored high byte first: bytes 00 03 give 3, and 01 02 give 258. The casts keep
    // a byte above 0x7F from being sign-extended into the result.
    const unsigned count = static_cast<unsigned char>(manager[0x3E]) << 8 | static_cast<unsigned char>(manager[0x3F]);
    std::string problems;
    // Puts a comma before each problem but the first, so several title sets read as one list.
    auto add = [&problems](const std::string& text) { problems += (problems.empty() ? "" : ", ") + text; };
    // The file names have room for two digits, so a garbled count such as 258 stops at title set
    // 99.
    for (unsigned n = 1; n <= count && n <= 99; ++n) {
        char stem[16];
        std::snprintf(stem, sizeof stem, "VTS_%02u_", n);
        const std::string base(stem);
        // Either copy is enough: the backup is opened only when the .IFO fails, and a problem is
        // added only when both do.
        if (!readable_information(file_in(video_ts, base + "0.IFO"), "DVDVIDEO-VTS") &&
            !readable_information(file_in(video_ts, base + "0.BUP"), "DVDVIDEO-VTS"))
            add(base + "0.IFO and .BUP cannot be read");
        const std::filesystem::path vob = file_in(video_ts, base + "1.VOB");
        // file_size reports a failure through ec, and a video file whose size cannot be read is
        // then listed as empty too.
        std::error_code ec;
        if (vob.empty())
            add(base + "1.VOB is missing");
        else if (std::filesystem::file_size(vob, ec) == 0 || ec)
            add(base + "1.VOB is empty");
    }
    return problems;
}

}  // namespace

// Adds detail to one code only, kTitleSetUnreadable, and only when the disc is a folder; for an
// image or a device the text is that of describe_result alone.
std::string describe_engine_error(std::uint32_t code, const std::string& disc) {
    std::string text = describe_result(code);
    std::error_code ec;
    // is_directory with ec returns false for a path that does not exist instead of throwing.
    if (code == helmsman::kTitleSetUnreadable && !disc.empty() && std::filesystem::is_directory(disc, ec)) {
        const std::filesystem::path video_ts = video_ts_of(disc);
        const std::string problems = video_ts.empty() ? std::string() : title_set_problems(video_ts);
        if (!problems.empty()) text += "; in " + video_ts.string() + ": " + problems;
    }
    return text;
}

std::string describe_result(std::uint32_t code) {
    for (const CodeText& c : kCodes) {
        if (c.code == code) {
            const char* family = family_of(code);
            return hex(code) + " (" + (family ? std::string(family) + ": " : std::string()) + c.text + ")";
        }
    }
    // For a code without a table entry the family is still worth naming; when that is unknown as
    // well, the bare number is returned.
    if (const char* family = family_of(code)) return hex(code) + " (a " + family + " code)";
    return hex(code);
}

// Finds the reason by loading the library once more. The object that load returns is a temporary
// and is gone at the end of the condition, so this trial keeps no hold on the library.
std::string library_load_problem(const std::string& name) {
    if (platform::Library::load(name)) return {};
    return platform::last_library_error();
}

std::string describe_create_failure(std::uint32_t code, const std::string& disc, char drive) {
    std::string text = "the navigator did not start: Helmsman_Create returned " + describe_result(code);
    // The load is tried afresh, so the message comes from this attempt. If the library loads now,
    // nothing is appended and the code's own text stands alone.
    if (const char* library = library_of(code)) {
        const std::string problem = library_load_problem(library);
        if (!problem.empty()) text += "; loading " + std::string(library) + ": " + problem;
    }
    if (code == helmsman::kNoVideoManager) {
        std::error_code ec;
        // An empty disc means that the drive table decided what was read, so only the drive letter
        // can be named. Folders are looked into; everything else, a path that does not exist
        // included, gets the last text. The first literal is wrapped in a string because adding a
        // char to a literal would move its pointer.
        if (disc.empty())
            text += std::string("; drive ") + drive + ": of the drive table holds no DVD-Video disc";
        else if (std::filesystem::is_directory(disc, ec))
            text += "; " + folder_problem(disc);
        else
            text += "; " + disc + " (drive " + drive + ":) holds no DVD-Video VIDEO_TS folder the navigator can read";
    }
    return text;
}

// Adds one cause at most, the request's own mistake before the navigator's state: title out of
// range, then chapter out of range, then the domain.
std::string describe_play_failure(std::uint32_t code, const PlayRequest& r) {
    std::string what = "title " + std::to_string(r.title);
    // Chapters 0 and 1 both mean the start of the title and are not mentioned.
    if (r.chapter > 1) what = "chapter " + std::to_string(r.chapter) + " of " + what;
    std::string text = "the play of " + what + " was refused";
    if (code != 0) text += ": " + describe_result(code);
    // A count of 0 is unknown and must not be compared, or any title would seem out of range.
    // Title 5 with 3 titles and code 0 gives "the play of title 5 was refused; the disc has 3
    // titles".
    if (r.titles != 0 && r.title > r.titles)
        text += "; the disc has " + std::to_string(r.titles) + (r.titles == 1 ? " title" : " titles");
    else if (r.chapter > 1 && r.chapters != 0 && r.chapter > r.chapters)
        text += "; title " + std::to_string(r.title) + " has " + std::to_string(r.chapters) +
                (r.chapters == 1 ? " chapter" : " chapters");
    else if (code == helmsman::kNotPossible)
        text += "; the navigator was in domain " + std::to_string(r.domain);
    return text;
}

}  // namespace dvdplay
