#include "InstanceChannel.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A request or reply larger than this is not ours: the connection is dropped.
constexpr qint64 maxMessageBytes = 1 << 20;

QByteArray encode(const InstanceChannel::Request &request)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << int(request.kind) << request.urls;
    return bytes;
}

std::optional<InstanceChannel::Request> decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    int kind = 0;
    InstanceChannel::Request request;
    in >> kind >> request.urls;
    if (in.status() != QDataStream::Ok || kind < 0 || kind > 2)
        return std::nullopt;
    request.kind = InstanceChannel::Request::Kind(kind);
    return request;
}

/// Writes one length-prefixed message.
void send(QLocalSocket &socket, const QByteArray &message)
{
    QDataStream out(&socket);
    // A null array would go out as a null marker in place of its length.
    out << (message.isNull() ? QByteArray("") : message);
}

/// Reads one length-prefixed message once all of it has arrived; none before.
std::optional<QByteArray> receive(QLocalSocket &socket)
{
    if (socket.bytesAvailable() < qint64(sizeof(quint32)))
        return std::nullopt;
    quint32 size = 0;
    socket.peek(reinterpret_cast<char *>(&size), sizeof size);
    size = qFromBigEndian(size);
    if (size > maxMessageBytes) {
        socket.abort();
        return std::nullopt;
    }
    if (socket.bytesAvailable() < qint64(sizeof size + size))
        return std::nullopt;
    QDataStream in(&socket);
    QByteArray message;
    in >> message;
    return message;
}

/// The peer runs as this user: another user's process gets nothing from us, and we hand
/// nothing to a socket another user made.
bool isOwnUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

InstanceChannel::InstanceChannel(QString name, QObject *parent)
    : QObject(parent)
    , m_name(name.isEmpty() ? serverName() : std::move(name))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::serverName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("yestercopy.socket"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("yestercopy-%1.socket").arg(::getuid()));
}

std::optional<InstanceChannel::Reply> InstanceChannel::handOver(const Request &request,
                                                                int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs) || !isOwnUser(socket))
        return std::nullopt;
    send(socket, encode(request));
    if (!socket.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    while (true) {
        if (const std::optional<QByteArray> reply = receive(socket))
            return QString::fromUtf8(*reply);
        if (socket.state() != QLocalSocket::ConnectedState || !socket.waitForReadyRead(timeoutMs))
            return std::nullopt;
    }
}

bool InstanceChannel::listen()
{
    // The server would put its socket in place of any file at the name, a running instance's
    // included: only a socket nobody answers on (left by a run that was killed) is replaced.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(1'000))
        return false;
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}

void InstanceChannel::serve(QLocalSocket *socket)
{
    if (!isOwnUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        const std::optional<QByteArray> message = receive(*socket);
        if (!message)
            return;
        const std::optional<Request> request = decode(*message);
        const Reply reply = !request  ? QStringLiteral("unreadable request")
                            : handler ? handler(*request)
                                      : Reply();
        send(*socket, reply.toUtf8());
        socket->disconnectFromServer();
    });
}

InstanceChannel::Request InstanceChannel::requestFrom(const QStringList &arguments,
                                                      const QString &workingFolder)
{
    Request request;
    bool service = false;
    for (const QString &argument : arguments) {
        if (argument == u"--service") {
            service = true;
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1)
            request.urls.append(url);
        else
            request.urls.append(QUrl::fromLocalFile(
                QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument))));
    }
    if (service)
        request.kind = Request::Kind::service;
    else if (!request.urls.isEmpty())
        request.kind = Request::Kind::open;
    return request;
}
