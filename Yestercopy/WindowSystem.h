#pragma once

#include <QFuture>
#include <QString>

#include <optional>

/// What the model needs from the window system. The application shell implements it; tests
/// answer it themselves.
class WindowSystem
{
public:
    virtual ~WindowSystem() = default;

    /// Shows the open panel for one file or folder with `prompt` on its confirm button and
    /// `message` above the list. The future gives the chosen item's absolute path, or none when
    /// the user cancelled.
    [[nodiscard]] virtual QFuture<std::optional<QString>> chooseItem(const QString &prompt,
                                                                     const QString &message) = 0;

    /// Brings the application to the front.
    virtual void activate() = 0;
};
