// The media-graph player's operations.
#include "GraphPlayer.h"

#include <algorithm>
#include <string>

#include "Drives.h"
#include "Graphrun.h"
#include "LanguageNames.h"
#include "MessageBox.h"
#include "Settings.h"
#include "Units.h"

namespace graphrun {
namespace {

// Longest file name SetFileName keeps, counted in bytes without the terminator; a longer name is
// cut there and still accepted.
constexpr std::size_t kMaxFileName = 259;

// The DVD the graph plays: the first drive of the drive table.
std::string dvd_location() {
    // The drive list is read again on every call, so a change of drives is seen the next time a
    // DVD graph is built. With no drive the location is empty and Graph::build gets it that way.
    const auto drives = platform::list_drives();
    return drives.empty() ? std::string() : drives.front().path;
}

// Packs two letters with the first in the low byte: "en" is 0x65 and 0x6E, which gives 0x6E65. A
// string of any other length gives 0, which stands for no language. The casts to unsigned char
// keep a byte above 127 from being sign-extended over the other letter.
std::uint16_t language_code(const std::string& letters) {
    if (letters.size() != 2) return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(letters[0]) |
                                      static_cast<unsigned char>(letters[1]) << 8);
}

// Translates the coding numbers listed at DvdFacts::Stream::format. Numbers without a case, such
// as 1 and 5, become kGraphAudioFormatOther rather than an error.
std::uint32_t audio_format(std::int32_t dvdCoding) {
    switch (dvdCoding) {
    case 0: return kGraphAudioFormatAc3;
    case 2: return kGraphAudioFormatMpeg1;
    case 3: return kGraphAudioFormatMpeg2;
    case 4: return kGraphAudioFormatLpcm;
    case 6: return kGraphAudioFormatDts;
    case 7: return kGraphAudioFormatSdds;
    default: return kGraphAudioFormatOther;
    }
}

// Channels and bits per sample come from the stream's own data once it
// has played (0 before).
GraphAudioAttributes audio_attributes(const DvdFacts& facts, const DvdFacts::Stream& stream) {
    GraphAudioAttributes a;
    a.format = audio_format(stream.format);
    a.frequency = 48000;  // every DVD-Video audio coding runs at 48 kHz here
    a.language = language_code(stream.language);
    // The shapes are indexed by the stream's number on the disc, not by its place in facts.audio,
    // and the two can differ. A stream whose number is still -1, or lies outside the array, keeps
    // the default channels and quantization.
    if (stream.number >= 0 && static_cast<std::size_t>(stream.number) < facts.audioShapes.size()) {
        const AudioShape& shape = facts.audioShapes[static_cast<std::size_t>(stream.number)];
        a.channels = static_cast<std::uint32_t>(shape.channels);
        a.quantization = static_cast<std::uint32_t>(shape.bits);
    }
    return a;
}

// Only the language is known from the source; the other fields keep the defaults of the struct.
GraphSubpictureAttributes subpicture_attributes(const DvdFacts::Stream& stream) {
    GraphSubpictureAttributes s;
    s.language = language_code(stream.language);
    return s;
}

// The picture's size as the decoder puts it out; 0x0 until it has, or
// while what it puts out still has the lines of another title set (the
// decoder's output lags the source's switch to a title of the other TV
// system, and can keep the old size).
GraphVideoAttributes video_attributes(Graph& graph, const DvdFacts& facts) {
    GraphVideoAttributes v;
    const auto size = graph.video_size();
    // The line count is the test for a stale size: with facts.pal set, a decoder still putting out
    // 720x480 fails the comparison with 576, and the source size stays unset. The fields below
    // come from the facts alone, so they are filled in either way.
    if (size && size->second == (facts.pal ? 576 : 480)) {
        v.sourceWidth = static_cast<std::uint32_t>(size->first);
        v.sourceHeight = static_cast<std::uint32_t>(size->second);
    }
    v.compression = 2;
    v.frameRate = facts.pal ? 25 : 30;
    v.frameHeight = facts.pal ? 576 : 480;
    v.aspectX = facts.widescreen ? 16 : 4;
    v.aspectY = facts.widescreen ? 9 : 3;
    return v;
}

// Whether `title` is the title the source plays now (never in a menu).
bool playing_title(Graph& graph, std::int32_t title) {
    // Domain and title are read from one copy of the facts, so they belong to the same moment. The
    // test for title > 0 is needed because the facts hold title 0 in menus and first play, and a
    // caller's 0 must not match that.
    const DvdFacts facts = graph.dvd_facts();
    return title > 0 && facts.domain == kGraphDomainTitle && title == facts.title;
}

// Writes an output the caller may have left null. T is deduced from both arguments, so pointer and
// value must have exactly the same type; that is why the callers cast counts before passing them.
template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}

}  // namespace

GraphPlayer::GraphPlayer() = default;

// The graph holds a reference to m_events and its streaming threads push to it, so it has to end
// while the queue still exists.
GraphPlayer::~GraphPlayer() { release_graph(); }

// The order matters: with the queue cleared first, a streaming thread still running could push
// once more, and the next graph would be handed an event of the old one. m_state is left alone
// here, so each caller sets the state that fits.
void GraphPlayer::release_graph() {
    m_graph.reset();    // joins the graph's threads: nothing pushes after this
    m_events.clear();   // what the old graph left is of no use to a new one
}

// The gate of the DVD operations: null without a graph and also for a file graph, so one check
// covers both. The pointer is borrowed and is valid only until release_graph.
Graph* GraphPlayer::dvd() { return m_graph && m_graph->mode() == Graph::Mode::Dvd ? m_graph.get() : nullptr; }

// Replaces the graph with a new one for the current mode. The old graph is gone before anything is
// checked, so a failure at any step leaves the player without a graph.
bool GraphPlayer::build_graph() {
    release_graph();
    const bool dvdMode = !m_fileMode;
    if (!graph_available(dvdMode)) {
        if (dvdMode)
            platform::show_message_box("DirectShow DVD software not installed properly.\nPress OK to end the app.",
                                       "Error(COM_CreateInterface - TYPE_DVD)");
        else
            platform::show_message_box("DirectShow software not installed properly.\nPress OK to end the app.",
                                       "Error(COM_CreateInterface - else)");
        return false;
    }
    Graph::Setup setup;
    setup.mode = dvdMode ? Graph::Mode::Dvd : Graph::Mode::File;
    setup.location = dvdMode ? dvd_location() : m_fileName;
    setup.window = m_videoWindow;
    // The wave device setting is read at each build, so changing it has no effect on a graph that
    // already exists.
    setup.nullAudio = platform::settings().get(platform::Setting::WaveDevice) == "null";
    m_graph = Graph::build(setup, m_events);
    // These values describe the previous graph's disc position and are refilled by
    // HandleGraphEvent as events arrive. They are reset even when the build gave null.
    m_title = m_chapter = m_chapterCount = m_titleSeconds = 0;
    m_time = {};
    m_inMenu = 0;
    m_prohibited = 0;
    return m_graph != nullptr;
}

// Succeeds with or without a graph: the 0 that SetVideoOwner returns when there is none is
// deliberately ignored.
std::int32_t GraphPlayer::SetWindows(platform::MessageTarget* owner, GraphNativeWindow video) {
    m_owner = owner;
    m_events.set_owner(owner);
    SetVideoOwner(video);  // without a graph yet, kept for the next one
    return 1;
}

// A name selects file mode; null or an empty string selects the DVD. Only the choice is stored: a
// graph that exists goes on with its old source until Play builds a new one from the stopped
// state. Until then IsFileMode tells the new choice, while dvd() goes by the mode of the graph.
std::int32_t GraphPlayer::SetFileName(const char* name) {
    if (name && *name) {
        m_fileMode = true;
        m_fileName.assign(name, std::min(kMaxFileName, std::char_traits<char>::length(name)));
    } else {
        m_fileMode = false;
        m_fileName.clear();
    }
    return 1;
}

// What happens depends on the state. Scanning only puts the rate back to 1.0 on the same graph;
// stopped builds a new graph and runs it; paused or running calls run on the graph there is. The
// state changes only after the graph has accepted the request.
std::int32_t GraphPlayer::Play() {
    if (m_state == kGraphStateScanning) {
        if (!m_graph || !m_graph->set_rate(1.0)) return 0;
        m_state = kGraphStateRunning;
        m_scanSpeed = 1.0;
        return 1;
    }
    if (m_state == kGraphStateStopped) {
        if (!build_graph()) return 0;
        // The DVD source has no video mode or parental level controls: the
        // preference and the level stay kept values only.
        if (dvd()) GetDisabledOperations(nullptr);
    }
    // If run fails right after a build, the state is still stopped, so the next Play builds again
    // and release_graph removes this graph first.
    if (!m_graph || !m_graph->run()) return 0;
    m_state = kGraphStateRunning;
    m_scanSpeed = 1.0;
    return 1;
}

// The player ends up stopped in every case; the result only tells whether there was a graph to
// end. Destroying the graph joins its streaming threads, so this must not be called from one of
// them: the thread would wait for itself.
std::int32_t GraphPlayer::Stop() {
    const bool had = m_graph != nullptr;
    release_graph();
    m_state = kGraphStateStopped;
    return had ? 1 : 0;
}

// A scan can be paused as well as normal play; stopped and already paused are refused.
std::int32_t GraphPlayer::Pause() {
    if (m_state != kGraphStateRunning && m_state != kGraphStateScanning) return 0;
    if (!m_graph || !m_graph->pause()) return 0;
    m_state = kGraphStatePaused;
    return 1;
}

std::int32_t GraphPlayer::FitVideoWindow() { return m_graph && m_graph->fit_window() ? 1 : 0; }

std::int32_t GraphPlayer::IsFileMode() { return m_fileMode ? 1 : 0; }

std::int32_t GraphPlayer::GetState() { return m_state; }

// Handles everything queued since the last call and reports a single code for the whole batch.
// That is the last code seen, except that a title change wins over whatever follows it: a title
// change followed by a chapter start is reported as the title change. The first two arguments are
// not used.
std::int32_t GraphPlayer::HandleGraphEvent(std::intptr_t, std::intptr_t, std::int32_t* event) {
    // The events are moved into a local list first. Stop below clears m_events, and that must not
    // touch the list being walked.
    const std::vector<GraphEvent> events = m_events.take_all();
    std::int32_t last = kGraphEventNone;
    bool titleChanged = false;
    for (const GraphEvent& e : events) {
        // This is handled before `last` is set, so a batch holding nothing else yields
        // kGraphEventNone and the result 0. The graph may be gone already if an earlier event in
        // the batch stopped the player.
        if (e.code == kGraphEventPrerolled) {
            if (m_graph) m_graph->apply_pending();
            continue;
        }
        last = e.code;
        // The rest of the batch is still walked after Stop, but without a graph: dvd() is then
        // null and the queries made below simply return 0.
        if (e.code == kGraphEventComplete || e.code == kGraphEventErrorAbort) {
            // An error leaves a graph that plays nothing more: it ends as
            // the end of the stream does.
            Stop();
            continue;
        }
        // For a file the codes are still reported to the caller, but none of the DVD bookkeeping
        // below applies.
        if (m_fileMode) continue;
        switch (e.code) {
        case kGraphEventDomainChange:
            GetDisabledOperations(nullptr);
            // A domain that is neither a menu nor a title, such as first play, leaves m_inMenu as
            // it was.
            if (e.param == kGraphDomainVideoManagerMenu || e.param == kGraphDomainTitleSetMenu) m_inMenu = 1;
            else if (e.param == kGraphDomainTitle) m_inMenu = 0;
            break;
        case kGraphEventTitleChange: {
            GetDisabledOperations(nullptr);
            m_title = e.param;
            // Called for its side effect of refreshing m_titleSeconds. When the duration is not
            // known, the earlier value stays.
            GetTotalTitleTime(nullptr, nullptr);
            std::int32_t chapters = 0;
            // This succeeds only while the source is still in the title the event names. If it has
            // moved on, or the title is 0, m_chapterCount keeps its earlier value.
            if (GetNumberOfChapters(m_title, &chapters)) m_chapterCount = chapters;
            titleChanged = true;
            // A new title ends a scan: Play takes its scanning branch, which returns the rate to
            // 1.0 and the state to running.
            if (m_state == kGraphStateScanning) Play();
            break;
        }
        case kGraphEventChapterStart:
            GetDisabledOperations(nullptr);
            m_chapter = e.param;
            break;
        case kGraphEventValidOperationsChange:
            GetDisabledOperations(nullptr);
            break;
        default:
            break;
        }
    }
    put(event, titleChanged ? kGraphEventTitleChange : last);
    return last != kGraphEventNone || titleChanged ? 1 : 0;
}

std::int32_t GraphPlayer::GetVolume(std::int32_t* volume) {
    if (!m_graph || !volume) return 0;
    *volume = volume_from_gain(m_graph->volume_gain());
    return 1;
}

// Without a graph the volume is refused and not remembered, unlike the video window.
std::int32_t GraphPlayer::SetVolume(std::int32_t volume) {
    if (!m_graph) return 0;
    m_graph->set_volume_gain(linear_gain(volume));
    return 1;
}

// The window is stored before the graph is checked, so a result of 0 means "kept for the next
// build", not "lost".
std::int32_t GraphPlayer::SetVideoOwner(GraphNativeWindow video) {
    m_videoWindow = video;
    if (!m_graph) return 0;
    m_graph->set_window(video);
    return 1;
}

std::int32_t GraphPlayer::GetDurationAndPosition(double* duration, double* position) {
    if (!m_graph) return 0;
    const auto d = m_graph->duration_seconds();
    if (!d) return 0;
    // Written before the position is asked for, so a result of 0 can still leave the duration
    // filled in.
    put(duration, *d);
    const auto p = m_graph->position_seconds();
    if (!p) return 0;
    put(position, *p);
    return 1;
}

std::int32_t GraphPlayer::SetCurrentPosition(double seconds) {
    return m_graph && m_graph->seek_seconds(seconds) ? 1 : 0;
}

std::int32_t GraphPlayer::PreviousChapter() {
    Graph* graph = dvd();
    if (!graph || m_state != kGraphStateRunning) return 0;
    // Taken from the source's facts and not from m_chapter, which moves only when HandleGraphEvent
    // runs. Two quick calls would otherwise count from an outdated chapter.
    const std::int32_t chapter = graph->dvd_facts().chapter;
    return chapter > 0 && graph->seek_chapter(chapter - 1) ? 1 : 0;
}

std::int32_t GraphPlayer::NextChapter() {
    Graph* graph = dvd();
    if (!graph || m_state != kGraphStateRunning) return 0;
    const std::int32_t chapter = graph->dvd_facts().chapter;
    // No comparison with the number of chapters is made here; at the last chapter, what
    // seek_chapter returns becomes the result.
    return chapter > 0 && graph->seek_chapter(chapter + 1) ? 1 : 0;
}

// Shared by both scan directions. Scanning is an accepted starting state, so the speed or
// direction can change without a Play in between, while a paused player is refused. A speed for
// which scan_rate gives nothing leaves state and rate untouched.
std::int32_t GraphPlayer::scan(double speed, bool backward) {
    if (!m_graph || (m_state != kGraphStateRunning && m_state != kGraphStateScanning)) return 0;
    const auto rate = scan_rate(speed, backward);
    if (!rate || !m_graph->set_rate(*rate)) return 0;
    m_state = kGraphStateScanning;
    // The speed is kept as the caller gave it, without the direction, so GetScanRate returns the
    // same number for a forward and a backward scan.
    m_scanSpeed = speed;
    return 1;
}

std::int32_t GraphPlayer::ForwardScan(double speed) { return scan(speed, false); }

std::int32_t GraphPlayer::BackwardScan(double speed) { return scan(speed, true); }

std::int32_t GraphPlayer::GetScanRate(double* speed) {
    if (!speed) return 0;
    *speed = m_scanSpeed;
    return 1;
}

std::int32_t GraphPlayer::IsInMenu() { return m_inMenu; }

// Works as a toggle: in a menu it asks the source to resume and returns 0 even when that works;
// otherwise it opens the menu asked for and returns 1. A caller therefore cannot read 0 as a plain
// failure.
std::int32_t GraphPlayer::MenuCall(std::int32_t menu) {
    Graph* graph = dvd();
    if (!graph) return 0;
    const std::int32_t domain = graph->dvd_facts().domain;
    // The flag is brought up to date from the source first, because a domain event may still be
    // waiting in the queue. Other domains leave it unchanged.
    if (domain == kGraphDomainVideoManagerMenu || domain == kGraphDomainTitleSetMenu) m_inMenu = 1;
    else if (domain == kGraphDomainTitle) m_inMenu = 0;
    if (m_inMenu) {
        graph->send_command(GST_NAVIGATION_COMMAND_DVD_MENU);  // in a menu this resumes the title
        m_inMenu = 0;
        return 0;
    }
    if (menu < kGraphMenuTitle || menu > kGraphMenuChapter) return 0;
    // GStreamer numbers its menu commands consecutively from MENU1, so menu 1 maps to MENU1 and
    // menu 2 to MENU2. The range check above keeps the sum among those commands.
    const auto command = static_cast<GstNavigationCommand>(GST_NAVIGATION_COMMAND_MENU1 + (menu - 1));
    if (!graph->send_command(command)) return 0;
    // Set as soon as the command is sent, ahead of the domain event, so that SelectButton and
    // ActivateButton work at once. The next domain event for a menu or a title sets it afresh.
    m_inMenu = 1;
    return 1;
}

std::int32_t GraphPlayer::GoUp() { return 0; }  // the DVD source offers no "go up"

// Goes by the source's domain instead of m_inMenu, so it works even when the flag is behind. It
// sends the same command as MenuCall does in a menu, but reports success as 1.
std::int32_t GraphPlayer::ResumeFromMenu() {
    Graph* graph = dvd();
    if (!graph) return 0;
    const std::int32_t domain = graph->dvd_facts().domain;
    if (domain != kGraphDomainVideoManagerMenu && domain != kGraphDomainTitleSetMenu) return 0;
    if (!graph->send_command(GST_NAVIGATION_COMMAND_DVD_MENU)) return 0;
    m_inMenu = 0;
    return 1;
}

// Needs m_inMenu, so while a title plays no direction is sent; an unknown direction is refused
// before anything reaches the source.
std::int32_t GraphPlayer::SelectButton(std::int32_t direction) {
    Graph* graph = dvd();
    if (!graph || !m_inMenu) return 0;
    GstNavigationCommand command;
    switch (direction) {
    case kGraphButtonUp: command = GST_NAVIGATION_COMMAND_UP; break;
    case kGraphButtonDown: command = GST_NAVIGATION_COMMAND_DOWN; break;
    case kGraphButtonLeft: command = GST_NAVIGATION_COMMAND_LEFT; break;
    case kGraphButtonRight: command = GST_NAVIGATION_COMMAND_RIGHT; break;
    default: return 0;
    }
    return graph->send_command(command) ? 1 : 0;
}

std::int32_t GraphPlayer::ActivateButton() {
    Graph* graph = dvd();
    if (!graph || !m_inMenu) return 0;
    return graph->send_command(GST_NAVIGATION_COMMAND_ACTIVATE) ? 1 : 0;
}

std::int32_t GraphPlayer::GetCurrentButton(std::uint32_t* count, std::uint32_t* current) {
    Graph* graph = dvd();
    if (!graph) return 0;
    const DvdFacts facts = graph->dvd_facts();
    if (facts.button <= 0) return 0;
    // The highlighted button can be known while the count is still 0 or lower than it. Taking the
    // larger keeps the answer consistent: button 3 with count 0 is reported as 3 of 3.
    put(count, static_cast<std::uint32_t>(std::max(facts.buttonCount, facts.button)));
    put(current, static_cast<std::uint32_t>(facts.button));
    return 1;
}

// Moves the pointer without pressing; MouseActivate sends the press. Neither looks at m_inMenu,
// unlike the button methods.
std::int32_t GraphPlayer::MouseSelect(GraphPoint point) {
    Graph* graph = dvd();
    return graph && graph->send_mouse(false, point.x, point.y) ? 1 : 0;
}

std::int32_t GraphPlayer::MouseActivate(GraphPoint point) {
    Graph* graph = dvd();
    return graph && graph->send_mouse(true, point.x, point.y) ? 1 : 0;
}

// Title and chapter are those of the last events handled, while the time is read now. When the
// position is not available, the last time code read is returned again and the call still
// succeeds.
std::int32_t GraphPlayer::GetLocation(std::int32_t* title, std::int32_t* chapter, GraphTimeCode* time) {
    Graph* graph = dvd();
    if (!graph) return 0;
    // The source sends no time events: the time is read when asked.
    if (const auto ns = graph->position_ns()) m_time = time_code_from_ns(*ns, graph->dvd_facts().pal);
    put(title, m_title);
    put(chapter, m_chapter);
    put(time, m_time);
    return 1;
}

std::int32_t GraphPlayer::GetCurrentAudio(std::uint32_t* count, std::uint32_t* current) {
    Graph* graph = dvd();
    if (!graph) return 0;
    const DvdFacts facts = graph->dvd_facts();
    m_audio = static_cast<std::uint32_t>(facts.currentAudio);
    put(count, static_cast<std::uint32_t>(facts.audio.size()));
    put(current, m_audio);
    return 1;
}

std::int32_t GraphPlayer::SetAudioStream(std::uint32_t stream) {
    Graph* graph = dvd();
    if (!graph) return 0;
    const DvdFacts facts = graph->dvd_facts();
    // Streams count from 0 and the keys from 1, so stream 2 sends "3". Both limits are needed: one
    // bounds the digit, the other refuses streams the title does not have.
    if (stream >= kGraphMaxAudioStreams || stream >= facts.audio.size()) return 0;
    // The source switches audio streams on the keys 1 to 8.
    const std::string key(1, static_cast<char>('1' + stream));
    if (!graph->send_key(key.c_str())) return 0;
    // Holds the request for now; the next GetCurrentAudio overwrites it with what the source
    // reports.
    m_audio = stream;
    return 1;
}

std::int32_t GraphPlayer::GetAudioAttributes(GraphAudioAttributes* attributes) {
    Graph* graph = dvd();
    if (!graph || !attributes) return 0;
    const DvdFacts facts = graph->dvd_facts();
    // A negative stream number turns into a huge value in this cast, so the single comparison
    // below refuses it too.
    const auto current = static_cast<std::size_t>(facts.currentAudio);
    if (current >= facts.audio.size()) return 0;
    *attributes = audio_attributes(facts, facts.audio[current]);
    return 1;
}

// The lookup runs even for a null stream, with empty letters, so its result and what it does with
// the buffers decide the answer. Note that lookup_language takes code before name, the reverse of
// this method.
std::int32_t GraphPlayer::stream_language(const DvdFacts::Stream* stream, char* name, char* code) {
    char letters[3] = {};
    if (stream) language_letters(language_code(stream->language), letters);
    return lookup_language(letters, code, name);
}

// The source reports every stream's language at once, so no stream is
// switched to read another's.
std::int32_t GraphPlayer::GetAudioLanguage(std::uint32_t stream, char* name, char* code) {
    Graph* graph = dvd();
    // Without a DVD graph an empty set of facts stands in, which makes every stream number out of
    // range. The copy must be a named local because a pointer into it is passed on.
    const DvdFacts facts = graph ? graph->dvd_facts() : DvdFacts{};
    return stream_language(stream < facts.audio.size() ? &facts.audio[stream] : nullptr, name, code);
}

std::int32_t GraphPlayer::GetVolumeInfo(std::int32_t* titles, std::int32_t* title) {
    Graph* graph = dvd();
    if (!graph) return 0;
    const auto count = graph->title_count();
    if (!count) return 0;
    put(titles, *count);
    put(title, m_title);
    return 1;
}

std::int32_t GraphPlayer::GetTotalTitleTime(GraphTimeCode* time, std::int32_t* seconds) {
    Graph* graph = dvd();
    if (!graph) return 0;
    const DvdFacts facts = graph->dvd_facts();
    const auto ns = graph->title_duration_ns();
    if (!ns) return 0;
    const GraphTimeCode code = time_code_from_ns(*ns, facts.pal);
    // The seconds are derived from the time code and not from the nanoseconds, so the two outputs
    // agree. m_titleSeconds is updated even when both outputs are null.
    m_titleSeconds = time_code_seconds(code);
    put(time, code);
    put(seconds, m_titleSeconds);
    return 1;
}

std::int32_t GraphPlayer::GetTitleAttributes(std::int32_t title, GraphTitleAttributes* attributes) {
    Graph* graph = dvd();
    if (!graph || !attributes) return 0;
    const DvdFacts facts = graph->dvd_facts();
    if (title <= 0 || title != facts.title) return 0;  // the source describes the title it plays only
    GraphTitleAttributes a;
    a.video = video_attributes(*graph, facts);
    // The attribute arrays have a fixed size, so streams beyond the limit are left out of both
    // count and array. The same holds for the subpictures below.
    a.audioStreamCount = static_cast<std::uint32_t>(std::min<std::size_t>(facts.audio.size(), kGraphMaxAudioStreams));
    for (std::uint32_t i = 0; i < a.audioStreamCount; ++i) a.audio[i] = audio_attributes(facts, facts.audio[i]);
    a.subpictureStreamCount =
        static_cast<std::uint32_t>(std::min<std::size_t>(facts.subpicture.size(), kGraphMaxSubpictureStreams));
    for (std::uint32_t i = 0; i < a.subpictureStreamCount; ++i) a.subpicture[i] = subpicture_attributes(facts.subpicture[i]);
    *attributes = a;
    return 1;
}

// Titles by number: only the title playing can be started again (from its
// first chapter); another title is refused, as the source cannot be sent
// there safely (see Graph::seek_chapter). The disc's menus reach it.
std::int32_t GraphPlayer::TitlePlay(std::int32_t title) {
    Graph* graph = dvd();
    if (!graph || !playing_title(*graph, title)) return 0;
    return graph->seek_chapter(1) ? 1 : 0;
}

std::int32_t GraphPlayer::GetNumberOfChapters(std::int32_t title, std::int32_t* count) {
    Graph* graph = dvd();
    // The source counts chapters for its current title only, so another title is refused instead
    // of being given the wrong count.
    if (!graph || title <= 0 || title != graph->dvd_facts().title) return 0;
    const auto chapters = graph->chapter_count();
    if (!chapters) return 0;
    put(count, *chapters);
    return 1;
}

std::int32_t GraphPlayer::ChapterPlay(std::int32_t title, std::int32_t chapter) {
    Graph* graph = dvd();
    if (!graph || chapter < 1 || !playing_title(*graph, title)) return 0;
    return graph->seek_chapter(chapter) ? 1 : 0;
}

// Takes no title: the chapter applies to whichever title is playing. ChapterPlay is the variant
// that first checks the caller means that title.
std::int32_t GraphPlayer::ChapterSearch(std::int32_t chapter) {
    Graph* graph = dvd();
    return graph && chapter >= 1 && graph->seek_chapter(chapter) ? 1 : 0;
}

std::int32_t GraphPlayer::TimePlay(std::int32_t title, GraphTimeCode time) {
    Graph* graph = dvd();
    if (!graph || !playing_title(*graph, title)) return 0;
    return graph->seek_title_time(time_code_to_ns(time)) ? 1 : 0;
}

// Like ChapterSearch, this moves inside the current title without checking its number; TimePlay
// does check it.
std::int32_t GraphPlayer::TimeSearch(GraphTimeCode time) {
    Graph* graph = dvd();
    return graph && graph->seek_title_time(time_code_to_ns(time)) ? 1 : 0;
}

std::int32_t GraphPlayer::GetCurrentSubpicture(std::uint32_t* count, std::uint32_t* current, std::int32_t* disabled) {
    Graph* graph = dvd();
    if (!graph) return 0;
    const DvdFacts facts = graph->dvd_facts();
    m_subpictureCount = static_cast<std::uint32_t>(facts.subpicture.size());
    m_subpicture = static_cast<std::uint32_t>(facts.currentSubpicture);
    // The member holds "enabled" while the output is "disabled", so the value is turned round
    // twice: forced pictures only gives enabled 0 and disabled 1.
    m_subpictureEnabled = facts.subpictureForcedOnly ? 0 : 1;
    put(count, m_subpictureCount);
    put(current, m_subpicture);
    put(disabled, m_subpictureEnabled ? 0 : 1);
    return 1;
}

// The DVD source follows the disc's own subpicture choice and offers no
// way to change it.
std::int32_t GraphPlayer::SetSubpictureStream(std::uint32_t, std::int32_t) { return 0; }

std::int32_t GraphPlayer::GetSubpictureAttributes(GraphSubpictureAttributes* attributes) {
    Graph* graph = dvd();
    if (!graph || !attributes) return 0;
    const DvdFacts facts = graph->dvd_facts();
    const auto current = static_cast<std::size_t>(facts.currentSubpicture);
    if (current >= facts.subpicture.size()) return 0;
    *attributes = subpicture_attributes(facts.subpicture[current]);
    return 1;
}

std::int32_t GraphPlayer::GetSubpictureLanguage(std::uint32_t stream, char* name, char* code) {
    Graph* graph = dvd();
    const DvdFacts facts = graph ? graph->dvd_facts() : DvdFacts{};
    return stream_language(stream < facts.subpicture.size() ? &facts.subpicture[stream] : nullptr, name, code);
}

std::int32_t GraphPlayer::GetCurrentAngle(std::uint32_t* count, std::uint32_t* current) {
    Graph* graph = dvd();
    if (!graph) return 0;
    const auto angles = graph->angles();
    if (!angles) return 0;
    m_angle = static_cast<std::uint32_t>(angles->first);
    m_angleCount = static_cast<std::uint32_t>(angles->second);
    put(count, m_angleCount);
    put(current, m_angle);
    return 1;
}

std::int32_t GraphPlayer::SetAngle(std::uint32_t angle) {
    Graph* graph = dvd();
    if (!graph) return 0;
    auto angles = graph->angles();
    // Angles count from 1, so 0 is refused as well as anything above the count.
    if (!angles || angle < 1 || angle > static_cast<std::uint32_t>(angles->second)) return 0;
    // The source steps through the angles one at a time.
    for (std::int32_t step = 0; step < angles->second && static_cast<std::uint32_t>(angles->first) != angle; ++step) {
        if (!graph->send_command(GST_NAVIGATION_COMMAND_NEXT_ANGLE)) return 0;
        angles = graph->angles();
        if (!angles) return 0;
    }
    // The loop can also end by running out of steps, so the angle is compared once more before
    // success is reported and m_angle stored.
    if (static_cast<std::uint32_t>(angles->first) != angle) return 0;
    m_angle = angle;
    return 1;
}

std::int32_t GraphPlayer::GetVideoModePreference(std::int32_t* mode) {
    if (!mode) return 0;
    *mode = m_videoMode;
    return 1;
}

std::int32_t GraphPlayer::SetVideoModePreference(std::int32_t mode) {
    m_videoMode = mode;
    return 1;
}

std::int32_t GraphPlayer::GetParentalLevelIndex(std::int32_t* index) {
    if (!index) return 0;
    *index = m_parentalIndex;
    return 1;
}

std::int32_t GraphPlayer::SetParentalLevelIndex(std::int32_t index) {
    // The level is an index into kGraphParentalLevels; an index outside the table is refused and
    // the earlier one kept.
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kGraphParentalLevels))) return 0;
    m_parentalIndex = index;
    return 1;
}

std::int32_t GraphPlayer::GetRenderFlags(std::int32_t* flags) {
    if (!flags) return 0;
    *flags = m_renderFlags;
    return 1;
}

std::int32_t GraphPlayer::SetRenderFlags(std::int32_t flags) {
    m_renderFlags = flags;
    return 1;
}

// What the source cannot do now, from the commands it offers: buttons only
// while a menu shows one, angles only in a multi-angle block.
std::int32_t GraphPlayer::GetDisabledOperations(std::uint32_t* mask) {
    // Also refreshes m_prohibited, which is why other methods call this with a null mask. Without
    // a DVD graph the stored mask is not changed.
    Graph* graph = dvd();
    if (!graph) return 0;
    const auto offered = graph->commands();
    const auto has = [&](GstNavigationCommand c) { return std::find(offered.begin(), offered.end(), c) != offered.end(); };
    std::uint32_t prohibited = 0;
    // One usable button command is enough to allow button operations; the bit is set only when all
    // five are absent.
    if (!has(GST_NAVIGATION_COMMAND_ACTIVATE) && !has(GST_NAVIGATION_COMMAND_LEFT) &&
        !has(GST_NAVIGATION_COMMAND_RIGHT) && !has(GST_NAVIGATION_COMMAND_UP) && !has(GST_NAVIGATION_COMMAND_DOWN))
        prohibited |= kGraphUopSelectOrActivateButton;
    if (!has(GST_NAVIGATION_COMMAND_NEXT_ANGLE)) prohibited |= kGraphUopSelectAngle;
    m_prohibited = prohibited;
    put(mask, m_prohibited);
    return 1;
}

// Answers from the mask last stored, without asking the source. With mask 0x20, bit 5 gives 0 and
// bit 4 gives 1. The range check is needed because shifting a 32-bit value by 32 or more, or by a
// negative count, is undefined.
std::int32_t GraphPlayer::IsOperationAllowed(std::int32_t bit) {
    if (bit < 0 || bit > 31) return 0;
    return (m_prohibited >> bit & 1u) ? 0 : 1;
}

std::int32_t GraphPlayer::GetVmgAttributes(GraphVmgAttributes*) { return 0; }  // not reported by the source

std::int32_t GraphPlayer::GetVideoAttributes(GraphVideoAttributes* attributes) {
    Graph* graph = dvd();
    if (!graph || !attributes) return 0;
    *attributes = video_attributes(*graph, graph->dvd_facts());
    return 1;
}

std::int32_t GraphPlayer::GetTextInfo(char*, std::uint32_t, std::uint32_t*) { return 0; }  // not reported by the source

// Reads the source's facts directly, so the answer can be ahead of the last domain event handled
// and of m_inMenu.
std::int32_t GraphPlayer::GetCurrentDomain(std::int32_t* domain) {
    Graph* graph = dvd();
    if (!graph || !domain) return 0;
    *domain = graph->dvd_facts().domain;
    return 1;
}

}  // namespace graphrun
