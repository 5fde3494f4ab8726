// VM_Initialize, the slots' argument checks, VM_GetTime and the
// presentation clock at every speed with a driven clock.
#include <gtest/gtest.h>


#include <chrono>

#include "Clock.h"
#include "Library.h"
#include "ModuleState.h"
#include "Pictor.h"
#include "Producer.h"
#include "Signal.h"

using namespace pictor_module_test;

namespace {

// The callback slot is left out of the list because NotifyCallback belongs to the caller. The
// library test below expects it to stay null after initialisation.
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
    // An unknown code returns 0 even with a null value, so the code is looked at before the
    // pointer.
    EXPECT_EQ(r.SetProperty(VmProperty::KeepSubpicOnStop + 1, nullptr), 0u);  // the first unknown code
    EXPECT_EQ(r.SetProperty(VmProperty::Speed, nullptr), pictor_result::NullArgument);
    // Null gets a different answer here than for Speed: -1 instead of NullArgument. A shared null
    // check ahead of the property codes would break this.
    EXPECT_EQ(r.SetProperty(VmProperty::ClearOverlay, nullptr), static_cast<orvex::ResultCode>(-1));
    std::int32_t s = 0;
    EXPECT_EQ(r.GetTime(nullptr, &s), pictor_result::NullArgument);
    // Text and time start out non-empty so that the checks below prove the call overwrote both.
    // With no caption to give, it returns 0, an empty string and time 0.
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
    // This is the mangled name of InitializeModule, which the tests can call directly when linked
    // in. In the shared library its lookup must fail, so that VM_Initialize is the way in.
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
    platform::ScopedDrivenClock driven(1000);  // the clock stands unless set
    const std::int64_t before = orvex::pictor::Vm().clock.Now();
    EXPECT_EQ(r.SetClock(-1), 0u);  // no clock: nothing changes
    EXPECT_EQ(orvex::pictor::Vm().clock.Now(), before);
    // 30,000 s is 2.7e9 ticks, past 2^31.
    EXPECT_EQ(r.SetClock(30000000), 0u);
    EXPECT_EQ(r.GetTime(&seconds, &disc), 0u);
    EXPECT_NEAR(seconds, 30000, 1);
    // Reverse scan counts back from the reference.
    const std::int32_t ref[2] = {900000, 0};
    r.SetProperty(VmProperty::ReferencePts, ref);
    r.SetClock(990000 / 90);
    r.GetTime(&seconds, &disc);  // at normal speed: remembered as the last position
    // Stored directly so the reverse sum has a known input: 990,000 is 90,000 ticks, or one
    // second, past the reference of 900,000. Reverse time is 900,000 - 90,000 = 810,000 ticks,
    // which reads as 9 seconds.
    orvex::pictor::Vm().lastPosition.store(990000);
    const std::int32_t reverse = 58000;
    r.SetProperty(VmProperty::Speed, &reverse);
    r.GetTime(&seconds, &disc);
    EXPECT_EQ(seconds, 9);
    // This lies 900,001 ticks past the reference, so counting back lands one tick below zero. The
    // time must read 0 there, not a negative or huge value.
    orvex::pictor::Vm().lastPosition.store(1800001);
    r.GetTime(&seconds, &disc);
    EXPECT_EQ(seconds, 0);
}

// The side takes what the splitter writes even when it is no packet, so a
// splitter waiting for room in the subpicture ring goes on.
TEST(Slots, SubpictureRingIsTakenWhileTheSideIsOpen) {
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    ASSERT_EQ(r.SubpicOpen(), 0u);
    r.SubpicPlay();
    constexpr std::uint32_t kMask = VmInterface::kSubpicRingSize - 1;
    constexpr std::uint32_t kPiece = 2048;
    std::uint32_t write = 0;
    // One byte stays unused so that equal indexes mean an empty ring: with both at 0, the unsigned
    // wrap gives (0 - 0 - 1) & kMask = ring size - 1. A completely full ring would look empty.
    auto room = [&] { return (r.SubpicReadIndex.load(std::memory_order_acquire) - write - 1) & kMask; };
    // Four rings' worth, as a splitter writes it.
    for (std::uint32_t written = 0; written < 4 * VmInterface::kSubpicRingSize; written += kPiece) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // An empty ring has room for one byte less than its size, so the last piece of the first
        // round already needs the reader to advance. The loop tests again after each wait, which
        // keeps the deadline in force.
        while (room() < kPiece) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "no room after " << written << " bytes";
            platform::wait_until(&r.SubpicReadIndex, 100, [&] { return room() >= kPiece; });
        }
        write = (write + kPiece) & kMask;
        // The index is stored before the signal so that a woken reader finds the new value. Only
        // the index moves; no packet is put in the ring.
        r.SubpicWriteIndex.store(write, std::memory_order_release);
        platform::signal(&r.SubpicWriteIndex);
    }
    EXPECT_EQ(r.SubpicClose(), 0u);
    EXPECT_EQ(r.Close(), 0u);
}

// Pairs a speed code with the rate expected of the clock, where 90,000 ticks per second is normal
// speed.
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
    r.SetClock(1000);
    const std::int64_t start = orvex::pictor::Vm().clock.Now();
    EXPECT_EQ(start, 1000 * 90);
    // 1.5 s pass at once (a late reading): the clock follows the elapsed time.
    platform::advance_clock(1500);
    // At speed 500, for example, 1.5 s must add 45,000 * 3 / 2 = 67,500 ticks.
    EXPECT_EQ(orvex::pictor::Vm().clock.Now() - start, c.ticksPerSecond * 3 / 2);
    // Paused: the clock stands, and goes on from there at play.
    r.Pause();
    const std::int64_t paused = orvex::pictor::Vm().clock.Now();
    platform::advance_clock(1000);
    EXPECT_EQ(orvex::pictor::Vm().clock.Now(), paused);
    r.Play();
    platform::advance_clock(2000);
    // Measured from the paused position, so the second that passed during the pause must not
    // count: normal speed gives 180,000 ticks, not 270,000.
    EXPECT_EQ(orvex::pictor::Vm().clock.Now() - paused, c.ticksPerSecond * 2);
    r.Stop();
}

// Codes from 52000 up are scan speeds: 52000, 54000 and 58000 run at 2, 4 and 8 times normal. The
// clock still counts upwards at 58000; it is GetTime that turns the position into a reverse time.
// The name generator labels each case by its speed code.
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
    // Setting the clock still works at speed 0: it moves to 180,000 ticks and stays there.
    r.SetClock(2000);
    platform::advance_clock(1000);
    EXPECT_EQ(orvex::pictor::Vm().clock.Now(), 2000 * 90);
    // Leaving speed 0 starts it from where it stood.
    const std::int32_t normal = 1000;
    r.SetProperty(VmProperty::Speed, &normal);
    platform::advance_clock(1000);
    // Only the second after the speed change counts: 180,000 + 90,000 = 270,000 ticks. Adding the
    // second spent at speed 0 would give 360,000.
    EXPECT_EQ(orvex::pictor::Vm().clock.Now(), 3000 * 90);
    r.Stop();
}

}  // namespace
