#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

/// The colour of an icon tile: the system colour of that name; any other name, "blue"
/// included, gives blue.
[[nodiscard]] QColor tintColor(const QString &name);

/// Icons and colours of the catalogue's rows. Icons come from the Material Icons font; platform
/// symbol names reach it only through the one map here.
class MoreAppsStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)
    Q_PROPERTY(int headlineSize MEMBER headlineSize CONSTANT)
    Q_PROPERTY(int calloutSize MEMBER calloutSize CONSTANT)
    Q_PROPERTY(int captionSize MEMBER captionSize CONSTANT)

public:
    using QObject::QObject;

    /// The icon font's glyph for a symbol name; absent when the map has no such symbol.
    [[nodiscard]] static std::optional<QString> glyph(const QString &symbol);
    /// The glyph for `symbol`, or that of "app.fill" when the symbol is unknown.
    [[nodiscard]] Q_INVOKABLE static QString iconGlyph(const QString &symbol);
    /// `tintColor(name)`, for QML.
    [[nodiscard]] Q_INVOKABLE static QColor tint(const QString &name) { return tintColor(name); }
    /// Every symbol name the map knows.
    [[nodiscard]] static QStringList symbolNames();

    /// The family name of the icon font, loaded on first use.
    [[nodiscard]] static QString iconFontFamily();
    [[nodiscard]] static QColor accentColor();

    // The text styles' sizes, in pixels: a row's name, its description, the list's footer.
    static constexpr int headlineSize = 13;
    static constexpr int calloutSize = 12;
    static constexpr int captionSize = 10;
};
