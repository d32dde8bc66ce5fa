/*
 * Keeps one process-wide QML window for the other-apps view, built on first show from a QML
 * component with the caller's engine and reused by every later show. A function-local static holds
 * the window pointer and the position recorded each time the window hides, and show() moves a
 * hidden window back there before showing, raising and activating it. At application quit the
 * shared state is reset and the window deleted, so window() returns null from then on.
 */
#include "MoreAppsWindow.h"

#include "MoreAppsList.h"
#include "MoreAppsLoader.h"
#include "MoreAppsTexts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace {

struct WindowState
{
    QQuickWindow *window = nullptr;
    // Where the window was when last hidden: some window managers place a window anew when it
    // is shown again.
    std::optional<QPoint> position;
};

WindowState &state()
{
    static WindowState shared;
    return shared;
}

QQuickWindow *createWindow(QQmlEngine *engine)
{
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/SiblingShelf/OtherAppsWindow.qml")));
    QObject *object = component.create();
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qWarning().noquote() << "The other-apps window cannot be made:" << component.errorString();
        delete object;
        return nullptr;
    }
    // Without C++ ownership the QML engine's garbage collector could delete the window while the
    // static still points at it; the quit handler deletes it instead.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // With no screen at all the window keeps whatever position QML gave it. Example: an available
    // area of 1920 by 1040 at the origin has its centre at (959, 519), so a 440 by 400 window
    // lands at (739, 319).
    if (QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    // The window is the context object, so this connection ends when the window is deleted.
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible)
            state().position = window->position();
    });
    // The window outlives every view but not the engine that made it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [window] {
        // Clearing the state first keeps window() and show() from reaching the deleted pointer.
        state() = {};
        delete window;
    });
    return window;
}

} // namespace

MoreAppsConfig MoreAppsWindow::config()
{
    // A function-local static is initialised once, even with concurrent first calls, so every call
    // returns a copy of the same configuration.
    static const MoreAppsConfig made(QString::fromLatin1(catalogueID),
                                     QString::fromLatin1(catalogueID), true,
                                     MoreAppsLoader::applicationIdentifier(), true);
    return made;
}

void MoreAppsWindow::show(QQmlEngine *engine)
{
    WindowState &shared = state();
    if (!shared.window) {
        if (!engine)
            return;
        // The module's QML lives in the resources, which Qt 6.4 does not search by default.
        if (!engine->importPathList().contains(QStringLiteral("qrc:/")))
            engine->addImportPath(QStringLiteral("qrc:/"));
        shared.window = createWindow(engine);
        if (!shared.window)
            return;
    } else if (shared.position && !shared.window->isVisible()) {
        // Only a hidden window is moved; a visible one is just raised where it stands.
        shared.window->setPosition(*shared.position);
    }
    shared.window->show();
    shared.window->raise();
    shared.window->requestActivate();
}

void MoreAppsWindow::show()
{
    // qmlEngine() is null when no QML engine made this object; show() then returns without
    // creating a window, though an existing one is still shown.
    show(qmlEngine(this));
}

MoreAppsList *MoreAppsWindow::makeList(QObject *parent)
{
    return MoreAppsList::withDefaults(config(), parent);
}

QString MoreAppsWindow::title()
{
    return moreAppsTitle();
}

QQuickWindow *MoreAppsWindow::window()
{
    return state().window;
}
