#pragma once

#include <QQuickImageProvider>

/// Serves "image://itemicon/<file|folder>/<percent-encoded path>": the icon theme's icon for
/// the item's type, judged by its name alone (the item need not exist, and nothing is read).
/// QML asks for it with Image.asynchronous, so the theme is looked up off the GUI thread.
/// Every request gets an image: with no icon theme at all, the folder or document symbol.
class ItemIconProvider : public QQuickImageProvider
{
public:
    ItemIconProvider();

    /// The provider's name in "image://" sources.
    static constexpr auto name = "itemicon";

    /// The source of the icon for the item at `path`.
    [[nodiscard]] static QString source(const QString &path, bool isDirectory);

    /// The icon's theme name, its generic fallback and the plain document or folder icon, by
    /// name alone.
    [[nodiscard]] static QStringList iconNames(const QString &path, bool isDirectory);

    /// Makes Qt's icon theme one that has type icons: a bare X server or no desktop session
    /// leaves Qt with no theme or with "hicolor", which has almost none; then the first
    /// installed theme that has them is used ("default" first, as a desktop would). Returns the
    /// theme in use. Only on the GUI thread: QIcon's theme is global, and the file dialog reads
    /// it there.
    static QString settleTheme();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
