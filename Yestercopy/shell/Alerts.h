#pragma once

#include <QString>

#include <functional>

class QQuickWindow;

/// A short modal message with one or two buttons, like a desktop alert.
struct Alert
{
    /// The bold first line.
    QString messageText;
    /// The sentence below it.
    QString informativeText;
    /// The default button (Return).
    QString acceptText;
    /// A second button (Escape) when not empty.
    QString rejectText;
    /// Run when the default button is chosen.
    std::function<void()> onAccept;
};

/// Shows alerts in windows of their own.
namespace Alerts {

/// Shows `alert` in an application-modal window of its own and brings it forward; returns
/// without waiting. The window deletes itself once closed; until then it is returned, or null
/// when it cannot be made.
QQuickWindow *show(const Alert &alert);

} // namespace Alerts
