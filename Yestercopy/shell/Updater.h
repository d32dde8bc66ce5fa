#pragma once

#include "Alerts.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

class QJSEngine;
class QQmlEngine;
class UpdateController;

/// The application's side of updating: it starts the update framework's updater and answers
/// "Check for Updates…". Before the framework checks, a HEAD request asks whether the feed is
/// there at all; a missing feed or a failed request gets the application's own short alert.
/// In QML: the singleton `Updater` (`Updater.check()`, `Updater.checking`).
class Updater : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    /// What the feed's answer to the HEAD request means.
    enum ProbeResult {
        /// The feed answered: the framework checks.
        FeedAnswered = 0,
        /// There is no feed: the application is up to date.
        NoFeed = 1,
        /// The request failed.
        Failed = 2,
    };
    Q_ENUM(ProbeResult)

    static constexpr std::chrono::milliseconds defaultProbeTimeout{15'000};

    struct Options
    {
        /// How long the user's check may take in all: the probe and the framework's check that
        /// follows it share this one deadline.
        std::chrono::milliseconds checkTimeout = defaultProbeTimeout;
        /// Shows the application's alerts.
        std::function<void(const Alert &)> showAlert = &Alerts::show;
    };

    /// An updater over `controller`, which it takes as its child.
    Updater(UpdateController *controller, Options options, QObject *parent = nullptr);

    /// The application's one updater, made on first use with the framework's updater started.
    [[nodiscard]] static Updater *shared();
    /// The same updater for QML; it stays owned by C++.
    static Updater *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] UpdateController *controller() const { return m_controller; }
    /// True from the start of a probe until its result has been handled.
    [[nodiscard]] bool checking() const { return m_checking; }

    /// The user's "Check for Updates…". Does nothing while a probe runs; without a feed
    /// address the framework checks at once.
    Q_INVOKABLE void check();

    /// Sends a HEAD request to `feedURL`, past any cache, and maps the answer; a request that
    /// has not ended within `timeout` fails. Call it on the GUI thread; the request runs in the
    /// background and the future finishes there.
    [[nodiscard]] static QFuture<ProbeResult>
    probe(const QUrl &feedURL, std::chrono::milliseconds timeout = defaultProbeTimeout);

    /// Handles a probe's result: the framework's check (within what is left of the user's
    /// check's time), or one of the two alerts.
    void report(ProbeResult result);

    /// The application's display name, else its name, else "This app"; read each time.
    [[nodiscard]] static QString appDisplayName();
    /// The application's version; empty when it has none.
    [[nodiscard]] static QString appVersionString();

signals:
    void checkingChanged();

private:
    void setChecking(bool checking);

    UpdateController *m_controller;
    Options m_options;
    // When the user's running check has to end.
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
    bool m_checking = false;
};
