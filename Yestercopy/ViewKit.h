#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

/// How the views draw: item icons, symbol glyphs, the system tints, the fonts, and whether the
/// pages are laid out for a snapshot. Functions that take a path also take a file URL.
class ViewKit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString symbolFontFamily READ symbolFontFamily CONSTANT)
    Q_PROPERTY(QString monospaceFontFamily READ monospaceFontFamily CONSTANT)
    Q_PROPERTY(bool snapshotLaunch READ snapshotLaunch CONSTANT)

public:
    /// The singleton for `engine`, which also gets the image providers (ImageProviders::addTo).
    static ViewKit *create(QQmlEngine *engine, QJSEngine *);

    /// An image source showing the type icon of the item at `path` (which need not exist); with
    /// no icon theme installed, the folder or document symbol.
    [[nodiscard]] Q_INVOKABLE static QString itemIcon(const QVariant &path, bool isDirectory);

    /// The text that shows `symbol` in symbolFontFamily (a fallback glyph for unknown names).
    [[nodiscard]] Q_INVOKABLE static QString symbolGlyph(const QString &symbol);

    /// The named system colour: red, orange, yellow, green, mint, teal, cyan, indigo, purple,
    /// pink, brown, gray; anything else gives blue, the accent colour.
    [[nodiscard]] Q_INVOKABLE static QColor tint(const QString &name);

    /// `arguments` hold exactly "-snapshot": pages are laid out at full height, unscrolled.
    [[nodiscard]] static bool hasSnapshotArgument(const QStringList &arguments);

    [[nodiscard]] static QString symbolFontFamily();
    [[nodiscard]] static QString monospaceFontFamily();
    /// hasSnapshotArgument() of this process's arguments.
    [[nodiscard]] static bool snapshotLaunch();

private:
    // Private, so that QML makes the singleton through create().
    ViewKit() = default;
};
