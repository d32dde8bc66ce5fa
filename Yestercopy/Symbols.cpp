/*
 * Maps platform symbol names to Material icon names and code points, in one table built on first
 * use and shared by every function here. find() looks a name up, text() turns the result into a
 * one-character string and falls back to fallbackCodePoint when the name is missing. names() lists
 * the keys, and fontFamily() takes the loaded icon font from the catalogue's style.
 */
#include "Symbols.h"

#include "MoreAppsStyle.h"

#include <QHash>

namespace Symbols {

namespace {

// A function-local static, so the table is built once, on the first call from any thread, with
// initialisation the language makes thread-safe. Keys are unique; two names may share one glyph,
// as "equal" and "equal.circle" do.
const QHash<QString, Glyph> &map()
{
    static const QHash<QString, Glyph> map{
        {QStringLiteral("arrow.clockwise"), {QStringLiteral("refresh"), 0xe5d5}},
        {QStringLiteral("arrow.uturn.backward"), {QStringLiteral("undo"), 0xe166}},
        {QStringLiteral("camera.metering.matrix"), {QStringLiteral("camera"), 0xe3af}},
        {QStringLiteral("checklist"), {QStringLiteral("checklist"), 0xe6b1}},
        {QStringLiteral("checkmark.circle.fill"), {QStringLiteral("check_circle"), 0xe86c}},
        {QStringLiteral("clock.arrow.circlepath"), {QStringLiteral("history"), 0xe889}},
        {QStringLiteral("clock.badge.questionmark"),
         {QStringLiteral("history_toggle_off"), 0xf17d}},
        {QStringLiteral("cursorarrow.click.2"), {QStringLiteral("ads_click"), 0xe762}},
        {QStringLiteral("doc"), {QStringLiteral("insert_drive_file"), 0xe24d}},
        {QStringLiteral("doc.badge.clock"), {QStringLiteral("restore_page"), 0xe929}},
        {QStringLiteral("doc.on.doc"), {QStringLiteral("content_copy"), 0xe14d}},
        // Two bars: the font's nearest to an equals sign.
        {QStringLiteral("equal"), {QStringLiteral("drag_handle"), 0xe25d}},
        {QStringLiteral("equal.circle"), {QStringLiteral("drag_handle"), 0xe25d}},
        {QStringLiteral("exclamationmark.triangle"), {QStringLiteral("warning_amber"), 0xf083}},
        {QStringLiteral("exclamationmark.triangle.fill"), {QStringLiteral("warning"), 0xe002}},
        {QStringLiteral("externaldrive.badge.questionmark"),
         {QStringLiteral("settings_backup_restore"), 0xe8ba}},
        {QStringLiteral("externaldrive.badge.timemachine"), {QStringLiteral("backup"), 0xe864}},
        {QStringLiteral("externaldrive.badge.xmark"), {QStringLiteral("usb_off"), 0xe4fa}},
        {QStringLiteral("eye"), {QStringLiteral("visibility"), 0xe8f4}},
        {QStringLiteral("folder"), {QStringLiteral("folder"), 0xe2c7}},
        {QStringLiteral("hand.raised"), {QStringLiteral("pan_tool"), 0xe925}},
        {QStringLiteral("lock"), {QStringLiteral("lock"), 0xe897}},
        {QStringLiteral("lock.shield"), {QStringLiteral("security"), 0xe32a}},
        {QStringLiteral("network"), {QStringLiteral("lan"), 0xeb2f}},
        {QStringLiteral("pencil"), {QStringLiteral("edit"), 0xe3c9}},
        {QStringLiteral("trash"), {QStringLiteral("delete"), 0xe872}},
        {QStringLiteral("xmark"), {QStringLiteral("close"), 0xe5cd}},
    };
    return map;
}

} // namespace

std::optional<Glyph> find(const QString &symbol)
{
    const auto it = map().constFind(symbol);
    // A miss gives nullopt rather than a default Glyph, whose code point 0 would draw nothing.
    if (it == map().cend())
        return std::nullopt;
    return *it;
}

QString text(const QString &symbol)
{
    const std::optional<Glyph> glyph = find(symbol);
    // One QChar holds one UTF-16 unit, which fits since codePoint is a char16_t. Example: "trash"
    // gives a one-character string of its mapped code point, and an unknown name such as
    // "sparkles" gives the fallback character.
    return QString(QChar(glyph ? glyph->codePoint : fallbackCodePoint));
}

QStringList names()
{
    // QHash keys come in no set order; a caller that shows them in order must sort them.
    return map().keys();
}

QString fontFamily()
{
    // The catalogue loads the same font; one loaded family serves both.
    return MoreAppsStyle::iconFontFamily();
}

} // namespace Symbols
