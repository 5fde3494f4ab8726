/*
 * Implements the panel's engine interfaces in memory, so that a test can play the engine without a
 * disc or device. The panel asks the factory for its components and owns them, while the test
 * reaches the same objects through the factory's plain pointers. Getters mostly answer from public
 * fields that the test fills, and many setters write those same fields, so the panel reads back
 * what it has set. What the panel asked for is kept as an ordered log, as the latest value per
 * setting, or as counters and lists, depending on the method. Nothing moves by itself: a position
 * or state changes only when the test or the panel changes it.
 */
#pragma once
// Engine components for the panel's tests: each keeps the state a test
// scripts into it and records what the panel asked of it.
#include <QRect>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engines.h"

// What a fake was asked to do, in order, as "Name(arguments)".
struct CallLog {
    std::vector<std::string> calls;
    // Arguments must be numbers, since each goes through std::to_string. Names of files and
    // devices are therefore kept in fields of their own, and a flag appears as 0 or 1.
    template <typename... A>
    void Note(const char* name, A... args) {
        std::string text = std::string(name) + "(";
        // The fold below runs from left to right and puts a comma before each argument but the
        // first: "SelectButton" with 1 and 2 becomes "SelectButton(1,2)", and a name alone becomes
        // "StartUp()".
        bool first = true;
        ((text += (first ? "" : ","), text += std::to_string(args), first = false), ...);
        calls.push_back(text + ")");
    }
};

struct FakeDiscManager final : app::DiscManagerComponent {
    std::vector<char> letters{'D', 'E'};
    int index = 0;
    bool is_cd_rom = true;
    std::vector<int> media_events;  // handed out one per poll
    bool ejected = false;
    CallLog log;
    bool GetEjected() override { return ejected; }
    void SetEjected(bool e) override { ejected = e; log.Note("SetEjected", int(e)); }
    int GetNumberOfDrives() override { return static_cast<int>(letters.size()); }
    // An index outside the list gives 0 instead of a letter: with D and E, index 1 gives E and
    // index 2 gives 0.
    char GetDriveLetter(int i) override { return i >= 0 && i < GetNumberOfDrives() ? letters[static_cast<std::size_t>(i)] : 0; }
    int GetDriveIndex() override { return index; }
    void SetIsCdRomDrive(bool on) override { is_cd_rom = on; }
    // Stored without a range check, so a wrong index from the panel stays visible to the test.
    void SetDriveIndex(int i) override { index = i; }
    std::uint32_t GetMagicNumber() override { return 0x89abcdefu; }
    // Each poll uses up one event: a list of 3 and 7 answers 3, then 7, then 0 from there on.
    // Polling twice in one tick would thus swallow an event.
    int GetMediaEvent() override {
        if (media_events.empty()) return 0;
        const int e = media_events.front();
        media_events.erase(media_events.begin());
        return e;
    }
};

// Titles, chapters and angles count from 1, audio and subpicture streams from 0. The choices are
// kept apart from the title list, so a change of title leaves chapter, streams and angle as they
// were.
struct FakeNavigator final : app::NavigatorComponent {
    struct Title {
        std::uint32_t length = 0;  // packed
        int chapters = 1;
        bool pal = false;
        std::vector<std::string> audio, subpictures;
        int angles = 1;
    };
    std::vector<Title> titles;  // title n is titles[n - 1]
    int title = 1, chapter = 1;
    std::uint32_t position = 0;
    int domain = 0, motion = app::kMotionPlaying;
    std::uint32_t uops = 0;
    int audio = 0, subpicture = 0, angle = 1;
    bool subpicture_enabled = true;
    // When filled, it needs an entry for each audio stream of the current title, because the
    // lookup in SetAudioStream is not range checked.
    std::vector<bool> audio_selectable;  // empty: every stream
    std::uint32_t caps = 3;
    bool over_button = false;
    char drive_letter = 0;
    int parental = 8;
    int runs = 0, stops = 0;
    std::vector<std::pair<int, int>> activated, selected;
    // Position is filed under "SetPosition", the other settings without the "Set", such as
    // "VideoParam". Reading a missing key with [] adds it with 0; use count() to tell "never set"
    // from "set to 0".
    std::map<std::string, std::int64_t> last;  // setting name -> value passed
    std::vector<std::string> menu_languages{"English", "Deutsch"};
    QWidget* display = nullptr;
    // The medium's start and the transport.
    int startup_result = 1, graph_mode = 0, rate = app::kNormalRate, startups = 0;
    bool play_file_ok = true;
    CallLog log;
    // The attempt is counted and logged whatever the result. Only result 1 changes the motion;
    // after a failure it keeps its former value, which is playing unless something changed it.
    int StartUp() override { ++startups; log.Note("StartUp"); if (startup_result == 1) motion = app::kMotionPlaying; return startup_result; }
    // Ends in "not started", whereas Stop() ends in "stopped", so a test can tell a released
    // engine from one merely halted.
    void Terminate() override { log.Note("Terminate"); motion = app::kMotionNotStarted; }
    void Play() override { log.Note("Play"); }
    bool PlayFileDs(const std::string&) override { log.Note("PlayFileDs"); return play_file_ok; }
    int GetGraphMode() override { return graph_mode; }
    void SetGraphMode(int m) override { graph_mode = m; }
    // Releasing the pause gives "playing" from any state, even after Stop().
    void SetPause(bool on) override { log.Note("SetPause", int(on)); motion = on ? app::kMotionPaused : app::kMotionPlaying; }
    void SetRate(int r) override { log.Note("SetRate", r); rate = r; }
    int GetRate() override { return rate; }
    int GetNumberOfTitles() override { return static_cast<int>(titles.size()); }
    // Any number is accepted. One outside the list makes Current() fall back to the blank title.
    void SetTitle(int t) override { log.Note("SetTitle", t); title = t; }
    // Only logged: chapter stays put, so a test that needs the jump to show has to set chapter
    // itself.
    void NextPg() override { log.Note("NextPg"); }
    void PreviousPg() override { log.Note("PreviousPg"); }
    void MenuCall(int m) override { log.Note("MenuCall", m); }
    void Resume() override { log.Note("Resume"); }
    void GoUp() override { log.Note("GoUp"); }
    void SelectButton(int kind, int number) override { log.Note("SelectButton", kind, number); }

    // The per-title getters go through here. With two titles, title 2 gives titles[1], while 0 or
    // 3 gives a blank one: no length, one chapter, no streams, one angle. The reference lasts only
    // until the title list is changed.
    const Title& Current() const {
        static const Title none;
        return title >= 1 && title <= static_cast<int>(titles.size()) ? titles[static_cast<std::size_t>(title - 1)] : none;
    }
    // Counted but not logged, so that the regular calls do not turn up between the commands in the
    // log.
    void Run() override { ++runs; }
    std::uint32_t GetCapabilities() override { return caps; }
    int GetTimerInterval() override { return 1000; }
    void SetDisplay(QWidget* d) override { display = d; }
    void SetDriveLetter(char c) override { drive_letter = c; }
    void Stop() override { ++stops; log.Note("Stop"); motion = app::kMotionStopped; }
    int GetTitle() override { return title; }
    int GetPartOfTitle() override { return chapter; }
    int GetNumberOfPartOfTitles() override { return Current().chapters; }
    void SetPartOfTitle(int c) override { log.Note("SetPartOfTitle", c); chapter = c; }
    std::uint32_t GetPosition() override { return position; }
    std::uint32_t GetLength() override { return Current().length; }
    // Kept twice: the test may move position on afterwards and still find in the map what the
    // panel last asked for.
    void SetPosition(std::uint32_t t) override { position = t; last["SetPosition"] = t; }
    int GetDomain() override { return domain; }
    int GetMotion() override { return motion; }
    std::uint32_t GetDisabledUOPs() override { return uops; }
    int GetNumberOfAudioStreams() override { return static_cast<int>(Current().audio.size()); }
    int GetAudioStream() override { return audio; }
    std::string GetAudioStreamString(int n) override {
        return n >= 0 && n < GetNumberOfAudioStreams() ? Current().audio[static_cast<std::size_t>(n)] : "0";
    }
    // A refused stream is ignored without a trace, and the panel notices only by reading
    // GetAudioStream() again. With three streams and selectable true, false, true, asking for 1
    // keeps the old stream and asking for 2 takes it.
    void SetAudioStream(int n) override {
        if (n < 0 || n >= GetNumberOfAudioStreams()) return;
        if (!audio_selectable.empty() && !audio_selectable[static_cast<std::size_t>(n)]) return;
        audio = n;
    }
    int GetNumberOfSubpictureStreams() override { return static_cast<int>(Current().subpictures.size()); }
    int GetSubpictureStream() override { return subpicture; }
    bool GetSubpictureEnabled() override { return subpicture_enabled; }
    std::string GetSubpictureStreamString(int n) override {
        return n >= 0 && n < GetNumberOfSubpictureStreams() ? Current().subpictures[static_cast<std::size_t>(n)] : "0";
    }
    void SetSubpictureStream(int n) override { if (n >= 0 && n < GetNumberOfSubpictureStreams()) subpicture = n; }
    void SetSubpictureEnabled(bool on) override { subpicture_enabled = on; }
    int GetNumberOfAngles() override { return Current().angles; }
    int GetAngle() override { return angle; }
    // Unlike the streams, 0 is out of range here, and a title with a single angle accepts only 1.
    void SetAngle(int n) override { if (n >= 1 && n <= GetNumberOfAngles()) angle = n; }
    int GetNumberOfMenuLanguages() override { return static_cast<int>(menu_languages.size()); }
    // Throws std::out_of_range for a bad index, where the stream names answer "0"; the panel has
    // to stay below the number of languages.
    std::string GetMenuLanguageString(int n) override { return menu_languages.at(static_cast<std::size_t>(n)); }
    bool GetIsPal() override { return Current().pal; }
    bool GetIsTvSystemAvailable() override { return true; }
    void SetVideoParam(std::uint32_t v) override { last["VideoParam"] = v; }
    void SetAspectRatio(bool keep) override { last["AspectRatio"] = keep; }
    void SetDolbySurround(bool on) override { last["DolbySurround"] = on; }
    void SetVideoScanMode(int mode) override { last["ScanMode"] = mode; }
    // A level above 8 leaves the former one in force; there is no lower limit.
    void SetParentalLevel(int level) override { if (level <= 8) parental = level; }
    int GetParentalLevel() override { return parental; }
    void SetActivatePoint(int x, int y) override { activated.emplace_back(x, y); }
    void SetSelectPoint(int x, int y) override { selected.emplace_back(x, y); }
    bool GetOverButton() override { return over_button; }
    // --- video window and engine errors ---
    std::vector<QRect> windows;       // UpdateWindow's rectangles
    std::vector<QRect> colour_keys;   // PaintColorKey's (empty rect: none given)
    std::vector<bool> screen_modes;
    std::uint32_t last_error = 0;
    // Set by the panel; a test calls it to report an error as the engine would. It is empty until
    // then, and calling it empty throws. It does not touch last_error, which the test sets
    // separately.
    std::function<void(std::uint32_t)> error_handler;
    void UpdateWindow(const QRect& r) override { windows.push_back(r); }
    // A null pointer is stored as an empty rectangle, so the list still has one entry per call.
    void PaintColorKey(const QRect* r) override { colour_keys.push_back(r ? *r : QRect()); }
    void SetScreenMode(bool on) override { screen_modes.push_back(on); }
    std::uint32_t GetLastError() override { return last_error; }
    void SetErrorHandler(std::function<void(std::uint32_t)> h) override { error_handler = std::move(h); }
    std::vector<int> karaoke_modes;
    void SetKaraokeMode(int mode) override { karaoke_modes.push_back(mode); }
};

struct FakeVcdNavigator final : app::VcdNavigatorComponent {
    int track = 2, motion = app::kMotionPlaying, item_type = 1;
    std::uint32_t position = 0, length = 0;
    bool pal = true;
    char drive_letter = 0;
    int runs = 0, stops = 0;
    std::vector<std::pair<int, int>> menu_calls, activated;
    std::map<std::string, std::int64_t> last;
    int startup_result = 1;
    CallLog log;
    // Only reports the scripted result; the motion is left alone even on success, unlike in the
    // DVD navigator.
    int StartUp() override { log.Note("StartUp"); return startup_result; }
    void Terminate() override { log.Note("Terminate"); motion = app::kMotionNotStarted; }
    void SetPause(bool on) override { log.Note("SetPause", int(on)); motion = on ? app::kMotionPaused : app::kMotionPlaying; }
    void SetRate(int r) override { log.Note("SetRate", r); }
    void Run() override { ++runs; }
    void SetDisplay(QWidget*) override {}
    void SetDriveLetter(char c) override { drive_letter = c; }
    void Stop() override { ++stops; log.Note("Stop"); motion = app::kMotionStopped; }
    int GetCurrentTrack() override { return track; }
    std::uint32_t GetPosition() override { return position; }
    std::uint32_t GetLength() override { return length; }
    void SetPosition(std::uint32_t t) override { position = t; last["SetPosition"] = t; }
    // Built from the packed position in whole seconds: one worth 65 seconds gives 65000. Fractions
    // of a second cannot be scripted through it.
    std::uint32_t GetPrecisePosition() override { return app::PackedToSeconds(position) * 1000; }
    int GetMotion() override { return motion; }
    int GetItemType() override { return item_type; }
    bool GetIsPal() override { return pal; }
    // Recorded twice: the pairs are handy for checking the arguments, the log for checking the
    // order against other calls.
    void MenuCall(int kind, int argument) override { menu_calls.emplace_back(kind, argument); log.Note("MenuCall", kind, argument); }
    void SetVideoParam(std::uint32_t v) override { last["VideoParam"] = v; }
    void SetVideoScanMode(int mode) override { last["ScanMode"] = mode; }
    void SetActivatePoint(int x, int y) override { activated.emplace_back(x, y); }
    // --- video window and engine errors ---
    std::vector<QRect> windows;       // UpdateWindow's rectangles
    std::vector<QRect> colour_keys;   // PaintColorKey's (empty rect: none given)
    std::vector<bool> screen_modes;
    std::uint32_t last_error = 0;
    std::function<void(std::uint32_t)> error_handler;
    void UpdateWindow(const QRect& r) override { windows.push_back(r); }
    void PaintColorKey(const QRect* r) override { colour_keys.push_back(r ? *r : QRect()); }
    void SetScreenMode(bool on) override { screen_modes.push_back(on); }
    std::uint32_t GetLastError() override { return last_error; }
    void SetErrorHandler(std::function<void(std::uint32_t)> h) override { error_handler = std::move(h); }
};

struct FakeFilePlayer final : app::FilePlayerComponent {
    std::uint32_t position = 0, length = 0;
    int state = app::kFilePlaying;
    int closes = 0;
    std::map<std::string, std::int64_t> last;
    bool open_ok = true;
    std::uint32_t last_error = 0;
    std::string opened;
    QWidget* display = nullptr;
    CallLog log;
    void SetDisplay(QWidget* d) override { display = d; }
    // The name is kept even when the scripted result is a failure, so a test can see what was
    // tried. Opening does not change the state; Play() does.
    bool Open(const std::string& name) override { opened = name; log.Note("Open"); return open_ok; }
    void Play() override { log.Note("Play"); state = app::kFilePlaying; }
    void Stop() override { log.Note("Stop"); state = app::kFileStopped; }
    void Pause() override { log.Note("Pause"); state = app::kFilePaused; }
    void Resume() override { log.Note("Resume"); state = app::kFilePlaying; }
    void SetRate(int r) override { log.Note("SetRate", r); }
    std::uint32_t GetLastError() override { return last_error; }
    std::uint32_t GetPosition() override { return position; }
    std::uint32_t GetLength() override { return length; }
    void SetPosition(std::uint32_t t) override { position = t; last["SetPosition"] = t; }
    int GetState() override { return state; }
    bool GetIsPal() override { return false; }
    void SetVideoParam(std::uint32_t v) override { last["VideoParam"] = v; }
    void SetAspectRatio(bool keep) override { last["AspectRatio"] = keep; }
    void SetDolbySurround(bool on) override { last["DolbySurround"] = on; }
    // Only counted: the state stays as it was, and the call does not appear in the log.
    void Close() override { ++closes; }
    // --- video window and engine errors ---
    std::vector<QRect> windows;       // UpdateWindow's rectangles
    std::vector<QRect> colour_keys;   // PaintColorKey's (empty rect: none given)
    std::vector<bool> screen_modes;
    std::function<void(std::uint32_t)> error_handler;
    void UpdateWindow(const QRect& r) override { windows.push_back(r); }
    void PaintColorKey(const QRect* r) override { colour_keys.push_back(r ? *r : QRect()); }
    void SetScreenMode(bool on) override { screen_modes.push_back(on); }
    void SetErrorHandler(std::function<void(std::uint32_t)> h) override { error_handler = std::move(h); }
};

struct FakeCdAudio final : app::CdAudioComponent {
    int track = 3, position = 0, length = 0, motion = app::kCdPlaying, stops = 0;
    std::vector<int> tracks_set;
    bool open_ok = true;
    std::string device;
    CallLog log;
    bool Open(const std::string& d) override { device = d; log.Note("Open"); return open_ok; }
    void Close() override { log.Note("Close"); }
    // The one method here that changes the motion; Open, Close and Stop leave it alone.
    void SetMotion(int m) override { log.Note("SetMotion", m); motion = m; }
    int GetTrack() override { return track; }
    int GetPositionInTrack() override { return position; }
    int GetTrackLength() override { return length; }
    int GetMotion() override { return motion; }
    // Only the request is noted. GetTrack() goes on answering the scripted track until the test
    // changes it, as if the drive had not got there yet.
    void SetTrack(int t) override { tracks_set.push_back(t); }
    void SetPositionInTrack(int s) override { position = s; }
    // Counted without a log entry or a change of motion, so the panel still reads the former
    // motion afterwards.
    void Stop() override { ++stops; }
};

// Hands out fakes and keeps a pointer to the latest of each kind.
struct FakeEngineFactory final : app::EngineFactory {
    FakeNavigator::Title first_title;
    // Copied into each navigator as it is made, so it must be filled before the panel asks for
    // one. Later changes have to go to the navigator's own list.
    std::vector<FakeNavigator::Title> titles;
    bool fail_navigator = false;
    // These do not own anything: the panel holds the components, and a pointer dangles once the
    // panel has released its component. Each is null until the first of its kind is made and then
    // follows the newest.
    FakeDiscManager* disc = nullptr;
    FakeNavigator* navigator = nullptr;
    FakeVcdNavigator* vcd = nullptr;
    FakeFilePlayer* file = nullptr;
    FakeCdAudio* cd = nullptr;
    int navigators_made = 0;

    std::unique_ptr<app::FilePlayerComponent> CreateFilePlayer() override {
        // The plain pointer has to be taken before the return, which hands ownership to the caller
        // and leaves the local one empty.
        auto f = std::make_unique<FakeFilePlayer>();
        file = f.get();
        return f;
    }
    std::unique_ptr<app::CdAudioComponent> CreateCdAudio() override {
        auto c = std::make_unique<FakeCdAudio>();
        cd = c.get();
        return c;
    }

    std::unique_ptr<app::DiscManagerComponent> CreateDiscManager() override {
        auto d = std::make_unique<FakeDiscManager>();
        disc = d.get();
        return d;
    }
    std::unique_ptr<app::NavigatorComponent> CreateNavigator() override {
        // A scripted failure returns null before anything else, so the pointer and the count still
        // describe the last navigator really made.
        if (fail_navigator) return nullptr;
        auto n = std::make_unique<FakeNavigator>();
        n->titles = titles;
        navigator = n.get();
        // A count above 1 shows that the panel made its navigator anew, which the pointer alone
        // would not reveal.
        ++navigators_made;
        return n;
    }
    std::unique_ptr<app::VcdNavigatorComponent> CreateVcdNavigator() override {
        auto v = std::make_unique<FakeVcdNavigator>();
        vcd = v.get();
        return v;
    }
};
