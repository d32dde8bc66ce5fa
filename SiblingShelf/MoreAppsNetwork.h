#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

/// What an HTTP exchange gave back.
struct MoreAppsResponse
{
    /// The HTTP status; absent when the answer was not an HTTP response.
    std::optional<int> statusCode;
    /// The final address after any redirects; empty when the transport does not know it.
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    /// The value of the header `name` (compared without regard to case); absent if missing.
    [[nodiscard]] std::optional<QByteArray> header(QByteArrayView name) const;
};

/// A request that got no response at all (no connection, TLS failure, time-out, cut off).
struct MoreAppsTransportError
{
    QString message;
};

using MoreAppsTransportResult = std::variant<MoreAppsResponse, MoreAppsTransportError>;

/// Performs one HTTP request. Must be callable from any thread.
using MoreAppsTransport = std::function<QFuture<MoreAppsTransportResult>(const QNetworkRequest &)>;

/// The catalogue's own network access: one session per process that keeps nothing (no cookies,
/// no cache), with short time-outs.
namespace MoreAppsNetwork {

/// The longest pause in a transfer before it is given up.
inline constexpr int requestTimeoutMs = 5'000;
/// The longest a whole transfer may take.
inline constexpr int resourceTimeoutMs = 10'000;

/// The shared session, made on first use. Lives in, and may only be used from, the thread of
/// the application object.
[[nodiscard]] QNetworkAccessManager *session();

/// Sends `request` as a GET on the shared session and yields the response, or the transport's
/// error. Any thread may call it; the application object's thread must run its event loop.
/// A body larger than the catalogue's byte limit is cut off and reported as an error, so that
/// a hostile server cannot fill memory.
[[nodiscard]] QFuture<MoreAppsTransportResult> transport(const QNetworkRequest &request);

/// Whether the catalogue may go online. A process here is never sandboxed, so it may.
[[nodiscard]] bool isAllowed();

} // namespace MoreAppsNetwork
