// VM_Initialize, the slots' argument checks, VM_GetTime and the
// presentation clock at every speed with a driven clock.
#include <gtest/gtest.h>

#include <chrono>

#include "Clock.h"
#include "Library.h"
#include "ModuleState.h"
#include "Pictor.h"
#include "Producer.h"

using namespace pictor_module_test;

namespace {

TEST(Slots, InitializeFillsEverySlotButTheCallback) {
    EXPECT_EQ(orvex::pictor::InitializeModule(nullptr), pictor_result::NullArgument);
    Producer p;
    VmInterface& r = p.Record();
    for (auto slot : {(void*)r.Open, (void*)r.Close, (void*)r.Play, (void*)r.Pause, (void*)r.Stop, (void*)r.Reserved1,
                      (void*)r.Reserved2, (void*)r.SetWindowRect, (void*)r.Repaint, (void*)r.GetTime,
                      (void*)r.SetProperty, (void*)r.Reserved3, (void*)r.SetClock, (void*)r.SubpicOpen,
                      (void*)r.SubpicClose, (void*)r.SubpicPlay, (void*)r.SubpicPause, (void*)r.SubpicStop,
                      (void*)r.WaitDrain, (void*)r.SetStartTime, (void*)r.CaptionStart, (void*)r.CaptionGetText,
                      (void*)r.CaptionStop, (void*)r.GetLastError})
        EXPECT_NE(slot, nullptr);
    EXPECT_EQ(r.SubpicOpen(), pictor_result::NotInitialised);  // before VM_Open
    EXPECT_EQ(r.Reserved1(), 0u);
    EXPECT_EQ(r.SetProperty(13, nullptr), 0u);
    EXPECT_EQ(r.SetProperty(VmProperty::Speed, nullptr), pictor_result::NullArgument);
    EXPECT_EQ(r.SetProperty(VmProperty::ClearOverlay, nullptr), static_cast<orvex::ResultCode>(-1));
    std::int32_t s = 0;
    EXPECT_EQ(r.GetTime(nullptr, &s), pictor_result::NullArgument);
    char text[8] = "x";
    std::int32_t time = 5;
    EXPECT_EQ(r.CaptionGetText(text, &time), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(time, 0);
}

TEST(Slots, LibraryExportsOnlyTheInitialiser) {
    auto lib = platform::Library::load("Pictor.so");
    ASSERT_NE(lib, nullptr) << platform::last_library_error();
    auto init = lib->function<VmInitializeFn>("VM_Initialize");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(lib->symbol("_ZN5orvex6pictor16InitializeModuleEP11VmInterface"), nullptr);
    auto record = std::make_unique<VmInterface>();
    EXPECT_EQ(init(record.get()), 0u);
    EXPECT_NE(record->Open, nullptr);
    EXPECT_EQ(record->NotifyCallback, nullptr);
    EXPECT_EQ(init(nullptr), pictor_result::NullArgument);
}

TEST(Slots, GetTimeIn64Bits) {
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    std::int32_t seconds = 0, disc = 0;
    const std::int64_t before = orvex::pictor::Vm().clock.load();
    EXPECT_EQ(r.SetClock(-1), 0u);  // no clock: nothing changes
    EXPECT_EQ(orvex::pictor::Vm().clock.load(), before);
    // 30,000 s is 2.7e9 ticks, past 2^31.
    EXPECT_EQ(r.SetClock(30000000), 0u);
    EXPECT_EQ(r.GetTime(&seconds, &disc), 0u);
    EXPECT_NEAR(seconds, 30000, 1);
    // Reverse scan counts back from the reference.
    const std::int32_t ref[2] = {900000, 0};
    r.SetProperty(VmProperty::ReferencePts, ref);
    r.SetClock(990000 / 90);
    r.GetTime(&seconds, &disc);  // at normal speed: remembered as the last position
    orvex::pictor::Vm().lastPosition.store(990000);
    const std::int32_t reverse = 58000;
    r.SetProperty(VmProperty::Speed, &reverse);
    r.GetTime(&seconds, &disc);
    EXPECT_EQ(seconds, 9);
    orvex::pictor::Vm().lastPosition.store(1800001);
    r.GetTime(&seconds, &disc);
    EXPECT_EQ(seconds, 0);
}

struct SpeedCase {
    std::int32_t speed;
    std::int64_t ticksPerSecond;
};

class ClockSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(ClockSpeed, AdvancesByElapsedTimeAtItsRate) {
    const SpeedCase c = GetParam();
    Producer p;
    VmInterface& r = p.Record();
    platform::ScopedDrivenClock driven(1000000);
    ASSERT_EQ(r.Open(nullptr), 0u);
    r.SetProperty(VmProperty::Speed, &c.speed);
    r.Play();
    // The first tick only marks the clock started: wait for it, so the
    // time driven next is counted.
    const auto started_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!orvex::pictor::Vm().timerStarted.load() && std::chrono::steady_clock::now() < started_by)
        platform::sleep_ms(2);
    ASSERT_TRUE(orvex::pictor::Vm().timerStarted.load());
    r.SetClock(1000);
    const std::int64_t start = orvex::pictor::Vm().clock.load();
    // One late "tick" of 1.5 s: the clock follows the elapsed time.
    platform::advance_clock(1500);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (orvex::pictor::Vm().clock.load() == start && std::chrono::steady_clock::now() < until) platform::sleep_ms(2);
    platform::sleep_ms(30);
    EXPECT_EQ(orvex::pictor::Vm().clock.load() - start, c.ticksPerSecond * 3 / 2);
    // Paused: the clock stands.
    r.Pause();
    platform::sleep_ms(20);
    const std::int64_t paused = orvex::pictor::Vm().clock.load();
    platform::advance_clock(1000);
    platform::sleep_ms(30);
    EXPECT_EQ(orvex::pictor::Vm().clock.load(), paused);
    r.Stop();
}

INSTANTIATE_TEST_SUITE_P(Speeds, ClockSpeed,
                         ::testing::Values(SpeedCase{1000, 90000}, SpeedCase{500, 45000}, SpeedCase{2000, 180000},
                                           SpeedCase{4000, 360000}, SpeedCase{8000, 720000},
                                           SpeedCase{52000, 180000}, SpeedCase{54000, 360000},
                                           SpeedCase{58000, 720000}),
                         [](const auto& info) { return "speed" + std::to_string(info.param.speed); });

TEST(ClockSpeedStill, StandsAtSpeedZero) {
    Producer p;
    VmInterface& r = p.Record();
    platform::ScopedDrivenClock driven(5000);
    ASSERT_EQ(r.Open(nullptr), 0u);
    const std::int32_t still = 0;
    r.SetProperty(VmProperty::Speed, &still);
    r.Play();
    r.SetClock(2000);
    platform::sleep_ms(20);
    platform::advance_clock(1000);
    platform::sleep_ms(30);
    EXPECT_EQ(orvex::pictor::Vm().clock.load(), 2000 * 90);
    r.Stop();
}

}  // namespace
