/*
 * Serves item icons to QML by type, judged from the name. source() builds an image URL from a
 * folder or file prefix and the percent-encoded path. requestImage() strips the prefix, decodes
 * the path and renders the first name from iconNames() that the theme has. iconNames() draws its
 * names from the MIME type guessed by file name. settleTheme() chooses a theme with type icons
 * beforehand; when no icon is found, a symbol from the symbol font is drawn in its place.
 */
#include "ItemIconProvider.h"

#include "FileKit.h"
#include "Symbols.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr auto folderPrefix = QLatin1StringView("folder/");
constexpr auto filePrefix = QLatin1StringView("file/");

// Icons every theme with type icons has.
bool hasTypeIcons()
{
    // Either icon is enough; a theme with neither counts as having no type icons.
    return QIcon::hasThemeIcon(QStringLiteral("inode-directory")) ||
           QIcon::hasThemeIcon(QStringLiteral("text-x-generic"));
}

// The symbol the views show for an item without an icon, drawn as the icon.
QImage symbolImage(bool isDirectory, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFont font(Symbols::fontFamily());
    // The glyph takes the smaller side, so it fits a non-square request.
    font.setPixelSize(qMin(size.width(), size.height()));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 140));
    painter.drawText(image.rect(), Qt::AlignCenter,
                     Symbols::text(isDirectory ? QStringLiteral("folder") : QStringLiteral("doc")));
    return image;
}

} // namespace

ItemIconProvider::ItemIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{}

QString ItemIconProvider::source(const QString &path, bool isDirectory)
{
    // Every character outside the unreserved set is encoded, slashes included, so the path after
    // the prefix is a single segment.
    return QStringLiteral("image://%1/%2%3")
        .arg(QLatin1StringView(name), isDirectory ? folderPrefix : filePrefix,
             QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

QStringList ItemIconProvider::iconNames(const QString &path, bool isDirectory)
{
    const QMimeDatabase mimes;
    QMimeType type = isDirectory
                         ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                         : mimes.mimeTypesForFileName(FileKit::lastComponent(path)).value(0);
    if (!type.isValid())
        type = mimes.mimeTypeForName(QStringLiteral("application/octet-stream"));
    QStringList names{type.iconName(), type.genericIconName()};
    names.append(isDirectory ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    // Names that the type and its generic name share are kept once, in their first position.
    names.removeDuplicates();
    return names;
}

QString ItemIconProvider::settleTheme()
{
    // A theme that already has type icons is kept, and the search paths are left alone.
    if (hasTypeIcons())
        return QIcon::themeName();
    const QString given = QIcon::themeName();
    QStringList searchPaths = QIcon::themeSearchPaths();
    for (const QString &folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory)) {
        // Icon folders from the data locations are appended after Qt's own paths, without repeats.
        if (!searchPaths.contains(folder))
            searchPaths.append(folder);
    }
    QIcon::setThemeSearchPaths(searchPaths);

    // "default" is tried first, then every folder holding an index.theme, in name order within
    // each search path.
    QStringList themes{QStringLiteral("default")};
    for (const QString &folder : searchPaths) {
        for (const QString &theme :
             QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (!themes.contains(theme) && QFileInfo::exists(folder + QLatin1Char('/') + theme +
                                                             QStringLiteral("/index.theme")))
                themes.append(theme);
        }
    }
    for (const QString &theme : std::as_const(themes)) {
        // hasTypeIcons() checks the current theme, so each candidate has to be set before it is
        // tested.
        QIcon::setThemeName(theme);
        if (hasTypeIcons())
            return theme;
    }
    // When no theme has type icons, the starting theme is restored and requests fall back to
    // symbolImage().
    QIcon::setThemeName(given);
    return given;
}

QImage ItemIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const bool isDirectory = id.startsWith(folderPrefix);
    // The engine may hand over the id with some escapes decoded (spaces, letters beyond
    // ASCII); decoding the rest keeps both.
    const QString path = QUrl::fromPercentEncoding(
        id.mid(isDirectory ? folderPrefix.size() : filePrefix.size()).toUtf8());
    // An invalid or empty requested size falls back to 64×64.
    const QSize wanted =
        requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(64, 64);

    // The icon loader is one shared cache without locks of its own; the views touch it only
    // through here.
    static QMutex iconLoader;
    // The lock is held through pixmap rendering as well as the lookups, so icon requests from
    // different threads run one at a time.
    const QMutexLocker lock(&iconLoader);
    QImage image;
    for (const QString &iconName : iconNames(path, isDirectory)) {
        const QIcon icon = QIcon::fromTheme(iconName);
        if (!icon.isNull()) {
            image = icon.pixmap(wanted).toImage();
            break;
        }
    }
    // A failed image would be reported on stderr for every item.
    if (image.isNull())
        image = symbolImage(isDirectory, wanted);
    // The size reported is the image's own size, which can differ from the size asked for.
    if (size)
        *size = image.size();
    return image;
}
