/*
 * Turns the catalogue's symbol and colour names into things QML can draw: a symbol name becomes a
 * one-character string in the icon font, and a tint name becomes a colour. Both tables are
 * function-local statics built on the first call and never changed, and the font family is worked
 * out once. glyph is the strict lookup, while iconGlyph always yields something to draw by falling
 * back to the "app.fill" glyph; QML reaches these through the singleton's properties and invocable
 * methods.
 */
#include "MoreAppsStyle.h"

#include <QFontDatabase>
#include <QHash>

namespace {

// Platform symbol names and the Material Icons code points that stand for them.
const QHash<QString, char16_t> &symbolMap()
{
    // Several names share one glyph, such as "doc" and "doc.text" or "moon" and "moon.fill", so
    // the map has more keys than distinct glyphs. Every code point here is below 0x10000, which
    // lets glyph() build its string from a single QChar; a value above that would need a surrogate
    // pair. Keys use only lowercase letters, digits and dots, the form isSymbolName accepts for an
    // entry's symbol.
    static const QHash<QString, char16_t> map{
        {QStringLiteral("app.fill"), 0xeb36},                    // square
        {QStringLiteral("arrow.up.forward.app"), 0xe89e},        // open_in_new
        {QStringLiteral("square.grid.2x2.fill"), 0xe9b0},        // grid_view
        {QStringLiteral("clock.arrow.circlepath"), 0xe889},      // history
        {QStringLiteral("clock"), 0xe8b5},                       // schedule
        {QStringLiteral("timer"), 0xe425},                       // timer
        {QStringLiteral("alarm"), 0xe855},                       // alarm
        {QStringLiteral("hourglass"), 0xe88b},                   // hourglass_empty
        {QStringLiteral("calendar"), 0xe935},                    // calendar_today
        {QStringLiteral("doc"), 0xe873},                         // description
        {QStringLiteral("doc.text"), 0xe873},                    // description
        {QStringLiteral("doc.on.doc"), 0xe14d},                  // content_copy
        {QStringLiteral("doc.on.clipboard"), 0xe14f},            // content_paste
        {QStringLiteral("doc.text.magnifyingglass"), 0xe880},    // find_in_page
        {QStringLiteral("note.text"), 0xe26c},                   // notes
        {QStringLiteral("list.bullet"), 0xe241},                 // format_list_bulleted
        {QStringLiteral("checklist"), 0xe6b1},                   // checklist
        {QStringLiteral("text.quote"), 0xe244},                  // format_quote
        {QStringLiteral("textformat"), 0xe262},                  // text_fields
        {QStringLiteral("folder"), 0xe2c7},                      // folder
        {QStringLiteral("folder.fill"), 0xe2c7},                 // folder
        {QStringLiteral("archivebox"), 0xe149},                  // archive
        {QStringLiteral("tray"), 0xe156},                        // inbox
        {QStringLiteral("externaldrive"), 0xe1db},               // storage
        {QStringLiteral("photo"), 0xe410},                       // photo
        {QStringLiteral("camera"), 0xe412},                      // photo_camera
        {QStringLiteral("paintpalette"), 0xe40a},                // palette
        {QStringLiteral("paintbrush"), 0xe3ae},                  // brush
        {QStringLiteral("eyedropper"), 0xe3b8},                  // colorize
        {QStringLiteral("pencil"), 0xe3c9},                      // edit
        {QStringLiteral("scissors"), 0xe14e},                    // content_cut
        {QStringLiteral("ruler"), 0xe41c},                       // straighten
        {QStringLiteral("wand.and.stars"), 0xe663},              // auto_fix_high
        {QStringLiteral("keyboard"), 0xe312},                    // keyboard
        {QStringLiteral("terminal"), 0xeb8e},                    // terminal
        {QStringLiteral("magnifyingglass"), 0xe8b6},             // search
        {QStringLiteral("gearshape"), 0xe8b8},                   // settings
        {QStringLiteral("hammer"), 0xe869},                      // build
        {QStringLiteral("wrench.and.screwdriver"), 0xf10b},      // handyman
        {QStringLiteral("puzzlepiece"), 0xe87b},                 // extension
        {QStringLiteral("lock"), 0xe897},                        // lock
        {QStringLiteral("key"), 0xe73c},                         // key
        {QStringLiteral("eye"), 0xe8f4},                         // visibility
        {QStringLiteral("bell"), 0xe7f4},                        // notifications
        {QStringLiteral("envelope"), 0xe158},                    // mail
        {QStringLiteral("bubble.left"), 0xe0b7},                 // chat
        {QStringLiteral("globe"), 0xe80b},                       // public
        {QStringLiteral("map"), 0xe55b},                         // map
        {QStringLiteral("bookmark"), 0xe866},                    // bookmark
        {QStringLiteral("book"), 0xea19},                        // menu_book
        {QStringLiteral("star"), 0xe838},                        // star
        {QStringLiteral("heart"), 0xe87d},                       // favorite
        {QStringLiteral("person"), 0xe7fd},                      // person
        {QStringLiteral("house"), 0xe88a},                       // home
        {QStringLiteral("music.note"), 0xe405},                  // music_note
        {QStringLiteral("mic"), 0xe029},                         // mic
        {QStringLiteral("waveform"), 0xe1b8},                    // graphic_eq
        {QStringLiteral("display"), 0xe30b},                     // desktop_mac
        {QStringLiteral("laptopcomputer"), 0xe320},              // laptop_mac
        {QStringLiteral("rectangle.on.rectangle"), 0xe8aa},      // picture_in_picture
        {QStringLiteral("printer"), 0xe8ad},                     // print
        {QStringLiteral("cart"), 0xe8cc},                        // shopping_cart
        {QStringLiteral("bag"), 0xf1cc},                         // shopping_bag
        {QStringLiteral("banknote"), 0xef63},                    // payments
        {QStringLiteral("chart.bar"), 0xe26b},                   // bar_chart
        {QStringLiteral("speedometer"), 0xe9e4},                 // speed
        {QStringLiteral("bolt"), 0xea0b},                        // bolt
        {QStringLiteral("lightbulb"), 0xe0f0},                   // lightbulb
        {QStringLiteral("sun.max"), 0xe518},                     // light_mode
        {QStringLiteral("moon"), 0xe51c},                        // dark_mode
        {QStringLiteral("moon.fill"), 0xe51c},                   // dark_mode
        {QStringLiteral("cloud"), 0xe2bd},                       // cloud
        {QStringLiteral("drop"), 0xe798},                        // water_drop
        {QStringLiteral("leaf"), 0xea35},                        // eco
        {QStringLiteral("pawprint"), 0xe91d},                    // pets
        {QStringLiteral("cup.and.saucer"), 0xe541},              // local_cafe
        {QStringLiteral("gamecontroller"), 0xea28},              // sports_esports
        {QStringLiteral("arrow.triangle.2.circlepath"), 0xe627}, // sync
        {QStringLiteral("square.and.arrow.up"), 0xe6b8},         // ios_share
        {QStringLiteral("trash"), 0xe872},                       // delete
    };
    return map;
}

} // namespace

QColor tintColor(const QString &name)
{
    // "blue" has no row here, so it reaches the fallback below like any unknown name. The lookup
    // is case-sensitive, so "Red" also gets the fallback.
    static const QHash<QString, QColor> colours{
        {QStringLiteral("red"), QColor(0xFF, 0x3B, 0x30)},
        {QStringLiteral("orange"), QColor(0xFF, 0x95, 0x00)},
        {QStringLiteral("yellow"), QColor(0xFF, 0xCC, 0x00)},
        {QStringLiteral("green"), QColor(0x34, 0xC7, 0x59)},
        {QStringLiteral("mint"), QColor(0x00, 0xC7, 0xBE)},
        {QStringLiteral("teal"), QColor(0x30, 0xB0, 0xC7)},
        {QStringLiteral("cyan"), QColor(0x32, 0xAD, 0xE6)},
        {QStringLiteral("indigo"), QColor(0x58, 0x56, 0xD6)},
        {QStringLiteral("purple"), QColor(0xAF, 0x52, 0xDE)},
        {QStringLiteral("pink"), QColor(0xFF, 0x2D, 0x55)},
        {QStringLiteral("brown"), QColor(0xA2, 0x84, 0x5E)},
        {QStringLiteral("gray"), QColor(0x8E, 0x8E, 0x93)},
    };
    // value() with a default gives this colour for every missing key, an empty name included.
    return colours.value(name, QColor(0x00, 0x7A, 0xFF));
}

std::optional<QString> MoreAppsStyle::glyph(const QString &symbol)
{
    // One hash lookup; comparing with cend() of symbolMap() is valid because it returns a
    // reference to the same static map each time.
    const auto it = symbolMap().constFind(symbol);
    if (it == symbolMap().cend())
        return std::nullopt;
    // Example: "folder" finds 0xe2c7 and yields a one-character string holding that code point,
    // which the icon font draws.
    return QString(QChar(*it));
}

QString MoreAppsStyle::iconGlyph(const QString &symbol)
{
    // An unknown or empty symbol gets the "app.fill" glyph, looked up by name so this fallback
    // follows that entry if its code point changes.
    return glyph(symbol).value_or(QString(QChar(symbolMap().value(QStringLiteral("app.fill")))));
}

QStringList MoreAppsStyle::symbolNames()
{
    // Includes the alias names that share a glyph; QHash gives no defined order, so a caller
    // needing a stable order must sort.
    return symbolMap().keys();
}

QString MoreAppsStyle::iconFontFamily()
{
    // The lambda runs once, on the first call; later calls return the stored name without touching
    // the font database.
    static const QString family = [] {
        const QString name = QStringLiteral("Material Icons");
        // An installed copy of the font wins, and no file is loaded.
        if (QFontDatabase::families().contains(name))
            return name;
        // When the file is missing or unreadable, addApplicationFont returns -1 and
        // applicationFontFamilies(-1) gives an empty list.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        const QStringList loaded = QFontDatabase::applicationFontFamilies(id);
        // On failure the expected family name is still returned, so QML keeps requesting it by
        // name and Qt's own font matching decides what is drawn.
        return loaded.isEmpty() ? name : loaded.first();
    }();
    return family;
}

QColor MoreAppsStyle::accentColor()
{
    // "blue" is not in tintColor's table, so this is its fallback colour.
    return tintColor(QStringLiteral("blue"));
}
