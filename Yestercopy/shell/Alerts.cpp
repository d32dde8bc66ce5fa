/*
 * Shows each alert as a window made from AlertWindow.qml on one engine of its own, with the
 * Alert's four texts given as initial properties. The window stays under C++ ownership, and once
 * it is hidden it schedules its own deletion and runs onAccept if its "accepted" property is true.
 */
#include "Alerts.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {

// The alerts' own engine: an alert may be needed before, or apart from, any window's engine.
QQmlEngine *engine()
{
    // Made on the first call only and parented to the application object, which must therefore
    // exist before any alert is shown.
    static QQmlEngine *const made = new QQmlEngine(qApp);
    return made;
}

} // namespace

namespace Alerts {

QQuickWindow *show(const Alert &alert)
{
    QQmlComponent component(engine(), QUrl(QStringLiteral("qrc:/YestercopyShell/AlertWindow.qml")));
    QObject *object = component.createWithInitialProperties({
        {QStringLiteral("messageText"), alert.messageText},
        {QStringLiteral("informativeText"), alert.informativeText},
        {QStringLiteral("acceptText"), alert.acceptText},
        {QStringLiteral("rejectText"), alert.rejectText},
    });
    auto *window = qobject_cast<QQuickWindow *>(object);
    // The QML failed to load, or its root object is not a window. Whatever was made is deleted and
    // null is returned.
    if (!window) {
        qWarning().noquote() << "An alert cannot be shown:" << component.errorString();
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    QObject::connect(window, &QWindow::visibleChanged, window,
                     [window, onAccept = alert.onAccept](bool visible) {
                         if (visible)
                             return;
                         // The window is deleted later because this runs from its own signal.
                         // onAccept was captured by value, so it outlives the Alert it came from.
                         window->deleteLater();
                         if (onAccept && window->property("accepted").toBool())
                             onAccept();
                     });
    window->show();
    window->requestActivate();
    return window;
}

} // namespace Alerts
