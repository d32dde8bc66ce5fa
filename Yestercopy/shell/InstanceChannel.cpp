#include "InstanceChannel.h"

#include "LocalPath.h"
#include "NativePath.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

/// An address of the form "scheme://…" whose scheme is not "file": a place a file manager
/// reaches by itself (sftp://, smb://, …), not a file of this computer. Anything else, a name
/// with a colon included, is a path.
bool isOtherAddress(const QString &argument)
{
    static const QRegularExpression form(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch match = form.match(argument);
    return match.hasMatch() && match.captured(1).compare(u"file", Qt::CaseInsensitive) != 0;
}

constexpr auto socketName = QLatin1StringView("yestercopy.socket");
constexpr auto lockName = QLatin1StringView("yestercopy.lock");

} // namespace

InstanceChannel::InstanceChannel(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? runtimeFolder() : std::move(folder))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

InstanceChannel::~InstanceChannel()
{
    // The application ends its channel after the quit work, so a later launch that takes the
    // lock now finds nothing of this run's mounted.
    m_server.close();
    if (m_lock >= 0)
        ::close(m_lock);
}

QString InstanceChannel::runtimeFolder()
{
    return NativePath::privateFolder(QStringLiteral("yestercopy"));
}

std::optional<InstanceChannel::HandOver> InstanceChannel::claimOrHandOver(const Request &request,
                                                                          int waitMs)
{
    if (m_folder.isEmpty())
        return std::nullopt;
    const QDeadlineTimer deadline(waitMs);
    while (!claim()) {
        // The holder answers once its window is up; until it listens it is starting, and
        // when it drops the connection it is quitting (the lock is about to be free) or busy.
        if (std::optional<Reply> reply =
                handOver(request, int(std::max<qint64>(deadline.remainingTime(), 1))))
            return HandOver{*reply};
        if (deadline.hasExpired())
            return HandOver{tr("Yestercopy is already running but does not answer."), false};
        QThread::msleep(50);
    }
    return std::nullopt;
}

bool InstanceChannel::claim()
{
    if (m_lock >= 0)
        return true;
    if (m_folder.isEmpty())
        return false;
    const QByteArray path = NativePath::encode(QDir(m_folder).filePath(lockName));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lock = fd;
    return true;
}

std::optional<InstanceChannel::Reply> InstanceChannel::handOver(const Request &request,
                                                                int timeoutMs) const
{
    if (m_folder.isEmpty())
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(QDir(m_folder).filePath(socketName));
    if (!socket.waitForConnected(int(deadline.remainingTime())) || !isOwnUser(socket))
        return std::nullopt;
    send(socket, encode(request));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return std::nullopt;
    while (true) {
        if (const std::optional<QByteArray> reply = receive(socket))
            return QString::fromUtf8(*reply);
        if (socket.state() != QLocalSocket::ConnectedState ||
            !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
}

bool InstanceChannel::listen()
{
    // Only the holder of the lock listens, so whatever is at the name was left by a run that
    // ended without removing it.
    if (!isGuarded())
        return false;
    const QString name = QDir(m_folder).filePath(socketName);
    QLocalServer::removeServer(name);
    return m_server.listen(name);
}

void InstanceChannel::serve(QLocalSocket *socket)
{
    // A connection that sends nothing must not hold the instance: it is dropped after a few
    // seconds, and while the instance is busy with several, more are dropped at once (their
    // launch tries again).
    if (!isOwnUser(*socket) || m_serving >= maxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_serving;
    connect(socket, &QObject::destroyed, this, [this] { --m_serving; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(idleLimitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        const std::optional<QByteArray> message = receive(*socket);
        if (!message) {
            if (socket->state() != QLocalSocket::ConnectedState)
                socket->deleteLater();
            return;
        }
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
    bool items = false;
    for (const QString &argument : arguments) {
        if (argument == u"--service") {
            service = true;
            continue;
        }
        if (argument.isEmpty() || argument == u"-snapshot")
            continue;
        items = true;
        if (isOtherAddress(argument)) {
            // Kept as given, so that the running instance can say why nothing opens.
            request.urls.append(QUrl(argument));
            continue;
        }
        if (argument.startsWith(QLatin1StringView("file:"), Qt::CaseInsensitive)) {
            if (const QString path = pathOfFileUrl(QUrl(argument)); !path.isEmpty())
                request.urls.append(fileUrl(QDir::cleanPath(path)));
            continue;
        }
        request.urls.append(
            fileUrl(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument))));
    }
    if (service)
        request.kind = Request::Kind::service;
    else if (items)
        request.kind = Request::Kind::open;
    return request;
}
