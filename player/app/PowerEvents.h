#pragma once
// Suspend and resume of the machine, from logind's PrepareForSleep signal
// on the system bus. Without a bus or without logind there are no events.
#include <QObject>

namespace app {

class PowerEvents : public QObject {
    Q_OBJECT
public:
    explicit PowerEvents(QObject* parent = nullptr);
    // Whether logind's signal is being listened to.
    bool Listening() const { return m_listening; }

public slots:
    // logind's signal: true before the machine sleeps, false after it woke.
    void PrepareForSleep(bool sleeping);

signals:
    void QuerySuspend();
    void Resumed();

private:
    bool m_listening = false;
};

}  // namespace app
