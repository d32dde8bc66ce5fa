#pragma once

#include <QQuickImageProvider>

/// Serves "image://itemicon/<file|folder>/<percent-encoded path>": the icon theme's icon for
/// the item's type, judged by its name alone (the item need not exist, and nothing is read).
/// QML asks for it with Image.asynchronous, so the theme is looked up off the GUI thread.
class ItemIconProvider : public QQuickImageProvider
{
public:
    ItemIconProvider();

    /// The provider's name in "image://" sources.
    static constexpr auto name = "itemicon";

    /// The source of the icon for the item at `path`.
    [[nodiscard]] static QString source(const QString &path, bool isDirectory);

    /// The icon's theme name and its generic fallback, by name alone.
    [[nodiscard]] static QStringList iconNames(const QString &path, bool isDirectory);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
