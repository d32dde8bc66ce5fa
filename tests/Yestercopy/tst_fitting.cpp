#include "ModelTestKit.h"
#include "ViewTestKit.h"

#include <QTest>

using namespace ModelTestKit;
using namespace ViewTestKit;

namespace {

// What the versions page shows in the tests below.
enum class Shown {
    bigTextChange, // a text file whose every line changed: large counts in the Changes segment
    folderChanges, // a folder with many deleted and changed entries of long names
};

const QString stamp = QStringLiteral("2024-05-01-101500");

// `count` numbered lines beginning with `word`.
QByteArray lines(const char *word, int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += word + QByteArray::number(i) + '\n';
    return text;
}

// Opens in `world` what `shown` names; gives the item's path.
QString makeItem(World &world, Shown shown)
{
    if (shown == Shown::bigTextChange) {
        const QString name = QStringLiteral("Minutes of every meeting of the planning committee "
                                            "since the spring, with the notes of each member.txt");
        world.backup(stamp, name, lines("then ", 14286));
        world.current(name, lines("now ", 14286));
        return world.onVolume(name);
    }
    QHash<QString, QByteArray> entries;
    const QString longName = QStringLiteral(" with a long name that goes on and on.txt");
    for (int i = 0; i < 30; ++i) {
        entries.insert(QStringLiteral("Deleted %1").arg(i) + longName, "gone\n");
        entries.insert(QStringLiteral("Changed %1").arg(i) + longName, "then\n");
        world.current(QStringLiteral("Folder/Changed %1").arg(i) + longName, "now, longer\n");
    }
    world.folderBackup(stamp, QStringLiteral("Folder"), entries);
    return world.onVolume(QStringLiteral("Folder"));
}

// `inner` lies within `outer` from left to right (half a pixel of rounding aside).
bool withinWidth(const QRectF &inner, const QRectF &outer)
{
    return inner.left() >= outer.left() - 0.5 && inner.right() <= outer.right() + 0.5;
}

// The item below `root` made from the QML type `type`.
QQuickItem *ofType(QQuickItem *root, const char *type)
{
    return itemsWhere(root,
                      [&](QQuickItem *item) {
                          return QByteArray(item->metaObject()->className()).startsWith(type);
                      })
        .value(0);
}

QString describe(QQuickItem *item)
{
    return QStringLiteral("%1 \"%2\" at %3..%4")
        .arg(item->objectName().isEmpty() ? item->metaObject()->className() : item->objectName(),
             item->property("text").toString())
        .arg(ViewWindow::sceneBox(item).left())
        .arg(ViewWindow::sceneBox(item).right());
}

} // namespace

Q_DECLARE_METATYPE(Shown)

/// The versions page keeps every control inside its pane and every button's words whole: at
/// the smallest window, with the divider dragged as far as it goes, and at the default size.
class Fitting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void detailPaneKeepsEverythingInside_data();
    void detailPaneKeepsEverythingInside();
    void versionRowShowsItsSize_data();
    void versionRowShowsItsSize();

private:
    std::unique_ptr<IsolatedHome> m_home;
};

void Fitting::initTestCase()
{
    setUp();
    m_home = std::make_unique<IsolatedHome>();
}

void Fitting::detailPaneKeepsEverythingInside_data()
{
    QTest::addColumn<Shown>("what");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dragDivider"); // to the right, as far as it goes
    QTest::addColumn<QSize>("shrinkTo");   // the window's size after the drag; none: unchanged
    QTest::addColumn<QString>("screen");

    const QSize smallest(860, 560);
    // The widest list leaves the detail pane its least width exactly.
    const QSize narrowestPane(902, 560);
    for (const auto &[what, name] :
         {std::pair{Shown::bigTextChange, "text"}, std::pair{Shown::folderChanges, "folder"}}) {
        QTest::addRow("%s, smallest window", name)
            << what << smallest << false << QSize() << QStringLiteral("fit-%1-smallest").arg(name);
        QTest::addRow("%s, smallest window, divider at its end", name)
            << what << smallest << true << QSize()
            << QStringLiteral("fit-%1-smallest-divider").arg(name);
        QTest::addRow("%s, narrowest pane", name)
            << what << narrowestPane << true << QSize()
            << QStringLiteral("fit-%1-narrowest-pane").arg(name);
        QTest::addRow("%s, divider at its end, then the window made smallest", name)
            << what << QSize(1080, 700) << true << smallest
            << QStringLiteral("fit-%1-shrunk").arg(name);
    }
}

void Fitting::detailPaneKeepsEverythingInside()
{
    QFETCH(Shown, what);
    QFETCH(QSize, size);
    QFETCH(bool, dragDivider);
    QFETCH(QSize, shrinkTo);
    QFETCH(QString, screen);

    World world;
    const QString path = makeItem(world, what);
    const auto model = world.model();
    model->openItem(path, what == Shown::folderChanges);
    QVERIFY(waitForScan(*model) && waitForDetail(*model, 60'000));

    ViewWindow shown(size);
    QQuickItem *page =
        shown.loadView(QStringLiteral("VersionsView"),
                       {{QStringLiteral("model"), QVariant::fromValue(model.get())}});
    QVERIFY(page);
    QQuickItem *list = ofType(page, "VersionList");
    QQuickItem *pane = ofType(page, "VersionDetail");
    QVERIFY(list && pane);
    if (dragDivider) {
        const QPoint handle(qRound(ViewWindow::sceneBox(list).right() + 1), size.height() / 2);
        QTest::mousePress(&shown.window(), Qt::LeftButton, {}, handle);
        const int end = size.width() - 1;
        for (int x = handle.x(); x < end; x += 20)
            QTest::mouseMove(&shown.window(), QPoint(x, handle.y()));
        QTest::mouseRelease(&shown.window(), Qt::LeftButton, {}, QPoint(end, handle.y()));
        QTRY_COMPARE(list->width(), qMin(480.0, size.width() - 422.0));
    }
    if (shrinkTo.isValid()) {
        shown.window().resize(shrinkTo);
        size = shrinkTo;
    }
    (void)shown.grab();

    // The header's buttons stay in the window, however long the item's name.
    for (const char *name : {"checkAgain", "otherItem", "closeItem"})
        QVERIFY2(withinWidth(ViewWindow::sceneBox(shown.find(name)), QRectF(0, 0, size.width(), 1)),
                 name);

    // The pane keeps at least its least width, within the window.
    const QRectF paneBox = ViewWindow::sceneBox(pane);
    QVERIFY2(paneBox.width() >= 420 && paneBox.right() <= size.width(),
             qPrintable(QStringLiteral("%1..%2").arg(paneBox.left()).arg(paneBox.right())));

    if (what == Shown::bigTextChange) {
        QCOMPARE(shown.find("changesTab")->property("text").toString(),
                 QStringLiteral("Changes (\u221214286 +14286)"));
        QVERIFY(isShown(shown.find("diffList")));
    } else {
        QVERIFY(isShown(shown.find("folderList")));
        QVERIFY(isShown(shown.find("entryVersions")));
        // Each entry's size and date line shows whole, its time too, within its row.
        const QList<QQuickItem *> infos = itemsWhere(pane, [](QQuickItem *item) {
            return isShown(item) && item->objectName() == u"entryInfo";
        });
        QVERIFY(!infos.isEmpty());
        for (QQuickItem *info : infos) {
            QVERIFY2(!info->property("truncated").toBool() &&
                         info->property("contentWidth").toReal() <= info->width() + 0.5 &&
                         withinWidth(ViewWindow::sceneBox(info), paneBox),
                     qPrintable(describe(info)));
            QVERIFY2(info->property("text").toString().contains(u':'), qPrintable(describe(info)));
            QQuickItem *row = info->parentItem();
            while (row && row->objectName() != u"entryRow")
                row = row->parentItem();
            QVERIFY(row);
            QVERIFY2(ViewWindow::sceneBox(info).bottom() <= ViewWindow::sceneBox(row).bottom(),
                     qPrintable(describe(info)));
        }
    }
    // Every button, list and scroll bar of the pane lies inside it, and no button's words are
    // cut short.
    const QList<QQuickItem *> parts = itemsWhere(pane, [](QQuickItem *item) {
        return isShown(item) &&
               (item->inherits("QQuickAbstractButton") || item->inherits("QQuickScrollBar") ||
                item->inherits("QQuickListView") || item->objectName() == u"thisVersion" ||
                item->objectName() == u"now");
    });
    QVERIFY(parts.size() > 6);
    for (QQuickItem *part : parts) {
        QVERIFY2(withinWidth(ViewWindow::sceneBox(part), paneBox), qPrintable(describe(part)));
        if (!part->inherits("QQuickAbstractButton"))
            continue;
        for (QQuickItem *text : itemsWhere(part, [](QQuickItem *item) {
                 return isShown(item) && item->inherits("QQuickText");
             }))
            QVERIFY2(!text->property("truncated").toBool() &&
                         withinWidth(ViewWindow::sceneBox(text), ViewWindow::sceneBox(part)),
                     qPrintable(describe(text)));
    }
    // The facts boxes hold their wrapped lines.
    for (const char *name : {"thisVersion", "now"}) {
        QQuickItem *box = shown.find(name);
        for (QQuickItem *text : itemsWhere(box, [](QQuickItem *item) {
                 return isShown(item) && item->inherits("QQuickText");
             }))
            QVERIFY2(ViewWindow::sceneBox(box).contains(ViewWindow::sceneBox(text)),
                     qPrintable(describe(text)));
    }
    // The action bar's buttons and the facts boxes sit above the comparison, none over another.
    const QStringList above = {"thisVersion",    "now",       "restoreCopy",
                               "replaceCurrent", "quickLook", "showInFinder"};
    const QRectF content = ViewWindow::sceneBox(shown.find("content"));
    for (const QString &name : above) {
        const QRectF box = ViewWindow::sceneBox(shown.find(name));
        QVERIFY2(box.bottom() <= content.top(), qPrintable(name));
        for (const QString &other : above) {
            if (other != name)
                QVERIFY2(!box.intersects(ViewWindow::sceneBox(shown.find(other))),
                         qPrintable(name + u' ' + other));
        }
    }
    QVERIFY(!shown.saveScreenshot(screen).isEmpty());
}

void Fitting::versionRowShowsItsSize_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QByteArray>("contents"); // of every entry
    QTest::addColumn<int>("editedLater");      // seconds between the backup's copies and now's
    QTest::addColumn<QString>("sizeLine");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("screen");

    // The current folder holds the names and sizes its backup holds (measured whole only below
    // the limit); the dates alone tell the two apart.
    QTest::newRow("5000 entries, same as now")
        << 5000 << QByteArray(128, 'x') << 0 << "640 kB \u00b7 5000 items"
        << "Same as now"
        << "fit-version-row-5000";
    QTest::newRow("past the measuring limit, changed since")
        << 50'001 << QByteArray() << 3600 << "0 bytes \u00b7 50000+ items"
        << "Changed"
        << "fit-version-row-50000";
}

void Fitting::versionRowShowsItsSize()
{
    QFETCH(int, entries);
    QFETCH(QByteArray, contents);
    QFETCH(int, editedLater);
    QFETCH(QString, sizeLine);
    QFETCH(QString, change);
    QFETCH(QString, screen);

    World world;
    QHash<QString, QByteArray> names;
    // The copies bear the dates the case gives them, however long writing them all takes.
    for (int i = 0; i < entries; ++i) {
        const QString name = QStringLiteral("message %1.eml").arg(i);
        names.insert(name, contents);
        world.current(QStringLiteral("Mail/") + name, contents, at(stamp).addSecs(editedLater));
    }
    world.folderBackup(stamp, QStringLiteral("Mail"), names, at(stamp));
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("Mail")), true);
    QVERIFY(waitForScan(*model, 60'000) && waitForDetail(*model, 60'000));

    // The application's default window size.
    ViewWindow shown({1080, 700});
    QVERIFY(shown.loadView(QStringLiteral("VersionsView"),
                           {{QStringLiteral("model"), QVariant::fromValue(model.get())}}));
    QQuickItem *row = shown.find("versionEntry");
    QVERIFY(row);
    QQuickItem *size = itemsWhere(row, [](QQuickItem *item) {
                           return item->objectName() == u"sizeLine";
                       }).value(0);
    QVERIFY(size && isShown(size));
    QCOMPARE(size->property("text").toString(), sizeLine);
    QVERIFY(!size->property("truncated").toBool());
    const QList<QQuickItem *> chips = itemsWhere(
        row, [](QQuickItem *item) { return isShown(item) && item->objectName() == u"chipText"; });
    QCOMPARE(chips.size(), 2);
    QCOMPARE(chips.last()->property("text").toString(), change);
    const QRectF rowBox = ViewWindow::sceneBox(row);
    for (QQuickItem *text : QList<QQuickItem *>{size, chips.first(), chips.last()}) {
        QVERIFY2(!text->property("truncated").toBool() &&
                     withinWidth(ViewWindow::sceneBox(text), rowBox),
                 qPrintable(describe(text)));
    }
    for (QQuickItem *chip : chips)
        QVERIFY2(!ViewWindow::sceneBox(chip).intersects(ViewWindow::sceneBox(size)),
                 qPrintable(describe(chip)));
    QVERIFY(!shown.saveScreenshot(screen).isEmpty());
}

QTEST_MAIN(Fitting)
#include "tst_fitting.moc"
