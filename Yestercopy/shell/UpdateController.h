#pragma once

#include "Alerts.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

/// Our stand-in for a software-update framework, which the application treats as outside
/// itself. It reads a small JSON feed (README.md) that names the newest version and its
/// download page. The application relies on three things only: a controller made with its
/// updater started, its feed address, and a check the user asked for, shown in the
/// controller's own dialogs.
class UpdateController : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        /// Where the feed is; absent when none is configured.
        std::optional<QUrl> feedURL;
        /// How long a check may take in all, however slowly the feed answers.
        std::chrono::milliseconds timeout{15'000};
        /// Shows the controller's dialogs.
        std::function<void(const Alert &)> showDialog = &Alerts::show;
        /// Opens the download page.
        std::function<void(const QUrl &)> openPage = &UpdateController::openInBrowser;
        std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc;
    };

    /// The settings key of the feed address (group "Updates"); an empty value means none.
    static constexpr const char *feedURLKey = "Updates/feedURL";
    /// The feed address when the settings name none: a placeholder until the application has a
    /// real update site.
    static constexpr const char *defaultFeedURL =
        "https://maker.example/mac/yestercopy/update.json";
    /// When the last check ended (UTC, ISO 8601).
    static constexpr const char *lastCheckKey = "Updates/lastCheck";
    /// The longest feed the controller reads.
    static constexpr qint64 maxFeedBytes = 64 * 1024;
    static constexpr std::chrono::hours checkInterval{24};

    static void openInBrowser(const QUrl &page);

    /// The options of the application: the feed address from its settings, the browser for the
    /// download page.
    [[nodiscard]] static Options defaultOptions();

    explicit UpdateController(Options options, QObject *parent = nullptr);
    ~UpdateController() override;

    /// Starts the updater, once: from then on it checks by itself about once a day, and says
    /// something only when a newer version is out.
    void startUpdater();
    [[nodiscard]] bool isStarted() const { return m_started; }

    [[nodiscard]] std::optional<QUrl> feedURL() const { return m_options.feedURL; }

    /// The user's check: reads the feed and shows what it found in the controller's own dialog,
    /// offering the download page of a newer version. While an automatic check runs, the user's
    /// check joins it and shows its answer. Whichever comes first, the controller's own time-out
    /// or `deadline`, ends it as failed.
    void checkForUpdates(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    /// What a feed says, or why it cannot be used.
    struct Feed
    {
        QVersionNumber version;
        QUrl page;
    };
    [[nodiscard]] static std::optional<Feed> parseFeed(const QByteArray &body);

signals:
    /// A check, the user's or an automatic one, has ended.
    void checkFinished();

private:
    void check(bool userInitiated,
               QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    void finish(QNetworkReply *reply);

    Options m_options;
    QNetworkAccessManager *m_network;
    QTimer m_schedule;
    QPointer<QNetworkReply> m_running;
    // Whether the running check owes the user a dialog.
    bool m_userWaiting = false;
    bool m_started = false;
};
