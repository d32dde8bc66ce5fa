#include "ViewKit.h"

#include "BackupState.h"
#include "ItemIconProvider.h"
#include "LocalPath.h"
#include "MoreAppsStyle.h"
#include "NativePath.h"
#include "Restore.h"
#include "Symbols.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QUrl>

#include <unistd.h>

namespace {

// The locale's long date with the weekday and month abbreviated, then its short time without
// seconds; quoted literals are left as they are.
QString versionDateFormat(const QLocale &locale)
{
    QString date = locale.dateFormat(QLocale::LongFormat);
    date.replace(QStringLiteral("dddd"), QStringLiteral("ddd"));
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString time = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[^A-Za-z']*s+"));
    time.remove(seconds);
    return date + QLatin1Char(' ') + time;
}

void openFolderOf(const QString &path)
{
    QDesktopServices::openUrl(fileUrl(QFileInfo(path).absolutePath()));
}

} // namespace

ViewKit *ViewKit::create(QQmlEngine *engine, QJSEngine *)
{
    if (!engine->imageProvider(QLatin1StringView(ItemIconProvider::name)))
        engine->addImageProvider(QLatin1StringView(ItemIconProvider::name), new ItemIconProvider);
    return new ViewKit;
}

QString ViewKit::versionDateText(const QDateTime &date, const QLocale &locale,
                                 const QTimeZone &zone)
{
    if (!date.isValid())
        return {};
    return locale.toString(date.toTimeZone(zone), versionDateFormat(locale));
}

QString ViewKit::formatVersionDate(const QVariant &date)
{
    if (date.metaType().id() != QMetaType::QDateTime)
        return {};
    return versionDateText(date.toDateTime(), QLocale(), QTimeZone::systemTimeZone());
}

QString ViewKit::byteCountText(qint64 bytes, const QLocale &locale)
{
    // Whole kilobytes, megabytes to one place, larger units to two.
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    const int precision = magnitude < 1'000'000 ? 0 : magnitude < 1'000'000'000 ? 1 : 2;
    // Qt writes "1 bytes"; the unit takes its singular there.
    if (magnitude == 1 && locale.language() == QLocale::English)
        return locale.toString(bytes) + QStringLiteral(" byte");
    return locale.formattedDataSize(bytes, precision, QLocale::DataSizeSIFormat);
}

QString ViewKit::formatByteCount(qint64 bytes)
{
    return byteCountText(bytes, QLocale());
}

QString ViewKit::copyName(const QString &itemName, const QDateTime &versionDate,
                          const QVariant &location, bool isFolder)
{
    if (itemName.isEmpty() || !versionDate.isValid())
        return {};
    const QString stamp = RestoreName::stamp(versionDate, QDateTime::currentDateTimeUtc(),
                                             QTimeZone::systemTimeZone());
    return RestoreName::copyName(itemName, stamp,
                                 RestoreName::keepsExtension(localPath(location), isFolder));
}

bool ViewKit::fileExists(const QVariant &path)
{
    const QString local = localPath(path);
    return !local.isEmpty() && ::access(NativePath::encode(local).constData(), F_OK) == 0;
}

bool ViewKit::openPrivacySettings()
{
    return QDesktopServices::openUrl(FullDiskAccess::settingsURL());
}

void ViewKit::showInFinder(const QVariant &path)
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
    call << QStringList{fileUrl(local).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [local](QDBusPendingCallWatcher *w) {
        if (QDBusPendingReply<> reply = *w; reply.isError())
            openFolderOf(local);
        w->deleteLater();
    });
}

QString ViewKit::itemIcon(const QVariant &path, bool isDirectory)
{
    const QString local = localPath(path);
    return local.isEmpty() ? QString() : ItemIconProvider::source(local, isDirectory);
}

QString ViewKit::symbolGlyph(const QString &symbol)
{
    return Symbols::text(symbol);
}

QColor ViewKit::tint(const QString &name)
{
    return tintColor(name);
}

bool ViewKit::hasSnapshotArgument(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("-snapshot"));
}

QString ViewKit::symbolFontFamily()
{
    return Symbols::fontFamily();
}

QString ViewKit::monospaceFontFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

bool ViewKit::snapshotLaunch()
{
    return hasSnapshotArgument(QCoreApplication::arguments());
}
