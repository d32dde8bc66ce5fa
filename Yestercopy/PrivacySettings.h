#pragma once

#include <QFuture>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>

/// Opens the Full Disk Access settings with the desktop's handler for their address, and tells
/// when nothing opened them. In QML: `PrivacySettings { onFailed: … }`, then `open()`.
class PrivacySettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    /// How long the opener may run before it counts as having opened the address: one that
    /// waits for the program it started is busy showing it.
    static constexpr std::chrono::milliseconds patience{10'000};

    using QObject::QObject;

    /// Opens the settings in the background; emits failed() when that did not work.
    Q_INVOKABLE void open();

    /// Runs the desktop's opener, `xdg-open` from PATH, for `url`; call it on a thread with an
    /// event loop, which drives the opener without waiting for it. The future answers there
    /// whether it opened the address: it ended with status 0, or still runs after `wait`. A
    /// missing opener, one that cannot start or one that fails answers false.
    [[nodiscard]] static QFuture<bool> openUrl(const QUrl &url,
                                               std::chrono::milliseconds wait = patience);

signals:
    void failed();
};
