#include "MoreAppsNetwork.h"

#include "MoreAppsValidator.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// The catalogue keeps nothing between requests, cookies least of all.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

using Promise = std::shared_ptr<QPromise<MoreAppsTransportResult>>;

void deliver(const Promise &promise, MoreAppsTransportResult result)
{
    promise->addResult(std::move(result));
    promise->finish();
}

// Network-level failures (no connection, TLS, time-outs, a cut-off transfer, refused
// redirects) leave no usable response even when a status line arrived; HTTP errors such as 404
// are responses like any other.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           (error >= QNetworkReply::ProtocolUnknownError &&
            error <= QNetworkReply::ProtocolFailure);
}

void send(const QNetworkRequest &request, const Promise &promise)
{
    QNetworkReply *reply = MoreAppsNetwork::session()->get(request);

    struct Transfer
    {
        QByteArray body;
        bool oversized = false;
    };
    auto transfer = std::make_shared<Transfer>();

    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(MoreAppsNetwork::resourceTimeoutMs);

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer] {
        if (transfer->oversized)
            return;
        transfer->body += reply->readAll();
        if (transfer->body.size() > MoreAppsValidator::maxBytes) {
            transfer->oversized = true;
            transfer->body.clear();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, transfer, promise] {
        reply->deleteLater();
        if (transfer->oversized) {
            deliver(promise, MoreAppsTransportError{QStringLiteral("body over the size limit")});
            return;
        }
        if (reply->isOpen())
            transfer->body += reply->readAll();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isTransportFailure(reply->error()) || !status.isValid()) {
            deliver(promise, MoreAppsTransportError{reply->errorString()});
            return;
        }
        MoreAppsResponse response;
        response.statusCode = status.toInt();
        response.url = reply->url();
        response.headers = reply->rawHeaderPairs();
        response.body = std::move(transfer->body);
        deliver(promise, std::move(response));
    });
}

} // namespace

std::optional<QByteArray> MoreAppsResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

namespace MoreAppsNetwork {

QNetworkAccessManager *session()
{
    static QNetworkAccessManager *manager = [] {
        QCoreApplication *app = QCoreApplication::instance();
        Q_ASSERT(app && QThread::currentThread() == app->thread());
        auto *made = new QNetworkAccessManager(app);
        made->setCookieJar(new NoCookieJar(made));
        made->setCache(nullptr);
        made->setStrictTransportSecurityEnabled(false);
        made->setTransferTimeout(requestTimeoutMs);
        // Close kept-alive connections while the application still exists; left to the end
        // of the HTTP thread, their TLS teardown would look for an application that is gone.
        qAddPostRoutine([] { delete manager; });
        return made;
    }();
    return manager;
}

QFuture<MoreAppsTransportResult> transport(const QNetworkRequest &request)
{
    auto promise = std::make_shared<QPromise<MoreAppsTransportResult>>();
    QFuture<MoreAppsTransportResult> future = promise->future();
    promise->start();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        deliver(promise, MoreAppsTransportError{QStringLiteral("no application object")});
        return future;
    }
    // The session belongs to the application's thread; hand the request over to it. Should the
    // application end first, the dropped promise cancels the future.
    QMetaObject::invokeMethod(app, [request, promise] { send(request, promise); });
    return future;
}

bool isAllowed()
{
    // There is no entitlement or sandbox on this platform: the process is never sandboxed.
    static const bool allowed = true;
    return allowed;
}

} // namespace MoreAppsNetwork
