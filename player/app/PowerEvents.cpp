#include "PowerEvents.h"

#include <QDBusConnection>

namespace app {

PowerEvents::PowerEvents(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    m_listening = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                              "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
}

void PowerEvents::PrepareForSleep(bool sleeping) {
    if (sleeping)
        emit QuerySuspend();
    else
        emit Resumed();
}

}  // namespace app
