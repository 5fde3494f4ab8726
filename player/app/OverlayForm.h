#pragma once
// The video window as the control panel sees it: a black window with a
// popup menu (title, chapter, audio, subtitle and angle lists, karaoke,
// aspect ratio, screen sizes) and an information line that shows one short
// text for three seconds unless it is locked.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace app {

class TOverlayForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInfoShownMs = 3000;

    explicit TOverlayForm(QWidget* parent = nullptr);

    QMenu* PopupMenu() { return &m_popup; }
    QMenu* MenuTitlePopup = nullptr;
    QMenu* MenuChapterPopup = nullptr;
    QMenu* MenuAudioPopup = nullptr;
    QMenu* MenuSubtitlePopup = nullptr;
    QAction* MenuSubtitleOff = nullptr;
    QMenu* MenuAnglePopup = nullptr;
    QAction* MenuKaraoke = nullptr;
    QAction* MenuAllVocal = nullptr;
    QAction* MenuKeepAspectRatio = nullptr;
    QMenu* MenuScreenSize = nullptr;
    QAction* Menu320x240 = nullptr;
    QAction* Menu640x480 = nullptr;
    QAction* Menu720x480 = nullptr;

    // The information line; ShowInfo does nothing while it is locked.
    bool InfoLocked() const { return m_info_locked; }
    void SetInfoLocked(bool locked) { m_info_locked = locked; }
    void ShowInfo(const QString& text);
    QString InfoText() const { return m_info.isVisible() ? m_info.text() : QString(); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QMenu m_popup;
    QLabel m_info;
    QTimer m_info_timer;
    bool m_info_locked = false;
};

}  // namespace app
