#include "Updater.h"

#include "UpdateController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJSEngine>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <utility>

namespace {

// The one session of the update probes; it keeps no cache.
QNetworkAccessManager *session()
{
    static QNetworkAccessManager *const manager = new QNetworkAccessManager(qApp);
    return manager;
}

Updater::ProbeResult probeResult(const QNetworkReply &reply)
{
    // A reply without a status is no HTTP response: a failure, a time-out or another protocol.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return Updater::Failed;
    const int code = status.toInt();
    if ((code >= 200 && code <= 299) || code == 405 || code == 501)
        return Updater::FeedAnswered;
    if (code == 404 || code == 410)
        return Updater::NoFeed;
    return Updater::Failed;
}

} // namespace

Updater::Updater(UpdateController *controller, Options options, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_options(std::move(options))
{
    m_controller->setParent(this);
}

Updater *Updater::shared()
{
    static Updater *const updater = [] {
        auto *controller = new UpdateController(UpdateController::defaultOptions());
        controller->startUpdater();
        return new Updater(controller, {}, qApp);
    }();
    return updater;
}

Updater *Updater::create(QQmlEngine *, QJSEngine *)
{
    Updater *updater = shared();
    QJSEngine::setObjectOwnership(updater, QJSEngine::CppOwnership);
    return updater;
}

void Updater::check()
{
    if (m_checking)
        return;
    const std::optional<QUrl> feedURL = m_controller->feedURL();
    if (!feedURL) {
        m_controller->checkForUpdates();
        return;
    }
    setChecking(true);
    // One deadline for the whole check: a probe answered late leaves the framework only the
    // rest of it.
    m_deadline.setRemainingTime(m_options.checkTimeout);
    probe(*feedURL, m_options.checkTimeout).then(this, [this](ProbeResult result) {
        report(result);
    });
}

QFuture<Updater::ProbeResult> Updater::probe(const QUrl &feedURL, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(feedURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    QNetworkReply *reply = session()->head(request);
    // The transfer time-out only notices silence; an answer that trickles in is cut off here.
    QTimer::singleShot(timeout, reply, [reply] { reply->abort(); });
    return QtFuture::connect(reply, &QNetworkReply::finished).then([reply] {
        reply->deleteLater();
        return probeResult(*reply);
    });
}

void Updater::report(ProbeResult result)
{
    // First, so that a new check is accepted while an alert is open.
    setChecking(false);
    const QString name = appDisplayName();
    switch (result) {
    case FeedAnswered:
        m_controller->checkForUpdates(std::exchange(m_deadline, QDeadlineTimer::Forever));
        break;
    case NoFeed:
        m_options.showAlert(
            {tr("You’re up to date"),
             //: %1 is the application's name, %2 its version
             tr("%1 %2 is the newest version. %1 checks for updates on its own and will let you "
                "know when there’s a new one.")
                 .arg(name, appVersionString()),
             tr("OK"),
             {},
             {}});
        break;
    case Failed:
        m_options.showAlert(
            {tr("Couldn’t check for updates"),
             //: %1 is the application's name
             tr("Check your internet connection and try again. %1 also checks on its own about "
                "once a day.")
                 .arg(name),
             tr("OK"),
             {},
             {}});
        break;
    }
}

QString Updater::appDisplayName()
{
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    return name.isEmpty() ? tr("This app") : name;
}

QString Updater::appVersionString()
{
    return QCoreApplication::applicationVersion();
}

void Updater::setChecking(bool checking)
{
    if (checking == m_checking)
        return;
    m_checking = checking;
    emit checkingChanged();
}
