// Screenshots of every control, alone and together on a small panel, saved
// under the build's Testing/screenshots folder for a look.
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "Bmanimate.h"
#include "Bmbutton.h"
#include "Bmframe.h"
#include "Bmgauge.h"
#include "Btn256.h"
#include "ControlsTests.h"
#include "Slider.h"
#include "TestSkins.h"

// The controls are locals declared after the panel, so they are destroyed before it and unhook
// themselves from their parent. Declared the other way round, the panel would try to delete
// children that live on the stack.
void ScreenshotTest::panel() {
    QWidget panel;
    panel.resize(420, 120);
    QPalette dark = panel.palette();
    dark.setColor(QPalette::Window, QColor(0x16, 0x19, 0x1F));
    panel.setPalette(dark);
    panel.setAutoFillBackground(true);

    const QSize button_size(44, 32);
    const skins::Icon icons[] = {skins::Icon::Play, skins::Icon::Pause, skins::Icon::Stop};
    std::vector<std::unique_ptr<TBmButton>> buttons;
    for (int i = 0; i < 3; ++i) {
        auto button = std::make_unique<TBmButton>(&panel);
        button->SetTotalFrames(3);
        button->SetBitmap(skins::ButtonStrip(3, button_size, TDirection::_Vertical, icons[i]));
        // A step of 50 for buttons 44 wide leaves gaps of 6: x is 12, 62 and 112, and the repeat
        // button below carries on at 162.
        button->move(12 + i * 50, 76);
        buttons.push_back(std::move(button));
    }
    buttons[2]->SetCurrentFrame(2);  // stop: disabled look
    // The release comes only after the last screenshot, so this button stays held in the panel's
    // picture and in its own.
    QTest::mousePress(buttons[0].get(), Qt::LeftButton, {}, QPoint(20, 16));  // play: held

    TBit256Btn repeat(&panel);
    repeat.SetNumImage(5);
    repeat.SetBitmap(skins::ButtonStrip(5, button_size, TDirection::_Vertical, skins::Icon::Repeat));
    repeat.SetChecked(true);
    repeat.resize(button_size);
    repeat.move(162, 76);

    const QPixmap digits = skins::DigitStrip(QSize(18, 30), TDirection::_Horizontal);
    std::vector<std::unique_ptr<TBmFrame>> leds;
    const int time[] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; ++i) {
        auto led = std::make_unique<TBmFrame>(&panel);
        led->SetDirection(TDirection::_Horizontal);
        led->SetTotalFrames(10);
        led->SetBitmap(digits);
        led->SetCurrentFrame(time[i]);
        // The integer division adds 8 pixels after each pair, as in a clock: x is 12, 32, then 60,
        // 80, then 108, 128.
        led->move(12 + i * 20 + (i / 2) * 8, 10);
        leds.push_back(std::move(led));
    }
    TBmAnimation logo(&panel);
    logo.SetDirection(TDirection::_Horizontal);
    logo.SetTotalFrames(10);
    logo.SetBitmap(digits);
    // Start and stop are the same frame, so the range to play holds the digit 8 alone.
    logo.SetStartFrame(8);
    logo.SetStopFrame(8);
    logo.SetPlay(true);
    logo.SetPlay(false);
    logo.move(390, 10);

    TBmGauge volume(&panel);
    volume.SetBitmap(skins::GaugeBitmap(QSize(120, 18), TDirection::_Horizontal));
    volume.SetCurrentLevel(70);
    volume.move(220, 82);

    TBitSlider position(&panel);
    position.SetBkgndBitmap(skins::SliderBackground(QSize(396, 24)));
    position.SetKnobBitmap(skins::SliderKnob(QSize(18, 18)));
    position.SetKnobPos(350);
    position.move(12, 46);

    panel.show();
    // A failed QVERIFY returns from the test, so nothing is saved when the window does not appear.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    skins::SaveScreenshot(panel, "panel");
    skins::SaveScreenshot(*buttons[0], "bmbutton-held");
    skins::SaveScreenshot(*buttons[1], "bmbutton");
    skins::SaveScreenshot(repeat, "bit256btn-checked");
    skins::SaveScreenshot(*leds[5], "bmframe");
    skins::SaveScreenshot(logo, "bmanimation");
    skins::SaveScreenshot(volume, "bmgauge");
    skins::SaveScreenshot(position, "bitslider");
    QTest::mouseRelease(buttons[0].get(), Qt::LeftButton, {}, QPoint(20, 16));
    // Variable and fallback must stay the same as in SaveScreenshot, which does not report whether
    // the file was written. QFileInfo gives size 0 for a missing file, so this check fails on that
    // too.
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOTS", QDir::tempPath() + "/orvex-screenshots");
    QVERIFY(QFileInfo(folder + "/panel.png").size() > 0);
}
