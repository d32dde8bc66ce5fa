#include "ItemIconProvider.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr auto folderPrefix = QLatin1StringView("folder/");
constexpr auto filePrefix = QLatin1StringView("file/");

} // namespace

ItemIconProvider::ItemIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{}

QString ItemIconProvider::source(const QString &path, bool isDirectory)
{
    return QStringLiteral("image://%1/%2%3")
        .arg(QLatin1StringView(name), isDirectory ? folderPrefix : filePrefix,
             QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

QStringList ItemIconProvider::iconNames(const QString &path, bool isDirectory)
{
    const QMimeDatabase mimes;
    QMimeType type = isDirectory ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                                 : mimes.mimeTypesForFileName(QFileInfo(path).fileName()).value(0);
    if (!type.isValid())
        type = mimes.mimeTypeForName(QStringLiteral("application/octet-stream"));
    return {type.iconName(), type.genericIconName()};
}

QImage ItemIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const bool isDirectory = id.startsWith(folderPrefix);
    const QString path = QUrl::fromPercentEncoding(
        id.mid(isDirectory ? folderPrefix.size() : filePrefix.size()).toLatin1());
    const QSize wanted =
        requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(64, 64);

    // The icon loader is one shared cache without locks of its own; the views touch it only
    // through here.
    static QMutex iconLoader;
    const QMutexLocker lock(&iconLoader);
    static const bool themed = [] {
        // Without a desktop session (offscreen, a bare X server) Qt knows no icon theme; use
        // the system's default one, as the desktop would.
        if (QIcon::themeName().isEmpty()) {
            QIcon::setThemeSearchPaths(
                QIcon::themeSearchPaths() +
                QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                          QStringLiteral("icons"),
                                          QStandardPaths::LocateDirectory));
            QIcon::setThemeName(QStringLiteral("default"));
        }
        return true;
    }();
    Q_UNUSED(themed);
    QImage image;
    for (const QString &name : iconNames(path, isDirectory)) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) {
            image = icon.pixmap(wanted).toImage();
            break;
        }
    }
    if (size)
        *size = image.size();
    return image;
}
