// TNavigator: binding, life cycle, the owner window, motion and the
// context cache. Commands are in NavgatorCommands.cpp, settings and queries
// in NavgatorQueries.cpp.
#include "Navgator.h"

#include <QMetaObject>
#include <QPointer>
#include <cstring>

#include "Discman.h"
#include "Helmsman.h"
#include "MessageBox.h"

namespace {

constexpr const char* kHelmsmanName = "HELMSMAN.DLL";
constexpr const char* kGraphrunName = "graphrun.dll";

// Run acts on every second call, the first call included.
int g_run_counter = 512;

}  // namespace

// The owner window: engines post to it from any thread; each message is
// handed to the component on the GUI thread. A message still on its way
// when the component goes is dropped.
class TNavigator::Window final : public platform::MessageTarget {
public:
    explicit Window(TNavigator* owner) : m_owner(owner) {}
    void post(platform::Message message) override {
        QPointer<TNavigator> owner = m_owner;
        // The call is queued even when the post comes from the GUI thread, so post returns before
        // the message is handled and an engine is not re-entered from inside its own call.
        QMetaObject::invokeMethod(
            m_owner, [owner, message = std::move(message)] {
                if (owner) owner->NavigatorWinProc(message);
            },
            Qt::QueuedConnection);
    }

private:
    TNavigator* m_owner;
};

TNavigator::TNavigator(QObject* owner)
    : QObject(owner), m_owner_window(std::make_unique<Window>(this)),
      m_program_folder(engine::ProgramFolderWithSeparator()) {}

// Terminate runs while m_owner_window still exists, so the engine is destroyed before the window
// it posts to.
TNavigator::~TNavigator() { Terminate(); }

platform::MessageTarget* TNavigator::OwnerWindow() { return m_owner_window.get(); }

// A zero code is stored too, so m_last_result speaks for the latest reported call and not for the
// latest failure.
void TNavigator::Report(std::uint32_t code) {
    m_last_result = code;
    if (code != 0) emit OnNavError(this, static_cast<std::int32_t>(code));
}

// Builds the creation record from the cached settings; a drive letter, aspect ratio or parental
// level set before StartUp reaches the new navigator this way.
void TNavigator::InitParam(Helmsman::tagCreateParam& record) const {
    std::memset(&record, 0, sizeof record);
    record.MenuLanguage = engine::TwoLetterCode("en");
    record.AudioLanguage = engine::TwoLetterCode("en");
    record.SubpictureLanguage = engine::TwoLetterCode("en");
    record.ParentalCountry = engine::TwoLetterCode("US");
    record.OpenFlags = 1;
    record.AspectRatio = static_cast<std::int32_t>(m_aspect_ratio);
    record.ParentalLevel = static_cast<std::int32_t>(m_parental_level);
    record.Reserved = 0;
    // Copies at most one byte less than the field holds; the memset above left the last byte zero,
    // so a longer folder is cut but still terminated.
    std::strncpy(record.ProgramFolder, m_program_folder.c_str(), sizeof record.ProgramFolder - 1);
    // With drive letter D this is the VIDEO_TS folder at the root of D:, 12 characters and the
    // terminator, so DiscFolder must hold at least 13 bytes.
    const char folder[] = {m_drive_letter, ':', '\\', 'V', 'I', 'D', 'E', 'O', '_', 'T', 'S', '\\', '\0'};
    std::memcpy(record.DiscFolder, folder, sizeof folder);
    record.DiscLock = TDiscManager::DiscLock();
}

void TNavigator::CreateHelmsman() {
    const char* name = m_graph_mode ? kGraphrunName : kHelmsmanName;
    m_library = engine::LoadEngineLibrary(m_program_folder, name);
    // This must precede InitParam, which copies the folder into the record: a library found by its
    // plain name gets an empty program folder. The folder stays empty, so later starts try the
    // plain name only.
    if (m_library.library && !m_library.from_program_folder) m_program_folder.clear();
    if (!m_library.library) return;

    if (m_graph_mode) {
        auto create = m_library.library->function<GraphDllClassCreateFn>("DllClass_Create");
        if (!create) {
            platform::show_message_box("Error GetProcAddress from DLL", "GRAPHRUN.DLL");
            return;
        }
        IGraphPlayer* player = nullptr;
        create(&player);
        m_graph = player;
        if (!m_graph) platform::show_message_box("Error getting pGraphrun", "GRAPHRUN.DLL");
        return;
    }

    auto create = m_library.library->function<HelmsmanCreateFn>("Helmsman_Create");
    if (!create) return;
    Helmsman::tagCreateParam record;
    InitParam(record);
    INavigator* navigator = nullptr;
    const std::uint32_t code = create(&record, &navigator);
    m_navigator = navigator;
    // A non-zero code does not end the start by itself; if a navigator was handed back all the
    // same, it is kept and set up.
    if (code != 0) Report(code);
    if (!m_navigator) return;
    if (m_display && (GetCapabilities() & 2)) Report(m_navigator->SetConfig(1, m_display));
}

// Destroys the engine object before releasing the library, because the destroy function is code
// inside that library. Clearing both pointers makes IsBound, GraphActive and DvdActive answer
// false afterwards.
std::uint32_t TNavigator::DestroyHelmsman() {
    if (!m_library.library) return 0;
    if (m_graph_mode) {
        if (auto destroy = m_library.library->function<GraphDllClassDestroyFn>("DllClass_Destroy"); destroy && m_graph) {
            destroy(m_graph);
        }
    } else if (auto destroy = m_library.library->function<HelmsmanDestroyFn>("Helmsman_Destroy"); destroy && m_navigator) {
        destroy(m_navigator);
    }
    m_graph = nullptr;
    m_navigator = nullptr;
    m_library.library.reset();
    return 0;
}

// In DVD mode a running navigator is terminated first, and a failed start returns 0 with the
// motion still kNotStarted. The stream, subpicture and angle selections are read from the new
// engine so that the cache starts from its choices, not from those of an earlier session.
int TNavigator::StartUp() {
    if (m_graph_mode) {
        CreateHelmsman();
    } else {
        if (m_motion != kNotStarted) Terminate();
        CreateHelmsman();
        if (!m_navigator) return 0;
        std::uint32_t shown = 0;
        m_navigator->GetAudioStream(&m_audio_stream);
        m_navigator->GetSubpictureStream(&shown, &m_subpicture_stream);
        m_subpicture_shown = shown != 0;
        m_navigator->GetAngle(&m_angle);
    }
    RefreshContexts();
    // Makes SetMenuLanguage refuse every index until the languages have been counted again for
    // this engine.
    m_menu_language_count = 0;
    const std::int32_t domain = GetDomain();
    m_motion = (domain == 1 || domain == 2) ? kStopped : kPlaying;
    return IsBound() ? 1 : 0;
}

// Can be called when nothing is started: Stop and DestroyHelmsman then do nothing. The motion is
// set last because Stop leaves it at kStopped.
void TNavigator::Terminate() {
    if (m_graph_mode) Stop();
    DestroyHelmsman();
    m_motion = kNotStarted;
}

void TNavigator::NavigatorWinProc(const platform::Message& message) {
    if (message.id == platform::kMessageGraphEvent) {
        WmPlayEvent(message);
        return;
    }
    emit WindowMessage(message);
}

void TNavigator::WmPlayEvent(const platform::Message& message) {
    // A queued graph message can arrive after Terminate has cleared the pointer.
    if (!m_graph) return;
    m_graph->HandleGraphEvent(message.lparam, message.wparam, &m_graph_event);
    if (m_graph_event != kGraphEventTitleChange) return;
    std::int32_t titles = 0, title = 0;
    m_graph->GetVolumeInfo(&titles, &title);
    m_title_count = static_cast<std::uint32_t>(titles);
    // Has to come before the chapter query, which asks about the m_title updated here.
    ReadGraphLocation();
    std::int32_t chapters = 0;
    m_graph->GetNumberOfChapters(static_cast<std::int32_t>(m_title), &chapters);
    m_chapter_count = static_cast<std::uint32_t>(chapters);
}

// Needs a bound graph, as m_graph is not checked here. When the graph gives no location, the
// cached title, chapter and position stay as they were. Masking the frames byte drops the rate
// bits before the BCD conversion: 0xE4 becomes 0x24, which is frame 24.
void TNavigator::ReadGraphLocation() {
    std::int32_t title = 0, chapter = 0;
    GraphTimeCode time;
    if (!m_graph->GetLocation(&title, &chapter, &time)) return;
    m_title = static_cast<std::uint32_t>(title);
    m_chapter = static_cast<std::uint32_t>(chapter);
    // The frames byte carries the frame rate in its two top bits.
    m_position = engine::BcdTimeToBinary(engine::pack_time(time.hours, time.minutes, time.seconds,
                                                           static_cast<std::uint8_t>(time.frames & 0x3F)));
}

// Translates a rate into a motion state: 52000 is a backward scan, 0 a still, 1000 normal play,
// and 500 or 4000 kScanning. Paused, stopped and not started are left alone, so a caller that ends
// one of these states must change m_motion first.
void TNavigator::RefreshMotion(std::int32_t rate) {
    if (m_motion == kPaused || m_motion == kStopped || m_motion == kNotStarted) return;
    if (rate > 50000) {
        m_motion = kScanningBackward;
    } else if (rate == 0) {
        m_motion = kStill;
    } else if (rate == 1000) {
        m_motion = kPlaying;
    } else {
        m_motion = kScanning;
    }
}

void TNavigator::RefreshContexts() {
    RefreshTitleContext();
    GetNumberOfAudioStreams();
    GetNumberOfSubpictureStreams();
    GetNumberOfAngles();
}

void TNavigator::RefreshTitleContext() {
    GetNumberOfTitles();
    RefreshPartOfTitleContext();
}

void TNavigator::RefreshPartOfTitleContext() {
    // Title 0 means not known yet; it is fetched before the chapters are counted.
    if (m_title == 0) GetTitle();
    GetNumberOfPartOfTitles();
    // Moving to another title or chapter ends a pause: play goes on at normal speed, and SetPause
    // clears m_paused.
    if (m_paused) {
        SetPause(false);
        SetRate(1000);
    }
}

void TNavigator::Run() {
    if (!DvdActive()) return;
    // The counter starts at 512, so the first call passes and resets it to 0; the second makes it
    // 1 and returns, the third makes it 2 and passes.
    if (++g_run_counter <= 1) return;
    g_run_counter = 0;
    const std::int32_t domain = GetDomain();
    const bool changed = domain != m_last_domain;
    if (domain == 1) {
        m_motion = kStopped;
        // Forgetting the title on entry makes the next RefreshPartOfTitleContext ask the engine
        // for it.
        if (m_last_domain != 1) m_title = 0;
    } else if (domain == 2) {
        m_motion = kStopped;
        if (m_last_domain != 2) RefreshContexts();
    } else if ((domain == 4 || domain == 5) && changed) {
        RefreshTitleContext();
    }
    // RefreshMotion never leaves kStopped, so the change back to playing after domain 1 or 2 is
    // made here, and only on a domain change.
    if (changed && (domain == 4 || domain == 5 || domain == 6) && GetRate() == 1000) m_motion = kPlaying;
    m_last_domain = domain;
    GetRate();
}
