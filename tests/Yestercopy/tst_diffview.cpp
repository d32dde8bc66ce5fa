#include "DiffSelection.h"
#include "LocalPath.h"
#include "NativePath.h"
#include "PreviewLoader.h"
#include "ViewTestKit.h"

#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QColor>
#include <QImage>
#include <QMimeDatabase>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

using namespace ViewTestKit;

namespace {

// What a screen reader hears for `item`.
QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

QColor fill(QQuickItem *item)
{
    return item->property("color").value<QColor>();
}

// The first item named `name` below `root`.
QQuickItem *part(QQuickItem *root, const char *name)
{
    return itemsWhere(root, [&](QQuickItem *item) { return item->objectName() == name; }).value(0);
}

// The row item of the listing's row `index`, made on demand.
QQuickItem *rowAt(QQuickItem *list, int index)
{
    QQuickItem *row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row),
                              Q_ARG(int, index));
    return row;
}

// The point in the window before the character at `column` of `row`'s line.
QPoint columnPoint(QQuickItem *row, int column)
{
    QQuickItem *text = part(row, "lineText");
    QRectF box;
    QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, box),
                              Q_ARG(int, column));
    return text->mapToScene({box.left() + 1, box.center().y()}).toPoint();
}

// What the rows show selected, one entry per row with a selection.
QStringList shownSelection(ViewWindow &shown)
{
    QStringList parts;
    for (QQuickItem *text : shown.findAll("lineText")) {
        if (isShown(text) && !text->property("selectedText").toString().isEmpty())
            parts.append(text->property("selectedText").toString());
    }
    return parts;
}

// A long line whose row shows its start, with a carriage return in what the row shows and
// one past the cut.
QString cutLine()
{
    QString line;
    for (int i = 0; line.size() < DiffRowsModel::shownLength + 500; ++i)
        line += QStringLiteral("%1,").arg(i);
    line.insert(DiffRowsModel::shownLength + 100, u'\r');
    line.insert(15, u'\r');
    return line;
}

// The point in the window `at` characters into the line of `row`, each character `size` code
// units long (a fraction falls inside one), with the listing `list` scrolled sideways to it.
QPoint pointInLine(QQuickItem *list, QQuickItem *row, qreal at, int size)
{
    QQuickItem *text = part(row, "lineText");
    const auto left = [&](int character) {
        const int column = character * size;
        QRectF box;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, box),
                                  Q_ARG(int, column));
        return box.left();
    };
    const int character = int(at);
    const qreal x = left(character) + (at - character) * (left(character + 1) - left(character));
    const qreal inList = list->mapFromItem(text, {x, 0}).x();
    if (inList < 20 || inList > list->width() - 40) {
        list->setProperty("contentX",
                          list->property("contentX").toReal() + inList - list->width() / 2);
    }
    return text->mapToScene({x, text->height() / 2}).toPoint();
}

} // namespace

class DiffViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUp(); }
    void shortListing();
    void longLine();
    void shownText_data();
    void shownText();
    void veryLongLine();
    void numberColumns_data();
    void numberColumns();
    void rows_data();
    void rows();
    void allKinds();
    void selectAcrossRows_data();
    void selectAcrossRows();
    void selectionOutlivesScrolling();
    void otherKeysReachShortcuts_data();
    void otherKeysReachShortcuts();
    void keyboardReachesAndScrolls();
    void clicksTakeWordsAndRows();
    void selectionKeepsCharactersWhole_data();
    void selectionKeepsCharactersWhole();
    void copyCarriesCutLinesWhole_data();
    void copyCarriesCutLinesWhole();
    void copyCarriesTheLinesCharacters_data();
    void copyCarriesTheLinesCharacters();
    void clicksAndKeysKeepCharactersWhole_data();
    void clicksAndKeysKeepCharactersWhole();
    void copyIsTheSelectionWhenChosen();
    void previewIsATabStop();
    void previewWrapsALongLine();
    void preview_data();
    void preview();
    void previewReloads();
    void pictureSizes_data();
    void pictureSizes();
    void previewKeepsNameBytes_data();
    void previewKeepsNameBytes();

private:
    QQuickItem *showDiff(ViewWindow &shown, DiffRows &rows)
    {
        QQuickItem *view = shown.loadView(QStringLiteral("DiffView"),
                                          {{QStringLiteral("lines"), QVariant::fromValue(&rows)}});
        return view;
    }
};

void DiffViewTest::shortListing()
{
    DiffRows rows;
    rows.setRows({DiffRows::row(0, "same", "first", 1, 1), DiffRows::row(1, "removed", "second", 2),
                  DiffRows::row(2, "added", "third", 0, 2)});
    ViewWindow shown({500, 300});
    QQuickItem *view = showDiff(shown, rows);
    QVERIFY(view);
    QQuickItem *list = shown.find("diffList");
    QVERIFY(list);

    // At the top-left corner, the rest empty but framed, nothing to scroll.
    const QList<QQuickItem *> shownRows = shown.findAll("numberedRow");
    QCOMPARE(shownRows.size(), 3);
    QCOMPARE(ViewWindow::sceneBox(shownRows[0]).topLeft(), QPointF(1, 1 + 6));
    QCOMPARE(ViewWindow::sceneBox(shownRows[1]).top(), ViewWindow::sceneBox(shownRows[0]).bottom());
    QCOMPARE(list->property("contentWidth").toReal(), list->width());
    QVERIFY(list->property("contentHeight").toReal() < list->height());
    QCOMPARE(accessibleName(view), QStringLiteral("Changes from this version to now"));
    QVERIFY(!shown.saveScreenshot("diff-short").isEmpty());
}

void DiffViewTest::longLine()
{
    const QString longText = QStringLiteral("let summary = ") + QString(30, QLatin1Char('x')) +
                             QStringLiteral(" and a long line that goes on ") +
                             QString(120, QLatin1Char('y')) + QStringLiteral(" END");
    DiffRows rows;
    rows.setRows({DiffRows::row(0, "same", "short", 1, 1),
                  DiffRows::row(1, "added", longText, 0, 2),
                  DiffRows::row(2, "same", "short again", 2, 3)});
    ViewWindow shown({420, 200});
    QQuickItem *view = showDiff(shown, rows);
    QVERIFY(view);
    QQuickItem *list = shown.find("diffList");
    QQuickItem *text = itemsWhere(view, [&](QQuickItem *item) {
                           return item->objectName() == "lineText" &&
                                  item->property("text").toString() == longText;
                       }).value(0);
    QVERIFY(list && text);

    // Not wrapped, not cut: the listing is as wide as the line and scrolls sideways to its end.
    QCOMPARE(text->property("lineCount").toInt(), 1);
    QVERIFY(text->width() > 1000);
    QTRY_VERIFY(list->property("contentWidth").toReal() >= ViewWindow::sceneBox(text).right());
    for (QQuickItem *row : shown.findAll("numberedRow"))
        QCOMPARE(row->width(), list->property("contentWidth").toReal());
    QVERIFY(!shown.saveScreenshot("diff-long-lines").isEmpty());
    list->setProperty("contentX", list->property("contentWidth").toReal() - list->width());
    QVERIFY(ViewWindow::sceneBox(text).right() <= 420);
    QVERIFY(!shown.saveScreenshot("diff-long-lines-scrolled").isEmpty());
}

void DiffViewTest::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("hidden");

    const qsizetype limit = DiffRowsModel::shownLength;
    const QString full(limit, QLatin1Char('a'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two code units

    QTest::newRow("plain") << "int a = 1;"
                           << "int a = 1;" << qint64(0);
    // Every break has the one mark that names have too.
    QTest::newRow("old Mac line endings") << "one\rtwo\rthree"
                                          << "one\u21B5two\u21B5three" << qint64(0);
    QTest::newRow("carriage return at the end") << "dos line\r"
                                                << "dos line\u21B5" << qint64(0);
    QTest::newRow("line separator") << "a\u2028b"
                                    << "a\u21B5b" << qint64(0);
    QTest::newRow("paragraph separator") << "a\u2029b"
                                         << "a\u21B5b" << qint64(0);
    QTest::newRow("frame marks") << "a\uFDD0b\uFDD1c"
                                 << "a\uFFFDb\uFFFDc" << qint64(0);
    QTest::newRow("tab stays, form feed, vertical tab and next line marked")
        << "a\tb\fc\u0085d\ve"
        << "a\tb\u21B5c\u21B5d\u21B5e" << qint64(0);
    QTest::newRow("at the limit") << full << full << qint64(0);
    QTest::newRow("one past the limit") << full + "b" << full << qint64(1);
    QTest::newRow("a character across the limit")
        << full.left(limit - 1) + emoji + "b" + emoji << full.left(limit - 1) << qint64(3);
    QTest::newRow("a combining mark at the limit")
        << full.left(limit - 1) + "e\u0301z" << full.left(limit - 1) << qint64(2);
    // Letters and flags of several code points count as the reader counts them.
    QString accents;
    for (int i = 0; i < 1001; ++i)
        accents += QStringLiteral("e\u0301");
    QTest::newRow("1,001 accented letters past the limit")
        << full + accents << full << qint64(1001);
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8"); // ES
    QTest::newRow("flags past the limit") << full + flag + flag + flag << full << qint64(3);
    QString longest(TextDiff::maxTextBytes - 1, QLatin1Char('x'));
    longest[limit - 1] = QLatin1Char('\r');
    QTest::newRow("a line of the largest text")
        << longest << QString(limit - 1, QLatin1Char('x')) + "\u21B5"
        << qint64(longest.size() - limit);
}

void DiffViewTest::shownText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(qint64, hidden);

    DiffRows rows;
    rows.setRows(
        {DiffRows::row(0, "same", "reference", 1, 1), DiffRows::row(1, "removed", text, 2)});
    const QModelIndex index = rows.index(1);
    QCOMPARE(rows.data(index, DiffRowsModel::TextRole).toString(), text);
    QCOMPARE(rows.data(index, DiffRowsModel::ShownTextRole).toString(), shown);
    // A long line's count arrives from a worker thread.
    QTRY_COMPARE(rows.data(index, DiffRowsModel::HiddenLengthRole).toLongLong(), hidden);

    // In the listing the row is one line at the normal height, whatever breaks the text held.
    ViewWindow window({500, 200});
    QVERIFY(showDiff(window, rows));
    const QList<QQuickItem *> numbered = window.findAll("numberedRow");
    QCOMPARE(numbered.size(), 2);
    QQuickItem *lineText = part(numbered[1], "lineText");
    QCOMPARE(lineText->property("text").toString(), shown);
    QCOMPARE(lineText->property("lineCount").toInt(), 1);
    QCOMPARE(numbered[1]->height(), numbered[0]->height());
    QQuickItem *more = part(numbered[1], "moreText");
    QCOMPARE(more && isShown(more), hidden > 0);
    if (QByteArray(QTest::currentDataTag()) == "old Mac line endings")
        QVERIFY(!window.saveScreenshot("diff-carriage-returns").isEmpty());
}

void DiffViewTest::veryLongLine()
{
    // One line as long as the largest text the comparison reads, removed and added again with a
    // change at its end.
    QString text;
    while (text.size() < TextDiff::maxTextBytes - 10)
        text += QStringLiteral("{\"name\":\"value\",\"list\":[1,2,3]},");
    DiffRows rows;
    rows.setRows({DiffRows::row(0, "removed", text + "old", 1),
                  DiffRows::row(1, "added", text + "new", 0, 1),
                  DiffRows::row(2, "same", "short", 2, 2)});
    ViewWindow shown({600, 200});
    QQuickItem *view = showDiff(shown, rows);
    QVERIFY(view);
    QQuickItem *list = shown.find("diffList");
    const QList<QQuickItem *> numbered = shown.findAll("numberedRow");
    QCOMPARE(numbered.size(), 3);
    QQuickItem *lineText = part(numbered[0], "lineText");
    QQuickItem *more = part(numbered[0], "moreText");

    // The row lays out the line's start, one line high, and says how much more there is.
    QCOMPARE(lineText->property("text").toString(), text.left(DiffRowsModel::shownLength));
    QCOMPARE(lineText->property("lineCount").toInt(), 1);
    QCOMPARE(numbered[0]->height(), numbered[2]->height());
    QVERIFY(more);
    QTRY_VERIFY(isShown(more));
    QCOMPARE(more->property("text").toString(),
             QStringLiteral("⋯ %1 more characters")
                 .arg(QLocale().toString(text.size() + 3 - DiffRowsModel::shownLength)));
    QVERIFY(ViewWindow::sceneBox(more).left() > ViewWindow::sceneBox(lineText).right());
    QVERIFY(!isShown(part(numbered[2], "moreText")));

    // The shown part scrolls sideways up to the mark, and can be selected and copied.
    QTRY_VERIFY(list->property("contentWidth").toReal() >= ViewWindow::sceneBox(more).right());
    list->setProperty("contentX", list->property("contentWidth").toReal() - list->width());
    QTRY_VERIFY(ViewWindow::sceneBox(more).right() <= shown.window().width());
    QVERIFY(ViewWindow::sceneBox(more).left() >= 0);
    QMetaObject::invokeMethod(lineText, "selectAll");
    QCOMPARE(lineText->property("selectedText").toString(), text.left(DiffRowsModel::shownLength));
    QVERIFY(!shown.saveScreenshot("diff-very-long-line").isEmpty());
}

void DiffViewTest::numberColumns_data()
{
    QTest::addColumn<qint64>("largest");

    QTest::newRow("2 digits") << qint64(99);
    QTest::newRow("4 digits") << qint64(9999);
    QTest::newRow("5 digits") << qint64(99984);
    QTest::newRow("6 digits") << qint64(100050);
    QTest::newRow("7 digits") << qint64(1234567);
}

void DiffViewTest::numberColumns()
{
    QFETCH(qint64, largest);

    // A listing that ends with its largest number, an old one, far below the rows shown first.
    DiffRows rows;
    QList<QVariantMap> lines;
    const qint64 count = std::min<qint64>(largest, 200);
    for (qint64 i = 0; i < count - 1; ++i) {
        const qint64 number = largest - count + 1 + i;
        lines.append(DiffRows::row(int(i), "same", QStringLiteral("line %1").arg(number), number,
                                   number - 1));
    }
    lines.append(DiffRows::row(int(count - 1), "removed", "the last line", largest));
    rows.setRows(lines);
    QCOMPARE(rows.largestNumber(), largest);
    ViewWindow shown({500, 200});
    QQuickItem *view = showDiff(shown, rows);
    QVERIFY(view);
    QQuickItem *list = shown.find("diffList");
    // Both columns as wide as the first, in every row, before and after scrolling.
    const qreal columns = shown.find("oldNumber")->width();

    const auto digitsLeft = [](QQuickItem *number) {
        // Right-aligned: the digits end at the column's right edge.
        return ViewWindow::sceneBox(number).right() - number->property("contentWidth").toReal();
    };
    const auto checkShownRows = [&] {
        for (QQuickItem *row : shown.findAll("numberedRow")) {
            if (!isShown(row))
                continue;
            QQuickItem *oldNumber = part(row, "oldNumber");
            QQuickItem *newNumber = part(row, "newNumber");
            // Every number fits its column, clear of its neighbours.
            for (QQuickItem *number : {oldNumber, newNumber}) {
                QCOMPARE(number->width(), columns);
                QVERIFY2(number->property("contentWidth").toReal() + 4 <= number->width(),
                         qPrintable(number->property("text").toString()));
            }
            QVERIFY(digitsLeft(oldNumber) >= ViewWindow::sceneBox(row).left() + 4);
            QVERIFY(digitsLeft(newNumber) >= ViewWindow::sceneBox(oldNumber).right() + 4);
            QVERIFY(ViewWindow::sceneBox(part(row, "sign")).left() >=
                    ViewWindow::sceneBox(newNumber).right());
        }
    };
    checkShownRows();
    // Up to four digits the columns keep their usual width.
    if (largest < 10000)
        QCOMPARE(columns, 38);

    // At the end, where the largest number is, the columns are as they were.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_VERIFY(shown.findText(QString::number(largest)));
    checkShownRows();
    if (largest > 99999 && largest < 1000000)
        QVERIFY(!shown.saveScreenshot("diff-six-digit-numbers").isEmpty());
}

void DiffViewTest::rows_data()
{
    QTest::addColumn<QVariantMap>("line");
    QTest::addColumn<QStringList>("cells"); // old number, new number, sign, text
    QTest::addColumn<QColor>("tint");       // invalid: no tint
    QTest::addColumn<QString>("spoken");

    QTest::newRow("same") << DiffRows::row(0, "same", "int a = 1;", 4, 7)
                          << QStringList{"4", "7", "", "int a = 1;"} << QColor()
                          << "Unchanged: int a = 1;";
    QTest::newRow("removed") << DiffRows::row(0, "removed", "int b = 2;", 5)
                             << QStringList{"5", "", "\u2212", "int b = 2;"} << QColor(Qt::red)
                             << "Removed: int b = 2;";
    QTest::newRow("added") << DiffRows::row(0, "added", "int c = 3;", 0, 8)
                           << QStringList{"", "8", "+", "int c = 3;"} << QColor(Qt::green)
                           << "Added: int c = 3;";
    QTest::newRow("empty same line keeps its height")
        << DiffRows::row(0, "same", "", 6, 9) << QStringList{"6", "9", "", " "} << QColor()
        << "Unchanged: ";
    QTest::newRow("gap") << DiffRows::row(0, "gap", "2 unchanged lines")
                         << QStringList{"⋯ 2 unchanged lines"} << QColor() << "⋯ 2 unchanged lines";
}

void DiffViewTest::rows()
{
    QFETCH(QVariantMap, line);
    QFETCH(QStringList, cells);
    QFETCH(QColor, tint);
    QFETCH(QString, spoken);

    DiffRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A plain row first, to measure against.
    QVariantMap reference = DiffRows::row(0, "same", "reference", 1, 1);
    line.insert("lineId", 1);
    rows.setRows({reference, line});
    ViewWindow shown({400, 200});
    QVERIFY(showDiff(shown, rows));
    const QList<QQuickItem *> numbered = shown.findAll("numberedRow");
    QVERIFY(!numbered.isEmpty());
    const qreal rowHeight = numbered[0]->height();

    QQuickItem *row = line["kind"] == "gap" ? shown.find("gapRow") : numbered.value(1);
    QVERIFY(row);
    QCOMPARE(accessibleName(row), spoken);
    if (line["kind"] == "gap") {
        QCOMPARE(shown.findText(cells[0]) != nullptr, true);
        QCOMPARE(
            itemsWhere(row, [](QQuickItem *item) { return item->objectName() == "sign"; }).size(),
            0);
        QVERIFY(qAbs(fill(row).alphaF() - 0.04) < 0.005);
        QCOMPARE(row->width(), shown.find("diffList")->width());
        return;
    }
    QCOMPARE(row->height(), rowHeight);
    const auto cell = [&](const char *name) {
        return itemsWhere(row, [&](QQuickItem *item) { return item->objectName() == name; })
            .value(0)
            ->property("text")
            .toString();
    };
    QCOMPARE((QStringList{cell("oldNumber"), cell("newNumber"), cell("sign"), cell("lineText")}),
             cells);
    if (tint.isValid()) {
        const QColor wash = fill(row);
        QVERIFY(qAbs(wash.alphaF() - 0.12) < 0.005);
        QVERIFY(tint == Qt::red ? wash.red() > wash.green() : wash.green() > wash.red());
        QCOMPARE(itemsWhere(row, [](QQuickItem *i) { return i->objectName() == "sign"; })[0]
                     ->property("color")
                     .value<QColor>()
                     .rgb(),
                 QColor(wash.red(), wash.green(), wash.blue()).rgb());
    } else {
        QCOMPARE(fill(row).alpha(), 0);
    }
}

void DiffViewTest::allKinds()
{
    DiffRows rows;
    QList<QVariantMap> lines{
        DiffRows::row(0, "gap", "12 unchanged lines"),
        DiffRows::row(1, "same", "struct Version {", 13, 13),
        DiffRows::row(2, "removed", "    QString name;", 14),
        DiffRows::row(3, "added", "    QString title;", 0, 14),
        DiffRows::row(4, "added", "    bool sameAsNewer = false;", 0, 15),
        DiffRows::row(5, "same", "", 15, 16),
        DiffRows::row(6, "same", "};", 16, 17),
        DiffRows::row(7, "gap", "2 unchanged lines"),
        DiffRows::row(8, "removed", "\t// tab-indented", 19),
    };
    rows.setRows(lines);
    ViewWindow shown({520, 260});
    QVERIFY(showDiff(shown, rows));
    QCOMPARE(shown.findAll("numberedRow").size(), 7);
    QCOMPARE(shown.findAll("gapRow").size(), 2);
    QVERIFY(!shown.saveScreenshot("diff-rows").isEmpty());

    // A new comparison in the same model replaces the rows and starts at the top.
    rows.setRows({DiffRows::row(0, "added", "only line", 0, 1)});
    QTRY_COMPARE(shown.findAll("numberedRow").size(), 1);
    QVERIFY(shown.findText("only line"));
}

void DiffViewTest::selectAcrossRows_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("860x560") << QSize(860, 560);
    QTest::newRow("1280x800") << QSize(1280, 800);
}

void DiffViewTest::selectAcrossRows()
{
    QFETCH(QSize, size);

    // Texts that would be markup, reorder their neighbours or break the line if not shown as
    // plain text, and a gap row among them.
    DiffRows rows;
    rows.setRows({
        DiffRows::row(0, "same", "int a = 1;", 1, 1),
        DiffRows::row(1, "removed", "<b>bold</b> & <i>html</i>", 2),
        DiffRows::row(2, "removed", "right-to-left \u202Eevil.txt", 3),
        DiffRows::row(3, "added", "caf\u00E9\rcr\u00E8me \U0001F600", 0, 2),
        DiffRows::row(4, "same", "", 4, 3),
        DiffRows::row(5, "gap", "40 unchanged lines"),
        DiffRows::row(6, "same", "\tlast line", 45, 44),
    });
    ViewWindow shown(size);
    QQuickItem *view = showDiff(shown, rows);
    QVERIFY(view);
    QQuickItem *list = shown.find("diffList");
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();

    // Pressed in the middle of one line and dragged to the middle of another: the rows between
    // are selected whole, each row shows its part, and the view has the focus.
    QTest::mousePress(&shown.window(), Qt::LeftButton, {}, columnPoint(rowAt(list, 1), 4));
    QTest::mouseMove(&shown.window(), columnPoint(rowAt(list, 2), 10));
    QTest::mouseMove(&shown.window(), columnPoint(rowAt(list, 3), 4));
    QTest::mouseRelease(&shown.window(), Qt::LeftButton, {}, columnPoint(rowAt(list, 3), 4));
    QVERIFY(view->hasActiveFocus());
    const QString expected = QStringLiteral("old</b> & <i>html</i>\n"
                                            "right-to-left \u202Eevil.txt\ncaf\u00E9");
    QCOMPARE(view->property("selectedText").toString(), expected);
    QCOMPARE(shownSelection(shown), expected.split(u'\n'));
    QVERIFY(!shown
                 .saveScreenshot(
                     QStringLiteral("diff-selection-%1x%2").arg(size.width()).arg(size.height()))
                 .isEmpty());

    // Ctrl+C copies the lines; a row's mark for a break is copied as the break it stands for.
    QTest::keyClick(&shown.window(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), expected);

    // Shift and the arrows extend it from where it ends: down to the empty line and past the
    // gap row, which is taken whole, to the end of the listing.
    QTest::keyClick(&shown.window(), Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(&shown.window(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(view->property("selectedText").toString(),
             expected + QStringLiteral("\rcr\u00E8me \U0001F600\n"));
    QTest::keyClick(&shown.window(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&shown.window(), Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY(isShown(part(rowAt(list, 5), "gapSelection")));
    QTest::keyClick(&shown.window(), Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(&shown.window(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(),
             expected + QStringLiteral("\rcr\u00E8me \U0001F600\n\n"
                                       "\u22EF 40 unchanged lines\n\tlast line"));

    // A character at a time, a surrogate pair as one; Shift+click moves the end.
    QTest::keyClick(&shown.window(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&shown.window(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&shown.window(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&shown.window(), Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(&shown.window(), Qt::Key_Left, Qt::ShiftModifier);
    QVERIFY(view->property("selectedText").toString().endsWith(QStringLiteral("cr\u00E8me ")));
    QTest::mouseClick(&shown.window(), Qt::LeftButton, Qt::ShiftModifier,
                      columnPoint(rowAt(list, 0), 4));
    QCOMPARE(view->property("selectedText").toString(), QStringLiteral("a = 1;\n<b>b"));

    // Select All takes every row; a click alone leaves nothing selected.
    QMetaObject::invokeMethod(view, "selectAll");
    QCOMPARE(view->property("selectedText").toString().count(u'\n'), 6);
    QCOMPARE(shownSelection(shown).size(), 6); // the empty line too, by its break
    QVERIFY(isShown(part(rowAt(list, 5), "gapSelection")));
    QVERIFY(
        !shown
             .saveScreenshot(
                 QStringLiteral("diff-selection-all-%1x%2").arg(size.width()).arg(size.height()))
             .isEmpty());
    QTest::mouseClick(&shown.window(), Qt::LeftButton, {}, columnPoint(rowAt(list, 2), 3));
    QCOMPARE(view->property("selectedText").toString(), QString());
    QVERIFY(shownSelection(shown).isEmpty());

    // A new comparison starts with nothing selected.
    QTest::keyClick(&shown.window(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!view->property("selectedText").toString().isEmpty());
    rows.setRows({DiffRows::row(0, "added", "only line", 0, 1)});
    QCOMPARE(view->property("selectedText").toString(), QString());
}

void DiffViewTest::selectionOutlivesScrolling()
{
    DiffRows rows;
    QList<QVariantMap> lines;
    for (int i = 0; i < 3000; ++i)
        lines.append(DiffRows::row(i, "same", QStringLiteral("line %1").arg(i + 1), i + 1, i + 1));
    rows.setRows(lines);
    ViewWindow shown({860, 560});
    QQuickItem *view = showDiff(shown, rows);
    QVERIFY(view);
    QQuickItem *list = shown.find("diffList");

    // A click near the top, then Shift+click far below: every row between, none of them made
    // at once.
    QTest::mouseClick(&shown.window(), Qt::LeftButton, {}, columnPoint(rowAt(list, 2), 0));
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 2499),
                              Q_ARG(int, 3 /* ListView.Contain */));
    QTRY_VERIFY(rowAt(list, 2499));
    QTest::mouseClick(&shown.window(), Qt::LeftButton, Qt::ShiftModifier,
                      columnPoint(rowAt(list, 2499), 4));
    QStringList expected;
    for (int i = 3; i <= 2499; ++i)
        expected.append(QStringLiteral("line %1").arg(i));
    expected.append(QStringLiteral("line"));
    QCOMPARE(view->property("selectedText").toString(), expected.join(u'\n'));

    // Back at the top, in rows made again, the selection is still there and still shown.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTRY_VERIFY(rowAt(list, 0));
    QVERIFY(!rowAt(list, 2499));
    QCOMPARE(part(rowAt(list, 2), "lineText")->property("selectedText").toString(),
             QStringLiteral("line 3"));
    QVERIFY(part(rowAt(list, 1), "lineText")->property("selectedText").toString().isEmpty());

    // Dragged past the bottom edge, the listing scrolls and the selection follows it.
    const QPoint start = columnPoint(rowAt(list, 0), 0);
    QTest::mousePress(&shown.window(), Qt::LeftButton, {}, start);
    QTest::mouseMove(&shown.window(), {start.x(), 300});
    QTest::mouseMove(&shown.window(), {start.x(), 600});
    QTRY_VERIFY(list->property("contentY").toReal() > 200);
    QTest::mouseRelease(&shown.window(), Qt::LeftButton, {}, {start.x(), 600});
    QVERIFY(view->property("selectedText").toString().count(u'\n') > 30);
}

void DiffViewTest::otherKeysReachShortcuts_data()
{
    QTest::addColumn<QString>("keys");
    for (const char *keys : {"Ctrl+W", "Ctrl+Q", "Ctrl+O", "Ctrl+R", "Ctrl+Y", "Ctrl+Shift+R",
                             "Ctrl+?", "Ctrl+Z", "Ctrl+Alt+R"})
        QTest::newRow(keys) << QString::fromLatin1(keys);
}

void DiffViewTest::otherKeysReachShortcuts()
{
    // After a click on a line, the view has the focus and takes only the keys of selecting and
    // copying: a window's shortcut still fires.
    QFETCH(QString, keys);
    DiffRows rows;
    rows.setRows(
        {DiffRows::row(0, "same", "first", 1, 1), DiffRows::row(1, "removed", "second", 2)});
    ViewWindow shown({500, 300});
    QQuickItem *root =
        shown.load(QStringLiteral("Item {\n"
                                  "    property alias lines: diff.lines\n"
                                  "    property string keys\n"
                                  "    property int fired: 0\n"
                                  "    DiffView { id: diff; anchors.fill: parent }\n"
                                  "    Shortcut { sequence: keys; onActivated: fired++ }\n"
                                  "}"),
                   {{"lines", QVariant::fromValue(&rows)}, {"keys", keys}});
    QVERIFY(root);
    QQuickItem *view = shown.find("diffView");
    QTest::mouseClick(&shown.window(), Qt::LeftButton, {},
                      columnPoint(shown.find("numberedRow"), 1));
    QVERIFY(view->hasActiveFocus());
    QTest::keySequence(&shown.window(), QKeySequence(keys));
    QCOMPARE(root->property("fired").toInt(), 1);
}

void DiffViewTest::keyboardReachesAndScrolls()
{
    // A listing longer and wider than the view, between two other Tab stops.
    DiffRows rows;
    QList<QVariantMap> lines;
    for (int i = 0; i < 300; ++i)
        lines.append(DiffRows::row(i, "same", QStringLiteral("line %1").arg(i + 1), i + 1, i + 1));
    lines[4] = DiffRows::row(4, "added", QString(400, u'w'), 0, 5);
    rows.setRows(lines);
    ViewWindow shown({600, 400});
    QQuickItem *root = shown.load(
        QStringLiteral("Item {\n"
                       "    property alias lines: diff.lines\n"
                       "    Button { objectName: \"before\"; text: \"Before\"; focus: true }\n"
                       "    DiffView { id: diff; y: 40; width: parent.width; height: 300 }\n"
                       "    Button { objectName: \"after\"; y: 350; text: \"After\" }\n"
                       "}"),
        {{"lines", QVariant::fromValue(&rows)}});
    QVERIFY(root);
    QQuickItem *view = shown.find("diffView");
    QQuickItem *list = shown.find("diffList");
    QQuickItem *ring = shown.find("focusRing");
    QTRY_VERIFY(shown.find("before")->hasActiveFocus());
    const auto border = [&] {
        return ring->property("border").value<QObject *>()->property("width").toReal();
    };
    const qreal idleBorder = border();

    // Tab reaches the listing, which shows that it has the keyboard.
    QTest::keyClick(&shown.window(), Qt::Key_Tab);
    QVERIFY(view->hasActiveFocus());
    QVERIFY(border() > idleBorder);
    QVERIFY(!shown.saveScreenshot("diff-keyboard-focus").isEmpty());

    // The keys alone scroll and select nothing.
    const qreal top = list->property("contentY").toReal();
    const auto y = [&] { return list->property("contentY").toReal(); };
    const auto x = [&] { return list->property("contentX").toReal(); };
    // The last row shown whole at the bottom.
    const auto atEnd = [&] {
        QQuickItem *last = rowAt(list, 299);
        return last && ViewWindow::sceneBox(last).bottom() <= ViewWindow::sceneBox(list).bottom() &&
               ViewWindow::sceneBox(last).bottom() > ViewWindow::sceneBox(list).bottom() - 12;
    };
    QTest::keyClick(&shown.window(), Qt::Key_Down);
    const qreal row = y() - top;
    QVERIFY(row > 5 && row < 40);
    QTest::keyClick(&shown.window(), Qt::Key_PageDown);
    QVERIFY(y() - top > list->height() / 2);
    QTest::keyClick(&shown.window(), Qt::Key_Up);
    QTest::keyClick(&shown.window(), Qt::Key_PageUp);
    QCOMPARE(y(), top);
    QTest::keyClick(&shown.window(), Qt::Key_Right);
    QVERIFY(x() > 0);
    QTest::keyClick(&shown.window(), Qt::Key_Left);
    QCOMPARE(x(), list->property("originX").toReal());
    QTest::keyClick(&shown.window(), Qt::Key_End);
    QTRY_VERIFY(atEnd());
    QVERIFY(!shown.saveScreenshot("diff-keyboard-end").isEmpty());
    QTest::keyClick(&shown.window(), Qt::Key_Home);
    QTRY_VERIFY(list->property("atYBeginning").toBool());
    QVERIFY(!view->property("hasSelection").toBool());

    // With Shift they select, from the listing's start, and the listing follows the end.
    QTest::keyClick(&shown.window(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&shown.window(), Qt::Key_End, Qt::ShiftModifier);
    QVERIFY(view->property("hasSelection").toBool());
    QCOMPARE(view->property("selectedText").toString(), QStringLiteral("line 1\nline 2"));
    QTest::keyClick(&shown.window(), Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    QTRY_VERIFY(atEnd());
    QCOMPARE(view->property("selectedText").toString().count(u'\n'), 299);

    // Tab goes on, and Shift+Tab comes back.
    QTest::keyClick(&shown.window(), Qt::Key_Tab);
    QVERIFY(shown.find("after")->hasActiveFocus());
    QCOMPARE(border(), idleBorder);
    QTest::keyClick(&shown.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(view->hasActiveFocus());
}

void DiffViewTest::clicksTakeWordsAndRows()
{
    DiffRows rows;
    rows.setRows({DiffRows::row(0, "same", "int answer = 42;", 1, 1),
                  DiffRows::row(1, "gap", "3 unchanged lines"),
                  DiffRows::row(2, "added", "return answer;", 0, 5)});
    ViewWindow shown({500, 300});
    QQuickItem *view = showDiff(shown, rows);
    QVERIFY(view);
    // However long the machine takes between the clicks.
    view->setProperty("multiClickInterval", 600'000);
    QQuickItem *list = shown.find("diffList");
    const QString selected = QStringLiteral("selectedText");

    // A double click takes the word, a third click the row.
    const QPoint inWord = columnPoint(rowAt(list, 0), 6);
    QTest::mouseDClick(&shown.window(), Qt::LeftButton, {}, inWord);
    QCOMPARE(view->property(selected.toUtf8()).toString(), QStringLiteral("answer"));
    QVERIFY(!shown.saveScreenshot("diff-double-click-word").isEmpty());
    QTest::mouseClick(&shown.window(), Qt::LeftButton, {}, inWord);
    QCOMPARE(view->property(selected.toUtf8()).toString(), QStringLiteral("int answer = 42;"));
    QVERIFY(!shown.saveScreenshot("diff-triple-click-row").isEmpty());
    // A fourth click starts again.
    QTest::mouseClick(&shown.window(), Qt::LeftButton, {}, inWord);
    QVERIFY(!view->property("hasSelection").toBool());

    // Between words, the mark is the word; a gap row is taken whole.
    QTest::mouseDClick(&shown.window(), Qt::LeftButton, {}, columnPoint(rowAt(list, 2), 13));
    QCOMPARE(view->property(selected.toUtf8()).toString(), QStringLiteral(";"));
    QTest::mouseDClick(&shown.window(), Qt::LeftButton, {},
                       ViewWindow::sceneBox(rowAt(list, 1)).center().toPoint());
    QCOMPARE(view->property(selected.toUtf8()).toString(),
             QStringLiteral("\u22EF 3 unchanged lines"));
}

void DiffViewTest::selectionKeepsCharactersWhole_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("column");   // where a click lands
    QTest::addColumn<int>("boundary"); // where the selection takes it

    // "e" and its combining accent, twice; a flag of two code points, each two units; a
    // family of three people joined; a Hangul syllable in letters.
    const QString accents = QStringLiteral("e\u0301te\u0301");
    QTest::newRow("accent") << accents << 1 << 0;
    QTest::newRow("second accent") << accents << 4 << 3;
    QTest::newRow("before an accented letter") << accents << 3 << 3;
    QTest::newRow("inside a flag") << QStringLiteral("\U0001F1EB\U0001F1F7!") << 2 << 0;
    QTest::newRow("inside a surrogate pair") << QStringLiteral("\U0001F1EB\U0001F1F7!") << 1 << 0;
    QTest::newRow("after a flag") << QStringLiteral("\U0001F1EB\U0001F1F7!") << 4 << 4;
    QTest::newRow("joined people")
        << QStringLiteral("\U0001F469\u200D\U0001F467\u200D\U0001F466.") << 5 << 0;
    QTest::newRow("Hangul letters") << QStringLiteral("\u1100\u1161\u11A8 ") << 2 << 0;
    QTest::newRow("plain") << QStringLiteral("abc") << 2 << 2;
}

void DiffViewTest::selectionKeepsCharactersWhole()
{
    QFETCH(QString, line);
    QFETCH(int, column);
    QFETCH(int, boundary);

    DiffRows rows;
    rows.setRows(
        {DiffRows::row(0, "same", line, 1, 1), DiffRows::row(1, "same", "0123456789", 2, 2)});
    DiffSelection selection;
    selection.setRows(&rows);

    // A click, and a Shift+click at the line's end.
    selection.place(0, column, false);
    selection.place(0, int(line.size()), true);
    QCOMPARE(selection.startColumn(), boundary);
    QCOMPARE(selection.selectedText(), line.mid(boundary));

    // The keys move from the next row to the same place: by rows, then back by a character.
    selection.place(1, column, false);
    selection.move(DiffSelection::PreviousRow, 1, true);
    QCOMPARE(selection.startColumn(), boundary);
    if (boundary > 0) {
        selection.place(0, column, false);
        selection.move(DiffSelection::PreviousCharacter, 1, true);
        QCOMPARE(selection.endColumn(), boundary);
        QVERIFY(selection.startColumn() < boundary);
    }
}

void DiffViewTest::copyCarriesCutLinesWhole_data()
{
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<int>("toRow");
    QTest::addColumn<int>("toColumn"); // -1: the end of what the row shows
    QTest::addColumn<QString>("copied");

    // Copied as the file has it: the carriage returns the row shows as marks, and those past
    // the cut, are carriage returns.
    const QString line = cutLine();
    QTest::newRow("the row") << 1 << 0 << 1 << -1 << line;
    QTest::newRow("from the middle to the row's end") << 1 << 10 << 1 << -1 << line.mid(10);
    QTest::newRow("within what the row shows") << 1 << 10 << 1 << 20 << line.mid(10, 10);
    QTest::newRow("across the row") << 0 << 3 << 2 << 2 << "ore\n" + line + "\naf";
    QTest::newRow("into the row") << 0 << 3 << 1 << 5 << "ore\n" + line.left(5);
}

void DiffViewTest::copyCarriesCutLinesWhole()
{
    QFETCH(int, fromRow);
    QFETCH(int, fromColumn);
    QFETCH(int, toRow);
    QFETCH(int, toColumn);
    QFETCH(QString, copied);

    DiffRows rows;
    rows.setRows({DiffRows::row(0, "removed", "before", 1),
                  DiffRows::row(1, "added", cutLine(), 0, 1),
                  DiffRows::row(2, "same", "after", 2, 2)});
    DiffSelection selection;
    selection.setRows(&rows);
    selection.place(fromRow, fromColumn, false);
    selection.place(toRow, toColumn < 0 ? selection.rowLength(toRow) : toColumn, true);
    QCOMPARE(selection.selectedText(), copied);
    QGuiApplication::clipboard()->clear();
    selection.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void DiffViewTest::copyCarriesTheLinesCharacters_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("gesture"); // after a click at `from`: a key, or a drag to `to`
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("copied");

    // An old Mac file read as one line, cut in its row.
    QString returns;
    while (returns.size() < 5000)
        returns += QStringLiteral("part\r");
    // Every other character a row marks, and a tab, which it shows as it is.
    const QString others = QStringLiteral("a\tb\fc\u0085d\u2028e\u2029f\uFDD0g\vh\uFDD1");

    QTest::newRow("carriage returns, Ctrl+A")
        << returns << "Ctrl+A" << 0 << 0 << "before\n" + returns + "\nafter";
    QTest::newRow("carriage returns, Shift+End")
        << returns << "Shift+End" << 7 << 0 << returns.mid(7);
    QTest::newRow("carriage returns, inside the cut row")
        << returns << "drag" << 3 << 23 << returns.mid(3, 20);
    QTest::newRow("other marks, Ctrl+A")
        << others << "Ctrl+A" << 0 << 0 << "before\n" + others + "\nafter";
    QTest::newRow("other marks, inside the row")
        << others << "drag" << 1 << 14 << others.mid(1, 13);
}

void DiffViewTest::copyCarriesTheLinesCharacters()
{
    QFETCH(QString, line);
    QFETCH(QString, gesture);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, copied);

    DiffRows rows;
    rows.setRows({DiffRows::row(0, "same", "before", 1, 1), DiffRows::row(1, "removed", line, 2),
                  DiffRows::row(2, "same", "after", 3, 2)});
    ViewWindow shown({860, 300});
    QQuickItem *view = showDiff(shown, rows);
    QVERIFY(view);
    QQuickItem *list = shown.find("diffList");
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();

    QTest::mouseClick(&shown.window(), Qt::LeftButton, {}, columnPoint(rowAt(list, 1), from));
    const QString inRow = DiffRowsModel::shownText(line);
    QString selectedInRow;
    if (gesture == "Ctrl+A") {
        QTest::keyClick(&shown.window(), Qt::Key_A, Qt::ControlModifier);
        selectedInRow = inRow;
    } else if (gesture == "Shift+End") {
        QTest::keyClick(&shown.window(), Qt::Key_End, Qt::ShiftModifier);
        selectedInRow = inRow.mid(from);
    } else {
        QTest::mousePress(&shown.window(), Qt::LeftButton, {}, columnPoint(rowAt(list, 1), from));
        QTest::mouseMove(&shown.window(), columnPoint(rowAt(list, 1), to));
        QTest::mouseRelease(&shown.window(), Qt::LeftButton, {}, columnPoint(rowAt(list, 1), to));
        selectedInRow = inRow.mid(from, to - from);
    }
    // The row shows its marks; the copy has the characters they stand for.
    QCOMPARE(part(rowAt(list, 1), "lineText")->property("selectedText").toString(), selectedInRow);
    QTest::keyClick(&shown.window(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), copied);
    QCOMPARE(view->property("selectedText").toString(), copied);
    if (gesture == "drag") {
        QVERIFY(!shown.saveScreenshot(QStringLiteral("diff-copy-marks-%1").arg(from)).isEmpty());
    }
}

void DiffViewTest::clicksAndKeysKeepCharactersWhole_data()
{
    QTest::addColumn<qreal>("press");  // in families from the line's start; 2.7 is inside the third
    QTest::addColumn<QString>("then"); // a Shift+click at `to`, or Shift+Right `to` times
    QTest::addColumn<qreal>("to");

    // About 70 px apart at the test's font, on either half of a family, both ways, and near the
    // row's cut, each pair shortly after the listing is shown.
    QTest::newRow("from a family's left half") << 0.2 << "Shift+click" << 2.6;
    QTest::newRow("from a family's right half") << 0.8 << "Shift+click" << 3.3;
    QTest::newRow("right halves") << 4.6 << "Shift+click" << 6.7;
    QTest::newRow("backwards") << 12.6 << "Shift+click" << 9.2;
    QTest::newRow("far along") << 60.7 << "Shift+click" << 63.4;
    QTest::newRow("near the cut") << 176.3 << "Shift+click" << 179.6;
    QTest::newRow("three to the right") << 2.7 << "Shift+Right" << 3.0;
    QTest::newRow("three to the right, far along") << 50.2 << "Shift+Right" << 3.0;
}

void DiffViewTest::clicksAndKeysKeepCharactersWhole()
{
    QFETCH(qreal, press);
    QFETCH(QString, then);
    QFETCH(qreal, to);

    // A man, a woman, a girl and a boy joined: one character of 11 code units, repeated far
    // past the cut.
    const QString family =
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const int size = int(family.size());
    const QString line = family.repeated(2000);
    DiffRows rows;
    rows.setRows({DiffRows::row(0, "same", "before", 1, 1), DiffRows::row(1, "added", line, 0, 2)});
    ViewWindow shown({860, 300});
    QQuickItem *view = showDiff(shown, rows);
    QVERIFY(view);
    QQuickItem *list = shown.find("diffList");
    auto *selection = view->findChild<DiffSelection *>();
    QVERIFY(selection);
    const int shownFamilies = int(DiffRowsModel::shownEnd(line)) / size;

    QTest::mouseClick(&shown.window(), Qt::LeftButton, {},
                      pointInLine(list, rowAt(list, 1), press, size));
    // Where the pointer is: the nearest edge of a family, give or take one.
    const auto near = [&](int column, qreal at) {
        return column % size == 0 && qAbs(column / size - qRound(at)) <= 1;
    };
    int families = 0;
    if (then == "Shift+click") {
        QTest::mouseClick(&shown.window(), Qt::LeftButton, Qt::ShiftModifier,
                          pointInLine(list, rowAt(list, 1), to, size));
        QCOMPARE(selection->startRow(), 1);
        QCOMPARE(selection->endRow(), 1);
        QVERIFY2(near(selection->startColumn(), std::min(press, to)),
                 qPrintable(QString::number(selection->startColumn())));
        QVERIFY2(near(selection->endColumn(), std::max(press, to)),
                 qPrintable(QString::number(selection->endColumn())));
        families = (selection->endColumn() - selection->startColumn()) / size;
        QVERIFY(selection->endColumn() / size < shownFamilies);
    } else {
        for (int i = 0; i < int(to); ++i)
            QTest::keyClick(&shown.window(), Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(near(selection->startColumn(), press));
        families = int(to);
    }
    // Whole families, in the copy and in the row alike.
    QCOMPARE(view->property("selectedText").toString(), family.repeated(families));
    QCOMPARE(part(rowAt(list, 1), "lineText")->property("selectedText").toString(),
             family.repeated(families));
    const QByteArray tag = QTest::currentDataTag();
    if (tag == "from a family's right half" || tag == "three to the right, far along") {
        QVERIFY(!shown
                     .saveScreenshot(then == "Shift+click" ? "diff-families-shift-click"
                                                           : "diff-families-shift-right")
                     .isEmpty());
    }
}

void DiffViewTest::copyIsTheSelectionWhenChosen()
{
    DiffRows rows;
    QList<QVariantMap> lines;
    for (int i = 0; i < 20'000; ++i)
        lines.append(DiffRows::row(i, "same", QStringLiteral("line %1").arg(i + 1), i + 1, i + 1));
    rows.setRows(lines);
    DiffSelection selection;
    selection.setRows(&rows);
    QSignalSpy turned(&selection, &DiffSelection::hasSelectionChanged);

    // Whatever the selection spans, the menus hear of it only when it starts and ends.
    selection.place(19'999, 4, false);
    for (int i = 0; i < 500; ++i)
        selection.move(DiffSelection::PreviousRow, 1, true);
    selection.move(DiffSelection::ListingStart, 1, true);
    QCOMPARE(turned.size(), 1);
    QVERIFY(selection.hasSelection());

    // Copy, then at once another selection and another copy: each paste gives what was
    // selected when Copy was chosen.
    QStringList expected;
    for (int i = 0; i < 19'999; ++i)
        expected.append(QStringLiteral("line %1").arg(i + 1));
    expected.append(QStringLiteral("line"));
    selection.copy();
    selection.selectRow(7);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected.join(u'\n'));
    selection.copy();
    selection.clear();
    QCOMPARE(turned.size(), 2);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 8"));
    // Nothing selected, Copy leaves the clipboard alone.
    selection.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 8"));
}

void DiffViewTest::previewIsATabStop()
{
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + QByteArray::number(i + 1) + "\n";
    TestSupport::TempTree tree;
    const QString path = tree.file(QStringLiteral("Notes.txt"), lines);
    ViewWindow shown({480, 320});
    QQuickItem *root = shown.load(
        QStringLiteral("Item {\n"
                       "    property alias url: preview.url\n"
                       "    Button { objectName: \"before\"; text: \"Before\"; focus: true }\n"
                       "    PreviewPane { id: preview; y: 40; width: parent.width; height: 240 }\n"
                       "}"),
        {{"url", QUrl::fromLocalFile(path)}});
    QVERIFY(root);
    QQuickItem *text = shown.find("previewText");
    QTRY_VERIFY(text->property("text").toString().startsWith(u"line 1\n"));
    QQuickItem *ring = shown.find("previewFocusRing");
    QVERIFY(!isShown(ring));
    QTRY_VERIFY(shown.find("before")->hasActiveFocus());

    QTest::keyClick(&shown.window(), Qt::Key_Tab);
    QVERIFY(text->hasActiveFocus());
    QVERIFY(isShown(ring));
    QVERIFY(!shown.saveScreenshot("preview-keyboard-focus").isEmpty());

    // The keys alone scroll; with Shift they select, and the text follows.
    QQuickItem *flick = text->parentItem()->parentItem(); // the text's Flickable
    const auto y = [&] { return flick->property("contentY").toReal(); };
    QTest::keyClick(&shown.window(), Qt::Key_PageDown);
    QVERIFY(y() > 100);
    QTest::keyClick(&shown.window(), Qt::Key_End);
    QTRY_VERIFY(flick->property("atYEnd").toBool());
    QTest::keyClick(&shown.window(), Qt::Key_Home);
    QCOMPARE(y(), 0);
    QVERIFY(text->property("selectedText").toString().isEmpty());
    QTest::keyClick(&shown.window(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&shown.window(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(text->property("selectedText").toString(), QStringLiteral("line 1\nline 2\n"));
    QTest::keyClick(&shown.window(), Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    QTRY_VERIFY(flick->property("atYEnd").toBool());
}

void DiffViewTest::previewWrapsALongLine()
{
    // One line of letters without a space, longer than the preview shows.
    QByteArray line;
    for (int i = 0; line.size() < 2 * PreviewLoader::textBytes; ++i)
        line += char('a' + i % 26);
    TestSupport::TempTree tree;
    const QString path = tree.file(QStringLiteral("Long line.txt"), line);
    ViewWindow shown({480, 320});
    QQuickItem *pane = shown.loadView("PreviewPane", {{"url", QUrl::fromLocalFile(path)}});
    QVERIFY(pane);
    QQuickItem *text = shown.find("previewText");
    QTRY_VERIFY(text->property("length").toInt() > 1000);
    QVERIFY(isShown(text));

    // Broken where the pane ends, and as tall as its lines, which scroll.
    QQuickItem *flick = shown.find("previewTextScroll");
    QCOMPARE(text->width(), flick->width());
    QVERIFY(text->property("lineCount").toInt() > 100);
    QTRY_COMPARE(flick->property("contentHeight").toReal(), text->height());
    QVERIFY(text->height() > 10 * flick->height());
    QVERIFY(!shown.saveScreenshot("preview-long-line").isEmpty());
}

void DiffViewTest::preview_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shownText"); // the text shown, for a text preview

    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(0x34, 0x7a, 0xd6));
    for (int y = 60; y < 140; ++y)
        for (int x = 110; x < 210; ++x)
            picture.setPixel(x, y, qRgb(0xff, 0xcc, 0x00));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QByteArray utf8 = "Grüße aus der Küche\nline two\n\ttabbed line three\n";
    QByteArray latin1 = "caf\xe9 cr\xe8me\n";
    QByteArray big;
    for (int i = 0; big.size() <= PreviewLoader::textBytes + 1000; ++i)
        big += "line " + QByteArray::number(i) + " — ünïcödé text that fills the file\n";

    QTest::newRow("image") << "preview-image"
                           << "Picture.png" << png << int(PreviewLoader::Kind::Image) << "";
    QTest::newRow("text") << "preview-text"
                          << "Notes.txt" << utf8 << int(PreviewLoader::Kind::Text)
                          << QString::fromUtf8(utf8);
    QTest::newRow("latin-1 text") << "preview-text-latin1"
                                  << "old.txt" << latin1 << int(PreviewLoader::Kind::Text)
                                  << QStringLiteral("café crème\n");
    QTest::newRow("large text, first whole lines")
        << "preview-text-large"
        << "big.log" << big << int(PreviewLoader::Kind::Text) << "";
    QTest::newRow("other") << "preview-other"
                           << "Archive.bin" << QByteArray("\x00\x01\x02binary\x00", 10)
                           << int(PreviewLoader::Kind::Other) << "";
}

void DiffViewTest::preview()
{
    QFETCH(QString, state);
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(int, kind);
    QFETCH(QString, shownText);

    TestSupport::TempTree tree;
    const QString path = tree.file(name, contents);
    ViewWindow shown({480, 320});
    QQuickItem *pane = shown.loadView("PreviewPane", {{"url", QUrl::fromLocalFile(path)}});
    QVERIFY(pane);
    auto *loader = pane->property("loader").value<PreviewLoader *>();
    QVERIFY(loader);
    QTRY_VERIFY(!loader->loading());
    QCOMPARE(int(loader->kind()), kind);

    switch (PreviewLoader::Kind(kind)) {
    case PreviewLoader::Kind::Image: {
        QQuickItem *image = shown.find("previewImage");
        QTRY_COMPARE(image->property("status").toInt(), 1 /* Image.Ready */);
        QVERIFY(isShown(image));
        break;
    }
    case PreviewLoader::Kind::Text: {
        QQuickItem *text = shown.find("previewText");
        QVERIFY(isShown(text));
        const QString fileText = QString::fromUtf8(contents);
        const QString got = text->property("text").toString();
        if (!shownText.isEmpty()) {
            QCOMPARE(got, shownText);
        } else {
            // The start of a large file, in whole lines, decoded as UTF-8.
            QVERIFY(got.size() > PreviewLoader::textBytes / 2);
            QVERIFY(got.size() < fileText.size());
            QVERIFY(fileText.startsWith(got));
            QVERIFY(got.endsWith(QLatin1Char('\n')));
        }
        break;
    }
    default: {
        QVERIFY(isShown(shown.find("previewFacts")));
        QCOMPARE(shown.find("previewName")->property("text").toString(), name);
        QCOMPARE(shown.find("previewKind")->property("text").toString(),
                 QMimeDatabase().mimeTypeForFile(path).comment());
        QCOMPARE(shown.find("previewSize")->property("text").toString(), "10 bytes");
        QVERIFY(!isShown(shown.find("previewImage")));
        QVERIFY(!isShown(shown.find("previewTextScroll")));
        break;
    }
    }
    QVERIFY(!shown.saveScreenshot(state).isEmpty());
}

void DiffViewTest::previewReloads()
{
    TestSupport::TempTree tree;
    const QString first = tree.file("first.txt", "first file\n");
    const QString second = tree.file("second.txt", "second file\n");
    ViewWindow shown({300, 200});
    QQuickItem *pane =
        shown.load("PreviewPane { property var shownUrl; url: shownUrl }", {{"shownUrl", first}});
    QVERIFY(pane);
    auto *loader = pane->property("loader").value<PreviewLoader *>();
    QVERIFY(loader);
    QTRY_VERIFY(shown.findText("first file\n"));
    QSignalSpy loads(loader, &PreviewLoader::loaded);

    // The same file again, as a path or a URL: the preview is left alone.
    pane->setProperty("shownUrl", first);
    pane->setProperty("shownUrl", QUrl::fromLocalFile(first));
    QTest::qWait(100);
    QCOMPARE(loads.size(), 0);

    // Another file replaces it, once.
    pane->setProperty("shownUrl", second);
    QTRY_COMPARE(loads.size(), 1);
    QVERIFY(shown.findText("second file\n"));
    QTest::qWait(100);
    QCOMPARE(loads.size(), 1);

    // After a quick change of mind the last file is shown, whatever order the loads end in.
    pane->setProperty("shownUrl", first);
    pane->setProperty("shownUrl", second + "-gone");
    pane->setProperty("shownUrl", second);
    QTRY_VERIFY(!loader->loading());
    QTest::qWait(100);
    QCOMPARE(loader->path(), second);
    QVERIFY(shown.findText("second file\n"));

    // No file: nothing shown.
    pane->setProperty("shownUrl", QVariant());
    QTRY_COMPARE(loader->kind(), PreviewLoader::Kind::None);
    QVERIFY(!shown.findText("second file\n"));
}

void DiffViewTest::pictureSizes_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("pane");
    QTest::addColumn<QSizeF>("expected"); // the size the picture is drawn at

    // The pane keeps a margin of 8 on every side.
    QTest::newRow("small, at its own size") << QSize(64, 64) << QSize(480, 320) << QSizeF(64, 64);
    QTest::newRow("tiny and wide") << QSize(40, 8) << QSize(480, 320) << QSizeF(40, 8);
    QTest::newRow("exactly the room") << QSize(464, 304) << QSize(480, 320) << QSizeF(464, 304);
    QTest::newRow("large, scaled down to the width")
        << QSize(1600, 800) << QSize(480, 320) << QSizeF(464, 232);
    QTest::newRow("large, scaled down to the height")
        << QSize(600, 1200) << QSize(480, 320) << QSizeF(152, 304);
    QTest::newRow("larger than its decoded size")
        << QSize(3000, 2000) << QSize(720, 540) << QSizeF(704, 469.33);
}

void DiffViewTest::pictureSizes()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, pane);
    QFETCH(QSizeF, expected);

    // A checkerboard, so that a picture drawn larger than itself shows soft edges.
    QImage image(picture, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            image.setPixel(x, y,
                           (x / 8 + y / 8) % 2 ? qRgb(0x34, 0x7a, 0xd6) : qRgb(0xff, 0xcc, 0));
    TestSupport::TempTree tree;
    const QString path = tree.path(QStringLiteral("Picture.png"));
    QVERIFY(image.save(path));

    ViewWindow shown(pane);
    QVERIFY(shown.loadView("PreviewPane", {{"url", QUrl::fromLocalFile(path)}}));
    QQuickItem *shownImage = shown.find("previewImage");
    QTRY_COMPARE(shownImage->property("status").toInt(), 1 /* Image.Ready */);
    QVERIFY(isShown(shownImage));
    const QSizeF drawn(shownImage->property("paintedWidth").toReal(),
                       shownImage->property("paintedHeight").toReal());
    QVERIFY2(qAbs(drawn.width() - expected.width()) < 1 &&
                 qAbs(drawn.height() - expected.height()) < 1,
             qPrintable(QStringLiteral("drawn at %1 x %2").arg(drawn.width()).arg(drawn.height())));
    // Decoded at no more than 2048 a side, and a small picture at its own pixels.
    const QSize decoded = shownImage->property("sourceSize").toSize();
    QVERIFY(decoded.width() <= 2048 && decoded.height() <= 2048);
    if (picture.width() <= 2048 && picture.height() <= 2048)
        QCOMPARE(decoded, picture);

    if (picture == QSize(64, 64)) {
        // Drawn pixel for pixel: the first square ends sharp at its eighth column.
        const QImage grabbed = shown.window().grabWindow();
        const QPoint corner = shownImage->mapToScene(QPointF(0, 0)).toPoint();
        const qreal ratio = shown.window().devicePixelRatio();
        // The middle of the picture's pixel (x, y), in the grab's pixels.
        const auto pixel = [&](int x, int y) {
            return grabbed.pixelColor(qFloor((corner.x() + x + 0.5) * ratio),
                                      qFloor((corner.y() + y + 0.5) * ratio));
        };
        QCOMPARE(pixel(7, 3), QColor(0xff, 0xcc, 0));
        QCOMPARE(pixel(8, 3), QColor(0x34, 0x7a, 0xd6));
        QVERIFY(!shown.saveScreenshot("preview-small-picture").isEmpty());
    }
}

void DiffViewTest::previewKeepsNameBytes_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("text") << "txt";
    QTest::newRow("picture") << "png";
}

void DiffViewTest::previewKeepsNameBytes()
{
    // Two names that read alike: a Latin-1 "é" and the UTF-8 bytes of U+FFFD. The preview shows
    // the file it was given, not the other.
    QFETCH(QString, extension);
    const auto png = [](int width) {
        QImage picture(width, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    };
    const bool text = extension == u"txt";
    TestSupport::TempTree tree;
    const QString latin = tree.file(NativePath::decode("Caf\xe9.") + extension,
                                    text ? QByteArray("latin\n") : png(30));
    tree.file(NativePath::decode("Caf\xef\xbf\xbd.") + extension,
              text ? QByteArray("the look-alike\n") : png(90));
    ViewWindow shown({480, 320});
    QQuickItem *pane = shown.loadView("PreviewPane", {{"url", fileUrl(latin)}});
    QVERIFY(pane);
    auto *loader = pane->property("loader").value<PreviewLoader *>();
    QTRY_VERIFY(!loader->loading());
    QCOMPARE(NativePath::encode(loader->path()), NativePath::encode(latin));
    QCOMPARE(loader->name(), QStringLiteral("Caf\uFFFD.") + extension);
    if (text) {
        QCOMPARE(shown.find("previewText")->property("text").toString(), QStringLiteral("latin\n"));
        return;
    }
    QCOMPARE(loader->kind(), PreviewLoader::Kind::Image);
    QQuickItem *image = shown.find("previewImage");
    QTRY_COMPARE(image->property("status").toInt(), 1 /* Image.Ready */);
    QCOMPARE(image->implicitWidth(), 30.0);
}

QTEST_MAIN(DiffViewTest)
#include "tst_diffview.moc"
