// The settings appliers (each stores its setting and hands it to the
// component of the current medium), the video window's pointer mapping,
// and the audio, subpicture and angle choice by key and by menu.
#include <QThread>

#include "Bmbutton.h"
#include "MainCtrl.h"

namespace app {
namespace {
// The DVD-Video limits of streams and angles.
constexpr int kMaxAudioStreams = 8, kMaxSubpictureStreams = 32, kMaxAngles = 9;
constexpr int kDvdWidth = 720, kNtscHeight = 480, kPalHeight = 576, kVcdScale = 256;
}  // namespace

// Levels other than 6 and 8 fall back to 1, so a request for 3 is stored as 1. With no navigator
// the value just stays in ParentalLevel.
void TMainCtrlForm::SetParentalLevel(int level) {
    if (level != 6 && level != 8) level = 1;
    ParentalLevel = level;
    if (!m_navigator) return;
    m_navigator->SetParentalLevel(level);
    // The level is read back so that ParentalLevel holds what the navigator reports, even if that
    // differs from the request.
    ParentalLevel = m_navigator->GetParentalLevel();
}

// Stores the drive choice and, once a disc manager exists, passes it on. Both navigators get the
// drive letter whatever the current medium is, so either one can be used next without another
// call.
void TMainCtrlForm::SelectDrive(int index, bool is_dvd_cd_drive) {
    Settings.DriveType = is_dvd_cd_drive;
    if (!m_disc_manager) {
        // Without the manager the number of drives is unknown, so only negative values are
        // corrected here. The upper bound is checked only in the branch below.
        Settings.DriveIndex = std::max(0, index);
        return;
    }
    // An index that no longer matches a drive selects the first one. With two drives, 2 and -1
    // both become 0, and that corrected value is what gets stored.
    if (index < 0 || index >= m_disc_manager->GetNumberOfDrives()) index = 0;
    Settings.DriveIndex = index;
    m_disc_manager->SetIsCdRomDrive(is_dvd_cd_drive);
    m_disc_manager->SetDriveIndex(index);
    const char letter = m_disc_manager->GetDriveLetter(index);
    if (m_navigator) m_navigator->SetDriveLetter(letter);
    if (m_vcd_navigator) m_vcd_navigator->SetDriveLetter(letter);
}

// The setting is kept even if no component takes it. Only the component that matches MediaType
// receives the word, and a null one is skipped.
void TMainCtrlForm::SetVideoParam(std::uint32_t word) {
    Settings.VideoParam = word;
    if (MediaType == kMediaDvd && m_navigator) m_navigator->SetVideoParam(word);
    if ((MediaType == kMediaVcd20 || MediaType == kMediaVcd11) && m_vcd_navigator) m_vcd_navigator->SetVideoParam(word);
    if (MediaType == kMediaFile && m_file_player) m_file_player->SetVideoParam(word);
}

void TMainCtrlForm::SetAspectRatio(bool keep) {
    Settings.KeepAspectRatio = keep;
    if (MediaType == kMediaDvd && m_navigator) m_navigator->SetAspectRatio(keep);
    if (MediaType == kMediaFile && m_file_player) m_file_player->SetAspectRatio(keep);
}

// Unlike the video setters this one ignores MediaType: the navigator and the file player both get
// the value if they exist.
void TMainCtrlForm::SetDolbySurround(bool on) {
    Settings.DolbySurround = on;
    if (m_navigator) m_navigator->SetDolbySurround(on);
    if (m_file_player) m_file_player->SetDolbySurround(on);
}

void TMainCtrlForm::SetScanMode(int mode) {
    Settings.ScanMode = mode;
    if (MediaType == kMediaDvd && m_navigator) m_navigator->SetVideoScanMode(mode);
    if ((MediaType == kMediaVcd20 || MediaType == kMediaVcd11) && m_vcd_navigator) m_vcd_navigator->SetVideoScanMode(mode);
}

// Needs m_mixer to exist, as it is used without a check.
void TMainCtrlForm::SetSoundConnection(int kind) {
    Settings.SoundConnect = kind;
    // Source line 4 first, then the line of the connection.
    m_mixer->SetSrcLine(static_cast<TSrcLine>(4));
    if (kind >= 0 && kind <= 2) m_mixer->SetSrcLine(static_cast<TSrcLine>(kind + 1));
    Mixer1Changed();
}

// Converts overlay pixels to the coordinates of the medium: the DVD frame of 720 by 480 or 576, or
// a 256 by 256 grid for VCD. On a 1440 by 960 overlay showing NTSC, the point (360, 240) becomes
// (180, 120).
void TMainCtrlForm::ActivatePoint(int x, int y) {
    // The lower bound of 1 prevents a division by zero while the overlay has no size.
    const int w = std::max(1, m_overlay->width()), h = std::max(1, m_overlay->height());
    if (MediaType == kMediaDvd && m_navigator) {
        const int height = m_navigator->GetIsPal() ? kPalHeight : kNtscHeight;
        // Multiplying before dividing matters: in integer arithmetic x / w would be 0 for every
        // point inside the overlay.
        m_navigator->SetActivatePoint(x * kDvdWidth / w, y * height / h);
    } else if ((MediaType == kMediaVcd20 || MediaType == kMediaVcd11) && m_vcd_navigator) {
        m_vcd_navigator->SetActivatePoint(x * kVcdScale / w, y * kVcdScale / h);
    }
}

// Uses the same DVD mapping as ActivatePoint, but only while a started disc is not stopped.
void TMainCtrlForm::SelectPoint(int x, int y) {
    if (!MediumStarted || MediaType != kMediaDvd || !m_navigator) return;
    if (m_navigator->GetMotion() == kMotionStopped) return;
    const int w = std::max(1, m_overlay->width()), h = std::max(1, m_overlay->height());
    const int height = m_navigator->GetIsPal() ? kPalHeight : kNtscHeight;
    m_navigator->SetSelectPoint(x * kDvdWidth / w, y * height / h);
    // GetOverButton is asked after SetSelectPoint so that the cursor shape follows the new point
    // and not the previous one.
    m_overlay->setCursor(m_navigator->GetOverButton() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool TMainCtrlForm::PointerOnMenuButton() {
    return MediumStarted && MediaType == kMediaDvd && m_navigator && m_navigator->GetOverButton();
}

bool TMainCtrlForm::IsInDvdMenu() {
    if (!m_navigator) return false;
    const int domain = m_navigator->GetDomain();
    return domain == kDomainVideoManagerMenu || domain == kDomainTitleSetMenu;
}

// --- audio, subpicture and angle ---

void TMainCtrlForm::BuildAudioMenu(bool build) {
    m_popup_audio.clear();
    m_overlay->MenuAudioPopup->clear();
    if (!build || !m_navigator) return;
    const int n = std::min(m_navigator->GetNumberOfAudioStreams(), kMaxAudioStreams);
    const int current = m_navigator->GetAudioStream();
    for (int i = 0; i < n; ++i) {
        QString caption = QString::fromStdString(m_navigator->GetAudioStreamString(i));
        if (caption.isEmpty()) caption = QString("Audio %1").arg(i + 1);
        // Each menu gets an action of its own, which it owns and which clear() deletes at the next
        // build.
        for (QMenu* menu : {&m_popup_audio, m_overlay->MenuAudioPopup}) {
            QAction* item = menu->addAction(caption, this, [this, i] { SelectAudioItem(i); });
            item->setData(i);
            item->setCheckable(true);
            item->setChecked(i == current);
        }
    }
}

void TMainCtrlForm::BuildSubpictureMenu(bool build) {
    for (QMenu* menu : {&m_popup_subpicture, m_overlay->MenuSubtitlePopup}) {
        QAction* off = menu == &m_popup_subpicture ? m_menu_subpicture_off : m_overlay->MenuSubtitleOff;
        // clear() would also take out the permanent "off" item, so the stream items are removed
        // one by one. removeAction does not delete an action, hence the deleteLater.
        for (QAction* item : menu->actions())
            if (item != off) {
                menu->removeAction(item);
                item->deleteLater();
            }
    }
    if (!build || !m_navigator) return;
    const int n = std::min(m_navigator->GetNumberOfSubpictureStreams(), kMaxSubpictureStreams);
    const int current = m_navigator->GetSubpictureStream();
    // While subpictures are disabled the navigator may still report a stream, so this flag keeps
    // that stream unchecked and marks the "off" item instead.
    const bool off = !m_navigator->GetSubpictureEnabled();
    m_menu_subpicture_off->setChecked(off);
    m_overlay->MenuSubtitleOff->setChecked(off);
    for (int j = 0; j < n; ++j) {
        QString caption = QString::fromStdString(m_navigator->GetSubpictureStreamString(j));
        if (caption.isEmpty()) caption = QString("Subtitle %1").arg(j + 1);
        for (QMenu* menu : {&m_popup_subpicture, m_overlay->MenuSubtitlePopup}) {
            QAction* before = menu == &m_popup_subpicture ? m_menu_subpicture_off : m_overlay->MenuSubtitleOff;
            auto* item = new QAction(caption, menu);
            item->setData(j);
            item->setCheckable(true);
            item->setChecked(j == current && !off);
            connect(item, &QAction::triggered, this, [this, j] { SelectSubpictureItem(j); });
            // Inserting before the "off" item keeps the streams in ascending order and leaves
            // "off" last.
            menu->insertAction(before, item);
        }
    }
}

void TMainCtrlForm::BuildAngleMenu(bool build) {
    m_popup_angle.clear();
    m_overlay->MenuAnglePopup->clear();
    if (!build || !m_navigator) return;
    const int n = std::min(m_navigator->GetNumberOfAngles(), kMaxAngles);
    const int current = m_navigator->GetAngle();
    for (int i = 0; i < n; ++i) {
        for (QMenu* menu : {&m_popup_angle, m_overlay->MenuAnglePopup}) {
            QAction* item = menu->addAction(QString("Angle %1").arg(i + 1), this, [this, i] { SelectAngleItem(i + 1); });
            item->setData(i + 1);
            item->setCheckable(true);
            // Angles count from 1 and the loop from 0: with angle 3 current, the item with i = 2
            // is checked.
            item->setChecked(i == current - 1);
        }
    }
}

void TMainCtrlForm::BuildMenuLanguageList(bool build) {
    m_menu_languages.clear();
    if (!build || !m_navigator) return;
    for (int i = 0; i < m_navigator->GetNumberOfMenuLanguages(); ++i)
        m_menu_languages << QString::fromStdString(m_navigator->GetMenuLanguageString(i));
}

void TMainCtrlForm::SelectAudioItem(int index) {
    if (m_navigator) m_navigator->SetAudioStream(index);
    m_overlay->SetInfoLocked(false);
}

void TMainCtrlForm::SelectSubpictureItem(int index) {
    if (!m_navigator) return;
    m_navigator->SetSubpictureStream(index);
    m_menu_subpicture_off->setChecked(false);
    m_navigator->SetSubpictureEnabled(true);
    m_overlay->SetInfoLocked(false);
}

void TMainCtrlForm::SelectAngleItem(int angle) {
    if (m_navigator) m_navigator->SetAngle(angle);
    m_overlay->SetInfoLocked(false);
}

void TMainCtrlForm::MenuSubpictureOffClick() {
    // The action has toggled its own check mark.
    if (m_navigator) m_navigator->SetSubpictureEnabled(!m_menu_subpicture_off->isChecked());
}

// Steps to the next audio stream that the navigator accepts, judged by reading the stream back
// after setting it.
void TMainCtrlForm::BtnLanguageClick() {
    if (!MediumStarted || !m_navigator) return;
    const int n = m_navigator->GetNumberOfAudioStreams();
    if (n <= 0) return;
    const int current = m_navigator->GetAudioStream();
    // The last stream wraps to 0. With four streams and 1 current, the two loops below try 2, 3, 0
    // and then 1, so the current stream is the last resort.
    const int target = current >= n - 1 ? 0 : current + 1;
    auto accepted = [this](int stream) {
        m_navigator->SetAudioStream(stream);
        return m_navigator->GetAudioStream() == stream;
    };
    bool done = false;
    for (int s = target; s < n && !done; ++s) done = accepted(s);
    for (int s = 0; s < target && !done; ++s) done = accepted(s);
    m_overlay->SetInfoLocked(false);
}

void TMainCtrlForm::BtnSubpictureClick() {
    if (!MediumStarted || !m_navigator) return;
    const int n = m_navigator->GetNumberOfSubpictureStreams();
    // Disabled counts as -1, which makes "off" one step of the cycle: with two streams the key
    // goes off, 0, 1, off. With no streams, -1 < -1 fails and subpictures are disabled.
    const int current = m_navigator->GetSubpictureEnabled() ? m_navigator->GetSubpictureStream() : -1;
    if (current < n - 1) {
        m_navigator->SetSubpictureStream(current + 1);
        m_navigator->SetSubpictureEnabled(true);
    } else {
        m_navigator->SetSubpictureEnabled(false);
    }
    m_overlay->SetInfoLocked(false);
}

void TMainCtrlForm::BtnAngleClick() {
    if (!MediumStarted || !m_navigator) return;
    const int angle = m_navigator->GetAngle();
    // Angles run from 1 to the count, so with three angles 3 is followed by 1.
    m_navigator->SetAngle(angle < m_navigator->GetNumberOfAngles() ? angle + 1 : 1);
}

}  // namespace app
