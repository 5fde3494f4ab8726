#pragma once
// Suspend and resume of the machine from logind (system bus): its
// PrepareForSleep signal, and a "delay" sleep lock the player holds while it
// runs, so that the machine waits for the player to release its engines
// before it sleeps. The lock is handed back once the engines are released
// and taken again after the resume. Without a bus or without logind there
// are no events and no lock.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace app {

class PowerEvents : public QObject {
    Q_OBJECT
public:
    explicit PowerEvents(QObject* parent = nullptr);
    PowerEvents(const QDBusConnection& bus, QObject* parent = nullptr);

    // Whether logind's signal is being listened to.
    bool Listening() const { return m_listening; }
    // The lock comes a moment after it was asked for.
    bool HoldsDelayLock() const { return m_delay_lock.isValid(); }

public slots:
    // logind's signal: true before the machine sleeps, false after it woke.
    void PrepareForSleep(bool sleeping);

signals:
    // Handled at once (direct connections): the lock goes when they return.
    void QuerySuspend();
    void Resumed();

private:
    void TakeDelayLock();

    QDBusConnection m_bus;
    bool m_listening = false;
    bool m_taking = false;    // a lock was asked for and has not come yet
    bool m_sleeping = false;  // between the two PrepareForSleep signals
    QDBusUnixFileDescriptor m_delay_lock;
};

// Keeps the screen saver and the display's power saving away while the
// player runs, through the session's screen-saver service; without a
// session bus or without the service nothing happens. The request is
// answered later (nothing waits for the service).
class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverInhibitor(QObject* parent = nullptr);
    explicit ScreenSaverInhibitor(const QDBusConnection& bus, QObject* parent = nullptr);
    ~ScreenSaverInhibitor() override;

    bool Inhibiting() const { return m_cookie != 0; }

private:
    QDBusConnection m_bus;
    quint32 m_cookie = 0;
};

}  // namespace app
