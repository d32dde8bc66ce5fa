/*
 * One process-wide guard decides whether the main window may close by asking the installed
 * shouldClose callback, and an unset callback means yes. attach makes the guard an event filter on
 * the main window, so every close request there meets eventFilter, whether it comes from the
 * window manager or from QWindow::close(). close, closeKeyWindow and closeClicked ask first and
 * then close through closeDirectly, which marks the window so that the filter passes that one
 * request without asking again.
 */
#include "CloseGuard.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickItem>
#include <QQuickWindow>

CloseGuard *CloseGuard::shared()
{
    static CloseGuard *const guard = new CloseGuard(qApp);
    return guard;
}

CloseGuard *CloseGuard::create(QQmlEngine *, QJSEngine *)
{
    CloseGuard *guard = shared();
    // The QML engine could otherwise delete a singleton that create hands it; C++ ownership keeps
    // the shared instance alive for every other caller.
    QJSEngine::setObjectOwnership(guard, QJSEngine::CppOwnership);
    return guard;
}

void CloseGuard::setShouldClose(std::function<bool()> shouldClose)
{
    m_shouldClose = std::move(shouldClose);
}

bool CloseGuard::shouldClose() const
{
    return !m_shouldClose || m_shouldClose();
}

void CloseGuard::attach(QWindow *window)
{
    if (!window)
        return;
    m_main = window;
    // Installing the same filter again only moves it to the front: still one call per event.
    window->installEventFilter(this);
}

bool CloseGuard::close(QWindow *window)
{
    const bool allowed = shouldClose();
    if (allowed && window)
        closeDirectly(window);
    return allowed;
}

void CloseGuard::closeKeyWindow()
{
    QWindow *window = QGuiApplication::focusWindow();
    if (!window && m_main && m_main->isVisible())
        window = m_main;
    if (!window)
        return;
    if (window == m_main)
        close(window);
    else
        window->close();
}

void CloseGuard::closeClicked(QObject *sender)
{
    QWindow *window = nullptr;
    if (auto *item = qobject_cast<QQuickItem *>(sender))
        window = item->window();
    else
        window = qobject_cast<QWindow *>(sender);
    if (!window)
        window = m_main;
    if (window && shouldClose())
        closeDirectly(window);
}

bool CloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || watched == m_closingDirectly)
        return QObject::eventFilter(watched, event);
    // A close request from the window's close button or from QWindow::close(): it goes ahead
    // only when the application allows.
    if (shouldClose())
        return false;
    event->ignore();
    return true;
}

void CloseGuard::closeDirectly(QWindow *window)
{
    // Saving and restoring the previous mark lets a direct close that starts another direct close
    // nest without unmarking the outer window; QPointer clears itself if the window is destroyed
    // while closing.
    const QPointer<QWindow> previous = m_closingDirectly;
    m_closingDirectly = window;
    window->close();
    m_closingDirectly = previous;
}
