/*
 * Static helpers behind the ViewKit QML singleton, forwarding to icon, symbol, tint and font code;
 * create() also adds the image providers to the engine that makes the singleton.
 */
#include "ViewKit.h"

#include "ImageProviders.h"
#include "ItemIconProvider.h"
#include "LocalPath.h"
#include "MoreAppsStyle.h"
#include "Symbols.h"

#include <QCoreApplication>
#include <QFontDatabase>

ViewKit *ViewKit::create(QQmlEngine *engine, QJSEngine *)
{
    ImageProviders::addTo(engine);
    return new ViewKit;
}

QString ViewKit::itemIcon(const QVariant &path, bool isDirectory)
{
    const QString local = localPath(path);
    // A path localPath cannot use gives an empty source, not an icon address.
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
    // Compares whole arguments, so "--snapshot" does not count.
    return arguments.contains(QStringLiteral("-snapshot"));
}

QString ViewKit::symbolFontFamily()
{
    return Symbols::fontFamily();
}

QString ViewKit::monospaceFontFamily()
{
    // Only the family is kept; the system fixed font's size and style are dropped.
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

bool ViewKit::snapshotLaunch()
{
    return hasSnapshotArgument(QCoreApplication::arguments());
}
