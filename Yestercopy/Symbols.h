#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The one map from the platform symbol names our views use to glyphs of the Material Icons
/// font. A name the map lacks shows a fallback glyph, so a missing mapping is visible.
namespace Symbols {

/// One mapped symbol: the Material icon's name and its code point in the font.
struct Glyph
{
    QString materialName;
    char16_t codePoint = 0;
};

/// The code point shown for a name the map lacks ("broken_image").
inline constexpr char16_t fallbackCodePoint = 0xe3ad;

/// The mapping of `symbol`; none when the map lacks it.
[[nodiscard]] std::optional<Glyph> find(const QString &symbol);

/// The text that shows `symbol` in the icon font: its glyph, or the fallback glyph.
[[nodiscard]] QString text(const QString &symbol);

/// Every mapped symbol name.
[[nodiscard]] QStringList names();

/// The family name of the icon font.
[[nodiscard]] QString fontFamily();

} // namespace Symbols
