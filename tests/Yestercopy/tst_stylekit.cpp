/*
 * Checks the shared view kit. It measures card, chip, pane header and page scroll layouts in a
 * real window, and tests the date and byte-count formatting across locales. It matches the symbol
 * names used in the QML sources against the glyph map and the installed icon font, and covers copy
 * naming, the item icon provider and how the icon theme is chosen. Layout tests load QML snippets
 * into a ViewWindow, find items by objectName, compare scene rectangles and save screenshots. Icon
 * tests change the global icon theme and set it back at the end.
 */
#include "Formats.h"
#include "ItemIconProvider.h"
#include "Names.h"
#include "Restore.h"
#include "Symbols.h"
#include "ViewKit.h"
#include "ViewTestKit.h"

#include "TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFontMetricsF>
#include <QIcon>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>

using namespace ViewTestKit;

namespace {

// The symbol names our views use. By convention a symbol name is written only as a string
// literal after a `symbol:` key (a property such as `symbol: "eye"` or a JS object key), so
// every literal that follows such a key on its line, up to the next key, is a name.
QMap<QString, QString> symbolNamesInQml(const QString &folder)
{
    // Matches a word ending in symbol or Symbol followed by a colon, such as symbol: or a longer
    // key that ends in Symbol.
    static const QRegularExpression key(QStringLiteral("\\b\\w*[sS]ymbol\\s*:"));
    // A key's value ends at ';', '{', '}' or the next identifier followed by a colon.
    static const QRegularExpression nextKey(QStringLiteral("[;{}]|\\b[A-Za-z_]\\w*:"));
    // Only double-quoted text without quotes or backslashes inside counts as a literal.
    static const QRegularExpression literal(QStringLiteral("\"([^\"\\\\]*)\""));
    // insert replaces on a duplicate, so a name used in several places keeps the last place found.
    QMap<QString, QString> names; // name -> where it is used
    QDirIterator files(folder, {QStringLiteral("*.qml")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        // An unreadable file is skipped.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        int lineNumber = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++lineNumber;
            for (auto found = key.globalMatch(line); found.hasNext();) {
                const QRegularExpressionMatch match = found.next();
                // For `Chip { text: "Time"; symbol: "pencil"; tint: Style.orange }` the key
                // matches symbol:, the rest is truncated at the ';', and the literal yields
                // pencil; "Time" comes before the key and is never seen.
                QString rest = line.mid(match.capturedEnd());
                if (const auto end = nextKey.match(rest); end.hasMatch())
                    rest.truncate(end.capturedStart());
                for (auto names_ = literal.globalMatch(rest); names_.hasNext();)
                    names.insert(names_.next().captured(1), QFileInfo(file.fileName()).fileName() +
                                                                QLatin1Char(':') +
                                                                QString::number(lineNumber));
            }
        }
    }
    return names;
}

// The code points of the Material icons, from the list shipped with the font.
QHash<QString, char16_t> materialCodePoints()
{
    QHash<QString, char16_t> points;
    QFile file(
        QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    // A missing list gives an empty hash, and symbolMap then skips its code-point check.
    if (!file.open(QIODevice::ReadOnly))
        return points;
    // Each entry is a quoted name, a colon and a hexadecimal code point.
    static const QRegularExpression entry(QStringLiteral("\"(\\w+)\":\\s*([0-9a-f]+)"));
    for (auto found = entry.globalMatch(QString::fromUtf8(file.readAll())); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        // Read in base 16 and narrowed to char16_t.
        points.insert(match.captured(1), char16_t(match.captured(2).toUInt(nullptr, 16)));
    }
    return points;
}

} // namespace

class StyleKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUp(); }
    void cardsAndChips();
    void chip_data();
    void chip();
    void paneHeader();
    void pageScroll_data();
    void pageScroll();
    void snapshotArgument();
    void versionDate_data();
    void versionDate();
    void versionDateEveryLocale();
    void byteCount_data();
    void byteCount();
    void symbolMap();
    void helpers();
    void itemIconsOnABareDesktop();
    void settleTheme_data();
    void settleTheme();
};

void StyleKit::cardsAndChips()
{
    ViewWindow shown({520, 420});
    QQuickItem *view = shown.load(R"(
        ColumnLayout {
            spacing: 12
            Card {
                objectName: "withSymbol"
                title: "Time Machine"
                symbol: "externaldrive.badge.timemachine"
                tint: Style.green
                Label { objectName: "narrow"; text: "Short" }
            }
            Card {
                objectName: "withoutSymbol"
                title: "Plain card"
                tint: Style.orange
                Label { text: "A card without a symbol has no gap before its title."; wrapMode: Text.WordWrap; Layout.fillWidth: true }
            }
            RowLayout {
                objectName: "chips"
                spacing: 8
                Chip { text: "Time Machine"; symbol: "clock.arrow.circlepath"; tint: Style.blue }
                Chip { text: "Local snapshot"; symbol: "camera.metering.matrix"; tint: Style.indigo }
                Chip { text: "Changed"; symbol: "pencil"; tint: Style.orange }
                Chip { text: "Not checked" }
            }
            Item { Layout.fillHeight: true }
        })");
    QVERIFY(view);

    // Cards take the full width however narrow their content; text starts at the leading edge.
    for (const QString &name : {QStringLiteral("withSymbol"), QStringLiteral("withoutSymbol")}) {
        QQuickItem *card = shown.find(name);
        QVERIFY(card);
        // A card spans the whole 520-pixel window however narrow its content.
        QCOMPARE(card->width(), 520.0);
        const QList<QQuickItem *> symbols = itemsWhere(card, [](QQuickItem *item) {
            return item->objectName() == u"cardSymbol" && item->isVisible();
        });
        const QQuickItem *title = itemsWhere(card, [](QQuickItem *item) {
                                      return item->objectName() == u"cardTitle";
                                  }).value(0);
        QVERIFY(title);
        const qreal titleX = ViewWindow::sceneBox(title).left();
        if (name == u"withSymbol") {
            QCOMPARE(symbols.size(), 1);
            // 14 pixels is the card's leading inset: the symbol starts there, and without a symbol
            // the title does.
            QCOMPARE(ViewWindow::sceneBox(symbols[0]).left(), 14.0);
            QVERIFY(titleX > ViewWindow::sceneBox(symbols[0]).right());
        } else {
            QVERIFY(symbols.isEmpty());
            QCOMPARE(titleX, 14.0);
        }
    }
    QCOMPARE(ViewWindow::sceneBox(shown.find("narrow")).left(), 14.0);

    // Chips in a row sit side by side at their natural width, nothing cut.
    const QList<QQuickItem *> chips = shown.find("chips")->childItems();
    QCOMPARE(chips.size(), 4);
    for (qsizetype i = 0; i < chips.size(); ++i) {
        // Layouts round to whole pixels.
        QVERIFY(qAbs(chips[i]->width() - chips[i]->implicitWidth()) < 1);
        if (i > 0)
            QVERIFY(qAbs(ViewWindow::sceneBox(chips[i]).left() -
                         (ViewWindow::sceneBox(chips[i - 1]).right() + 8)) < 1);
    }
    // No chip label may be cut.
    for (QQuickItem *label : shown.findAll("chipText"))
        QVERIFY(!label->property("truncated").toBool());
    QVERIFY(!shown.saveScreenshot("stylekit-cards").isEmpty());
}

void StyleKit::chip_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width"); // 0: the chip's own width
    QTest::addColumn<bool>("cut");

    QTest::newRow("with symbol") << "pencil"
                                 << "Changed" << 0 << false;
    QTest::newRow("without symbol") << ""
                                    << "Not checked" << 0 << false;
    QTest::newRow("long text, symbol")
        << "trash"
        << "Deleted since the backup disk was last connected" << 120 << true;
    QTest::newRow("long text") << ""
                               << "Not in this snapshot, nor in any other one" << 90 << true;
}

void StyleKit::chip()
{
    QFETCH(QString, symbol);
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, cut);

    ViewWindow shown({300, 60});
    // A width is written into the QML only when the row gives one; otherwise the chip takes its
    // own width.
    QQuickItem *view = shown.load(
        QStringLiteral("Item { Chip { objectName: \"chip\"; x: 10; y: 10; text: \"%1\"; symbol: "
                       "\"%2\"; tint: Style.red; %3 } }")
            .arg(text, symbol,
                 width > 0 ? QStringLiteral("width: %1").arg(width) : QStringLiteral("")));
    QVERIFY(view);
    QQuickItem *chip = shown.find("chip");
    QQuickItem *label = shown.find("chipText");
    QQuickItem *glyph = shown.find("chipSymbol");
    QVERIFY(chip && label && glyph);

    QCOMPARE(glyph->isVisible(), !symbol.isEmpty());
    // No gap for a missing symbol: the text starts at the chip's padding.
    const qreal textStart = ViewWindow::sceneBox(label).left() - ViewWindow::sceneBox(chip).left();
    if (symbol.isEmpty())
        QCOMPARE(textStart, 8.0);
    else
        QVERIFY(textStart > 8.0 + glyph->width());
    // Only the two long-text rows, given a narrow width, are expected to be cut.
    QCOMPARE(label->property("truncated").toBool(), cut);
    QCOMPARE(label->property("lineCount").toInt(), 1);
    // The label must end inside the right padding, allowing half a pixel.
    QVERIFY(ViewWindow::sceneBox(label).right() <= ViewWindow::sceneBox(chip).right() - 8 + 0.5);
    // The label stays on one line: it is less than two lines of its font tall.
    QVERIFY(label->height() < 2 * QFontMetricsF(label->property("font").value<QFont>()).height());
    if (cut)
        QVERIFY(!shown.saveScreenshot("stylekit-chip-cut").isEmpty());
}

void StyleKit::paneHeader()
{
    ViewWindow shown({360, 200});
    const QString subtitle =
        QStringLiteral("Every earlier copy that Time Machine keeps of this item, on the backup "
                       "disk and in the local snapshots, newest first; pick one to compare it "
                       "with the item now, look at it, or get it back as a copy or in place.");
    QQuickItem *view = shown.load(
        QStringLiteral("ColumnLayout { PaneHeader { title: \"Yestercopy\"; subtitle: \"%1\" } "
                       "Item { Layout.fillHeight: true } }")
            .arg(subtitle));
    QVERIFY(view);
    QQuickItem *title = shown.find("headerTitle");
    QQuickItem *sub = shown.find("headerSubtitle");
    QVERIFY(title && sub);
    // The long subtitle in a 360-pixel width is held to three lines and cut.
    QCOMPARE(sub->property("lineCount").toInt(), 3);
    QVERIFY(sub->property("truncated").toBool());
    QCOMPARE(ViewWindow::sceneBox(sub).width(), 360.0);
    // The subtitle sits 4 pixels below the title.
    QCOMPARE(ViewWindow::sceneBox(sub).top(), ViewWindow::sceneBox(title).bottom() + 4);
    QVERIFY(!shown.saveScreenshot("stylekit-pane-header").isEmpty());
}

void StyleKit::pageScroll_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::newRow("normal launch") << false;
    QTest::newRow("-snapshot") << true;
}

void StyleKit::pageScroll()
{
    QFETCH(bool, snapshot);

    ViewWindow shown({400, 300});
    QQuickItem *page = shown.load(QStringLiteral(R"(
        PageScroll {
            laidOutInFull: %1
            PaneHeader { title: "A long page"; subtitle: "Taller than its window." }
            Repeater {
                model: 8
                Card { title: "Card " + (index + 1); Label { text: "Content" } }
            }
        })")
                                      .arg(snapshot ? "true" : "false"));
    QVERIFY(page);
    QQuickItem *scroller = shown.find("pageScroller");
    QQuickItem *column = shown.find("pageColumn");
    QVERIFY(scroller && column);
    // Eight cards make the column taller than 600 pixels, twice the window's height.
    QVERIFY(column->height() > 600);
    QCOMPARE(column->width(), 400.0);
    QCOMPARE(page->implicitHeight(), column->height());
    QCOMPARE(ViewWindow::sceneBox(column).top(), 0.0);
    if (snapshot) {
        // No scroll view: the page is laid out at its full height, from the top.
        QVERIFY(!scroller->isVisible());
        QCOMPARE(column->parentItem(), page);
        // The window is resized to the page's full height, so the screenshot shows the whole page.
        shown.window().resize(400, int(page->implicitHeight()));
        QVERIFY(!shown.saveScreenshot("stylekit-page-snapshot").isEmpty());
    } else {
        QVERIFY(scroller->isVisible());
        QCOMPARE(scroller->height(), 300.0);
        QCOMPARE(scroller->property("contentHeight").toReal(), column->height());
        // A negative vertical velocity flicks the content upward; QTRY_VERIFY waits until the
        // column's top has moved more than 100 pixels above the scene.
        QVERIFY(QMetaObject::invokeMethod(scroller, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -4000)));
        QTRY_VERIFY(ViewWindow::sceneBox(column).top() < -100);
        QVERIFY(!shown.saveScreenshot("stylekit-page-scrolled").isEmpty());
    }
}

void StyleKit::snapshotArgument()
{
    // Only an exact "-snapshot" argument counts, at any position; "--snapshot", "-snapshots" and
    // "snapshot" do not.
    QVERIFY(ViewKit::hasSnapshotArgument({"yestercopy", "-snapshot"}));
    QVERIFY(ViewKit::hasSnapshotArgument({"yestercopy", "/a/file", "-snapshot", "-x"}));
    QVERIFY(!ViewKit::hasSnapshotArgument({"yestercopy", "--snapshot"}));
    QVERIFY(!ViewKit::hasSnapshotArgument({"yestercopy", "-snapshots", "snapshot"}));
    // This test process is started without the argument, so snapshotLaunch is expected to be
    // false.
    QVERIFY(!ViewKit::snapshotLaunch());
}

void StyleKit::versionDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("expected"); // empty: only the general checks

    // The instant is 14:07:37 UTC; the New York row reads five hours earlier, 9:07 AM. Rows with
    // an empty expectation get only the general checks.
    QTest::newRow("en_US, UTC") << "en_US"
                                << "UTC"
                                << "Tue, Mar 5, 2024 2:07 PM";
    QTest::newRow("en_US, New York") << "en_US"
                                     << "America/New_York"
                                     << "Tue, Mar 5, 2024 9:07 AM";
    QTest::newRow("en_GB, London") << "en_GB"
                                   << "Europe/London"
                                   << "Tue, 5 Mar 2024 14:07";
    QTest::newRow("de_DE, Berlin") << "de_DE"
                                   << "Europe/Berlin"
                                   << "";
    QTest::newRow("fr_FR, Paris") << "fr_FR"
                                  << "Europe/Paris"
                                  << "";
    QTest::newRow("ja_JP, Tokyo") << "ja_JP"
                                  << "Asia/Tokyo"
                                  << "";
    // Its long date has no weekday; its language's main locale gives the order.
    QTest::newRow("ms_BN, Brunei") << "ms_BN"
                                   << "Asia/Brunei"
                                   << "Sel, 5 Mac 2024 10:07 PTG";
    // A day period in the locale's data, shown as its am/pm marker.
    QTest::newRow("zh_TW, Taipei") << "zh_TW"
                                   << "Asia/Taipei"
                                   << "2024年3月5日 週二 下午10:07";
    // The C locale's time format includes seconds, so this row checks that they are dropped.
    QTest::newRow("C, UTC (seconds in its time format)") << "C"
                                                         << "UTC"
                                                         << "";
}

void StyleKit::versionDate()
{
    QFETCH(QString, locale);
    QFETCH(QString, zone);
    QFETCH(QString, expected);

    const QLocale language(locale);
    const QTimeZone timeZone(zone.toUtf8());
    QVERIFY(timeZone.isValid());
    // 37 seconds past the minute: any seconds in the text would show up as "37".
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 37), Qt::UTC);
    const QString text = Formats::versionDateText(date, language, timeZone);
    if (!expected.isEmpty())
        QCOMPARE(text, expected);

    // The same instant always reads alike; seconds apart in the same minute read alike too.
    QCOMPARE(Formats::versionDateText(date, language, timeZone), text);
    // Thirty seconds earlier is still the same minute, 14:07:07, so the text must not change.
    QCOMPARE(Formats::versionDateText(date.addSecs(-30), language, timeZone), text);
    QVERIFY(!text.contains(QStringLiteral("37")));
    // A minute later, 14:08, the text must differ.
    QVERIFY(Formats::versionDateText(date.addSecs(60), language, timeZone) != text);

    // The six fields: abbreviated weekday and month, day, year, hour, minute.
    const QDateTime local = date.toTimeZone(timeZone);
    QVERIFY2(text.contains(language.dayName(local.date().dayOfWeek(), QLocale::ShortFormat)),
             qPrintable(text));
    QVERIFY2(text.contains(language.monthName(local.date().month(), QLocale::ShortFormat)),
             qPrintable(text));
    // The long weekday name must not appear, unless a locale's long and short names are the same,
    // in which case the check cannot tell them apart.
    QVERIFY(!text.contains(language.dayName(local.date().dayOfWeek(), QLocale::LongFormat)) ||
            language.dayName(2, QLocale::LongFormat) == language.dayName(2, QLocale::ShortFormat));
    QVERIFY(text.contains(QStringLiteral("2024")));
    // The minute appears padded to two digits.
    QVERIFY(text.contains(QStringLiteral("07")));

    // An invalid date or an empty variant gives an empty string.
    QCOMPARE(Formats::versionDateText(QDateTime(), language, timeZone), QString());
    QCOMPARE(Formats::formatVersionDate(QVariant()), QString());
    // formatVersionDate uses the default locale and the system time zone.
    QCOMPARE(Formats::formatVersionDate(date),
             Formats::versionDateText(date, QLocale(), QTimeZone::systemTimeZone()));
}

void StyleKit::versionDateEveryLocale()
{
    // A Monday afternoon whose fields are all different numbers; 37 seconds.
    const QDateTime date(QDate(2026, 11, 23), QTime(14, 58, 37), Qt::UTC);
    const QTimeZone utc = QTimeZone::utc();
    QStringList faults;
    for (QLocale locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                   QLocale::AnyTerritory)) {
        const QString text = Formats::versionDateText(date, locale, utc);
        // Group separators are dropped, so the year is looked for as plain digits; the text itself
        // was made before this change.
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        QStringList missing;
        if (!text.contains(locale.dayName(1, QLocale::ShortFormat)))
            missing << QStringLiteral("weekday");
        if (!text.contains(locale.monthName(11, QLocale::ShortFormat)))
            missing << QStringLiteral("month");
        if (!text.contains(locale.toString(23)))
            missing << QStringLiteral("day");
        if (!text.contains(locale.toString(2026)))
            missing << QStringLiteral("year");
        // The hour is checked by change: an hour later the text must differ.
        if (Formats::versionDateText(date.addSecs(3600), locale, utc) == text)
            missing << QStringLiteral("hour");
        const QString time = locale.timeFormat(QLocale::ShortFormat);
        // When the locale's short time format has an am/pm marker, the afternoon's pm text must
        // appear, in any case.
        if ((time.contains(QStringLiteral("AP")) || time.contains(QStringLiteral("ap"))) &&
            !text.contains(locale.pmText(), Qt::CaseInsensitive))
            missing << QStringLiteral("pm");
        if (!text.contains(locale.toString(58)))
            missing << QStringLiteral("minute");
        // The seconds must neither appear nor matter: 37 seconds earlier, at the start of the
        // minute, the text must be the same.
        if (text.contains(locale.toString(37)) ||
            Formats::versionDateText(date.addSecs(-37), locale, utc) != text)
            missing << QStringLiteral("(shows seconds)");
        // Faults are gathered across all locales and reported together, rather than stopping at
        // the first one.
        if (!missing.isEmpty())
            faults << locale.name() + QStringLiteral(" \"") + text + QStringLiteral("\": ") +
                          missing.join(QStringLiteral(", "));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void StyleKit::byteCount_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QLocale::Language>("language");
    QTest::addColumn<QString>("expected");

    // Units step by 1000. Kilobytes are shown whole, megabytes with one place, and gigabytes and
    // beyond with two, with trailing zeros dropped.
    QTest::newRow("zero") << qint64(0) << QLocale::English << "0 bytes";
    QTest::newRow("one byte") << qint64(1) << QLocale::English << "1 byte";
    QTest::newRow("bytes") << qint64(345) << QLocale::English << "345 bytes";
    QTest::newRow("last bytes") << qint64(999) << QLocale::English << "999 bytes";
    QTest::newRow("first kilobyte") << qint64(1'000) << QLocale::English << "1 kB";
    // 1,500 bytes is 1.5 kB, which rounds half up to 2 kB.
    QTest::newRow("kilobytes, rounded half up") << qint64(1'500) << QLocale::English << "2 kB";
    QTest::newRow("kilobytes, whole") << qint64(12'345) << QLocale::English << "12 kB";
    QTest::newRow("last kilobytes") << qint64(999'499) << QLocale::English << "999 kB";
    // 999,500 bytes is 999.5 kB, which rounds to 1000 and so moves up to 1 MB.
    QTest::newRow("kilobytes rounding to 1,000") << qint64(999'500) << QLocale::English << "1 MB";
    QTest::newRow("one short of a megabyte") << qint64(999'999) << QLocale::English << "1 MB";
    QTest::newRow("one megabyte, no zero place") << qint64(1'000'000) << QLocale::English << "1 MB";
    // 1,049,999 bytes is about 1.05 MB, which rounds to 1.0 at one place; the zero place is
    // dropped, giving 1 MB.
    QTest::newRow("megabytes rounding to a whole")
        << qint64(1'049'999) << QLocale::English << "1 MB";
    QTest::newRow("megabytes, one place") << qint64(1'540'000) << QLocale::English << "1.5 MB";
    // 999,949,999 bytes is 999.949999 MB, which rounds down to 999.9.
    QTest::newRow("last megabytes") << qint64(999'949'999) << QLocale::English << "999.9 MB";
    QTest::newRow("megabytes rounding to 1,000")
        << qint64(999'950'000) << QLocale::English << "1 GB";
    QTest::newRow("one short of a gigabyte") << qint64(999'999'999) << QLocale::English << "1 GB";
    QTest::newRow("gigabytes, two places")
        << qint64(2'345'678'901) << QLocale::English << "2.35 GB";
    QTest::newRow("gigabytes, trailing zero dropped")
        << qint64(2'300'000'000) << QLocale::English << "2.3 GB";
    // 999,994,999,999 bytes is 999.994999 GB, which rounds to 999.99 at two places.
    QTest::newRow("last gigabytes") << qint64(999'994'999'999) << QLocale::English << "999.99 GB";
    QTest::newRow("gigabytes rounding to 1,000")
        << qint64(999'995'000'000) << QLocale::English << "1 TB";
    QTest::newRow("German, one place") << qint64(1'540'000) << QLocale::German << "1,5 MB";
    QTest::newRow("German, rounding to 1,000") << qint64(999'999) << QLocale::German << "1 MB";
    QTest::newRow("German, two places") << qint64(2'345'678'901) << QLocale::German << "2,35 GB";
    QTest::newRow("largest count")
        << std::numeric_limits<qint64>::max() << QLocale::English << "9.22 EB";
}

void StyleKit::byteCount()
{
    QFETCH(qint64, bytes);
    QFETCH(QLocale::Language, language);
    QFETCH(QString, expected);
    QCOMPARE(Formats::byteCountText(bytes, QLocale(language)), expected);
}

void StyleKit::symbolMap()
{
    // The folder is set at build time; the scan reads every QML file directly in it.
    const QMap<QString, QString> used = symbolNamesInQml(QStringLiteral(YC_QML_DIR));
    // The scan sees the symbols the kit itself names.
    QVERIFY(used.contains(QStringLiteral("folder")));
    QVERIFY(used.contains(QStringLiteral("doc")));
    for (auto it = used.cbegin(); it != used.cend(); ++it)
        QVERIFY2(Symbols::find(it.key()),
                 qPrintable(QStringLiteral("no glyph for \"%1\" (%2)").arg(it.key(), it.value())));

    // Every mapped glyph is in the font, at the code point of the Material icon it names.
    const QRawFont font = QRawFont::fromFont(QFont(Symbols::fontFamily()));
    QVERIFY2(font.isValid() && font.familyName() == Symbols::fontFamily(),
             qPrintable(font.familyName()));
    const QHash<QString, char16_t> material = materialCodePoints();
    for (const QString &name : Symbols::names()) {
        const Symbols::Glyph glyph = *Symbols::find(name);
        QVERIFY2(font.supportsCharacter(QChar(glyph.codePoint)), qPrintable(name));
        // The code-point check runs only when the icon font's list was found.
        if (!material.isEmpty())
            QVERIFY2(material.value(glyph.materialName) == glyph.codePoint, qPrintable(name));
        QCOMPARE(Symbols::text(name), QString(QChar(glyph.codePoint)));
    }
    // The fallback glyph must be in the font too, since unknown names show it.
    QVERIFY(font.supportsCharacter(QChar(Symbols::fallbackCodePoint)));

    // An unknown name shows the fallback glyph, and so does the Symbol item.
    QVERIFY(!Symbols::find(QStringLiteral("no.such.symbol")));
    QCOMPARE(Symbols::text(QStringLiteral("no.such.symbol")),
             QString(QChar(Symbols::fallbackCodePoint)));
    ViewWindow shown({200, 60});
    QQuickItem *row = shown.load(R"(
        Row {
            spacing: 12
            Symbol { objectName: "known"; symbol: "doc.on.doc"; size: 32; color: Style.accent }
            Symbol { objectName: "unknown"; symbol: "no.such.symbol"; size: 32; color: Style.red }
        })");
    QVERIFY(row);
    QCOMPARE(shown.find("known")->property("text").toString(),
             Symbols::text(QStringLiteral("doc.on.doc")));
    QCOMPARE(shown.find("unknown")->property("text").toString(),
             QString(QChar(Symbols::fallbackCodePoint)));
    QVERIFY(!shown.saveScreenshot("stylekit-symbols").isEmpty());
}

void StyleKit::helpers()
{
    TestSupport::TempTree tree;
    const QString file = tree.file(QStringLiteral("notes.txt"), "x");
    const QString package = tree.folder(QStringLiteral("Deck.key"));
    const QString folder = tree.folder(QStringLiteral("Album.2023"));
    const QDateTime date(QDate(2023, 12, 31), QTime(0, 0), Qt::UTC);
    // The stamp is made from the same inputs as the copy's name, so the expected names can include
    // it.
    const QString stamp =
        RestoreName::stamp(date, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone());

    // The stamp goes before a file's extension.
    QCOMPARE(Names::copyName("notes.txt", date, file, false), "notes (" + stamp + ").txt");
    // A package is a folder, yet it keeps its extension after the stamp.
    QCOMPARE(Names::copyName("Deck.key", date, QUrl::fromLocalFile(package), true),
             "Deck (" + stamp + ").key");
    // An ordinary folder takes the stamp after its whole name, dot and all.
    QCOMPARE(Names::copyName("Album.2023", date, folder, true), "Album.2023 (" + stamp + ")");
    // An empty name gives no copy name.
    QCOMPARE(Names::copyName("", date, file, false), QString());

    // An empty variant gives no image source.
    QCOMPARE(ViewKit::itemIcon(QVariant(), false), QString());
    QVERIFY(ViewKit::itemIcon(file, false).startsWith("image://itemicon/file/"));
    QVERIFY(ViewKit::itemIcon(folder, true).startsWith("image://itemicon/folder/"));
}

void StyleKit::itemIconsOnABareDesktop()
{
    const QString given = QIcon::themeName();
    // What Qt reports on an X server without desktop settings. The theme is settled on this,
    // the GUI thread, as the views' helpers are made, before any icon is asked for: the file
    // dialog reads it here, so the image loader's thread never sets it.
    QIcon::setThemeName(QStringLiteral("hicolor"));
    {
        ViewWindow bare;
        QVERIFY(
            bare.load(QStringLiteral("Item { property string font: ViewKit.symbolFontFamily }")));
        // Loading a view that uses ViewKit settles the theme, so hicolor is replaced before any
        // icon is requested.
        QVERIFY(QIcon::themeName() != QStringLiteral("hicolor"));
    }
    // Set back to hicolor, so that the second view has to settle the theme again.
    QIcon::setThemeName(QStringLiteral("hicolor"));
    // From here on, any warning mentioning an image or a provider fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("image|provider"),
                                            QRegularExpression::CaseInsensitiveOption));

    // Names with spaces, percent signs and letters beyond ASCII, in a folder with a space.
    TestSupport::TempTree tree;
    const QString folder = tree.folder(QStringLiteral("My Files"));
    struct Item
    {
        QString path;
        bool isDirectory;
    };
    const QList<Item> items{
        {tree.file(QStringLiteral("My Files/Résumé 報告.pdf"), "%PDF-1.4"), false},
        {tree.file(QStringLiteral("My Files/notes 100%.txt"), "x"), false},
        {tree.folder(QStringLiteral("My Files/Mail Archive")), true},
        {folder + QStringLiteral("/gone photo #1?.png"), false}, // missing: judged by its name
        {tree.file(QStringLiteral("My Files/plain"), "\x01\x02"), false},
    };
    QVariantList shownItems;
    for (const Item &item : items)
        shownItems.append(QVariantMap{{"path", item.path}, {"isDirectory", item.isDirectory}});

    // Each icon through the engine, beside the theme's own icon for its type drawn alike.
    ViewWindow shown({420, 140});
    QQuickItem *view = shown.load(R"(
        Column {
            required property var items
            property var expected: []
            spacing: 8
            padding: 8
            Row {
                spacing: 8
                Repeater {
                    model: items
                    Image {
                        objectName: "icon"
                        source: ViewKit.itemIcon(modelData.path, modelData.isDirectory)
                        sourceSize: Qt.size(48, 48)
                        asynchronous: true
                    }
                }
            }
            Row {
                spacing: 8
                Repeater {
                    model: expected
                    Image { objectName: "expected"; source: modelData; sourceSize: Qt.size(48, 48) }
                }
            }
        })",
                                  {{"items", shownItems}});
    QVERIFY(view);
    const QList<QQuickItem *> icons = shown.findAll("icon");
    QCOMPARE(icons.size(), items.size());
    // Images load asynchronously; each must reach Ready before it is compared.
    for (QQuickItem *icon : icons)
        QTRY_COMPARE(icon->property("status").toInt(), 1 /* Image.Ready */);
    QVERIFY(QIcon::themeName() != QStringLiteral("hicolor"));

    QStringList expected;
    for (int i = 0; i < items.size(); ++i) {
        QIcon themed;
        // The first name that resolves in the theme gives the reference icon, as the provider
        // would choose it.
        for (const QString &name :
             ItemIconProvider::iconNames(items[i].path, items[i].isDirectory)) {
            if (themed = QIcon::fromTheme(name); !themed.isNull())
                break;
        }
        QVERIFY2(!themed.isNull(), qPrintable(items[i].path));
        const QString file = tree.path(QStringLiteral("expected-%1.png").arg(i));
        // The reference is drawn at the same 48-pixel size and loaded from a file, so both rows
        // are scaled alike.
        QVERIFY(themed.pixmap(QSize(48, 48)).toImage().save(file));
        expected.append(QUrl::fromLocalFile(file).toString());
    }
    view->setProperty("expected", expected);
    const QList<QQuickItem *> references = shown.findAll("expected");
    QCOMPARE(references.size(), items.size());
    for (QQuickItem *reference : references)
        QTRY_COMPARE(reference->property("status").toInt(), 1 /* Image.Ready */);

    const QImage grabbed = shown.grab();
    // The grab is in device pixels, so scene rectangles are scaled by the ratio before cutting.
    const qreal ratio = shown.window().devicePixelRatio();
    auto area = [&](QQuickItem *item) {
        const QRectF rect(item->mapToScene(QPointF(0, 0)), QSizeF(48, 48));
        return grabbed.copy(QRectF(rect.topLeft() * ratio, rect.size() * ratio).toRect());
    };
    for (int i = 0; i < items.size(); ++i)
        QVERIFY2(area(icons[i]) == area(references[i]), qPrintable(items[i].path));
    // The types differ, and so do their icons: the name was read whole.
    QVERIFY(area(icons[0]) != area(icons[1]));
    QVERIFY(area(icons[0]) != area(icons[4]));
    QVERIFY(!shown.saveScreenshot("stylekit-item-icons").isEmpty());
    // Restores the theme the run started with.
    QIcon::setThemeName(given);
}

void StyleKit::settleTheme_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("kept");

    // An empty theme, hicolor, or a theme that is not installed must be replaced; only an
    // installed theme with type icons is kept.
    QTest::newRow("no theme") << "" << false;
    QTest::newRow("hicolor") << "hicolor" << false;
    QTest::newRow("a theme that is not installed") << "No Such Theme" << false;
    QTest::newRow("an installed theme with type icons") << "Adwaita" << true;
}

void StyleKit::settleTheme()
{
    QFETCH(QString, given);
    QFETCH(bool, kept);

    const QString before = QIcon::themeName();
    QIcon::setThemeName(given);
    const QString used = ItemIconProvider::settleTheme();
    // settleTheme also makes its result the global theme.
    QCOMPARE(QIcon::themeName(), used);
    QCOMPARE(used == given, kept);
    // Whatever was given, the settled theme must have both the folder and the generic text icons.
    QVERIFY(QIcon::hasThemeIcon(QStringLiteral("inode-directory")));
    QVERIFY(QIcon::hasThemeIcon(QStringLiteral("text-x-generic")));
    QIcon::setThemeName(before);
}

QTEST_MAIN(StyleKit)
#include "tst_stylekit.moc"
