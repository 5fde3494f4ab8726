// Runs the skinned controls' test classes in one application.
#include <QApplication>
#include <QTest>

#include "ControlsTests.h"

// Runs the test classes in turn under one QApplication and adds up the failures QTest::qExec
// returns, so the process exits with 0 only when none failed.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    BmButtonTest button;
    Bit256BtnTest bit256;
    FrameGaugeTest frames;
    SliderTest slider;
    ScreenshotTest screenshots;
    for (QObject* test : std::initializer_list<QObject*>{&button, &bit256, &frames, &slider, &screenshots})
        failed += QTest::qExec(test, argc, argv);
    return failed == 0 ? 0 : 1;
}
