// The video window: its menu, information line and caption labels, the
// picture from the overlay's frame sink, the size rules, full screen and
// letterbox, the mouse on menu buttons and the engines' notifications.
#include "OverlayForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cstring>
#include <utility>

#include "MainCtrl.h"
#include "VideoGlView.h"
#include "VideoShmPresenter.h"

namespace app {
namespace {

// wparam of message 2026 that carries the aspect record.
constexpr std::intptr_t kAspectRecordFollows = 1;
// Aspects and display modes of message 2026.
constexpr std::int32_t kAspectNormal = 0, kAspectWide = 3;
constexpr int kDisplayModeNormal = 3;
// The display mode of a wide picture shown by its pan-scan part only.
constexpr int kDisplayModePanScan = 1;
// The video module's stretch factors are in thousandths.
constexpr int kUnitStretch = 1000;

QSize ScreenSize(const QWidget* w) {
    const QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

}  // namespace

TOverlayForm::TOverlayForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint), m_info(this) {
    setObjectName("OverlayForm");
    setWindowTitle(" ");
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(640, 480);

    MenuTitlePopup = m_popup.addMenu(QString());
    MenuChapterPopup = m_popup.addMenu(QString());
    MenuAudioPopup = m_popup.addMenu(QString());
    MenuSubtitlePopup = m_popup.addMenu(QString());
    MenuSubtitleOff = MenuSubtitlePopup->addAction("Off");
    MenuSubtitleOff->setCheckable(true);
    MenuAnglePopup = m_popup.addMenu(QString());
    MenuKaraoke = m_popup.addAction("Karaoke");
    QMenu* karaoke = new QMenu(&m_popup);
    MenuKaraoke->setMenu(karaoke);
    auto* vocals = new QActionGroup(karaoke);
    int tag = 0;
    for (const char* caption : {"Vocal Off", "Vocal 1", "Vocal 2", "Vocal 1 && Vocal 2"}) {
        QAction* item = karaoke->addAction(caption);
        item->setCheckable(true);
        item->setData(tag++);
        vocals->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { MenuAllVocalClick(item); });
        MenuAllVocal = item;
    }
    MenuAllVocal->setChecked(true);
    m_popup.addSeparator();
    MenuScreenSize = m_popup.addMenu(QString());
    MenuHide = MenuScreenSize->addAction("Hide", this, [this] { showMinimized(); });
    MenuFullScreen = MenuScreenSize->addAction("Full Screen", this, [this] { ToggleFullScreen(); });
    MenuScreenSize->addSeparator();
    Menu320x240 = MenuScreenSize->addAction("320 x 240", this, [this] { Menu320x240Click(); });
    Menu640x480 = MenuScreenSize->addAction("640 x 480", this, [this] { Menu640x480Click(); });
    Menu720x480 = MenuScreenSize->addAction("720 x 480", this, [this] { Menu720x480Click(); });
    MenuKeepAspectRatio = m_popup.addAction(QString());
    MenuKeepAspectRatio->setCheckable(true);
    connect(MenuKeepAspectRatio, &QAction::triggered, this, [this] { MenuKeepAspectRatioClick(); });
    m_popup.addSeparator();
    // The hidden form's play-disc and play-file actions go here.
    m_show_control_separator = m_popup.addSeparator();
    MenuShowControl = m_popup.addAction("Show Main Control", this, [this] { ShowControlPanel(); });
    MenuShowControl->setShortcut(Qt::Key_Escape);
    connect(&m_popup, &QMenu::aboutToShow, this, &TOverlayForm::PopupMenu1Popup);

    for (QLabel*& label : CaptionLabels) {
        label = new QLabel(this);
        label->hide();
    }

    m_info.setText("Info");
    m_info.setStyleSheet("color: #e8f0ff; background: rgba(0,0,0,150); padding: 4px 10px; font-size: 14pt;");
    m_info.hide();
    m_info_timer.setSingleShot(true);
    m_info_timer.setInterval(kInfoShownMs);
    connect(&m_info_timer, &QTimer::timeout, this, &TOverlayForm::InfoTimerTimer);

    // The render thread only posts a wake; the picture is taken here.
    m_mailbox = std::make_shared<VideoFrameMailbox>([this] {
        QMetaObject::invokeMethod(this, [this] { TakePicture(); }, Qt::QueuedConnection);
    });
    m_sink = std::make_unique<VideoFrameSinkInstall>(m_mailbox);

    if (VideoGlView::Available()) {
        m_gl = std::make_unique<VideoGlView>(this);
        m_gl->setGeometry(rect());
        m_gl->lower();
        m_renderer = Renderer::Gpu;
    }
}

TOverlayForm::~TOverlayForm() {
    // No flip may reach this window once it goes.
    m_sink.reset();
}

void TOverlayForm::SetPanel(TMainCtrlForm* panel) {
    m_panel = panel;
    if (!panel) return;
    // The transport and menu commands are the hidden form's actions, shared
    // with the panel's buttons and the keys; they head the menu.
    QAction* lists = MenuTitlePopup->menuAction();
    auto add = [&](std::initializer_list<const char*> names, QAction* before) {
        for (const char* name : names)
            if (QAction* action = panel->MainForm().Action(name)) m_popup.insertAction(before, action);
    };
    add({"ActionPlay", "ActionStop", "ActionPause", "ActionStep", "ActionSlowForward", "ActionNext", "ActionPrevious",
         "ActionForwardScan", "ActionBackwardScan", "ActionMute"},
        lists);
    m_popup.insertSeparator(lists);
    add({"ActionTitleMenu", "ActionRootMenu"}, lists);
    add({"ActionResetDisc", "ActionPlayFile"}, m_show_control_separator);
}

void TOverlayForm::UseCpuRenderer() {
    m_gl.reset();
    m_renderer = Renderer::Cpu;
    update();
}

// --- the information line ---

void TOverlayForm::ShowInfo(const QString& text) {
    if (m_info_locked) return;
    m_info.setText(text);
    m_info.adjustSize();
    PlaceInfo();
    m_info.show();
    m_info.raise();
    m_info.repaint();
    m_info_timer.start();
    m_info_shown = true;
}

void TOverlayForm::InfoTimerTimer() {
    m_info.hide();
    m_info_timer.stop();
    m_info_shown = false;
}

void TOverlayForm::PlaceInfo() { m_info.move(12, 12); }

// --- the panel's state ---

int TOverlayForm::Media() const { return m_panel ? m_panel->MediaType : kMediaNone; }
bool TOverlayForm::KeepAspect() const { return MenuKeepAspectRatio->isChecked(); }
bool TOverlayForm::DvdPlays() const { return Media() == kMediaDvd; }

// --- the picture ---

void TOverlayForm::TakePicture() {
    std::shared_ptr<const VideoPicture> picture = m_mailbox->Take();
    if (!picture) return;
    m_last_sequence = picture->sequence;
    ++m_pictures_shown;
    const QRect before = m_picture ? PictureRect() & KeyRect() : QRect();
    m_picture = std::move(picture);
    // A disc or file picture's window takes its shape once it is known
    // (the picture size came before, with no shape).
    if (!DvdPlays() && Media() != kMediaGraph && m_picture->aspect != m_sized_aspect) {
        m_sized_aspect = m_picture->aspect;
        if (!IsFullScreen() && !TargetSize.isEmpty()) {
            const QSize shaped = SizeAtAspect(TargetSize, m_sized_aspect);
            if (shaped != size()) SetClientSize(shaped.width(), shaped.height());
        }
    }
    if (m_gl) {
        m_gl->ShowPicture(m_picture);
        return;
    }
    // The picture is converted as it is painted, once per flip, at once
    // (no second wake for a later paint). Only its area changes, unless it
    // moved.
    const QRect now = PictureRect() & KeyRect();
    if (now.isEmpty() || now != before)
        repaint();
    else if (!PutDirectly(now))
        repaint(now);
}

bool TOverlayForm::PutDirectly(const QRect& area) {
    if (!isVisible() || isMinimized() || LabelOver(area)) return false;
    if (!m_shm_tried) {
        m_shm_tried = true;
        m_shm = VideoShmPresenter::ForWindow(this);
    }
    if (!m_shm || !m_shm->Present(*m_picture, PictureRect(), area)) return false;
    if (QWindow* handle = windowHandle(); handle && handle != m_watched_window) {
        handle->installEventFilter(this);
        m_watched_window = handle;
    }
    m_store_behind = true;
    return true;
}

bool TOverlayForm::LabelOver(const QRect& area) const {
    if (m_info.isVisible() && m_info.geometry().intersects(area)) return true;
    for (const QLabel* label : CaptionLabels)
        if (label->isVisible() && label->geometry().intersects(area)) return true;
    return false;
}

std::uint64_t TOverlayForm::PicturesPutDirectly() const { return m_shm ? m_shm->Presented() : 0; }

bool TOverlayForm::eventFilter(QObject* watched, QEvent* event) {
    // Marked dirty before the window handles the exposure, so Qt paints
    // the newest picture there instead of flushing the older store.
    if (watched == m_watched_window && event->type() == QEvent::Expose && m_store_behind) {
        m_store_behind = false;
        update();
    }
    return QWidget::eventFilter(watched, event);
}

QRect TOverlayForm::PictureRect() const {
    if (!m_picture || !m_picture->visible) return {};
    // The media graph is told no window area: its pictures fill the window.
    if (m_picture->destination.isEmpty() || Media() == kMediaGraph) return rect();
    // The destination is in screen pixels, within the area the window told
    // the engine. One of an area told before (the window moved or changed
    // size, and the engine has not drawn since, as on a still) goes to the
    // same place in the window as it is now, so the last picture follows
    // the window at once.
    const QRect client(mapToGlobal(QPoint(0, 0)), size());
    const QRect destination = PlacedNow(m_picture->destination, client);
    const QRect area = destination.translated(-client.topLeft());
    // Within the colour key's area too: the bars of a letterboxed screen.
    return KeepsShape() ? FitInside(area & KeyRect(), ShownAspect()) : area;
}

QRect TOverlayForm::PlacedNow(const QRect& destination, const QRect& client) const {
    if (m_told_areas.empty() || destination == m_told_areas.back()) return destination;
    // The whole of an area told before: the engine has not placed since.
    for (auto told = m_told_areas.rbegin() + 1; told != m_told_areas.rend(); ++told)
        if (*told == destination) return MapBetween(destination, *told, client);
    if (m_told_areas.back().contains(destination)) return destination;
    for (auto told = m_told_areas.rbegin() + 1; told != m_told_areas.rend(); ++told)
        if (told->contains(destination)) return MapBetween(destination, *told, client);
    return destination;
}

QSize TOverlayForm::ShownAspect() const {
    // A disc's own video attributes; a wide picture cut to its pan-scan
    // part shows at 4:3.
    if (DvdPlays()) return Wide && DisplayMode != kDisplayModePanScan ? QSize(16, 9) : QSize(4, 3);
    return m_picture ? m_picture->aspect : QSize();
}

bool TOverlayForm::KeepsShape() const {
    switch (Media()) {
    case kMediaFile: return true;  // a file's window has no such choice
    case kMediaGraph: return false;  // its pictures come at their shape
    default: return KeepAspect();
    }
}

QRect TOverlayForm::KeyRect() const { return m_key_rect.isEmpty() ? rect() : m_key_rect & rect(); }

void TOverlayForm::DrawPicture(QPainter& painter, const QRegion& area) {
    const QRect target = PictureRect();
    const QRect shown = m_picture ? target & KeyRect() : QRect();
    // Every pixel once: black around the picture, the picture in its place.
    for (const QRect& black : QRegion(rect()).subtracted(shown) & area) painter.fillRect(black, Qt::black);
    const QRegion picture_area = area & shown;
    if (picture_area.isEmpty()) return;
    const VideoPicture& picture = *m_picture;
    if (target.size() == QSize(picture.width, picture.height) && ConvertIntoDevice(painter, target, picture_area))
        return;
    // Scaled: converted at its own size once, then drawn smoothly.
    if (m_rgb_sequence != picture.sequence || m_rgb.size() != QSize(picture.width, picture.height)) {
        if (m_rgb.size() != QSize(picture.width, picture.height))
            m_rgb = QImage(picture.width, picture.height, QImage::Format_RGB32);
        ConvertYuvPicture(picture.data, picture.pitch, m_rgb.bits(), m_rgb.bytesPerLine(), picture.width,
                          picture.height, picture.format);
        m_rgb_sequence = picture.sequence;
    }
    painter.setClipRegion(picture_area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != m_rgb.size());
    painter.drawImage(target, m_rgb);
    painter.setClipping(false);
}

bool TOverlayForm::ConvertIntoDevice(QPainter& painter, const QRect& target, const QRegion& area) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Client pixels to the image's: a whole-pixel shift only.
    const QTransform& transform = painter.deviceTransform();
    const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
    if (image->devicePixelRatio() != 1.0 || transform.type() > QTransform::TxTranslate ||
        QPointF(offset) != QPointF(transform.dx(), transform.dy()))
        return false;
    // Only what this paint may touch: the system clip is the region Qt
    // repaints now, in the image's pixels.
    QRegion pixels = area.translated(offset) & image->rect();
    if (const QRegion clip = engine->systemClip(); !clip.isEmpty()) pixels &= clip;
    const VideoPicture& picture = *m_picture;
    std::uint8_t* bits = image->bits();
    for (const QRect& part : pixels) {
        const QPoint from = part.topLeft() - offset - target.topLeft();
        ConvertYuvArea(picture.data, picture.pitch, from.x(), from.y(), part.width(), part.height(),
                       bits + part.top() * image->bytesPerLine() + part.left() * 4, image->bytesPerLine(),
                       picture.format);
    }
    return true;
}

void TOverlayForm::paintEvent(QPaintEvent* event) {
    // FormPaint: the colour key (the picture's area), letterboxed for a
    // wide DVD in full screen.
    if (Letterboxed())
        PaintLetterbox();
    else
        m_key_rect = QRect();
    if (m_gl) return;  // the view draws itself
    QPainter painter(this);
    DrawPicture(painter, event->region());
}

bool TOverlayForm::Letterboxed() const {
    // Bars only where a wide picture needs them: a screen of 4:3 or narrower.
    return DvdPlays() && IsFullScreen() && KeepAspect() && (DisplayMode == 0 || DisplayMode == 2) &&
           NarrowScreen(ScreenSize(this));
}

void TOverlayForm::PaintLetterbox() {
    const Letterbox box = LetterboxFor(ScreenSize(this));
    PaintColorKey(&box.picture);
}

void TOverlayForm::PaintColorKey(const QRect* rect) {
    m_key_rect = rect ? *rect : QRect();
    if (m_gl) m_gl->SetKeyRect(KeyRect());
    if (!m_panel) return;
    const QRect screen_rect = rect ? rect->translated(mapToGlobal(QPoint(0, 0))) : QRect();
    switch (Media()) {
    case kMediaDvd:
    case kMediaGraph:
        if (auto* nav = m_panel->Navigator()) nav->PaintColorKey(rect ? &screen_rect : nullptr);
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        if (auto* vcd = m_panel->VcdNavigator()) vcd->PaintColorKey(rect ? &screen_rect : nullptr);
        break;
    case kMediaFile:
        if (auto* file = m_panel->FilePlayer()) file->PaintColorKey(rect ? &screen_rect : nullptr);
        break;
    default: break;
    }
}

void TOverlayForm::UpdateEngineWindow(const QRect* rect) {
    if (!m_panel) return;
    const QRect area = rect ? *rect : QRect(mapToGlobal(QPoint(0, 0)), size());
    if (m_told_areas.empty() || m_told_areas.back() != area) {
        m_told_areas.push_back(area);
        if (m_told_areas.size() > kToldAreasKept) m_told_areas.pop_front();
    }
    switch (Media()) {
    case kMediaDvd:
    case kMediaGraph:
        if (auto* nav = m_panel->Navigator()) nav->UpdateWindow(area);
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        if (auto* vcd = m_panel->VcdNavigator()) vcd->UpdateWindow(area);
        break;
    case kMediaFile:
        if (auto* file = m_panel->FilePlayer()) file->UpdateWindow(area);
        break;
    default: break;
    }
}

// --- sizes ---

void TOverlayForm::SetClientSize(int width, int height) {
    if (IsFullScreen()) showNormal();
    const QSize screen = ScreenSize(this);
    const QRect frame = frameGeometry(), client = geometry();
    const QSize borders = frame.size() - client.size();
    const QPoint top_left = KeptOnScreen(frame.topLeft(), QSize(width, height) + borders, screen);
    const bool was_setting = std::exchange(m_setting_size, true);
    move(top_left);
    resize(width, height);
    m_setting_size = was_setting;
    update();
}

void TOverlayForm::KeepOnScreen() {
    if (IsFullScreen()) return;
    const QPoint kept = KeptOnScreen(frameGeometry().topLeft(), frameGeometry().size(), ScreenSize(this));
    if (kept != frameGeometry().topLeft()) move(kept);
}

void TOverlayForm::FitAspectToClient() {
    const Aspect aspect = Wide ? Aspect::Wide : Aspect::Normal;
    QSize& stored = Wide ? WideSize : NormalSize;
    stored = FollowClient(size(), stored, aspect);
    SetClientSize(stored.width(), stored.height());
}

void TOverlayForm::FormResize() {
    if (m_in_resize) return;
    m_in_resize = true;
    // The smallest client a user may drag to.
    const QSize smallest = app::MinimumTrackSize({0, 0}, KeepAspect(), Wide);
    if (minimumSize() != smallest) setMinimumSize(smallest);
    update();
    if (!IsFullScreen() && KeepAspect() && DvdPlays()) {
        if (FitOnResize) {
            FitAspectToClient();
        } else {
            FitOnResize = true;
            const QSize s = Wide ? WideSize : NormalSize;
            SetClientSize(s.width(), s.height());
        }
    }
    const QSize screen = ScreenSize(this);
    if (!IsFullScreen() && width() > screen.width()) resize(screen.width() + 1, height());
    KeepOnScreen();
    UpdateEngineWindow();
    update();
    if (Media() == kMediaVcd20)
        for (QLabel* label : CaptionLabels) label->hide();
    m_in_resize = false;
}

void TOverlayForm::WmSizing(SizingEdge edge, QRect& rect) {
    if (!KeepAspect() || !DvdPlays()) return;
    QSize& stored = Wide ? WideSize : NormalSize;
    rect = SizingRect(rect, edge, Wide ? Aspect::Wide : Aspect::Normal, &stored);
}

QSize TOverlayForm::MinimumTrackSize() const {
    return app::MinimumTrackSize(frameGeometry().size() - geometry().size(), KeepAspect(), Wide);
}

void TOverlayForm::ApplyMenuSize(int width, int height) {
    MenuKeepAspectRatio->setChecked(false);
    if (m_panel && m_panel->IsPal) height = height == 240 ? 288 : 576;
    SetClientSize(width, height);
}

void TOverlayForm::MenuKeepAspectRatioClick() {
    // The action has toggled its own check mark.
    if (m_panel) m_panel->SetAspectRatio(MenuKeepAspectRatio->isChecked());
    FormResize();
}

void TOverlayForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_gl) m_gl->setGeometry(rect());
    PlaceInfo();
    // A user's drag of an edge: the rectangle follows the aspect, keeping
    // the edge opposite to the dragged one.
    const QRect now = frameGeometry();
    if (!m_in_resize && !m_setting_size && isVisible() && m_last_geometry.isValid() && !IsFullScreen() && KeepAspect() && DvdPlays()) {
        const bool left = now.left() != m_last_geometry.left(), top = now.top() != m_last_geometry.top();
        const bool width_changed = now.width() != m_last_geometry.width();
        const bool height_changed = now.height() != m_last_geometry.height();
        SizingEdge edge = SizingEdge::BottomRight;
        if (width_changed && !height_changed) edge = left ? SizingEdge::Left : SizingEdge::Right;
        else if (height_changed && !width_changed) edge = top ? SizingEdge::Top : SizingEdge::Bottom;
        else if (left) edge = top ? SizingEdge::TopLeft : SizingEdge::BottomLeft;
        else if (top) edge = SizingEdge::TopRight;
        QRect client = geometry();
        WmSizing(edge, client);
        if (client != geometry()) {
            m_in_resize = true;
            setGeometry(client);
            m_in_resize = false;
        }
    }
    m_last_geometry = frameGeometry();
    FormResize();
}

void TOverlayForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    m_last_geometry = frameGeometry();
    UpdateEngineWindow();
}

// --- full screen, showing and hiding ---

void TOverlayForm::ToggleFullScreen() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const bool enter = !IsFullScreen();
    if (m_panel) {
        switch (Media()) {
        case kMediaDvd:
            if (auto* nav = m_panel->Navigator()) nav->SetScreenMode(enter);
            break;
        case kMediaVcd20:
        case kMediaVcd11:
            if (auto* vcd = m_panel->VcdNavigator()) vcd->SetScreenMode(enter);
            break;
        case kMediaFile:
            if (auto* file = m_panel->FilePlayer()) file->SetScreenMode(enter);
            break;
        default: break;
        }
    }
    if (enter) {
        m_normal_geometry = geometry();
        showFullScreen();
    } else {
        showNormal();
        // Back where it was, as large as it was.
        if (m_normal_geometry.isValid()) {
            const bool was_setting = std::exchange(m_setting_size, true);
            setGeometry(m_normal_geometry);
            m_setting_size = was_setting;
        }
    }
    // Set once the window has its new size: the next resize of a normal
    // window applies the stored size of its aspect.
    FitOnResize = enter;
    update();
}

void TOverlayForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const QSize screen = ScreenSize(this);
    if (!IsFullScreen() && (width() > screen.width() || height() > screen.height()))
        resize(std::min(width(), screen.width()), std::min(height(), screen.height()));
    KeepOnScreen();
    const bool dvd = DvdPlays();
    if (dvd)
        for (QMenu* menu : {MenuTitlePopup, MenuChapterPopup, MenuAudioPopup, MenuSubtitlePopup, MenuAnglePopup})
            menu->setEnabled(true);
    MenuKeepAspectRatio->setEnabled(dvd || (Media() != kMediaAudioCd && Media() != kMediaFile));
    m_last_geometry = frameGeometry();
    UpdateEngineWindow();
}

void TOverlayForm::hideEvent(QHideEvent* event) { QWidget::hideEvent(event); }

void TOverlayForm::closeEvent(QCloseEvent* event) {
    // Closing the video window closes the program, if the panel agrees.
    QWidget::closeEvent(event);
    if (m_panel && !m_panel->Closed() && m_panel->isVisible()) m_panel->close();
}

void TOverlayForm::ShowControlPanel() {
    if (!m_panel || !m_panel->isVisible()) return;
    m_panel->raise();
    m_panel->activateWindow();
    m_panel->update();
}

// --- mouse ---

void TOverlayForm::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // A drag of the picture moves the window; a press on a menu button
        // only activates it.
        if (m_panel) m_panel->SelectPoint(p.x(), p.y());
        m_drag.Press(p, m_panel && m_panel->PointerOnMenuButton(), IsFullScreen());
        if (m_panel) m_panel->ActivatePoint(p.x(), p.y());
    } else if (event->button() == Qt::RightButton) {
        MouseDownPoint = p;
        PopupAllowed = true;
    }
}

void TOverlayForm::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->buttons() & Qt::RightButton) {
        PopupAllowed = false;
        Dragging = true;
        DragRect = QRect(MouseDownPoint, p).normalized();
    }
    if ((event->buttons() & Qt::LeftButton) && m_drag.Move(p, QApplication::startDragDistance()) && windowHandle())
        windowHandle()->startSystemMove();
    if (m_panel) m_panel->SelectPoint(p.x(), p.y());
}

void TOverlayForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_drag.Release();
    if (event->button() != Qt::RightButton) return;
    MouseUpPoint = event->position().toPoint();
    Dragging = false;
    update();
    if (PopupAllowed) m_popup.popup(event->globalPosition().toPoint());
    PopupAllowed = false;
}

void TOverlayForm::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_drag.Release();
    ToggleFullScreen();
}

void TOverlayForm::contextMenuEvent(QContextMenuEvent* event) {
    // The right button's release opens the menu; the keyboard's menu key too.
    if (event->reason() == QContextMenuEvent::Keyboard) m_popup.popup(event->globalPos());
}

// --- menu ---

void TOverlayForm::MenuAllVocalClick(QAction* item) {
    if (!DvdPlays() || !m_panel || !m_panel->Navigator()) return;
    m_panel->Navigator()->SetKaraokeMode(item->data().toInt());
    item->setChecked(true);
}

void TOverlayForm::PopupMenu1Popup() {
    if (!m_panel) return;
    auto enabled_as = [this](const char* button) {
        QWidget* control = m_panel->Skin().Control(button);
        return control && control->isEnabled();
    };
    MenuTitlePopup->setEnabled(enabled_as("BtnTitle"));
    MenuChapterPopup->setEnabled(enabled_as("BtnMenu"));
    MenuAudioPopup->setEnabled(enabled_as("BtnLanguage"));
    MenuSubtitlePopup->setEnabled(enabled_as("BtnSubpicture"));
    MenuAnglePopup->setEnabled(enabled_as("BtnAngle"));
    if (!DvdPlays()) {
        MenuKaraoke->setEnabled(false);
        for (const char* name : {"ActionTitleMenu", "ActionRootMenu"})
            if (QAction* action = m_panel->MainForm().Action(name)) action->setEnabled(false);
        return;
    }
    NavigatorComponent* nav = m_panel->Navigator();
    if (!nav) return;
    const std::uint32_t disabled = nav->GetDisabledUOPs();
    if (!(disabled & 0x100000)) m_panel->BuildAudioMenu(true);
    if (!(disabled & 0x200000)) m_panel->BuildSubpictureMenu(true);
    if (!(disabled & 0x400000)) m_panel->BuildAngleMenu(true);
}

// --- the engines' notifications ---

void TOverlayForm::EngineMessage(const platform::Message& message) {
    switch (message.id) {
    case platform::kMessageEndOfStream: WmEngineEos(message); break;
    case platform::kMessageDisplayChange: WmEngineAspect(message); break;
    case platform::kMessageEngineError: WmEngineError(message); break;
    case platform::kMessageFrameBuffersReady: WmVideoSize(message); break;
    default: break;
    }
}

void TOverlayForm::WmEngineEos(const platform::Message&) {
    if (m_panel && Media() == kMediaFile) m_panel->StopCommand();
}

void TOverlayForm::WmEngineAspect(const platform::Message& message) {
    if (message.wparam != kAspectRecordFollows) return;
    std::int32_t record[2] = {0, 0};
    if (message.data.size() < sizeof record) return;
    std::memcpy(record, message.data.data(), sizeof record);
    if (record[0] == kAspectNormal) {
        Wide = false;
        DisplayMode = kDisplayModeNormal;
    } else if (record[0] == kAspectWide) {
        Wide = true;
        DisplayMode = record[1] >= 0 && record[1] <= 2 ? record[1] : kDisplayModeNormal;
    }
    if (KeepAspect() && !IsFullScreen()) {
        const QSize s = Wide ? WideSize : NormalSize;
        SetClientSize(s.width(), s.height());
    }
    UpdateEngineWindow();
    update();
}

void TOverlayForm::WmEngineError(const platform::Message&) {
    // The engine of the current medium knows its error.
    if (m_panel) m_panel->EngineErrorMessage();
}

void TOverlayForm::WmVideoSize(const platform::Message& message) {
    const int factor = static_cast<int>(message.wparam);
    const auto packed = static_cast<std::uint32_t>(message.lparam);
    const int width = static_cast<int>(packed >> 16), height = static_cast<int>(packed & 0xFFFF);
    if (width != 0 || height != 0) {
        const PictureSizes sizes = SizesForPicture(factor > kUnitStretch ? factor : kUnitStretch, width, height);
        NormalSize = sizes.normal;
        WideSize = sizes.wide;
        TargetSize = sizes.picture;
        m_sized_aspect = QSize();  // shaped again by the first picture
        if (DvdPlays() && KeepAspect() && !IsFullScreen()) TargetSize = Wide ? WideSize : NormalSize;
        SetClientSize(TargetSize.width(), TargetSize.height());
    }
    UpdateEngineWindow();
    update();
}

}  // namespace app
