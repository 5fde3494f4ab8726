#pragma once
// One player per user: the first start takes an exclusive lock on a file in
// the runtime folder and keeps it for its whole run; the kernel drops the
// lock when the process ends, however it ends, so a crash leaves no stale
// lock behind. Taking the lock is one atomic step: of two starts at the
// same moment exactly one wins.
#include <QString>

namespace app {

inline constexpr const char* kLockFileName = "orvex.lock";

class SingleInstance {
public:
    // Tries to take the lock on `path` (RuntimeFolder()/orvex.lock when empty).
    explicit SingleInstance(const QString& path = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process (or another SingleInstance) holds the lock.
    bool IsFirst() const { return m_fd >= 0; }
    const QString& Path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

}  // namespace app
