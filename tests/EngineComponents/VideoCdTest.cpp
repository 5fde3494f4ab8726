// The Video CD component against the recording Video CD navigator.
#include <gtest/gtest.h>

#include <functional>

#include "ComponentTest.h"
#include "EngineError.h"
#include "Navgator.h"
#include "Tiller.h"

using testing_engine::commands;
using Calls = std::vector<std::string>;

namespace {

// One command with its expected outcome. The calls are those made by the command alone, without
// the ones from start-up or from the pause that paused_before asks for.
struct VcdCase {
    const char* what;
    bool paused_before;
    std::function<void(TCdpilotigator&)> command;
    Calls calls;
    TCdpilotigator::Motion motion;
};

}  // namespace

TEST(VideoCd, CommandsReachTheNavigatorAndSetTheMotion) {
    using M = TCdpilotigator::Motion;
    // An empty call list means that the command must not reach the navigator; plain Play() still
    // has to leave the motion at playing. The activation point travels as one number, the first
    // coordinate in the low 16 bits and the second above it: 10 | 20 << 16 is 1310730, since the
    // shift binds tighter than the OR.
    const VcdCase cases[] = {
        {"play an item", false, [](TCdpilotigator& v) { v.Play(0, 0); }, {"Play(0,0)"}, M::kPlaying},
        {"play without a call", false, [](TCdpilotigator& v) { v.Play(); }, {}, M::kPlaying},
        {"stop", false, [](TCdpilotigator& v) { v.Stop(); }, {"Stop()"}, M::kStopped},
        {"pause", false, [](TCdpilotigator& v) { v.SetPause(true); }, {"PauseOn()"}, M::kPaused},
        {"pause off returns to the motion before", true, [](TCdpilotigator& v) { v.SetPause(false); }, {"PauseOff()"},
         M::kPlaying},
        {"backward 2x", false, [](TCdpilotigator& v) { v.SetRate(52000); }, {"SetRate(52000)"}, M::kScanningBackward},
        {"backward 8x", false, [](TCdpilotigator& v) { v.SetRate(58000); }, {"SetRate(58000)"}, M::kScanningBackward},
        {"forward 4x", false, [](TCdpilotigator& v) { v.SetRate(4000); }, {"SetRate(4000)"}, M::kScanning},
        {"slow", false, [](TCdpilotigator& v) { v.SetRate(500); }, {"SetRate(500)"}, M::kScanning},
        {"still", false, [](TCdpilotigator& v) { v.SetRate(0); }, {"SetRate(0)"}, M::kStill},
        {"scan while paused stays paused", true, [](TCdpilotigator& v) { v.SetRate(2000); }, {"SetRate(2000)"},
         M::kPaused},
        {"next", false, [](TCdpilotigator& v) { v.MenuCall(kVcdMenuNext, 0); }, {"MenuCall(1,0)"}, M::kPlaying},
        {"select number 3", false, [](TCdpilotigator& v) { v.MenuCall(kVcdMenuSelectNumber, 3); }, {"MenuCall(4,3)"},
         M::kPlaying},
        {"point selection refused as a menu call", false, [](TCdpilotigator& v) { v.MenuCall(5, 9); }, {}, M::kPlaying},
        {"activate at a point", false, [](TCdpilotigator& v) { v.SetActivatePoint(10, 20); },
         {"MenuCall(5," + std::to_string(10 | 20 << 16) + ")"}, M::kPlaying},
        {"screen mode", false, [](TCdpilotigator& v) { v.SetScreenMode(true); }, {"SetParam(11,1)"}, M::kPlaying},
        {"brightness", false, [](TCdpilotigator& v) { v.SetBrightness(90); }, {"SetParam(3,{0,90})"}, M::kPlaying},
        {"video parameter", false, [](TCdpilotigator& v) { v.SetVideoParam(4); }, {"SetParam(3,{7,4})"}, M::kPlaying},
    };
    for (const VcdCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        TCdpilotigator vcd;
        ASSERT_EQ(vcd.StartUp(), 1);
        if (c.paused_before) vcd.SetPause(true);
        // Drops the calls recorded by StartUp and the preparatory pause, which would otherwise
        // show up in the comparison below.
        fake::take();
        c.command(vcd);
        EXPECT_EQ(commands(), c.calls);
        EXPECT_EQ(vcd.CachedMotion(), c.motion);
    }
}

TEST(VideoCd, BindingPassesTheDriveAndTheDisplayWindow) {
    fake::reset();
    fake::set("GetParam.0", 1);
    platform::MessageQueue display;
    TCdpilotigator vcd;
    vcd.SetDriveLetter('W');
    vcd.SetDisplayHwnd(&display);
    EXPECT_EQ(vcd.GetMotion(), 7);  // no engine yet
    ASSERT_EQ(vcd.StartUp(), 1);
    // The drive letter and window were set before there was an engine, so StartUp has to apply
    // them: the letter as part of the path given at creation, the window right after it. Reading
    // the commands also empties the record, which is why the check after Terminate sees the
    // destroy call alone.
    EXPECT_EQ(commands(), (Calls{"Cdpilot_Create(W:\\VCD)", "SetParam(1,window)"}));
    EXPECT_TRUE(vcd.EngineHasThread());
    vcd.Terminate();
    EXPECT_EQ(commands(), Calls{"Cdpilot_Destroy()"});
    EXPECT_EQ(vcd.CachedMotion(), TCdpilotigator::kNotStarted);
}

TEST(VideoCd, CreationFailureAndEngineFailuresGoToTheErrorEvent) {
    fake::reset();
    fake::set("ret.Cdpilot_Create", 0xE0004);
    TCdpilotigator vcd;
    std::vector<std::int32_t> errors;
    // Connected before the first StartUp, because the creation failure is itself one of the errors
    // expected.
    QObject::connect(&vcd, &TCdpilotigator::OnVcdNavError, [&](TCdpilotigator*, std::int32_t c) { errors.push_back(c); });
    EXPECT_EQ(vcd.StartUp(), 0);
    // A return value set on the fake stays until it is set again, so it must be cleared for the
    // same component to start at the second try.
    fake::set("ret.Cdpilot_Create", 0);
    ASSERT_EQ(vcd.StartUp(), 1);
    fake::set("ret.Play", 0xF0001);
    vcd.Play(0, 0);
    // Both failures arrive in the order they happened, while LastResult keeps the latest one.
    EXPECT_EQ(errors, (std::vector<std::int32_t>{0xE0004, 0xF0001}));
    EXPECT_EQ(vcd.LastResult(), 0xF0001u);
}

TEST(VideoCd, PositionsInMillisecondsAndPackedTime) {
    fake::reset();
    std::uint32_t now = 50000;
    TCdpilotigator vcd;
    // The component reads the time through this reference, so the test moves the clock by adding
    // to the variable and needs no waiting.
    vcd.SetClock([&] { return now; });
    ASSERT_EQ(vcd.StartUp(), 1);
    fake::set("GetLength", 3725500);
    fake::set("GetPosition", 61000);
    // The packed form drops the part below a second: 3725500 ms is 3725 s, or 1:02:05.
    // GetPrecisePosition hands on the milliseconds unchanged.
    EXPECT_EQ(vcd.GetLength(), engine::pack_time(1, 2, 5));
    EXPECT_EQ(vcd.GetPosition(), engine::pack_time(0, 1, 1));
    EXPECT_EQ(vcd.GetPrecisePosition(), 61000u);
    fake::take();
    // A second time search within 1.5 s of the last accepted one is dropped.
    vcd.SetPosition(engine::SecondsToVcdTime(3725));
    now += 1000;
    vcd.SetPosition(engine::SecondsToVcdTime(10));
    now += 600;
    // The clock is now 1600 ms past the accepted search and only 600 ms past the dropped one. This
    // search goes through, so a dropped search must not restart the interval.
    vcd.SetPosition(engine::SecondsToVcdTime(20));
    EXPECT_EQ(commands(), (Calls{"SetPosition(3725000)", "SetPosition(20000)"}));
}

TEST(VideoCd, AnEngineErrorIsAnsweredByTheEngineThatRaisedIt) {
    fake::reset();
    TNavigator dvd;
    TCdpilotigator vcd;
    ASSERT_EQ(dvd.StartUp(), 1);
    ASSERT_EQ(vcd.StartUp(), 1);
    // Both fakes answer GetLastError from one value; the routing decides
    // which component is asked.
    fake::set("GetLastError", 0xE0004);
    EXPECT_EQ(engine::EngineErrorFor(engine::kMediaVcd2, &dvd, &vcd), 0xE0004u);
    // LastResult shows which component was asked: the error is stored in the Video CD one while
    // the DVD one still holds 0. This has to be checked before the DVD query below, which changes
    // the latter.
    EXPECT_EQ(vcd.LastResult(), 0xE0004u);
    EXPECT_EQ(dvd.LastResult(), 0u);
    EXPECT_EQ(engine::EngineErrorFor(engine::kMediaDvd, &dvd, &vcd), 0xE0004u);
    EXPECT_EQ(dvd.LastResult(), 0xE0004u);
    // Without a Video CD component the answer is 0, even though the fake still reports an error
    // and a DVD component is at hand.
    EXPECT_EQ(engine::EngineErrorFor(engine::kMediaVcd1, &dvd, nullptr), 0u);
}
