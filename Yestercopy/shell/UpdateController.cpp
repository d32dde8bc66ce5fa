/*
 * Checks a small JSON feed for a newer version and reports through the dialog callback in its
 * options. startUpdater arms a single-shot timer from the last check time kept in the settings,
 * and checkForUpdates asks at once. check sends one uncached GET at a time, capped in time and
 * size. finish parses the body, records the check time, re-arms the daily timer and picks the
 * dialog. A check made while one runs joins the running reply instead of sending another, and
 * every check ends with checkFinished.
 */
#include "UpdateController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

#include <algorithm>
#include <utility>

namespace {

Alert failure(const QString &reason)
{
    return {UpdateController::tr("The update check failed"),
            reason,
            UpdateController::tr("OK"),
            {},
            {}};
}

} // namespace

void UpdateController::openInBrowser(const QUrl &page)
{
    QDesktopServices::openUrl(page);
}

UpdateController::Options UpdateController::defaultOptions()
{
    Options options;
    // An unset key falls back to the default address. Any value that is not an absolute http or
    // https URL with a host, an empty one included, leaves feedURL absent, so a user check then
    // reports that no address is set.
    const QString value =
        QSettings().value(feedURLKey, QString::fromLatin1(defaultFeedURL)).toString().trimmed();
    const QUrl url(value, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") &&
        !url.host().isEmpty())
        options.feedURL = url;
    return options;
}

UpdateController::UpdateController(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, [this] { check(false); });
}

UpdateController::~UpdateController() = default;

void UpdateController::startUpdater()
{
    if (m_started)
        return;
    m_started = true;
    QSettings settings;
    const QDateTime now = m_options.now();
    QDateTime last = QDateTime::fromString(settings.value(lastCheckKey).toString(), Qt::ISODate);
    // The first start counts as a check, so that a new installation stays quiet for a day.
    if (!last.isValid()) {
        settings.setValue(lastCheckKey, now.toString(Qt::ISODate));
        last = now;
    }
    const auto interval = std::chrono::milliseconds(checkInterval);
    // The delay is the last check plus the interval, minus now. For example, a check 20 hours ago
    // leaves 4 hours. A last check in the future is clamped to one full interval, and one more
    // than a day ago is clamped to 0, so the check runs at once.
    const auto due = std::chrono::milliseconds(now.msecsTo(last)) + interval;
    m_schedule.start(std::clamp(due, std::chrono::milliseconds(0), interval));
}

void UpdateController::checkForUpdates(QDeadlineTimer deadline)
{
    check(true, deadline);
}

std::optional<UpdateController::Feed> UpdateController::parseFeed(const QByteArray &body)
{
    const QJsonObject feed = QJsonDocument::fromJson(body).object();
    const QString versionText = feed.value(QLatin1String("version")).toString();
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(versionText, &end);
    // The parse must use the whole text. "1.2.3" passes, but "1.2.3-beta" stops at index 5 of 10
    // and is refused.
    if (version.isNull() || end != versionText.size())
        return std::nullopt;
    // The page opens in the browser, so only a web page over HTTPS will do.
    const QUrl page(feed.value(QLatin1String("page")).toString(), QUrl::StrictMode);
    if (!page.isValid() || page.scheme() != u"https" || page.host().isEmpty())
        return std::nullopt;
    return Feed{version, page};
}

void UpdateController::check(bool userInitiated, QDeadlineTimer deadline)
{
    // What is left of the caller's time, at least a moment: a time-out of 0 would mean none.
    const auto remaining = [&deadline] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline.remainingTimeAsDuration()),
                        std::chrono::milliseconds(1));
    };
    if (m_running) {
        m_userWaiting = m_userWaiting || userInitiated;
        // A joining check with a deadline adds its own abort timer on the running reply, which is
        // also the timer's context. Earlier timers stay armed, so whichever fires first aborts the
        // reply.
        if (!deadline.isForever()) {
            QTimer::singleShot(remaining(), m_running.data(),
                               [reply = m_running.data()] { reply->abort(); });
        }
        return;
    }
    if (!m_options.feedURL) {
        if (userInitiated)
            m_options.showDialog(failure(tr("No update address is set.")));
        emit checkFinished();
        return;
    }
    QNetworkRequest request(*m_options.feedURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The request's time-out is the smaller of the controller's own and what the deadline leaves.
    // For example, 15 s against 4 s left gives 4 s. A forever deadline leaves the controller's
    // own.
    const std::chrono::milliseconds timeout = std::min(m_options.timeout, remaining());
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    QNetworkReply *reply = m_network->get(request);
    // This is set before any reply signal can arrive, so every check made from here until finish
    // joins this reply.
    m_running = reply;
    m_userWaiting = userInitiated;
    // The transfer time-out only notices silence; a feed that trickles in is cut off here.
    QTimer::singleShot(timeout, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Once more than the cap has arrived, the reply is aborted, and finish sees an error
        // rather than a body.
        if (received > maxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void UpdateController::finish(QNetworkReply *reply)
{
    // The reply is deleted only later, so it can still be read below.
    reply->deleteLater();
    m_running = nullptr;
    // The flag is taken and cleared together, so the next check starts with no user waiting.
    const bool userInitiated = std::exchange(m_userWaiting, false);
    std::optional<Feed> feed;
    if (reply->error() == QNetworkReply::NoError) {
        // One byte past the cap is read: a body of exactly 65536 bytes is parsed, and a longer one
        // is told apart and dropped.
        const QByteArray body = reply->read(maxFeedBytes + 1);
        if (body.size() <= maxFeedBytes)
            feed = parseFeed(body);
    }

    // The time is stored even after a failure, so a failing feed is tried again only an interval
    // later. The timer is re-armed only once startUpdater has run.
    QSettings().setValue(lastCheckKey, m_options.now().toString(Qt::ISODate));
    if (m_started)
        m_schedule.start(std::chrono::milliseconds(checkInterval));

    const QString current = QCoreApplication::applicationVersion();
    if (!feed) {
        if (userInitiated)
            m_options.showDialog(failure(tr("The update information could not be read. "
                                            "Try again later.")));
    } else if (feed->version > QVersionNumber::fromString(current)) {
        // A newer version is offered even on an automatic check. The action captures the
        // page-opening callback and the page by value.
        m_options.showDialog(
            {tr("%1 %2 is available")
                 .arg(QGuiApplication::applicationDisplayName(), feed->version.toString()),
             tr("You have version %1. The download page has the new one.").arg(current),
             tr("Open Download Page"), tr("Not Now"),
             [open = m_options.openPage, page = feed->page] { open(page); }});
    } else if (userInitiated) {
        m_options.showDialog({tr("No update available"),
                              tr("%1 %2 is the newest version.")
                                  .arg(QGuiApplication::applicationDisplayName(), current),
                              tr("OK"),
                              {},
                              {}});
    }
    // This signal is emitted on every path, after any dialog call has returned.
    emit checkFinished();
}
