/*
 * Talks to two D-Bus services without blocking: the login manager on the system bus for sleep and
 * wake-up, and the screen-saver service on the session bus. Given a working connection, both
 * classes send an Inhibit call during construction and store the answer in a later turn of the
 * event loop, so an object can exist for a while without its lock or cookie. The sleep side then
 * cycles: a true signal emits QuerySuspend and drops the lock, a false one emits Resumed and asks
 * for a new lock.
 */
#include "PowerEvents.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace app {
namespace {
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
// Calls an operation without waiting (the GUI thread never blocks on a
// service); `answered` gets the reply when it comes.
template <typename T, typename F>
void CallAsync(QDBusConnection& bus, const QDBusMessage& call, QObject* context, F answered) {
    // The context object is both parent of the watcher and receiver of the connection, so if it is
    // destroyed before the reply comes, the lambda does not run on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answered] {
        const QDBusPendingReply<T> reply = *watcher;
        if (!reply.isError()) answered(reply.value());
        watcher->deleteLater();
    });
}
}  // namespace

PowerEvents::PowerEvents(QObject* parent) : PowerEvents(QDBusConnection::systemBus(), parent) {}

PowerEvents::PowerEvents(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {
    if (!m_bus.isConnected()) return;
    m_listening = m_bus.connect(kLogind, kLogindPath, kLogindManager, "PrepareForSleep", this,
                                SLOT(PrepareForSleep(bool)));
    if (m_listening) TakeDelayLock();
}

void PowerEvents::TakeDelayLock() {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager, "Inhibit");
    call << QString("sleep") << QString("Orvex") << QString("Releasing the playback engines") << QString("delay");
    m_taking = true;
    CallAsync<QDBusUnixFileDescriptor>(m_bus, call, this, [this](const QDBusUnixFileDescriptor& lock) {
        m_taking = false;
        // A sleep that began before the answer came does not wait for us.
        if (!m_sleeping) m_delay_lock = lock;
    });
}

void PowerEvents::PrepareForSleep(bool sleeping) {
    m_sleeping = sleeping;
    if (sleeping) {
        emit QuerySuspend();
        // Closing the descriptor is what releases a logind lock, and assigning an empty one lets
        // go of ours.
        m_delay_lock = QDBusUnixFileDescriptor();  // the machine may sleep now
    } else {
        emit Resumed();
        // A second wake signal while a request is under way, or while a lock is held, asks for
        // nothing more.
        if (m_listening && !m_delay_lock.isValid() && !m_taking) TakeDelayLock();
    }
}

ScreenSaverInhibitor::ScreenSaverInhibitor(QObject* parent) : ScreenSaverInhibitor(QDBusConnection::sessionBus(), parent) {}

ScreenSaverInhibitor::ScreenSaverInhibitor(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {
    if (!m_bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, "Inhibit");
    call << QString("Orvex") << QString("Orvex Player is running");
    CallAsync<quint32>(m_bus, call, this, [this](quint32 cookie) { m_cookie = cookie; });
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    // Zero means that no cookie has come, so there is no request to take back.
    if (m_cookie == 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, "UnInhibit");
    call << m_cookie;
    m_bus.send(call);
}

}  // namespace app
