/*
 * Shows a title's captions in a list that can follow playback, collect new lines, repeat a range,
 * be searched and be exported. FormShow creates the collector and loads the caption file for the
 * disc and title; FormClose stops, saves and drops the collector, with Loaded keeping the two
 * paired. Collected lines come back through a queued signal into m_captions and the list, which
 * hold the same captions in the same order. StopBtnClick is the common way out of collecting and
 * following, and it sorts and saves. The owner drives following and repeating by calling
 * RefreshFromPlayback. Caption times are packed integers that must be compared with CompareTime,
 * not as plain numbers.
 */
#include "CaptionBrowser.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "CaptionSource.h"
#include "ResourceIds.h"
#include "ResourceText.h"
#include "File.h"

namespace app {
namespace {

// Item data role under which each row carries its caption's packed time; KeyAt reads it back.
constexpr int kKeyRole = Qt::UserRole;
// Used both for painting and for finding the word under the mouse in PickWord, so the two must
// stay in step.
constexpr int kPad = 3;
constexpr int kTimeGap = 12;

// Byte n of a packed time: 0 holds the hours, 1 the minutes, 2 the seconds. 0x001E0501 is
// therefore 1:05:30. The top byte takes no part in comparing or showing times.
std::uint8_t Byte(std::uint32_t t, int n) { return static_cast<std::uint8_t>(t >> (8 * n)); }

// The caption's text without the line ends the recognition leaves at its end.
QString DisplayText(const QString& text) {
    QString shown = text;
    while (shown.endsWith('\n') || shown.endsWith(' ')) shown.chop(1);
    return shown;
}

// The delegate and PickWord both take the text's left edge from here.
int TimeColumnWidth(const QFontMetrics& metrics) { return metrics.horizontalAdvance("0:00:00") + kTimeGap; }

// Each line: its time in a column of its own, then the caption text with its
// line breaks. The item height is fixed at two text lines.
class CaptionItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the whole row itself without calling the base class, so background, selection colours
    // and the separator line all have to be handled here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
        const QFontMetrics metrics(option.font);
        const QRect inner = option.rect.adjusted(kPad, kPad, -kPad, -kPad);
        const int column = TimeColumnWidth(metrics);
        painter->setFont(option.font);
        painter->setPen(selected ? palette.highlightedText().color() : palette.placeholderText().color());
        painter->drawText(QRect(inner.left(), inner.top(), column, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                          CaptionTimeText(index.data(kKeyRole).toUInt()));
        painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
        painter->drawText(inner.adjusted(column, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          DisplayText(index.data(Qt::DisplayRole).toString()));
        painter->setPen(palette.mid().color());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    // Room for two text lines, padding above and below, and one pixel for the separator: with a
    // line spacing of 16 that is 32 + 6 + 1 = 39. The height doesn't depend on the text, which
    // setUniformItemSizes relies on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics metrics(option.font);
        return {option.rect.width(), 2 * metrics.lineSpacing() + 2 * kPad + 1};
    }
};

}  // namespace

// Compares hours, then minutes, then seconds. The plain integers would sort wrongly because the
// seconds sit in the higher byte: 0:00:59 is 0x003B0000 and 1:00:00 is 0x00000001. Times within
// the same second compare equal.
int CompareTime(std::uint32_t a, std::uint32_t b) {
    for (int n = 0; n < 3; ++n) {
        if (Byte(a, n) > Byte(b, n)) return 1;
        if (Byte(a, n) < Byte(b, n)) return -1;
    }
    return 0;
}

QString CaptionTimeText(std::uint32_t time) {
    return QString("%1:%2:%3").arg(Byte(time, 0)).arg(Byte(time, 1), 2, 10, QChar('0')).arg(Byte(time, 2), 2, 10, QChar('0'));
}

// Starts a replay two seconds early, so 1:05:30 becomes 1:05:28. There is no borrow from the
// minutes: with 0 or 1 in the seconds byte the time is returned unchanged.
std::uint32_t ReplayTime(std::uint32_t time) {
    if (Byte(time, 2) < 2) return time;
    return time - (2u << 16);
}

TDvdCCIBrowser::TDvdCCIBrowser(CaptionBrowserContext context, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(std::move(context)) {
    setObjectName("TDvdCCIBrowser");
    using namespace res::text;
    // The language library's text, else the browser's own.
    auto text = [this](res::Id id, const char* own) {
        const QString t = res::LoadLangText(m_context.language, id);
        return t.isEmpty() ? QString(own) : t;
    };
    setWindowTitle(text(BrowserCaption, kCaption));

    auto button = [this](const QString& text, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(false);
        return b;
    };
    m_play = button(text(BrowserFollow, "Follow"), text(BrowserFollowHint, "Now stopped, click to play."),
                    QStyle::SP_MediaPlay);
    m_stop = button(text(BrowserStop, "Stop"), text(BrowserStopHint, "Now playing, click to stop."),
                    QStyle::SP_MediaStop);
    m_repeat = button(text(BrowserRepeat, "Repeat"), text(BrowserRepeatHint, "Repeat selected subtitles."),
                      QStyle::SP_BrowserReload);
    m_repeat->setCheckable(true);
    m_collect = new QCheckBox(text(BrowserCollect, "Get New Captions"), this);
    m_collect->setToolTip(text(BrowserCollectHint, "Add new captions to the browser. (Consumes extra CPU time)"));
    m_save = new QPushButton(text(BrowserSave, "Save to File..."), this);
    m_find = new QComboBox(this);
    m_find->setEditable(true);
    // The combo box adds nothing by itself; AddToHistory decides which words enter the list.
    m_find->setInsertPolicy(QComboBox::NoInsert);
    m_find->setToolTip(text(BrowserFindHint, "Type in the word you want to search from the Subtitle Text"));
    m_find->lineEdit()->setPlaceholderText(text(BrowserFindWord, "Find a word"));
    m_find->setMinimumWidth(200);
    m_list = new QListWidget(this);
    m_list->setItemDelegate(new CaptionItemDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* top = new QHBoxLayout;
    top->addWidget(m_play);
    top->addWidget(m_stop);
    top->addWidget(m_repeat);
    top->addSpacing(12);
    top->addWidget(m_collect);
    top->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(text(BrowserFind, "Find:"), this));
    bottom->addWidget(m_find, 1);
    bottom->addSpacing(12);
    bottom->addWidget(m_save);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);
    resize(520, 380);

    connect(m_play, &QToolButton::clicked, this, &TDvdCCIBrowser::PlayBtnClick);
    connect(m_stop, &QToolButton::clicked, this, &TDvdCCIBrowser::StopBtnClick);
    connect(m_repeat, &QToolButton::clicked, this, &TDvdCCIBrowser::RepeatBtnClick);
    // Connected to clicked, which setChecked doesn't emit. Code that changes the box must call the
    // handler itself, as SetCollecting does, and the handler can uncheck the box without calling
    // itself again.
    connect(m_collect, &QCheckBox::clicked, this, &TDvdCCIBrowser::CBGetCCIThreadClick);
    connect(m_save, &QPushButton::clicked, this, &TDvdCCIBrowser::BtnSaveToFileClick);
    connect(m_list, &QListWidget::itemClicked, this, &TDvdCCIBrowser::ListBoxCCIClick);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &TDvdCCIBrowser::ListBoxCCIDblClick);
    connect(m_find->lineEdit(), &QLineEdit::returnPressed, this, &TDvdCCIBrowser::Search);
    m_find->lineEdit()->installEventFilter(this);
    // Mouse events of a list go to its viewport, so the filter has to sit there and not on the
    // list.
    m_list->viewport()->installEventFilter(this);
    // Queued, so that the list is changed from this widget's event loop, whichever thread the
    // collector emits from.
    connect(this, &TDvdCCIBrowser::CaptionCollected, this, &TDvdCCIBrowser::CollectCaption, Qt::QueuedConnection);
    UpdateButtons();
}

TDvdCCIBrowser::~TDvdCCIBrowser() {
    // The collector must not outlive the window its lines go to.
    m_collector.reset();
}

// A window can be shown more than once without being closed; FormShow returns at once when already
// loaded.
void TDvdCCIBrowser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TDvdCCIBrowser::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

bool TDvdCCIBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_find->lineEdit()) {
        if (event->type() == QEvent::FocusIn) FindComboEnter();
        if (event->type() == QEvent::MouseButtonDblClick) {
            // The double click is swallowed, so the line edit's own word selection doesn't replace
            // the one Search makes.
            Search();
            return true;
        }
    } else if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            PickWord(mouse->position().toPoint());
            // Swallowing the right press keeps the list from changing its selection while a word
            // is picked.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TDvdCCIBrowser::FormShow() {
    if (Loaded) return;
    // Asked for once and captured by the collector's callbacks, so this source has to stay valid
    // until m_collector is reset.
    DvdCaptionSource* source = m_context.source ? m_context.source() : nullptr;
    m_collector = std::make_unique<CaptionCollector>(
        [source](CaptionLine& line) {
            if (!source) return false;
            char text[DvdCaptionSource::kTextRoom] = {};
            std::uint32_t time = 0;
            if (source->GetCCIData(text, &time) != 0) return false;
            // Forces a terminator, so that a text filling the whole buffer can still be read as a
            // string.
            text[sizeof text - 1] = 0;
            line.text = text;
            line.time = time;
            return true;
        },
        [this](CaptionLine line) {
            // The signal carries its own QString, so nothing queued refers to the collector's
            // line.
            emit CaptionCollected(QString::fromLatin1(line.text.data(), static_cast<qsizetype>(line.text.size())),
                                  line.time);
        },
        [source] {
            if (source) source->CloseCCI();
        });
    // The collector has to exist by now, because loading a title without a file switches
    // collecting on, and that fails without one.
    LoadCaptions();
    Loaded = true;
}

void TDvdCCIBrowser::FormClose() {
    if (!Loaded) return;
    // Stops while the caption file and collector are still there, since stopping sorts the
    // captions and saves them. Once Loaded is false, CollectCaption drops lines that were still
    // queued.
    StopBtnClick();
    m_collector.reset();
    Loaded = false;
}

// A visible window goes through closeEvent, which calls FormClose; a hidden one is wound up
// directly.
void TDvdCCIBrowser::StopAndClose() {
    if (isVisible()) close();
    else FormClose();
}

void TDvdCCIBrowser::LoadCaptions() {
    // The previous file object is released before another is made, and list and captions are
    // emptied together.
    m_caption_file.reset();
    m_list->clear();
    m_captions.clear();
    m_caption_file = std::make_unique<engine::CCaptManager>();
    const QString root = m_context.caption_root.isEmpty() ? QString::fromStdString(platform::user_data_folder())
                                                          : m_context.caption_root;
    const QString folder = root + "/CCIDATA";
    if (!QDir(folder).exists()) QDir().mkpath(folder);
    NavigatorComponent* nav = m_context.navigator ? m_context.navigator() : nullptr;
    DiscManagerComponent* disc = m_context.disc_manager ? m_context.disc_manager() : nullptr;
    const std::uint32_t magic = disc ? disc->GetMagicNumber() : 0;
    const int title = nav ? nav->GetTitle() : Title;
    // One file for each disc number and title: number 0x1A2B3C4D with title 3 gives
    // "1a2b3c4d.003.CCI".
    m_file_path = (folder + "/" + QString::asprintf("%08x.%03u.CCI", magic, static_cast<unsigned>(title))).trimmed();
    // Has to be asked before Open, so that a file made by opening doesn't count as an earlier one.
    // The answer decides between collecting captions and following the stored ones.
    const bool existed = QFile::exists(m_file_path);
    m_caption_file->Open(m_file_path.toStdString());
    if (!existed) {
        SetCollecting(true);
    } else {
        ReadCaptions();
        PlayBtnClick();
    }
}

void TDvdCCIBrowser::ReadCaptions() {
    m_list->clear();
    m_captions = m_caption_file->ReadAll();
    for (const engine::CCaptUnit& unit : m_captions) AppendItem(unit);
}

void TDvdCCIBrowser::AppendItem(const engine::CCaptUnit& unit) {
    // Passing m_list to the constructor appends the item and makes the list its owner.
    auto* item = new QListWidgetItem(QString::fromLatin1(unit.Text()), m_list);
    item->setData(kKeyRole, *unit.GetKey());
}

void TDvdCCIBrowser::RefillList() {
    m_list->clear();
    for (const engine::CCaptUnit& unit : m_captions) AppendItem(unit);
}

// The row must exist, since the item is used without a null check.
std::uint32_t TDvdCCIBrowser::KeyAt(int row) const { return m_list->item(row)->data(kKeyRole).toUInt(); }

// Writes the header and then every caption held, not just the new ones. The first failed write
// ends the loop, and a failure at any step, or having no file object, leads to one error message.
void TDvdCCIBrowser::SaveCaptions() {
    NavigatorComponent* nav = m_context.navigator ? m_context.navigator() : nullptr;
    DiscManagerComponent* disc = m_context.disc_manager ? m_context.disc_manager() : nullptr;
    bool ok = m_caption_file != nullptr;
    if (ok) {
        engine::CaptionHeader& header = m_caption_file->Header();
        header.title = static_cast<std::uint32_t>(nav ? nav->GetTitle() : Title);
        header.disc_number = disc ? disc->GetMagicNumber() : 0;
        header.kind = engine::kCaptionKind;
        ok = m_caption_file->WriteHeader();
        static constexpr char kEnglish[2] = {'e', 'n'};
        for (std::size_t i = 0; ok && i < m_captions.size(); ++i)
            ok = m_caption_file->WriteUnit(kEnglish, m_captions[i].GetKey(), m_captions[i].Text());
    }
    if (!ok) ShowError(LangText(res::text::BrowserStoreFailed, "The captions could not be kept for this disc."));
}

void TDvdCCIBrowser::CollectCaption(const QString& text, quint32 time) {
    // A line still queued when the window closed belongs to no list.
    if (!Loaded) return;
    // FormShow decoded the bytes as Latin-1, so encoding them the same way gives back the original
    // bytes.
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) > kCaptionMaxText) return;
    // Equality is to the second: of two captions within the same second, the first one collected
    // is kept.
    for (const engine::CCaptUnit& unit : m_captions)
        if (CompareTime(time, *unit.GetKey()) == 0) return;
    // One byte more than the text, as room for a terminating zero.
    engine::CCaptUnit unit(time, static_cast<std::uint32_t>(bytes.size()) + 1);
    std::memcpy(unit.Data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    m_captions.push_back(std::move(unit));
    AppendItem(m_captions.back());
    // New lines go to the end in order of arrival and the newest becomes the current row. Sorting
    // by time waits for StopBtnClick.
    m_list->setCurrentRow(m_list->count() - 1);
}

void TDvdCCIBrowser::SetMultiSelect(bool on) {
    m_list->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TDvdCCIBrowser::SetCollecting(bool on) {
    // Without a change nothing runs, so callers can switch collecting off without checking whether
    // it was on.
    if (m_collect->isChecked() == on) return;
    m_collect->setChecked(on);
    CBGetCCIThreadClick();
}

// Acts on the state the box already has. Switching on needs a source that starts delivering and a
// collector; otherwise the box is cleared again and the rest stays as it was.
void TDvdCCIBrowser::CBGetCCIThreadClick() {
    DvdCaptionSource* source = m_context.source ? m_context.source() : nullptr;
    if (m_collect->isChecked()) {
        if (!source || source->InitCCI() != 0 || !m_collector) {
            m_collect->setChecked(false);
            UpdateButtons();
            return;
        }
        // Collecting and following both move the current row, so one excludes the other.
        Following = false;
        SetMultiSelect(false);
        m_collector->Resume();
    } else {
        Following = false;
        SetMultiSelect(true);
        // The collector parks after the fetch under way, which the end of
        // delivery ends.
        if (m_collector) m_collector->Suspend();
        if (source) source->CloseCCI();
    }
    UpdateButtons();
}

// Sets the buttons from the mode in force. Stop is enabled while collecting or following, and
// ListBoxCCIClick and FindComboEnter read that as the sign that something has to be stopped.
void TDvdCCIBrowser::UpdateButtons() {
    if (m_collect->isChecked()) {
        m_repeat->setChecked(false);
        m_play->setEnabled(false);
        m_stop->setEnabled(true);
        return;
    }
    m_repeat->setChecked(Repeating);
    m_play->setEnabled(!Following);
    m_stop->setEnabled(Following);
}

// Ends following and collecting, puts the captions in time order and saves them. Following depends
// on that order, because it looks for the first row that is late enough.
void TDvdCCIBrowser::StopBtnClick() {
    Following = false;
    SetMultiSelect(true);
    SetCollecting(false);
    const int current = m_list->currentRow();
    // Refilling the list loses its current row, so the row's time is remembered and looked up
    // again after the sort, when it may have another index.
    const std::uint32_t kept = current >= 0 ? KeyAt(current) : 0;
    std::stable_sort(m_captions.begin(), m_captions.end(), [](const engine::CCaptUnit& a, const engine::CCaptUnit& b) {
        return CompareTime(*a.GetKey(), *b.GetKey()) < 0;
    });
    RefillList();
    if (current >= 0) {
        for (int row = 0; row < m_list->count(); ++row)
            if (KeyAt(row) == kept) m_list->setCurrentRow(row);
    }
    SaveCaptions();
    UpdateButtons();
}

// Only sets the mode; the row itself moves on the next RefreshFromPlayback.
void TDvdCCIBrowser::PlayBtnClick() {
    Following = true;
    SetMultiSelect(false);
    UpdateButtons();
}

// Each call brings the list up to the navigator's present position. Outside the title domain, or
// without a navigator, nothing changes.
void TDvdCCIBrowser::RefreshFromPlayback() {
    NavigatorComponent* nav = m_context.navigator ? m_context.navigator() : nullptr;
    if (!nav || nav->GetDomain() != kTitleDomain) return;
    if (nav->GetTitle() != Title) {
        // The list belongs to another title: saved and closed, so the next
        // show loads the new title's file.
        SetCollecting(false);
        StopAndClose();
        hide();
        return;
    }
    if (m_collector) m_collector->Nudge();
    UpdateButtons();
    CurrentTime = nav->GetPosition();
    if (Following) {
        std::uint32_t c = CurrentTime;
        // Looks one second ahead, so that a caption is chosen in its own second and not one later.
        // With captions at 0:00:05 and 0:00:09 and the position at 0:00:05, c is 0:00:06, the
        // second row is the first not before it, and the first row is selected. A 59 simply
        // becomes 60, which still sorts before the next minute; the 0xFF test keeps the addition
        // inside its byte.
        if (Byte(c, 2) < 0xFF) c += 1u << 16;
        for (int row = 0; row < m_list->count(); ++row) {
            if (CompareTime(c, KeyAt(row)) <= 0) {
                // Playback is still before the first caption, so no line is selected.
                if (row == 0) m_list->clearSelection();
                else m_list->setCurrentRow(row - 1);
                break;
            }
        }
    }
    // Jumps back only once the position is past the last caption's second: with an end of 0:00:09
    // this happens from 0:00:10 on. RepeatFirst is -1 when no range is set.
    if (Repeating && RepeatFirst != -1 && CompareTime(CurrentTime, RepeatEnd) > 0) nav->SetPosition(RepeatStart);
}

void TDvdCCIBrowser::RepeatBtnClick() {
    Repeating = !Repeating;
    Following = false;
    SetCollecting(false);
    if (Repeating) {
        // The first and last selected lines; without a selection there is
        // nothing to repeat.
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        if (selected.isEmpty()) {
            Repeating = false;
        } else {
            // Starts above and below every row index, so the first selected item sets both bounds.
            // The order in which selectedItems returns the lines doesn't matter.
            RepeatFirst = m_list->count();
            RepeatLast = -1;
            for (QListWidgetItem* item : selected) {
                RepeatFirst = std::min(RepeatFirst, m_list->row(item));
                RepeatLast = std::max(RepeatLast, m_list->row(item));
            }
            // The range is kept as times, so playback doesn't depend on row numbers that a later
            // sort may shift.
            RepeatStart = KeyAt(RepeatFirst);
            RepeatEnd = KeyAt(RepeatLast);
            if (NavigatorComponent* nav = m_context.navigator ? m_context.navigator() : nullptr)
                nav->SetPosition(RepeatStart);
        }
    }
    UpdateButtons();
    // Also reached when repeat was pressed without a selection. The list ends with nothing
    // selected and in multiple selection, ready for another range to be marked.
    if (!Repeating) {
        RepeatFirst = RepeatLast = -1;
        SetMultiSelect(false);
        m_list->clearSelection();
        SetMultiSelect(true);
    }
}

void TDvdCCIBrowser::ListBoxCCIDblClick() {
    SetCollecting(false);
    Following = false;
    Repeating = false;
    UpdateButtons();
    QListWidgetItem* item = m_list->currentItem();
    // The current item may be unselected, for instance after clearSelection; then there is no
    // jump.
    if (!item || !item->isSelected()) return;
    if (NavigatorComponent* nav = m_context.navigator ? m_context.navigator() : nullptr)
        nav->SetPosition(ReplayTime(item->data(kKeyRole).toUInt()));
}

// A click takes control from whatever mode is moving the list. When collecting or following was
// on, this goes through StopBtnClick, so the captions are also sorted and saved.
void TDvdCCIBrowser::ListBoxCCIClick() {
    if (m_stop->isEnabled()) StopBtnClick();
    if (Repeating) Repeating = false, UpdateButtons();
    if (Following) Following = false, UpdateButtons();
    SetMultiSelect(true);
}

// Entering the search field ends the running mode too, so the list doesn't move under the search.
void TDvdCCIBrowser::FindComboEnter() {
    if (m_stop->isEnabled()) StopBtnClick();
    if (Repeating) Repeating = false, UpdateButtons();
    if (Following) Following = false, UpdateButtons();
}

void TDvdCCIBrowser::Search() {
    // Single selection, so that a hit replaces the earlier selection instead of adding to it.
    SetMultiSelect(false);
    m_find->lineEdit()->selectAll();
    const QString word = m_find->currentText().trimmed();
    const int count = m_list->count();
    if (word.isEmpty() || count == 0) return;
    const QString wanted = word.toUpper();
    // The search goes on after the selected line; -1 makes row 0 the first one tried.
    const int start = m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    for (int step = 1; step <= count; ++step) {
        // Wraps round and tries each row once, the starting row last: from row 3 of 5 the order is
        // 4, 0, 1, 2, 3.
        const int row = (start + step) % count;
        if (m_list->item(row)->text().toUpper().contains(wanted)) {
            m_list->setCurrentRow(row);
            m_list->scrollToItem(m_list->item(row));
            // Only words that were found enter the history.
            AddToHistory(word);
            return;
        }
    }
}

void TDvdCCIBrowser::AddToHistory(const QString& word) {
    // The match is exact, including case, so "Star" and "star" become two entries.
    if (m_find->findText(word, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) m_find->addItem(word);
    m_find->setEditText(word);
}

// Finds the word under the mouse by laying the caption out again with the delegate's padding, time
// column and line spacing. A change to how rows are painted has to be made here as well.
void TDvdCCIBrowser::PickWord(QPoint pos) {
    QListWidgetItem* item = m_list->itemAt(pos);
    if (!item) return;
    const QRect rect = m_list->visualItemRect(item).adjusted(kPad, kPad, -kPad, -kPad);
    const QFontMetrics metrics(m_list->font());
    const QString text = DisplayText(item->text());
    const int left = rect.left() + TimeColumnWidth(metrics);
    // A character's cell runs from the width of its line before it to the
    // width including it, so kerning places it where it is drawn.
    int y = rect.top();
    qsizetype line_start = 0;
    QString word;
    bool hit = false;
    const QString walked = text + QChar(' ');
    for (qsizetype i = 0; i < walked.size(); ++i) {
        const QChar c = walked[i];
        // Anything but a letter ends a word, so a click on "don't" picks "don" or "t". When the
        // finished word holds the clicked letter the walk stops; otherwise it starts afresh, one
        // line lower after a line break.
        if (c == '\n' || !c.isLetter()) {
            if (hit && !word.isEmpty()) break;
            word.clear();
            if (c == '\n') {
                line_start = i + 1;
                y += metrics.lineSpacing();
                continue;
            }
            continue;
        }
        word += c;
        const int x0 = left + metrics.horizontalAdvance(walked.mid(line_start, i - line_start));
        const int x1 = left + metrics.horizontalAdvance(walked.mid(line_start, i + 1 - line_start));
        // Only marks the hit; the walk goes on to gather the rest of the word. A click on a space
        // or in the time column hits no letter and picks nothing.
        if (pos.x() >= x0 && pos.x() < x1 && pos.y() >= y && pos.y() < y + metrics.lineSpacing()) hit = true;
    }
    if (!hit || word.isEmpty()) return;
    AddToHistory(word);
}

void TDvdCCIBrowser::BtnSaveToFileClick() {
    const QString path = m_context.choose_export_file
                             ? m_context.choose_export_file()
                             : QFileDialog::getSaveFileName(
                                   this, LangText(res::text::BrowserSaveCaption, "Save to File"), QString(),
                                   LangText(res::text::FilterCaptionText, "Caption Text") + " (*.wri);;" +
                                       LangText(res::text::FilterAllFiles, "All Files") + " (*)");
    // An empty path means that no file was chosen, which is not an error.
    if (path.isEmpty()) return;
    if (!ExportTo(path)) ShowError(LangText(res::text::BrowserExportFailed, "The captions could not be written to the file."));
}

bool TDvdCCIBrowser::ExportTo(const QString& path) {
    QString name = path;
    // "captions" becomes "captions.wri", while "captions.txt" keeps its name.
    if (QFileInfo(name).suffix().isEmpty()) name += ".wri";
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray out;
    for (int row = 0; row < m_list->count(); ++row) {
        // One caption a line; the further lines of a caption follow indented.
        QString text = DisplayText(m_list->item(row)->text());
        // A two-line caption at 1:05:30 comes out as "1:05:30", a tab and its first line, then a
        // tab and its second line.
        text.replace('\n', "\n\t");
        out += (CaptionTimeText(KeyAt(row)) + '\t' + text + '\n').toLatin1();
    }
    // The flush makes errors count that show up only when buffered data reaches the file.
    return file.write(out) == out.size() && file.flush();
}

QString TDvdCCIBrowser::LangText(res::Id id, const char* own) const {
    const QString t = res::LoadLangText(m_context.language, id);
    return t.isEmpty() ? QString(own) : t;
}

void TDvdCCIBrowser::ShowError(const QString& text) {
    // A message handler in the context replaces the dialog.
    if (m_context.message_box) m_context.message_box(text);
    else QMessageBox::warning(this, kCaption, text);
}

}  // namespace app
