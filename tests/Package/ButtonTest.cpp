// The bitmap button and the palette image button: which frame each shows at
// rest, held, dragged off and back, and when OnClick comes.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "Bmbutton.h"
#include "Btn256.h"
#include "ControlsTests.h"
#include "TestSkins.h"

using skins::Frame;
using skins::Same;
using skins::Shown;

// Drives both buttons with synthetic mouse events, renders them and asks ShownFrame which frame of
// a generated strip is on show, so the checks compare frame numbers and not pixels. A function
// ending in _data fills a table, and QtTest runs the test of the same name once for each row, with
// QFETCH reading the columns by name. Each test builds its own button and signal spies, so no
// state passes from one to the next. The metatype declaration lets a TDirection travel in such a
// table column.
Q_DECLARE_METATYPE(TDirection)

namespace {

// Which strip frame the control shows, or -1 for none of them.
int ShownFrame(QWidget& control, const QPixmap& strip, TDirection direction, int frames) {
    // The control is rendered once and the first equal frame wins, so the frames of a strip have
    // to differ for the number to mean anything. The -1 can't pass by chance, since the expected
    // frames are 0 or more.
    const QImage shown = Shown(control);
    for (int i = 0; i < frames; ++i)
        if (Same(shown, Frame(strip, direction, frames, i))) return i;
    return -1;
}

}  // namespace

void BmButtonTest::fitsToOneFrame_data() {
    QTest::addColumn<TDirection>("direction");
    QTest::addColumn<int>("frames");
    // This is the size of one frame, not of the whole strip: the same value goes to ButtonStrip
    // and is what the button must measure afterwards.
    QTest::addColumn<QSize>("size");
    QTest::newRow("vertical 3") << TDirection::_Vertical << 3 << QSize(48, 32);
    QTest::newRow("horizontal 4") << TDirection::_Horizontal << 4 << QSize(48, 32);
    QTest::newRow("one frame") << TDirection::_Vertical << 1 << QSize(48, 32);
}

void BmButtonTest::fitsToOneFrame() {
    QFETCH(TDirection, direction);
    QFETCH(int, frames);
    QFETCH(QSize, size);
    TBmButton button;
    // These are the defaults before any bitmap: the size is replaced by that of a frame once
    // SetBitmap is called.
    QCOMPARE(button.size(), QSize(40, 40));
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    button.SetDirection(direction);
    button.SetTotalFrames(frames);
    const QPixmap strip = skins::ButtonStrip(frames, size, direction, skins::Icon::Play);
    button.SetBitmap(strip);
    QCOMPARE(button.size(), size);
    QCOMPARE(ShownFrame(button, strip, direction, frames), 0);
    // No frames: the size stays.
    button.SetTotalFrames(0);
    QCOMPARE(button.size(), size);
}

// Without a bitmap the face is filled in one colour. The two pixels are opposite corners of the
// default 40 x 40 button, so 39 is the last row and column.
void BmButtonTest::emptyButtonIsYellow() {
    TBmButton button;
    const QImage shown = Shown(button);
    QCOMPARE(shown.pixel(0, 0), qRgb(0xFF, 0xFF, 0x00));
    QCOMPARE(shown.pixel(39, 39), qRgb(0xFF, 0xFF, 0x00));
}

// The held frame is the one after the current frame, but not beyond the last: 0 of 3 gives 1,
// while 1 of 2 has no frame 2 and stays at 1.
void BmButtonTest::heldShowsNextFrame_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("held");
    QTest::newRow("0 of 3 holds 1") << 3 << 0 << 1;
    QTest::newRow("1 of 3 holds 2") << 3 << 1 << 2;
    QTest::newRow("1 of 2 holds 1 (the last)") << 2 << 1 << 1;
}

void BmButtonTest::heldShowsNextFrame() {
    QFETCH(int, frames);
    QFETCH(int, current);
    QFETCH(int, held);
    TBmButton button;
    // The direction is not set on the button here, so the test also relies on vertical being its
    // default.
    const QPixmap strip = skins::ButtonStrip(frames, QSize(40, 30), TDirection::_Vertical, skins::Icon::Pause);
    button.SetTotalFrames(frames);
    button.SetBitmap(strip);
    button.SetCurrentFrame(current);
    QSignalSpy clicks(&button, &TBmButton::OnClick);
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, frames), current);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 15));
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, frames), held);
    // A press alone changes the frame but gives no click; the click comes with the release inside
    // the button.
    QCOMPARE(clicks.count(), 0);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 15));
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, frames), current);
    QCOMPARE(clicks.count(), 1);
}

// The right button must neither press the control nor click it, yet OnMouseDown still reports it,
// so the filter on the button belongs to the pressing and not to the event signal.
void BmButtonTest::otherButtonsDoNothing() {
    TBmButton button;
    const QPixmap strip = skins::ButtonStrip(3, QSize(40, 30), TDirection::_Vertical, skins::Icon::Stop);
    button.SetTotalFrames(3);
    button.SetBitmap(strip);
    QSignalSpy clicks(&button, &TBmButton::OnClick);
    QSignalSpy downs(&button, &TBmButton::OnMouseDown);
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(20, 15));
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, 3), 0);
    QTest::mouseRelease(&button, Qt::RightButton, {}, QPoint(20, 15));
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(downs.count(), 1);  // the mouse event is still reported
}

void BmButtonTest::dragOffAndBack() {
    TBmButton button;
    const QPixmap strip = skins::ButtonStrip(3, QSize(40, 30), TDirection::_Horizontal, skins::Icon::Play);
    button.SetDirection(TDirection::_Horizontal);
    button.SetTotalFrames(3);
    button.SetBitmap(strip);
    QSignalSpy clicks(&button, &TBmButton::OnClick);
    // The frames are 40 x 30, so x = 60 and y = -5 below lie outside. The button remains captured
    // by the press: the frame follows the pointer out and in, and only the place of the release
    // decides on the click.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 15));
    QTest::mouseMove(&button, QPoint(60, 15));  // off to the right
    QCOMPARE(ShownFrame(button, strip, TDirection::_Horizontal, 3), 0);
    QTest::mouseMove(&button, QPoint(0, 15));  // the edge counts as outside
    QCOMPARE(ShownFrame(button, strip, TDirection::_Horizontal, 3), 0);
    // The inside begins at 1, not 0: (0, 15) shows the resting frame and (1, 1) the held one.
    QTest::mouseMove(&button, QPoint(1, 1));
    QCOMPARE(ShownFrame(button, strip, TDirection::_Horizontal, 3), 1);
    QTest::mouseMove(&button, QPoint(20, -5));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, -5));
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(ShownFrame(button, strip, TDirection::_Horizontal, 3), 0);
}

// No bitmap is set, so the button keeps its 40 x 40 default and (20, 20) is inside. Each tick of
// the repeat timer gives an OnClick, and the release inside adds one more.
void BmButtonTest::repeatsWhileHeld() {
    TBmButton button;
    button.SetRepeated(true);
    button.SetRepeatInterval(100);
    QSignalSpy clicks(&button, &TBmButton::OnClick);
    QElapsedTimer held;
    QList<qint64> at;
    connect(&button, &TBmButton::OnClick, &button, [&] { at.push_back(held.elapsed()); });
    // The clock starts before the press, so a measured time is never shorter than the time since
    // the press, and the lower bounds below hold.
    held.start();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_VERIFY_WITH_TIMEOUT(clicks.count() >= 4, 10000);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
    // With 4 repeats and the release the count is 5, so ticks is 4 and the loop leaves out the
    // last entry of the list, which no timer made.
    const int ticks = static_cast<int>(clicks.count()) - 1;  // the last is the release
    QVERIFY(ticks >= 3);
    // A busy machine makes ticks late, never early: repeat i comes no
    // sooner than 400 ms + i intervals after the press.
    for (int i = 0; i < ticks; ++i)
        QVERIFY2(at[i] >= TBmButton::kFirstRepeatMs + i * 100,
                 qPrintable(QString("repeat %1 at %2 ms").arg(i).arg(at[i])));
    // The timer is found by its object name. If that name changes, the checks for nullptr here
    // pass without testing anything, so keep both in step.
    QVERIFY(button.findChild<QTimer*>("RepeatTimer") == nullptr);  // gone on release
    // Without Repeated a press gives no timer.
    button.SetRepeated(false);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(button.findChild<QTimer*>("RepeatTimer") == nullptr);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
}

void BmButtonTest::repeatPausesOutside() {
    TBmButton button;
    button.SetRepeated(true);
    button.SetRepeatInterval(50);
    QSignalSpy clicks(&button, &TBmButton::OnClick);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    // This pointer is good only while the button is held, since the timer goes on release; nothing
    // may use it after the mouseRelease below.
    auto* timer = button.findChild<QTimer*>("RepeatTimer");
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), TBmButton::kFirstRepeatMs);
    QTest::mouseMove(&button, QPoint(80, 20));
    QVERIFY(!timer->isActive());
    QTest::mouseMove(&button, QPoint(30, 30));
    QVERIFY(timer->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(clicks.count() >= 2, 10000);
    // The timer starts with the longer first delay and changes to the set interval once it has
    // fired, so after two clicks it stands at 50.
    QCOMPARE(timer->interval(), 50);
    QTest::mouseMove(&button, QPoint(-3, 30));
    QVERIFY(!timer->isActive());
    // The count so far depends on how many repeats the machine managed, so the release is checked
    // against this value and not a fixed number.
    const qsizetype before = clicks.count();
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-3, 30));
    QCOMPARE(clicks.count(), before);  // released outside: no click
}

// Checked matters only when the strip has images for it: from 4 images a checked button rests on
// 3, and only with 5 does it have its own held image, 4. Otherwise the rest image is 0 and the
// held one 1.
void Bit256BtnTest::imageByState_data() {
    QTest::addColumn<int>("images");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("rest");
    QTest::addColumn<int>("held");
    QTest::newRow("3 images") << 3 << false << 0 << 1;
    QTest::newRow("3 images checked") << 3 << true << 0 << 1;
    QTest::newRow("4 images checked") << 4 << true << 3 << 1;
    QTest::newRow("5 images checked") << 5 << true << 3 << 4;
    QTest::newRow("5 images") << 5 << false << 0 << 1;
}

void Bit256BtnTest::imageByState() {
    QFETCH(int, images);
    QFETCH(bool, checked);
    QFETCH(int, rest);
    QFETCH(int, held);
    TBit256Btn button;
    QCOMPARE(button.size(), QSize(50, 30));
    // The images have the button's default size of 50 x 30, so they match the rendering without
    // SetAutoSize.
    const QPixmap strip = skins::ButtonStrip(images, QSize(50, 30), TDirection::_Vertical, skins::Icon::Repeat);
    button.SetBitmap(strip);
    button.SetNumImage(images);
    button.SetChecked(checked);
    QSignalSpy clicks(&button, &TBit256Btn::OnClick);
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, images), rest);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, images), held);
    QTest::mouseMove(&button, QPoint(70, 10));
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, images), rest);
    QTest::mouseMove(&button, QPoint(25, 15));
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, images), held);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(25, 15));
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, images), rest);
    QCOMPARE(clicks.count(), 1);
    // Released off the button: no click.
    QTest::mousePress(&button, Qt::MiddleButton, {}, QPoint(10, 10));
    QCOMPARE(ShownFrame(button, strip, TDirection::_Vertical, images), held);
    QTest::mouseRelease(&button, Qt::MiddleButton, {}, QPoint(50, 10));
    QCOMPARE(clicks.count(), 1);
}

// The accepted counts run from 2 to 5: both ends are taken, while 6 and 1 leave the count at 3.
void Bit256BtnTest::numImageBounds() {
    TBit256Btn button;
    button.SetNumImage(6);
    QCOMPARE(button.NumImage(), 3);
    button.SetNumImage(1);
    QCOMPARE(button.NumImage(), 3);
    button.SetNumImage(5);
    QCOMPARE(button.NumImage(), 5);
    button.SetNumImage(2);
    QCOMPARE(button.NumImage(), 2);
}

void Bit256BtnTest::disabledIgnoresTheMouse() {
    TBit256Btn button;
    const QPixmap strip = skins::ButtonStrip(3, QSize(40, 24), TDirection::_Horizontal, skins::Icon::Stop);
    button.SetDirection(TDirection::_Horizontal);
    // With automatic sizing on, the button goes from 50 x 30 to the 40 x 24 of one image when the
    // bitmap is set.
    button.SetAutoSize(true);
    button.SetBitmap(strip);
    QCOMPARE(ShownFrame(button, strip, TDirection::_Horizontal, 3), 0);
    QCOMPARE(button.size(), QSize(40, 24));  // sized to one image
    QSignalSpy clicks(&button, &TBit256Btn::OnClick);
    button.setEnabled(false);
    // Image 2 is the disabled look; enabling the button brings back image 0.
    QCOMPARE(ShownFrame(button, strip, TDirection::_Horizontal, 3), 2);
    button.setEnabled(true);
    QCOMPARE(ShownFrame(button, strip, TDirection::_Horizontal, 3), 0);
    // Without an image 2 a disabled button looks up.
    button.SetNumImage(2);
    button.setEnabled(false);
    // The state is asked for and not the picture, because the strip still holds three images while
    // the count is 2.
    QCOMPARE(button.CurrentState(), 0);
    button.SetNumImage(3);
    // Enabling and disabling again brings the button into the disabled state with three images, so
    // image 2 is on show before the press is sent.
    button.setEnabled(true);
    button.setEnabled(false);
    QWidget* target = &button;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &press);  // what a stray event would do
    QCOMPARE(ShownFrame(button, strip, TDirection::_Horizontal, 3), 2);
    QCOMPARE(clicks.count(), 0);
}

// Without a bitmap the button draws a raised face at 50 x 30: a black frame at columns 0 and 49, a
// light line inside it at 1 and a dark one at 48. The colours come from the button's own palette,
// so the test doesn't depend on the desktop's theme.
void Bit256BtnTest::plainFaceWithoutBitmap() {
    TBit256Btn button;
    const QImage shown = Shown(button);
    QCOMPARE(shown.pixel(0, 0), qRgb(0, 0, 0));  // the black frame
    QCOMPARE(shown.pixel(25, 15), button.palette().button().color().rgb());
    QCOMPARE(shown.pixel(1, 5), button.palette().light().color().rgb());
    QCOMPARE(shown.pixel(48, 20), button.palette().dark().color().rgb());
    QCOMPARE(shown.pixel(49, 20), qRgb(0, 0, 0));
}
