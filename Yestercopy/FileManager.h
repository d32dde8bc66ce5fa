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
    using QObject::QObject;

    /// Shows `path` (a path or file URL) selected in the file manager, or opens its folder with
    /// the desktop's opener when no file manager answers; emits failed() when nothing showed
    /// it. Returns at once.
    Q_INVOKABLE void showInFinder(const QVariant &path);

signals:
    void failed();

private:
    void openFolderOf(const QString &path);
};
