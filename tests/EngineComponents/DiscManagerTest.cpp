// The drive component against the recording disc manager.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "ComponentTest.h"
#include "Discman.h"
#include "IDiscManager.h"

using Calls = std::vector<std::string>;

namespace {
// Builds a drive mask with bit 0 for A, so "DE" gives bits 3 and 4, or 0x18. The text must hold
// capital letters only, as another character would shift by a wrong amount.
constexpr std::uint32_t letters(const char* text) {
    std::uint32_t mask = 0;
    for (; *text; ++text) mask |= 1u << (*text - 'A');
    return mask;
}
}  // namespace

TEST(DiscManager, BindsTheDiscManagerAndReadsTheFirstDrive) {
    fake::reset();
    {
        // The inner scope ends the component's life before the last check, so that its closing
        // calls are in the journal.
        TDiscManager drives;
        ASSERT_TRUE(drives.IsBound());
        EXPECT_EQ(fake::take(), (Calls{"DvdMgr_Create()", "GetDriveLetter(0)"}));
        EXPECT_STREQ(drives.CurrentDriveLetter(), "D:");
        EXPECT_EQ(drives.GetNumberOfDrives(), 2);
        EXPECT_EQ(drives.GetDriveLetter(1), 'E');
        EXPECT_EQ(drives.GetDriveLetter(2), 0);
        EXPECT_EQ(drives.GetDriveLetter(-1), 0);
    }
    // Only index 1 reached the library: 2 and -1 were answered with 0 by the component itself. The
    // drive is unlocked before the disc manager goes.
    EXPECT_EQ(fake::take(), (Calls{"GetDriveLetter(1)", "SetLocked(0)", "DvdMgr_Destroy()"}));
}

TEST(DiscManager, ChangingTheDriveUnlocksAndReadsItsParameters) {
    fake::reset();
    fake::set("param.268435456", 2048);
    fake::set("param.268435457", 5000);
    TDiscManager drives;
    // Drops the calls made by the constructor, so the next take shows the drive change alone.
    fake::take();
    drives.SetDriveIndex(1);
    // The order counts: the unlock must reach the old drive, so it comes before the new index is
    // set. The letter and the two parameters are then read from the new drive.
    EXPECT_EQ(fake::take(), (Calls{"SetLocked(0)", "SetDriveIndex(1)", "GetDriveLetter(1)", "GetParam(268435456)",
                                 "GetParam(268435457)"}));
    EXPECT_STREQ(drives.CurrentDriveLetter(), "E:");
    EXPECT_EQ(drives.GetDriveIndex(), 1);
    EXPECT_EQ(drives.SectorSize(), 2048u);
    EXPECT_EQ(drives.CommandWaitTime(), 5000u);
    drives.SetDriveIndex(2);  // out of range
    // An index equal to the number of drives is ignored without a single library call.
    EXPECT_TRUE(fake::take().empty());
}

TEST(DiscManager, TrayReadinessAndDiscNumber) {
    fake::reset();
    TDiscManager drives;
    fake::take();
    drives.SetEjected(true);
    EXPECT_EQ(fake::take(), Calls{"SetEjected(1)"});
    fake::set("ejected", 1);
    EXPECT_TRUE(drives.GetEjected());
    fake::set("ready", 0);
    EXPECT_FALSE(drives.GetReady());
    fake::set("magic", 0x1234);
    EXPECT_EQ(drives.GetMagicNumber(), 0x1234u);
    // The magic value is still 0x1234, but a result code other than 0 makes the component answer
    // 0.
    fake::set("ret.GetMagicNumber", 24);
    EXPECT_EQ(drives.GetMagicNumber(), 0u);
    drives.SetLocked(true);
    EXPECT_TRUE(drives.Locked());
}

TEST(DiscManager, OtherDrivesLeaveOutTheDiscManagersDrives) {
    fake::reset();
    TDiscManager drives;
    drives.SetLogicalDrivesSource([] { return letters("CDEF"); });
    drives.SetIsCdRomDrive(false);
    // D and E belong to the disc manager, so C and F are left, and the indexes now count within
    // these two.
    EXPECT_EQ(drives.OtherDriveLetters(), "CF");
    EXPECT_EQ(drives.GetNumberOfDrives(), 2);
    EXPECT_EQ(drives.GetDriveLetter(1), 'F');
    EXPECT_EQ(drives.GetDriveLetter(2), 0);
    // For these drives the test expects fixed answers: ready, no disc number and not ejected.
    EXPECT_TRUE(drives.GetReady());
    EXPECT_EQ(drives.GetMagicNumber(), 0u);
    EXPECT_FALSE(drives.GetEjected());
    drives.SetDriveIndex(1);
    EXPECT_EQ(drives.GetDriveIndex(), 1);

    drives.SetLogicalDrivesSource([] { return letters("DE"); });
    drives.SetIsCdRomDrive(false);
    // With both letters taken by the disc manager nothing is left over. Switching back to its
    // drives brings the count to 2 again.
    EXPECT_EQ(drives.GetNumberOfDrives(), 0);
    drives.SetIsCdRomDrive(true);
    EXPECT_EQ(drives.GetNumberOfDrives(), 2);
}

TEST(DiscManager, TheDiscLockIsHeldAroundEngineCalls) {
    fake::reset();
    TDiscManager drives;
    // While another thread holds the lock, a query waits for it.
    std::unique_lock held(*TDiscManager::DiscLock());
    // Atomic because the reader thread sets it while this thread looks at it.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        drives.GetMagicNumber();
        done = true;
    });
    // Gives the reader time to reach the lock; it can't finish while the lock is held here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // The unlock must come before the join, or both threads would wait for each other.
    held.unlock();
    reader.join();
    EXPECT_TRUE(done.load());
}

TEST(DiscManager, DriveMediaEventsRaiseTheDiscEvents) {
    fake::reset();
    TDiscManager drives;
    int inserted = 0, ejected = 0;
    QObject::connect(&drives, &TDiscManager::OnDiscInserted, [&](TDiscManager*) { ++inserted; });
    QObject::connect(&drives, &TDiscManager::OnDiscEjected, [&](TDiscManager*) { ++ejected; });
    struct Step {
        const char* what;
        std::int32_t event;
        int inserted, ejected;  // totals after the poll
    };
    // The steps share one component, so their order matters: the first kMediaNew only reports the
    // disc already present, while the one after the removal counts as an insertion.
    const Step steps[] = {
        {"the disc found at the first poll was already there", TDiscManager::kMediaNew, 0, 0},
        {"no news", TDiscManager::kMediaNoChange, 0, 0},
        {"removed", TDiscManager::kMediaRemoval, 0, 1},
        {"a new disc", TDiscManager::kMediaNew, 1, 1},
        {"eject button", TDiscManager::kMediaEjectRequest, 1, 2},
        {"unknown code", 9, 1, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fake::set("media_event", step.event);
        drives.Run();
        EXPECT_EQ(inserted, step.inserted);
        EXPECT_EQ(ejected, step.ejected);
    }
    // A newly chosen drive's first answer is its present disc again.
    drives.SetDriveIndex(1);
    fake::set("media_event", TDiscManager::kMediaNew);
    drives.Run();
    // The count stays at 1 because the drive change made this a first poll again. The same event
    // at the next poll raises it to 2.
    EXPECT_EQ(inserted, 1);
    fake::set("media_event", TDiscManager::kMediaNew);
    drives.Run();
    EXPECT_EQ(inserted, 2);
}
