/*
 * Asks the desktop's file manager over the session D-Bus to show a path with it selected. When
 * there is no bus, or the ShowItems call returns an error, it opens the containing folder through
 * PrivacySettings::openUrl instead. showInFinder first turns the QML value into a local path and
 * gives up silently when there is none. openFolderOf emits failed() only when the opener reports
 * that it found no handler.
 */
#include "FileManager.h"

#include "LocalPath.h"
#include "PrivacySettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

void FileManager::showInFinder(const QVariant &path)
{
    const QString local = localPath(path);
    if (local.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(local);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the id is left empty.
    call << QStringList{fileUrl(local).toString(QUrl::FullyEncoded)} << QString();
    // The call is asynchronous so that showInFinder returns at once. The lambda keeps its own copy
    // of the path, and the watcher deletes itself after the reply.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, local](QDBusPendingCallWatcher *w) {
                if (QDBusPendingReply<> reply = *w; reply.isError())
                    openFolderOf(local);
                w->deleteLater();
            });
}

void FileManager::openFolderOf(const QString &path)
{
    // The opener tells whether it found a handler only through its status, which arrives later.
    PrivacySettings::openUrl(fileUrl(QFileInfo(path).absolutePath()))
        .then(this, [this](bool opened) {
            if (!opened)
                emit failed();
        });
}
