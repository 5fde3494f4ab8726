#include "CompanionChannel.h"

#include <QtEndian>

#include "RuntimeFolder.h"

namespace app {
namespace {
constexpr int kMessageSize = 12;
// A companion that accepts but does not answer in this time is treated as absent.
constexpr int kConnectWaitMs = 500;
}  // namespace

CompanionChannel::CompanionChannel(const QString& path, QObject* parent)
    : QObject(parent), m_path(path.isEmpty() ? RuntimeFolder() + "/" + kCompanionSocketName : path) {}

CompanionChannel::~CompanionChannel() {
    // Closing the socket signals its disconnection; by then the pending
    // bytes the handler clears are gone.
    if (m_socket) m_socket->disconnect(this);
}

QByteArray CompanionChannel::Encode(std::int32_t command, std::int32_t argument) {
    QByteArray bytes(kMessageSize, 0);
    qToLittleEndian<std::uint32_t>(kCompanionMessage, bytes.data());
    qToLittleEndian<std::int32_t>(command, bytes.data() + 4);
    qToLittleEndian<std::int32_t>(argument, bytes.data() + 8);
    return bytes;
}

bool CompanionChannel::Open(std::uint32_t window) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(m_path);
    if (!socket->waitForConnected(kConnectWaitMs)) return false;
    m_socket = std::move(socket);
    connect(m_socket.get(), &QLocalSocket::readyRead, this, &CompanionChannel::ReadMessages);
    connect(m_socket.get(), &QLocalSocket::disconnected, this, [this] { m_pending.clear(); });
    Send(kCompanionHello, static_cast<std::int32_t>(window));
    return true;
}

bool CompanionChannel::IsOpen() const {
    return m_socket && m_socket->state() == QLocalSocket::ConnectedState;
}

void CompanionChannel::Send(std::int32_t command, std::int32_t argument) {
    if (!IsOpen()) return;
    m_socket->write(Encode(command, argument));
    m_socket->flush();
}

void CompanionChannel::ReadMessages() {
    m_pending += m_socket->readAll();
    while (m_pending.size() >= kMessageSize) {
        const char* p = m_pending.constData();
        const auto message = qFromLittleEndian<std::uint32_t>(p);
        const auto command = qFromLittleEndian<std::int32_t>(p + 4);
        const auto argument = qFromLittleEndian<std::int32_t>(p + 8);
        m_pending.remove(0, kMessageSize);
        // Anything but the command message is not for us.
        if (message == kCompanionMessage) emit CommandReceived(command, argument);
    }
}

}  // namespace app
