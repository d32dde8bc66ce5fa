#pragma once

#include "MoreAppsConfig.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MoreAppsList;
class QQmlEngine;
class QQuickWindow;

/// The application's other-apps window: one per process, 440 by 400, not resizable, made on
/// first use and kept until the process ends; closing it only hides it. In QML:
/// `MoreAppsWindow.show()`; in C++: `MoreAppsWindow::show(engine)`.
class MoreAppsWindow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    using QObject::QObject;

    /// This application's catalogue configuration, made once: its catalogue identifier and
    /// tracking source are `catalogueID`, it is direct, its application identifier is the
    /// desktop file name (if set), and it may go online.
    [[nodiscard]] static MoreAppsConfig config();

    /// Creates the window on first use (centred on the screen, with `engine`), shows it where it
    /// was last, brings it to the front and activates it.
    static void show(QQmlEngine *engine);
    /// The same from QML, with the engine that made this singleton.
    Q_INVOKABLE void show();

    /// A list for this application's view, owned by `parent`.
    [[nodiscard]] Q_INVOKABLE MoreAppsList *makeList(QObject *parent);

    /// The localised window title.
    [[nodiscard]] static QString title();

    /// The window once it exists, else null.
    [[nodiscard]] static QQuickWindow *window();

    /// This application's entry in the catalogue, which its window never shows, and the
    /// tracking source of its links.
    static constexpr auto catalogueID = "yestercopy";
    static constexpr int width = 440;
    static constexpr int height = 400;
};
