#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

/// Names from the disk as the views show them (NativePath's rules, for QML), and the name a
/// restored copy will get. Functions that take a path also take a file URL.
class Names : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// NativePath::oneLine(): a name on one line, its line breaks shown as a visible mark.
    [[nodiscard]] Q_INVOKABLE static QString oneLine(const QString &name);
    /// NativePath::inSentence(): a name on one line and isolated from the words around it,
    /// whatever direction marks it holds.
    [[nodiscard]] Q_INVOKABLE static QString inSentence(const QString &name);
    /// FileKit::lastComponent(): the name of the path's last component, its bytes kept (show
    /// it through oneLine() or inSentence()).
    [[nodiscard]] Q_INVOKABLE static QString lastComponent(const QVariant &pathOrUrl);

    /// The name a restored copy of `itemName` gets before it is made unique: stamped with
    /// `versionDate` as read now in the user's time zone, keeping the extension for a file and
    /// for a package folder at `location`. Empty without an item name.
    [[nodiscard]] Q_INVOKABLE static QString copyName(const QString &itemName,
                                                      const QDateTime &versionDate,
                                                      const QVariant &location, bool isFolder);
};
