#include "OverlayForm.h"

#include <QContextMenuEvent>

namespace app {

TOverlayForm::TOverlayForm(QWidget* parent) : QWidget(parent), m_info(this) {
    setObjectName("OverlayForm");
    setWindowTitle("Orvex Video");
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    resize(640, 480);

    MenuTitlePopup = m_popup.addMenu(QString());
    MenuChapterPopup = m_popup.addMenu(QString());
    m_popup.addSeparator();
    MenuAudioPopup = m_popup.addMenu(QString());
    MenuSubtitlePopup = m_popup.addMenu(QString());
    MenuSubtitleOff = MenuSubtitlePopup->addAction("Off");
    MenuSubtitleOff->setCheckable(true);
    MenuAnglePopup = m_popup.addMenu(QString());
    MenuKaraoke = m_popup.addAction("Karaoke");
    MenuAllVocal = m_popup.addAction("All Vocal");
    MenuAllVocal->setCheckable(true);
    m_popup.addSeparator();
    MenuKeepAspectRatio = m_popup.addAction(QString());
    MenuKeepAspectRatio->setCheckable(true);
    MenuScreenSize = m_popup.addMenu(QString());
    Menu320x240 = MenuScreenSize->addAction("320 x 240");
    Menu640x480 = MenuScreenSize->addAction("640 x 480");
    Menu720x480 = MenuScreenSize->addAction("720 x 480");

    m_info.setStyleSheet("color: #e8f0ff; background: rgba(0,0,0,150); padding: 4px 10px; font-size: 14pt;");
    m_info.hide();
    m_info_timer.setSingleShot(true);
    m_info_timer.setInterval(kInfoShownMs);
    connect(&m_info_timer, &QTimer::timeout, &m_info, &QLabel::hide);
}

void TOverlayForm::ShowInfo(const QString& text) {
    if (m_info_locked) return;
    m_info.setText(text);
    m_info.adjustSize();
    m_info.move(12, 12);
    m_info.show();
    m_info_timer.start();
}

void TOverlayForm::contextMenuEvent(QContextMenuEvent* event) { m_popup.popup(event->globalPos()); }

void TOverlayForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_info.move(12, 12);
}

}  // namespace app
