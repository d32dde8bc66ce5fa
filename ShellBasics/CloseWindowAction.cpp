/*
 * Offers "Close Window" to QML: run closes the focused window either plainly or through
 * CloseGuard. The keyWindow property follows the application's focus window, because
 * keyWindowChanged is connected to focusWindowChanged.
 */
#include "CloseWindowAction.h"

#include "CloseGuard.h"
#include "ShellTexts.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

CloseWindowAction::CloseWindowAction(QObject *parent)
    : CloseWindowAction(KeyWindow, parent)
{}

CloseWindowAction::CloseWindowAction(Kind kind, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            &CloseWindowAction::keyWindowChanged);
}

void CloseWindowAction::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    emit kindChanged();
}

QString CloseWindowAction::title()
{
    return ShellTexts::closeWindow();
}

QWindow *CloseWindowAction::keyWindow()
{
    return QGuiApplication::focusWindow();
}

QWindow *CloseWindowAction::windowOf(QObject *object)
{
    // Walks up the parent chain. The first QQuickItem ends the search with its own window, which
    // is null when that item is in no scene, even if an outer ancestor is a window.
    for (; object; object = object->parent()) {
        if (auto *window = qobject_cast<QWindow *>(object))
            return window;
        if (auto *item = qobject_cast<QQuickItem *>(object))
            return item->window();
    }
    return nullptr;
}

void CloseWindowAction::run() const
{
    switch (m_kind) {
    case KeyWindow:
        if (QWindow *window = QGuiApplication::focusWindow())
            window->close();
        break;
    case Guarded:
        CloseGuard::shared()->closeKeyWindow();
        break;
    }
}
