// Medium detection and the start and stop of each medium: what is in the
// chosen drive or which file was chosen, the component that plays it, the
// open dialog and files dropped on the panel.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>

#include "Bmbutton.h"
#include "MainCtrl.h"
#include "MediumDetection.h"
#include "ResourceText.h"

namespace app {
namespace {

// The open dialog's filters name formats by their files, in the
// language library's words.
QString MediaFileFilter(const platform::Library* language) {
    using namespace res::text;
    // Each row gives the text to look up, the words used when the language library has none, and
    // the file patterns.
    static constexpr struct {
        res::Id name;
        const char* own;
        const char* patterns;
    } kFilters[] = {
        {FilterMediaFiles, "Media Files", "*.vob *.dcr *.mpg *.mpeg *.dat *.mp3 *.mp2 *.ac3 *.asf *.avi *.mov *.qt"},
        {FilterMpegFiles, "MPEG Files", "*.vob *.dcr *.mpg *.mpeg *.dat"},
        {FilterMpegAudio, "MPEG Audio Files", "*.mp3 *.mp2"},
        {FilterAc3Audio, "AC-3 Audio Files", "*.ac3"},
        {FilterAsfFiles, "ASF Files", "*.asf"},
        {FilterAviFiles, "AVI Files", "*.avi"},
        {FilterQuickTime, "QuickTime Movies", "*.mov *.qt"},
        {FilterAllFiles, "All Files", "*"},
    };
    QStringList filters;
    for (const auto& f : kFilters) {
        QString name = res::LoadLangText(language, f.name);
        if (name.isEmpty()) name = f.own;
        // Both places are filled in one pass, so a percent sign inside a translated name is not
        // taken for a place marker.
        filters << QString("%1 (%2)").arg(name, f.patterns);
    }
    // QFileDialog expects two semicolons between filters.
    return filters.join(";;");
}

// The longest dropped path taken (the system's path limit).
constexpr int kMaxDroppedPath = 260;

// Runs for the lifetime of a scope with the hour-glass cursor.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each one set needs its own restore. The destructor
    // gives it however the scope is left.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take away one that somebody else had set.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// The app:: prefix is needed: without it the name would find this method itself and not the free
// function.
bool TMainCtrlForm::IsGraphFile(const QString& file_name) const { return app::IsGraphFile(file_name.toStdString()); }

bool TMainCtrlForm::IsAudioOnlyFile(const QString& file_name) const {
    return app::IsAudioOnlyFile(file_name.toStdString());
}

// Decides what would play and puts the panel in that mode, without starting anything. A chosen
// file goes before the disc, so the drive is looked at when PlayFileName is empty, and then just
// if the stored index names an existing drive.
void TMainCtrlForm::DetectMedium() {
    int type = kMediaNone;
    if (!PlayFileName.isEmpty()) {
        type = IsGraphFile(PlayFileName) ? kMediaGraph : kMediaFile;
    } else if (m_disc_manager && Settings.DriveIndex >= 0 &&
               Settings.DriveIndex < m_disc_manager->GetNumberOfDrives()) {
        type = DetectDiscMedium(m_disc_manager->GetDriveLetter(Settings.DriveIndex));
    }
    if (type == kMediaNone) {
        MediaType = kMediaNone;
        ResetStreamDisplays();
        SetFrame("LedDiscType", 0);
        return;
    }
    // The panel in the medium's mode; the medium starts after this.
    EnterMedium(type);
    // EnterMedium has set the flag to true. It goes back to false here, because StartPlayback
    // judges by it whether the start worked.
    MediumStarted = false;
}

// Starts the current medium, or detects one first if there is none. Each case calls the start
// routine of its component; the video window is shown afterwards if the medium has a picture.
// Whatever has not set MediumStarted by the end is released again.
void TMainCtrlForm::StartPlayback() {
    // The processEvents calls on the way can deliver a timer tick, and Timer1Timer may lead back
    // here. Without this guard the medium would be started a second time inside the first start.
    if (m_starting) return;
    m_starting = true;
    {
        WaitCursor wait;
        // A medium already set is started again as it is. To get a fresh detection, a caller runs
        // StopAndRelease first, as the two file routines do.
        if (MediaType == kMediaNone) DetectMedium();
        QCoreApplication::processEvents();
        bool show_video = false;
        switch (MediaType) {
        case kMediaDvd:
            // Forgetting the values last shown makes the first tick draw title, chapter, time and
            // streams anew, even if they equal those of the previous run.
            m_last_title = m_last_chapter = m_last_stream_title = -1;
            m_time_cache = {-1, -1, -1};
            m_last_audio = m_last_subpicture = m_last_angle = -1;
            m_audio_letters_shown = false;
            // Parental level and drive are set ahead of the start, while the picture and sound
            // settings below follow a start that worked.
            SetParentalLevel(ParentalLevel);
            SelectDrive(Settings.DriveIndex, Settings.DriveType);
            if (StartDvd()) {
                SetVideoParam(Settings.VideoParam);
                SetAspectRatio(Settings.KeepAspectRatio);
                show_video = true;
                SetDolbySurround(Settings.DolbySurround);
                SetScanMode(Settings.ScanMode);
            }
            if (Settings.Title.Empty())
                Settings.Title.audio = Settings.Title.subpicture = ResumeRecord::kDefaultName;
            break;
        case kMediaVcd20:
        case kMediaVcd11:
            SelectDrive(Settings.DriveIndex, Settings.DriveType);
            // StartVcd returns nothing; its result is read from MediumStarted when show_video is
            // set.
            StartVcd();
            SetVideoParam(Settings.VideoParam);
            SetAspectRatio(Settings.KeepAspectRatio);
            show_video = MediumStarted;
            break;
        case kMediaAudioCd:
            // OpenCdAudio sets MediumStarted itself. If it fails, the user gets the message and
            // the check at the end puts the panel back to no medium.
            if (OpenCdAudio())
                m_cd_audio->SetMotion(kCdPlaying);
            else
                ShowMessage(res::LoadLangText(m_language.get(), res::text::MessageAudioCd), ProductName);
            break;
        case kMediaFile: {
            const QString file = PlayFileName;
            if (StartFilePlay()) {
                SetVideoParam(Settings.VideoParam);
                SetAspectRatio(Settings.KeepAspectRatio);
                SetDolbySurround(Settings.DolbySurround);
                // A file with sound alone plays without opening the video window.
                show_video = !IsAudioOnlyFile(file);
            }
            break;
        }
        case kMediaGraph: {
            const QString file = PlayFileName;
            StartGraphFile();
            show_video = MediumStarted && !IsAudioOnlyFile(file);
            break;
        }
        default: break;
        }
        // Showing waits until here so that the window does not appear for a medium that failed to
        // start.
        if (show_video && m_overlay->isEnabled() && !m_overlay->isVisible()) m_overlay->show();
        // A medium that did not start is not shown as if it played: the
        // next play detects again.
        if (MediaType != kMediaNone && !MediumStarted) StopAndRelease();
    }
    m_starting = false;
}

// Ends a running session before starting a new one. The display is handed over before StartUp, and
// a StartUp result other than 1 counts as failure, which leaves MediumStarted untouched.
bool TMainCtrlForm::StartDvd() {
    if (!m_navigator) return false;
    m_navigator->Terminate();
    QCoreApplication::processEvents();
    m_navigator->SetDisplay(m_overlay.get());
    if (m_navigator->StartUp() != 1) return false;
    // In graph mode the display is given once more after the start, and play is asked for
    // explicitly.
    if (m_navigator->GetGraphMode() != 0) {
        m_navigator->SetDisplay(m_overlay.get());
        m_navigator->Play();
    }
    MediumStarted = true;
    return true;
}

void TMainCtrlForm::StopDvd() {
    if (!m_navigator) return;
    m_navigator->Terminate();
    MediumStarted = false;
}

void TMainCtrlForm::StartVcd() {
    if (!m_vcd_navigator) return;
    m_vcd_navigator->Terminate();
    QCoreApplication::processEvents();
    m_vcd_navigator->SetDisplay(m_overlay.get());
    // A navigator that cannot be made leaves the medium unstarted.
    MediumStarted = m_vcd_navigator->StartUp() == 1;
}

void TMainCtrlForm::StopVcd() {
    if (!m_vcd_navigator) return;
    QCoreApplication::processEvents();
    m_vcd_navigator->Terminate();
    MediumStarted = false;
}

// Closes the file played before, then opens PlayFileName with the video window as its display.
bool TMainCtrlForm::StartFilePlay() {
    if (!m_file_player) return false;
    m_file_player->Close();
    m_file_player->SetDisplay(m_overlay.get());
    QCoreApplication::processEvents();
    if (!m_file_player->Open(PlayFileName.toStdString())) {
        // The player has reported why; the next play looks for a disc.
        PlayFileName.clear();
        return false;
    }
    // A file can open and still not allow trick play; the player tells so through its last error,
    // even though Open succeeded.
    NoTrickPlay = m_file_player->GetLastError() == kFileNoTrickPlay;
    // EnterMedium set up the panel before the file was open, with both limits off. Now that they
    // are known, the slider and the scan keys are set again to match.
    ApplyFilePanel(NoTrickPlay, IsAudioOnlyFile(PlayFileName));
    MediumStarted = true;
    return true;
}

// Clearing the name matters beyond this file: DetectMedium prefers a file name to the disc, so a
// name left here would be played again in place of the disc.
void TMainCtrlForm::StopFilePlay() {
    if (!m_file_player) return;
    QCoreApplication::processEvents();
    m_file_player->Close();
    PlayFileName.clear();
    MediumStarted = false;
}

// Plays a file through the navigator in graph mode. If PlayFileDs fails, MediumStarted stays
// false, and StartPlayback then calls StopAndRelease while MediaType is still the graph's. That
// leads to StopGraphFile, which puts the old mode back.
void TMainCtrlForm::StartGraphFile() {
    if (!m_navigator) return;
    // Kept for StopGraphFile, so that a disc played later finds the navigator in the mode it had
    // before the file.
    m_graph_mode_before = m_navigator->GetGraphMode() != 0;
    m_navigator->SetGraphMode(1);
    m_navigator->Terminate();
    QCoreApplication::processEvents();
    m_navigator->SetDisplay(m_overlay.get());
    m_navigator->StartUp();
    if (!m_navigator->PlayFileDs(PlayFileName.toStdString())) {
        PlayFileName.clear();
        return;
    }
    MediumStarted = true;
}

void TMainCtrlForm::StopGraphFile() {
    if (!m_navigator) return;
    QCoreApplication::processEvents();
    m_navigator->Terminate();
    // The mode is restored after the session has ended, mirroring the start, where it is set
    // before StartUp.
    m_navigator->SetGraphMode(m_graph_mode_before ? 1 : 0);
    PlayFileName.clear();
    MediumStarted = false;
}

bool TMainCtrlForm::OpenCdAudio() {
    // The component is made at the first use. m_cd_audio_owned owns it and m_cd_audio is the plain
    // pointer used everywhere here, so the two must change together.
    if (!m_cd_audio && m_options.engines) {
        m_cd_audio_owned = m_options.engines->CreateCdAudio();
        m_cd_audio = m_cd_audio_owned.get();
    }
    if (!m_cd_audio || !m_disc_manager) return false;
    // The device name is the drive letter and a colon: the letter D gives "D:".
    const std::string device = {m_disc_manager->GetDriveLetter(Settings.DriveIndex), ':'};
    QCoreApplication::processEvents();
    if (!m_cd_audio->Open(device)) return false;
    MediumStarted = true;
    return true;
}

// Closes the device but keeps the component for the next audio CD.
void TMainCtrlForm::CloseCdAudio() {
    if (!m_cd_audio) return;
    QCoreApplication::processEvents();
    m_cd_audio->Close();
    MediumStarted = false;
}

// Makes the parts a file needs if they do not exist yet. The file player must exist before
// StartFilePlay, and a graph file also needs the navigator, whose engines are taken as not made
// when there is no disc manager.
void TMainCtrlForm::PrepareFilePlay(const QString& file_name) {
    if (!m_file_player && m_options.engines) m_file_player = m_options.engines->CreateFilePlayer();
    BindEngineErrors();
    if (IsGraphFile(file_name) && !m_disc_manager) CreateEngines(true);
    // Starting a running QTimer would begin its interval anew, hence the test.
    if (!m_timer1.isActive()) m_timer1.start();
}

void TMainCtrlForm::PlayFileCommand() {
    const QString folder = QFileInfo(Settings.FilePlayPath).absolutePath();
    const QString filter = MediaFileFilter(m_language.get());
    QString caption = res::LoadLangText(m_language.get(), res::text::FileOpenCaption);
    if (caption.isEmpty()) caption = "Open";
    // A dialog function, if one was set, stands in for the system's dialog and gets the same
    // folder and filter.
    const QString chosen = m_file_dialog ? m_file_dialog(folder, filter)
                                         : QFileDialog::getOpenFileName(this, caption, folder, filter);
    // Cancelling leaves the playing medium and the stored path as they were.
    if (chosen.isEmpty()) return;
    PrepareFilePlay(chosen);
    Settings.FilePlayPath = chosen;
    StopAndRelease();
    update();
    // The name is set after StopAndRelease, because releasing a file clears PlayFileName.
    // StopAndRelease also leaves no medium set, which makes StartPlayback detect the type of the
    // new file.
    PlayFileName = chosen;
    StartPlayback();
}

// Takes the same way as PlayFileCommand, but leaves the stored path of the open dialog alone. Pass
// a string other than PlayFileName itself: the release clears that one before file_name is read
// again.
void TMainCtrlForm::PlayDroppedFile(const QString& file_name) {
    // A path cut to the limit would name another file: it is not taken.
    if (file_name.isEmpty() || file_name.size() > kMaxDroppedPath) return;
    StopAndRelease();
    PlayFileName = file_name;
    PrepareFilePlay(PlayFileName);
    // The file is the medium now: a detection still pending (the one of
    // the program's start, for a file named on its command line) would
    // start it a second time from its beginning.
    DetectRequest = false;
    StartPlayback();
}

void TMainCtrlForm::dragEnterEvent(QDragEnterEvent* event) {
    // toLocalFile is empty for a web address, so the drag is refused for such links. Just the
    // first item decides.
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().first().toLocalFile().isEmpty())
        event->acceptProposedAction();
}

void TMainCtrlForm::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    // The first file is played and further ones are ignored. Its name is copied into the queued
    // call, because the event no longer exists when that call runs.
    const QString file = urls.first().toLocalFile();
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    // Played after the drop has finished, as the system's drop is.
    QMetaObject::invokeMethod(this, [this, file] { PlayDroppedFile(file); }, Qt::QueuedConnection);
}

}  // namespace app
