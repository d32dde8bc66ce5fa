#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

/// Lets the application refuse to close its main window, whichever way the user asks: the
/// window's close button (the window manager's close request), "Close Window" with
/// `CloseWindowAction.Guarded`, or a direct close. One per process, made on first use; in QML
/// the singleton `CloseGuard`.
class CloseGuard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// The one guard.
    [[nodiscard]] static CloseGuard *shared();
    /// The same guard for QML; it stays owned by C++.
    static CloseGuard *create(QQmlEngine *, QJSEngine *);

    /// Asked, on the GUI thread, before a guarded window closes; until set it always answers
    /// true.
    void setShouldClose(std::function<bool()> shouldClose);
    [[nodiscard]] bool shouldClose() const;

    /// The window attached last, while it exists.
    [[nodiscard]] QWindow *main() const { return m_main; }

    /// Remembers `window` as the main window and routes its close requests through the guard.
    /// Attaching a window again changes nothing more.
    Q_INVOKABLE void attach(QWindow *window);
    /// Closes `window` without asking it again when `shouldClose` allows; answers what
    /// `shouldClose` answered.
    Q_INVOKABLE bool close(QWindow *window);
    /// Closes the key window, else the main window when it is shown: the main window only when
    /// `shouldClose` allows, any other window as its own close button would.
    Q_INVOKABLE void closeKeyWindow();
    /// What a guarded close button does: closes the window of `sender` (an item in a window, or
    /// the window itself), else the main window, when `shouldClose` allows.
    Q_INVOKABLE void closeClicked(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit CloseGuard(QObject *parent)
        : QObject(parent)
    {}

    // Closes `window` past the guard's own filter: the decision has been made.
    void closeDirectly(QWindow *window);

    std::function<bool()> m_shouldClose;
    QPointer<QWindow> m_main;
    QPointer<QWindow> m_closingDirectly;
};
