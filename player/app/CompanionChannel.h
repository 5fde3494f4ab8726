#pragma once
// The channel to the companion program ("Preferences", outside this
// system): a local socket the companion listens on in the runtime folder.
// Messages both ways are the command message as three little-endian 32-bit
// words: the message number, the command code and its argument. When no
// companion listens nothing happens: no error, no retry.
#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

namespace app {

inline constexpr std::uint32_t kCompanionMessage = 0x8190;
// The command the player sends at start, with its window as the argument.
inline constexpr std::int32_t kCompanionHello = 4;
inline constexpr const char* kCompanionSocketName = "orvex-companion";

class CompanionChannel : public QObject {
    Q_OBJECT
public:
    // `path` is the companion's socket (RuntimeFolder()/orvex-companion when empty).
    explicit CompanionChannel(const QString& path = {}, QObject* parent = nullptr);
    ~CompanionChannel() override;

    // Connects and sends the hello with `window`; false (and nothing else)
    // when no companion listens.
    bool Open(std::uint32_t window);
    bool IsOpen() const;
    // Sends one command message; ignored while no companion is connected.
    void Send(std::int32_t command, std::int32_t argument);

    static QByteArray Encode(std::int32_t command, std::int32_t argument);

signals:
    // A command message from the companion.
    void CommandReceived(std::int32_t command, std::int32_t argument);

private:
    void ReadMessages();

    QString m_path;
    std::unique_ptr<QLocalSocket> m_socket;
    QByteArray m_pending;
};

}  // namespace app
