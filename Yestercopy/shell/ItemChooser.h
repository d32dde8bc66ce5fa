#pragma once

#include "WindowSystem.h"

#include <QPointer>

#include <QWindow>

/// The window system of the application: an open panel that takes one file or one folder, and
/// bringing the window to the front.
class ItemChooser final : public WindowSystem
{
public:
    /// `window` is the one the panel belongs to and the one activate() raises.
    explicit ItemChooser(QWindow *window = nullptr);

    void setWindow(QWindow *window) { m_window = window; }

    [[nodiscard]] QFuture<std::optional<QString>> chooseItem(const QString &prompt,
                                                             const QString &message) override;
    void activate() override;

private:
    QPointer<QWindow> m_window;
};
