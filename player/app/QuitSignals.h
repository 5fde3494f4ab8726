#pragma once
// SIGTERM, SIGINT and SIGHUP end the program the orderly way: the event
// loop quits, so the panel closes and keeps its settings. The signal
// handler only writes to a pipe; the GUI thread reads it.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace app {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void QuitRequested();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace app
