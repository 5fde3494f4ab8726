// The bitmap slider: where the knob is drawn for a position, and what
// presses, drags and releases do to the position.
#include <QSignalSpy>
#include <QTest>

#include "ControlsTests.h"
#include "Slider.h"
#include "TestSkins.h"

Q_DECLARE_METATYPE(TDirection)

namespace {

constexpr QSize kBackground(200, 24);
constexpr QSize kKnob(20, 20);

// A horizontal slider of 200 x 24 with a 20 x 20 knob: the track runs from
// x = 10 + margin to 190 - margin.
struct Rig {
    TBitSlider slider;
    explicit Rig(int margin = 0) {
        slider.SetBkgndBitmap(skins::SliderBackground(kBackground));
        slider.SetMargin(margin);
        slider.SetKnobBitmap(skins::SliderKnob(kKnob));
    }
};

// Where the knob's marker is drawn, or (-1, -1).
QPoint KnobShownAt(TBitSlider& slider) {
    const QImage shown = skins::Shown(slider);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == skins::KnobMarker()) return {x + 1, y + 1};  // the marker is 3 x 3
    return {-1, -1};
}

}  // namespace

void SliderTest::knobAlongTheTrack_data() {
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("x");
    QTest::newRow("start") << 0 << 0 << 10;
    QTest::newRow("middle") << 0 << 500 << 100;
    QTest::newRow("end") << 0 << 1000 << 190;
    QTest::newRow("quarter") << 0 << 250 << 55;
    QTest::newRow("margin start") << 15 << 0 << 25;
    QTest::newRow("margin end") << 15 << 1000 << 175;
}

void SliderTest::knobAlongTheTrack() {
    QFETCH(int, margin);
    QFETCH(int, pos);
    QFETCH(int, x);
    Rig rig(margin);
    QCOMPARE(rig.slider.size(), kBackground);
    rig.slider.SetKnobPos(pos);
    QCOMPARE(rig.slider.KnobPos(), pos);
    QCOMPARE(KnobShownAt(rig.slider), QPoint(x, 12));
    // Vertical: the knob moves along y on a tall background.
    TBitSlider tall;
    tall.SetDirection(TDirection::_Vertical);
    tall.SetBkgndBitmap(skins::SliderBackground(QSize(24, 200)));
    tall.SetMargin(margin);
    tall.SetKnobBitmap(skins::SliderKnob(kKnob));
    tall.SetKnobPos(pos);
    QCOMPARE(KnobShownAt(tall), QPoint(12, x));
}

void SliderTest::outOfRangePositionsIgnored() {
    Rig rig;
    rig.slider.SetKnobPos(300);
    rig.slider.SetKnobPos(1001);
    QCOMPARE(rig.slider.KnobPos(), 300);
    rig.slider.SetKnobPos(-1);
    QCOMPARE(rig.slider.KnobPos(), 300);
}

void SliderTest::dragMovesTheKnob() {
    Rig rig;
    QSignalSpy clicks(&rig.slider, &TBitSlider::OnClick);
    QSignalSpy moves(&rig.slider, &TBitSlider::OnMouseMove);
    rig.slider.SetKnobPos(500);
    QTest::mousePress(&rig.slider, Qt::LeftButton, {}, QPoint(105, 14));  // on the knob
    QTest::mouseMove(&rig.slider, QPoint(145, 14));
    QCOMPARE(rig.slider.KnobPos(), (145 - 10) * 1000 / 180);
    rig.slider.SetKnobPos(100);  // the program's updates wait for the release
    QCOMPARE(rig.slider.KnobPos(), (145 - 10) * 1000 / 180);
    QTest::mouseMove(&rig.slider, QPoint(400, 14));  // past the end, off the control
    QCOMPARE(rig.slider.KnobPos(), 1000);
    QCOMPARE(KnobShownAt(rig.slider), QPoint(190, 12));
    QTest::mouseMove(&rig.slider, QPoint(-50, 14));
    QCOMPARE(rig.slider.KnobPos(), 0);
    QTest::mouseMove(&rig.slider, QPoint(46, 3));
    QTest::mouseRelease(&rig.slider, Qt::LeftButton, {}, QPoint(46, 3));
    QCOMPARE(rig.slider.KnobPos(), 200);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(moves.count(), 4);
    QCOMPARE(moves.first().at(0).value<Qt::MouseButtons>(), Qt::MouseButtons(Qt::LeftButton));
    rig.slider.SetKnobPos(100);
    QCOMPARE(rig.slider.KnobPos(), 100);
    // Released off the control: the position follows, no click.
    QTest::mousePress(&rig.slider, Qt::LeftButton, {}, QPoint(28, 12));
    QTest::mouseRelease(&rig.slider, Qt::LeftButton, {}, QPoint(250, 12));
    QCOMPARE(rig.slider.KnobPos(), 1000);
    QCOMPARE(clicks.count(), 1);
}

void SliderTest::pressOnTheTrackJumps_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("pos");
    QTest::newRow("forwards") << 0 << 145 << 750;
    QTest::newRow("backwards") << 900 << 28 << 100;
    QTest::newRow("beyond the track end") << 0 << 198 << 1000;
    QTest::newRow("before the track start") << 500 << 2 << 0;
}

void SliderTest::pressOnTheTrackJumps() {
    QFETCH(int, start);
    QFETCH(int, x);
    QFETCH(int, pos);
    Rig rig;
    rig.slider.SetKnobPos(start);
    QSignalSpy clicks(&rig.slider, &TBitSlider::OnClick);
    QTest::mousePress(&rig.slider, Qt::LeftButton, {}, QPoint(x, 12));
    QCOMPARE(rig.slider.KnobPos(), pos);
    rig.slider.SetKnobPos(start);  // ignored until the release
    QCOMPARE(rig.slider.KnobPos(), pos);
    QTest::mouseRelease(&rig.slider, Qt::LeftButton, {}, QPoint(x, 12));
    QCOMPARE(rig.slider.KnobPos(), pos);
    QCOMPARE(clicks.count(), 1);
    rig.slider.SetKnobPos(start);
    QCOMPARE(rig.slider.KnobPos(), start);
}

void SliderTest::marginAndKnobMustLeaveATrack() {
    Rig rig;
    // 200 wide, knob 20: a margin of 90 leaves no track, 89 leaves 2 pixels.
    rig.slider.SetMargin(90);
    QCOMPARE(rig.slider.Margin(), 0);
    rig.slider.SetMargin(120);
    QCOMPARE(rig.slider.Margin(), 0);
    rig.slider.SetMargin(-5);
    QCOMPARE(rig.slider.Margin(), 0);
    rig.slider.SetMargin(89);
    QCOMPARE(rig.slider.Margin(), 89);
    rig.slider.SetMargin(10);
    QCOMPARE(rig.slider.Margin(), 10);
    // A knob as long as the background leaves none either.
    const QPixmap old_knob = rig.slider.KnobBitmap();
    rig.slider.SetKnobBitmap(skins::SliderKnob(QSize(180, 20)));
    QCOMPARE(rig.slider.KnobBitmap().cacheKey(), old_knob.cacheKey());
    rig.slider.SetKnobBitmap(skins::SliderKnob(QSize(30, 20)));
    QCOMPARE(rig.slider.KnobBitmap().width(), 30);
}

void SliderTest::emptyTrackGivesPositionZero() {
    Rig rig;
    rig.slider.SetKnobPos(600);
    // A background as narrow as the knob leaves no track after the fact.
    rig.slider.SetBkgndBitmap(skins::SliderBackground(QSize(20, 24)));
    QCOMPARE(rig.slider.TrackLength(rig.slider.KnobBitmap(), rig.slider.Margin()), 0);
    QTest::mousePress(&rig.slider, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseMove(&rig.slider, QPoint(15, 3));
    QTest::mouseRelease(&rig.slider, Qt::LeftButton, {}, QPoint(15, 3));
    QCOMPARE(rig.slider.KnobPos(), 0);
}

void SliderTest::disabledShowsNoKnob() {
    Rig rig;
    rig.slider.SetKnobPos(500);
    QCOMPARE(KnobShownAt(rig.slider), QPoint(100, 12));
    rig.slider.setEnabled(false);
    QCOMPARE(KnobShownAt(rig.slider), QPoint(-1, -1));
    QVERIFY(skins::Same(skins::Shown(rig.slider), rig.slider.BkgndBitmap().toImage()));
    rig.slider.SetKnobPos(100);  // a disabled slider keeps its position
    QCOMPARE(rig.slider.KnobPos(), 500);
}
