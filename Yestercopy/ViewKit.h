#pragma once

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

/// The helpers the views share: the one date and byte-count format, symbol glyphs and item
/// icons, the restored copy's future name, and the desktop actions (privacy settings, reveal in
/// the file manager). Functions that take a path also take a file URL.
class ViewKit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString symbolFontFamily READ symbolFontFamily CONSTANT)
    Q_PROPERTY(QString monospaceFontFamily READ monospaceFontFamily CONSTANT)
    Q_PROPERTY(bool snapshotLaunch READ snapshotLaunch CONSTANT)

public:
    /// `date` with abbreviated weekday and month, day, year, hour (with the am/pm marker where
    /// `locale` uses one) and minute, in `zone`; the locale orders the fields and words them,
    /// and every locale shows all six. Never seconds.
    [[nodiscard]] static QString versionDateText(const QDateTime &date, const QLocale &locale,
                                                 const QTimeZone &zone);
    /// versionDateText() in the user's locale and time zone; empty for anything but a date.
    [[nodiscard]] Q_INVOKABLE static QString formatVersionDate(const QVariant &date);

    /// A byte count as the file manager writes it ("345 bytes", "12 kB", "1.5 MB", "2.35 GB"),
    /// in decimal units, in `locale`. A count that rounds to 1,000 of a unit is 1 of the next.
    [[nodiscard]] static QString byteCountText(qint64 bytes, const QLocale &locale);
    /// byteCountText() in the user's locale.
    [[nodiscard]] Q_INVOKABLE static QString formatByteCount(qint64 bytes);

    /// The name a restored copy of `itemName` gets before it is made unique: stamped with
    /// `versionDate` as read now in the user's time zone, keeping the extension for a file and
    /// for a package folder at `location`. Empty without an item name.
    [[nodiscard]] Q_INVOKABLE static QString copyName(const QString &itemName,
                                                      const QDateTime &versionDate,
                                                      const QVariant &location, bool isFolder);

    /// A name from the disk for a one-line label: its line breaks show as a visible mark.
    [[nodiscard]] Q_INVOKABLE static QString oneLine(const QString &name);
    /// A name from the disk for a composed sentence: on one line and isolated from the words
    /// around it, whatever direction marks it holds.
    [[nodiscard]] Q_INVOKABLE static QString inSentence(const QString &name);

    /// Something is at `path`.
    [[nodiscard]] Q_INVOKABLE static bool fileExists(const QVariant &path);

    /// Shows `path` selected in the file manager, or opens its folder when no file manager
    /// answers. Returns at once.
    Q_INVOKABLE void showInFinder(const QVariant &path);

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

};
