#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

/// The desktop's file manager, asked over D-Bus to show an item.
class FileManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// Shows `path` (a path or file URL) selected in the file manager, or opens its folder when
    /// no file manager answers. Returns at once.
    Q_INVOKABLE void showInFinder(const QVariant &path);
};
