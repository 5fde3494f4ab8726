/*
 * Declares test classes whose private slots Qt Test finds through the meta-object and runs in
 * declaration order, one class per call of QTest::qExec. The classes share no state with each
 * other.
 */
#pragma once
// The skinned controls' test classes, run one after another by ControlsMain.
#include <QObject>

class BmButtonTest : public QObject {
    Q_OBJECT
private slots:
    // A slot ending in _data fills the table for the slot of the same name without that ending,
    // which then runs once per row; it is not a test by itself.
    void fitsToOneFrame_data();
    void fitsToOneFrame();
    void emptyButtonIsYellow();
    void heldShowsNextFrame_data();
    void heldShowsNextFrame();
    void otherButtonsDoNothing();
    void dragOffAndBack();
    void repeatsWhileHeld();
    void repeatPausesOutside();
};

class Bit256BtnTest : public QObject {
    Q_OBJECT
private slots:
    void imageByState_data();
    void imageByState();
    void numImageBounds();
    void disabledIgnoresTheMouse();
    void plainFaceWithoutBitmap();
};

class FrameGaugeTest : public QObject {
    Q_OBJECT
private slots:
    void frameShowsItsFrame_data();
    void frameShowsItsFrame();
    void emptyFrameIsAqua();
    void animationStepsBackwardsAndStops();
    void animationRepeats();
    void gaugeFill_data();
    void gaugeFill();
    void gaugeIgnoresLevelsAboveMaximum();
};

class SliderTest : public QObject {
    Q_OBJECT
private slots:
    void knobAlongTheTrack_data();
    void knobAlongTheTrack();
    void outOfRangePositionsIgnored();
    void dragMovesTheKnob();
    void pressOnTheTrackJumps_data();
    void pressOnTheTrackJumps();
    void marginAndKnobMustLeaveATrack();
    void emptyTrackGivesPositionZero();
    void disabledShowsNoKnob();
};

class ScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void panel();
};
