#pragma once
// A private D-Bus daemon for the tests, and stand-ins for logind's manager
// and the session's screen-saver service registered on it.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <fcntl.h>
#include <unistd.h>

class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!m_daemon.waitForStarted(5000)) return;
        if (!m_daemon.waitForReadyRead(5000)) return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : m_names) QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    bool Running() const { return !m_address.isEmpty(); }
    // A new connection to the bus.
    QDBusConnection Connect(const QString& name) {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// A stand-in offered on the bus under its name and path; withdrawn before
// it goes. The player never waits for an answer, so the stand-ins answer on
// the test's own thread.
class Offered {
public:
    Offered(QDBusConnection connection, const QString& name, const QString& path, QObject* service)
        : m_connection(connection), m_name(name), m_path(path) {
        m_ok = m_connection.registerObject(path, service, QDBusConnection::ExportAllSlots |
                                                              QDBusConnection::ExportAllSignals) &&
               m_connection.registerService(name);
    }
    ~Offered() { Withdraw(); }
    bool Ok() const { return m_ok; }
    void Withdraw() {
        m_connection.unregisterService(m_name);
        m_connection.unregisterObject(m_path);
    }

private:
    QDBusConnection m_connection;
    QString m_name, m_path;
    bool m_ok = false;
};

// logind's manager: hands out sleep locks (the write end of a pipe whose
// read end it keeps) and sends PrepareForSleep.
class StubLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    int locks_given = 0;
    int lock_read_end = -1;  // the latest lock's
    QString last_mode;

    ~StubLogind() override {
        if (lock_read_end >= 0) ::close(lock_read_end);
    }
    // Whether the latest lock has been handed back (every writer closed):
    // end of file, where a held lock has nothing to read yet.
    bool LockReleased() const {
        char c;
        return lock_read_end >= 0 && ::read(lock_read_end, &c, 1) == 0;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString&, const QString&, const QString&, const QString& mode) {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return {};
        if (lock_read_end >= 0) ::close(lock_read_end);
        lock_read_end = fds[0];
        QDBusUnixFileDescriptor lock(fds[1]);  // keeps its own copy
        ::close(fds[1]);
        ++locks_given;
        last_mode = mode;
        return lock;
    }

signals:
    void PrepareForSleep(bool start);
};

class StubScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    int inhibits = 0;
    uint released = 0;  // the cookie handed back last

public slots:
    uint Inhibit(const QString& application, const QString&) {
        if (application != "Orvex") return 0;
        return 41u + static_cast<uint>(++inhibits);
    }
    void UnInhibit(uint cookie) { released = cookie; }
};
