// Sleep and the screen saver over D-Bus, against stand-in services on a
// private bus: the player holds a sleep delay lock, hands it back once the
// engines are released, takes it again after the resume, and keeps the
// screen saver away while it runs.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStandardPaths>

#include "BusStubs.h"
#include "PanelFixture.h"
#include "PowerEvents.h"

namespace {

TEST(Bus, SleepLockIsHeldReleasedForTheSuspendAndTakenAgain) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    QDBusConnection service = bus.Connect("logind-stub");
    StubLogind logind;
    Offered offered(service, "org.freedesktop.login1", "/org/freedesktop/login1", &logind);
    ASSERT_TRUE(offered.Ok());

    app::PowerEvents power(bus.Connect("player"));
    ASSERT_TRUE(power.Listening());
    ASSERT_TRUE(WaitFor([&] { return power.HoldsDelayLock(); }));
    EXPECT_EQ(logind.locks_given, 1);
    EXPECT_EQ(logind.last_mode, "delay");
    EXPECT_FALSE(logind.LockReleased());

    // The panel releases its engines while the lock still holds the machine.
    PanelFixture f;
    auto& panel = f.Start();
    bool lock_held_while_releasing = false;
    QObject::connect(&power, &app::PowerEvents::QuerySuspend, [&] {
        // Noted before the panel is told, since afterwards the flag could no longer show that the
        // lock was out when the release began.
        lock_held_while_releasing = !logind.LockReleased();
        panel.PowerBroadcast(app::kPowerQuerySuspend);
    });
    QObject::connect(&power, &app::PowerEvents::Resumed, [&] { panel.PowerBroadcast(app::kPowerResumeSuspend); });

    emit logind.PrepareForSleep(true);
    ASSERT_TRUE(WaitFor([&] { return panel.Navigator() == nullptr; }));
    EXPECT_TRUE(lock_held_while_releasing);
    EXPECT_FALSE(power.HoldsDelayLock());
    // End of file comes only when the last copy of the descriptor is closed, and a copy may still
    // be travelling with the bus messages, so this is waited for rather than checked once.
    EXPECT_TRUE(WaitFor([&] { return logind.LockReleased(); })) << "the machine may sleep now";

    emit logind.PrepareForSleep(false);
    ASSERT_TRUE(WaitFor([&] { return power.HoldsDelayLock(); }));
    // The count goes from 1 to 2: a fresh lock was asked for after the resume, not the first one
    // kept.
    EXPECT_EQ(logind.locks_given, 2);
    panel.SetRestartQuietMs(100);
    EXPECT_TRUE(WaitFor([&] { return panel.Navigator() != nullptr; }, 10000));
}

// Two ways to be without logind: a live bus on which nobody owns its name, and a connection that
// never reached a bus. Neither may leave the player believing it holds a lock.
TEST(Bus, WithoutLogindThereAreNoEventsAndNoLock) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    app::PowerEvents power(bus.Connect("lonely"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(power.HoldsDelayLock());
    app::PowerEvents unconnected(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "nothing"));
    EXPECT_FALSE(unconnected.Listening());
    EXPECT_FALSE(unconnected.HoldsDelayLock());
}

TEST(Bus, ScreenSaverIsKeptAwayWhileThePlayerRuns) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    ASSERT_TRUE(bus.Running());
    QDBusConnection service = bus.Connect("saver-stub");
    StubScreenSaver saver;
    Offered offered(service, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", &saver);
    ASSERT_TRUE(offered.Ok());
    {
        app::ScreenSaverInhibitor inhibitor(bus.Connect("player-saver"));
        EXPECT_TRUE(WaitFor([&] { return inhibitor.Inhibiting(); }));
        EXPECT_EQ(saver.inhibits, 1);
    }
    EXPECT_TRUE(WaitFor([&] { return saver.released == 42u; }));

    app::ScreenSaverInhibitor without_service(bus.Connect("player-alone"));
    offered.Withdraw();
    app::ScreenSaverInhibitor after(bus.Connect("player-after"));
    // This wait is meant to run out: with the service withdrawn no cookie can come, and 500 ms
    // keeps the test short.
    EXPECT_FALSE(WaitFor([&] { return after.Inhibiting(); }, 500));
}

}  // namespace
