// Frame, animation and gauge: the part of the bitmap each shows.
#include <QEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "Bmanimate.h"
#include "Bmframe.h"
#include "Bmgauge.h"
#include "ControlsTests.h"
#include "TestSkins.h"

using skins::Frame;
using skins::Same;
using skins::Shown;

// Checks the bitmap controls by rendering each one and comparing the result with an image cut from
// the same bitmap. Animations are watched from outside: an event filter records the frame that is
// current at each paint, while a signal spy counts the stops. The gauge cases come from a table
// whose fill in pixels is written out and serves both the check of FilledLength and the expected
// image. Declaring TDirection a metatype lets it travel through the table columns.
Q_DECLARE_METATYPE(TDirection)

namespace {

// Records the frame a TBmFrame paints, paint by paint.
class PaintedFrames : public QObject {
public:
    explicit PaintedFrames(TBmFrame& frame) : m_frame(frame) { frame.installEventFilter(this); }
    QList<int> frames;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Repaints of the same frame collapse into one entry, so an extra expose does not upset
        // the sequence. A frame that returns after another one is recorded again, as in 0, 1, 2,
        // 0.
        if (event->type() == QEvent::Paint && (frames.isEmpty() || frames.back() != m_frame.CurrentFrame()))
            frames.push_back(m_frame.CurrentFrame());
        // False lets the event go on to the frame, which still has to paint itself.
        return false;
    }

private:
    TBmFrame& m_frame;
};

// What a gauge at `filled` pixels should show: the empty image with the
// filled part taken from the full one.
QImage ExpectedGauge(const QPixmap& bitmap, TDirection direction, QSize size, int filled) {
    const QImage all = bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    QImage out = all.copy(QRect(QPoint(0, 0), size));
    QPainter p(&out);
    if (direction == TDirection::_Horizontal) {
        // In a horizontal bitmap the full image lies below the empty one, so its left columns are
        // copied from one gauge height further down.
        p.drawImage(QPoint(0, 0), all.copy(QRect(0, size.height(), filled, size.height())));
    } else {
        // A vertical gauge fills from the bottom: with height 100 and filled 25, rows 75 to 99 are
        // taken from the full image, which lies to the right of the empty one.
        const int top = size.height() - filled;
        p.drawImage(QPoint(0, top), all.copy(QRect(size.width(), top, size.width(), filled)));
    }
    return out;
}

}  // namespace

void FrameGaugeTest::frameShowsItsFrame_data() {
    QTest::addColumn<TDirection>("direction");
    QTest::newRow("vertical") << TDirection::_Vertical;
    QTest::newRow("horizontal") << TDirection::_Horizontal;
}

void FrameGaugeTest::frameShowsItsFrame() {
    QFETCH(TDirection, direction);
    TBmFrame frame;
    QCOMPARE(frame.size(), QSize(40, 40));
    const QPixmap digits = skins::DigitStrip(QSize(18, 30), direction);
    frame.SetDirection(direction);
    frame.SetTotalFrames(10);
    frame.SetBitmap(digits);
    QCOMPARE(frame.size(), QSize(18, 30));
    // 0 and 9 are the ends of the ten frames; going back from 9 to 3 shows that the image depends
    // on the number set and not on the order.
    for (int digit : {0, 7, 9, 3}) {
        frame.SetCurrentFrame(digit);
        QVERIFY2(Same(Shown(frame), Frame(digits, direction, 10, digit)), qPrintable(QString::number(digit)));
    }
}

void FrameGaugeTest::emptyFrameIsAqua() {
    TBmFrame frame;
    QCOMPARE(Shown(frame).pixel(20, 20), qRgb(0x00, 0xFF, 0xFF));
}

void FrameGaugeTest::animationStepsBackwardsAndStops() {
    TBmAnimation logo;
    logo.SetTotalFrames(10);
    logo.SetBitmap(skins::DigitStrip(QSize(18, 30), TDirection::_Vertical));
    logo.SetStartFrame(5);
    logo.SetStopFrame(2);
    logo.SetInterval(20);
    logo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&logo));
    // Recording starts once the window is exposed, so the paints of its first appearance stay out
    // of the list.
    PaintedFrames painted(logo);
    QSignalSpy stopped(&logo, &TBmAnimation::OnStopFrame);
    logo.SetPlay(true);
    // The wait runs the event loop, which the animation timer needs in order to step.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    QCOMPARE(painted.frames, (QList<int>{5, 4, 3, 2}));
    QCOMPARE(logo.CurrentFrame(), 2);
    QVERIFY(!logo.Play());
    QVERIFY(!logo.findChild<QTimer*>("AnimationTimer")->isActive());  // so no second OnStopFrame
    QVERIFY(Same(Shown(logo), Frame(logo.Bitmap(), TDirection::_Vertical, 10, 2)));
}

void FrameGaugeTest::animationRepeats() {
    TBmAnimation logo;
    logo.SetTotalFrames(10);
    logo.SetBitmap(skins::DigitStrip(QSize(18, 30), TDirection::_Vertical));
    logo.SetStartFrame(0);
    logo.SetStopFrame(2);
    logo.SetInterval(10);
    logo.SetRepeated(true);
    logo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&logo));
    PaintedFrames painted(logo);
    QSignalSpy stopped(&logo, &TBmAnimation::OnStopFrame);
    logo.SetPlay(true);
    QTRY_VERIFY_WITH_TIMEOUT(painted.frames.size() >= 7, 10000);
    // Seven entries cover two full rounds and the start of a third. Passing the stop frame 2 while
    // repeating must not emit OnStopFrame.
    QCOMPARE(painted.frames.mid(0, 7), (QList<int>{0, 1, 2, 0, 1, 2, 0}));
    QCOMPARE(stopped.count(), 0);
    logo.SetPlay(false);
    QVERIFY(!logo.findChild<QTimer*>("AnimationTimer")->isActive());
}

void FrameGaugeTest::gaugeFill_data() {
    QTest::addColumn<TDirection>("direction");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("filled");  // pixels along the gauge of 100
    QTest::newRow("empty") << TDirection::_Horizontal << 0 << 100 << 0;
    QTest::newRow("half") << TDirection::_Horizontal << 50 << 100 << 50;
    QTest::newRow("full") << TDirection::_Horizontal << 100 << 100 << 100;
    // 16 * 100 / 31 is 51.6, cut to 51 whole pixels.
    QTest::newRow("16 of 31") << TDirection::_Horizontal << 16 << 31 << 51;
    QTest::newRow("below 0 is empty") << TDirection::_Horizontal << -20 << 100 << 0;
    QTest::newRow("maximum 0 is empty") << TDirection::_Horizontal << 0 << 0 << 0;
    QTest::newRow("vertical quarter from the bottom") << TDirection::_Vertical << 25 << 100 << 25;
    QTest::newRow("vertical full") << TDirection::_Vertical << 7 << 7 << 100;
    QTest::newRow("vertical below 0") << TDirection::_Vertical << -1 << 10 << 0;
}

void FrameGaugeTest::gaugeFill() {
    QFETCH(TDirection, direction);
    QFETCH(int, level);
    QFETCH(int, maximum);
    QFETCH(int, filled);
    const QSize size = direction == TDirection::_Horizontal ? QSize(100, 16) : QSize(16, 100);
    TBmGauge gauge;
    QCOMPARE(gauge.size(), QSize(60, 30));
    const QPixmap bitmap = skins::GaugeBitmap(size, direction);
    gauge.SetDirection(direction);
    gauge.SetBitmap(bitmap);
    QCOMPARE(gauge.size(), size);
    gauge.SetCurrentLevel(std::min(level, 0));  // a level above the old maximum would be refused
    // For the row 7 of 7, the level is 0 while the maximum drops to 7, and only then is 7 set as
    // the level.
    gauge.SetMaximumLevel(maximum);
    gauge.SetCurrentLevel(level);
    QCOMPARE(gauge.CurrentLevel(), level);
    QCOMPARE(gauge.FilledLength(), filled);
    QVERIFY(Same(Shown(gauge), ExpectedGauge(bitmap, direction, size, filled)));
    // Without a bitmap: grey, with the filled part in aqua.
    TBmGauge plain;
    plain.resize(size);
    plain.SetDirection(direction);
    plain.SetCurrentLevel(std::min(level, 0));
    plain.SetMaximumLevel(maximum);
    plain.SetCurrentLevel(level);
    const QImage shown = Shown(plain);
    const QPoint first = direction == TDirection::_Horizontal ? QPoint(0, 8) : QPoint(8, 99);
    QCOMPARE(shown.pixel(first), filled > 0 ? qRgb(0, 0xFF, 0xFF) : qRgb(0x80, 0x80, 0x80));
    // The first pixel beyond the fill. For a vertical fill of 25 that is row 99 - 25 = 74, because
    // rows 75 to 99 are filled.
    const QPoint after = direction == TDirection::_Horizontal ? QPoint(filled, 8) : QPoint(8, 99 - filled);
    // A full gauge has no such pixel: the point would be column 100 or row -1, outside the image.
    if (filled < 100) QCOMPARE(shown.pixel(after), qRgb(0x80, 0x80, 0x80));
}

void FrameGaugeTest::gaugeIgnoresLevelsAboveMaximum() {
    TBmGauge gauge;
    gauge.SetCurrentLevel(30);
    // 101 is one above the default maximum, so the level stays at 30, while 100 itself is
    // accepted.
    gauge.SetCurrentLevel(101);
    QCOMPARE(gauge.CurrentLevel(), 30);
    gauge.SetCurrentLevel(100);
    QCOMPARE(gauge.CurrentLevel(), 100);
}
