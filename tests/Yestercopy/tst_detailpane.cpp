/*
 * Tests the version detail pane, loaded from the VersionDetail view, against a demo system built
 * once in initTestCase and against small World setups. Most tests build an AppModel with demoModel
 * or World::model, wait in open for the scan and the default comparison, show the pane with
 * showPane, then drive the model or the keyboard and check named items, texts, accessible names
 * and screenshots. A HeldMounter shared by the test and the model decides how each snapshot mount
 * ends: it refuses, mounts a folder, or holds the mount pending. initTestCase must run before any
 * other test, since demoPath and demoModel read m_root.
 */
#include "Formats.h"
#include "ModelTestKit.h"
#include "Names.h"
#include "ViewKit.h"
#include "ViewTestKit.h"

#include <QAccessible>
#include <QTest>

using namespace ModelTestKit;
using namespace ViewTestKit;

namespace {

// Path of the demo tool, given at build time; initTestCase hands it to makeDemoSystem.
const QString demoTool = QStringLiteral(YC_DEMO);

// What a screen reader hears for `item`.
QString accessibleName(QQuickItem *item)
{
    // A null interface yields an empty name, so a comparison fails instead of dereferencing null.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

// The texts the facts box `box` shows, top to bottom.
QStringList factTexts(QQuickItem *box)
{
    QStringList texts;
    // Hidden texts are skipped, so the facts test's exact list comparison sees only what a user
    // sees.
    for (QQuickItem *item : itemsWhere(
             box, [](QQuickItem *item) { return isShown(item) && item->inherits("QQuickText"); }))
        texts.append(item->property("text").toString());
    return texts;
}

// The shown items named `name` below `root`.
QList<QQuickItem *> shownIn(QQuickItem *root, const QString &name)
{
    // The facts test doesn't use this; pickerFollowsTheKeys uses it to tell whether a segment
    // shows its focusMark.
    return itemsWhere(
        root, [&](QQuickItem *item) { return item->objectName() == name && isShown(item); });
}

// How the test brings the pane into its state.
enum class Pick {
    nothing,         // no item open
    noSelection,     // a scan, nothing selected
    newestBackup,    // the default selection, with its comparison loaded
    olderBackup,     // another backup, looked at while its comparison is computed
    snapshotOpening, // the newest snapshot while its mount is under way
    snapshotRefused, // the newest snapshot after its mount failed
    snapshotWithout, // the newest snapshot, mounted, without the item
    snapshotOpened,  // the newest snapshot, mounted and inspected
};

} // namespace

// Lets Pick be a QTest column type, as states_data's addColumn<Pick> and states' QFETCH need.
Q_DECLARE_METATYPE(Pick)

/// The detail pane on the demo system: its header, the states of a local snapshot, the action
/// bar and the comparison of a file or a folder.
class DetailPane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void states_data();
    void states();
    void facts_data();
    void facts();
    void sourceLineNamesMountedDestination_data();
    void sourceLineNamesMountedDestination();
    void copyNameTooltip_data();
    void copyNameTooltip();
    void actionBar();
    void pickerFollowsTheKeys();
    void openSnapshotButton();

private:
    // Example: "Documents/Notes.txt" becomes m_root + "/Users/demo/Documents/Notes.txt".
    [[nodiscard]] QString demoPath(const QString &relative) const
    {
        return m_root + QStringLiteral("/Users/demo/") + relative;
    }
    /// A model on the demo whose snapshots mount through `mounter`, each to its demo folder
    /// `withFolders`.
    [[nodiscard]] std::unique_ptr<AppModel> demoModel(const std::shared_ptr<HeldMounter> &mounter,
                                                      bool withFolders = true)
    {
        // With withFolders false the mounter gets no folders, so it refuses every snapshot mount;
        // states' snapshotRefused row and openSnapshotButton use this.
        if (withFolders) {
            const QHash<QString, QString> folders = demoSnapshotFolders(m_root);
            for (auto it = folders.cbegin(); it != folders.cend(); ++it)
                mounter->setFolder(it.key(), it.value());
        }
        // The mounter is shared, so the test can still change its folders or hold mounts after the
        // model is made.
        auto model = std::make_unique<AppModel>(
            VersionScanner{std::make_shared<SystemRunner>(90), QTimeZone::systemTimeZone()},
            mounter);
        model->setHideRepeats(false);
        return model;
    }
    /// Opens `path` in `model` and waits for its scan and default comparison.
    static bool open(AppModel &model, const QString &path, std::optional<bool> folder = {})
    {
        // `folder` is passed through as given; states sets it to true only for "Archive 2023",
        // whose rows expect it to be gone now.
        model.openItem(path, folder);
        // False if the scan takes longer than 60 seconds or the comparison never arrives; callers
        // wrap this in QVERIFY.
        return waitForScan(model, 60'000) && waitForDetail(model);
    }
    static QQuickItem *showPane(ViewWindow &shown, AppModel &model)
    {
        // Returns null if the view fails to load, which every caller checks.
        return shown.loadView(QStringLiteral("VersionDetail"),
                              {{QStringLiteral("model"), QVariant::fromValue(&model)}});
    }

    // Made in initTestCase after setUp and kept for the whole test case.
    std::unique_ptr<IsolatedHome> m_home;
    // Holds the demo root; it lives as long as the test object, so the demo stays on disk for
    // every test.
    TestSupport::TempTree m_tree;
    QString m_root;
};

void DetailPane::initTestCase()
{
    setUp();
    m_home = std::make_unique<IsolatedHome>();
    // Returns an empty path when the demo can't be built, which the next line turns into a failure
    // of the whole case.
    m_root = makeDemoSystem(demoTool, m_tree.path(QStringLiteral("demo root")));
    QVERIFY(!m_root.isEmpty());
}

void DetailPane::cleanupTestCase()
{
    qunsetenv("YESTERCOPY_SYSTEM_ROOT");
}

void DetailPane::states_data()
{
    // An empty item means nothing is opened at all.
    QTest::addColumn<QString>("item"); // below the demo's home folder
    QTest::addColumn<Pick>("pick");
    // A raw tab value, turned into a DetailTab by AppModel::detailTabFromRawValue; states
    // dereferences the result, so each value must be valid.
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("content");   // what fills the pane below the header
    QTest::addColumn<QString>("title");     // the Changes segment; empty when no picker shows
    QTest::addColumn<QStringList>("texts"); // some texts that show
    // Base name of the PNG saved for the row.
    QTest::addColumn<QString>("screen");

    const QString notes = QStringLiteral("Documents/Notes.txt");
    // No item is opened, so the pane has no content and no picker.
    QTest::newRow("nothing open") << QString() << Pick::nothing << "changes"
                                  << ""
                                  << "" << QStringList() << "detail-empty";
    // The item is scanned, then states clears the selection so the placeholder shows.
    QTest::newRow("no selection") << notes << Pick::noSelection << "changes"
                                  << ""
                                  << "" << QStringList{"Pick a version on the left."}
                                  << "detail-no-selection";
    // The newest backup lacks one line and has another that the file has now.
    QTest::newRow("text changes") << notes << Pick::newestBackup << "changes"
                                  << "textChanges"
                                  << "Changes (\u22121 +1)"
                                  << QStringList{"This version",
                                                 "Now",
                                                 "Restore a Copy",
                                                 "Replace Current…",
                                                 "Quick Look",
                                                 "Show in Finder",
                                                 "- Order compost (6 bags)"}
                                  << "detail-text-changes";
    // Same item and version as "text changes", only the tab differs; the title still shows the
    // line counts.
    QTest::newRow("preview") << notes << Pick::newestBackup << "preview"
                             << "preview"
                             << "Changes (\u22121 +1)" << QStringList{"Preview"}
                             << "detail-preview";
    // "−0 +0": the backup's text equals the current one.
    QTest::newRow("same text") << "Recipes/Pancakes.txt" << Pick::newestBackup << "changes"
                               << "sameText"
                               << "Changes (\u22120 +0)"
                               << QStringList{"The text is the same as now."} << "detail-same-text";
    // Not text: the preview shows in the Changes tab too.
    QTest::newRow("not text") << "Data/Measurements.bin" << Pick::newestBackup << "changes"
                              << "preview"
                              << "Changes" << QStringList{"Measurements.bin"} << "detail-not-text";
    // Title is empty because states expects no picker for a folder, so there is no Changes segment
    // to check.
    QTest::newRow("folder changes")
        << "Recipes" << Pick::newestBackup << "changes"
        << "folderChanges" << QString()
        << QStringList{"Deleted since (1)", "Lemon tart.txt", "Changed since (1)",
                       "Crème brûlée.txt",  "New since (1)",  "Shakshuka.txt",
                       "Put Back",          "Restore a Copy", "Versions…"}
        << "detail-folder-changes";
    // The older backup's comparison isn't ready when checked, so the pane shows progress; states
    // saves the screen before waiting for it.
    QTest::newRow("folder computing")
        << "Recipes" << Pick::olderBackup << "changes"
        << "progress" << QString() << QStringList() << "detail-folder-computing";
    QTest::newRow("folder without differences")
        << "Mail Archive" << Pick::newestBackup << "changes"
        << "folderChanges" << QString()
        << QStringList{"Nothing in this folder's top level differs from now.", "5000 items"}
        << "detail-folder-no-changes";
    // The item no longer exists, which is why states opens it as a folder explicitly.
    QTest::newRow("folder gone now")
        << "Archive 2023" << Pick::newestBackup << "preview"
        << "folderChanges" << QString()
        << QStringList{"In this version (the folder is gone now)", "Receipts", "Taxes 2023.txt",
                       "Deleted or moved"}
        << "detail-folder-gone";
    // The mounter holds the mount, so the pane says it is opening and the facts still say "Not
    // found".
    QTest::newRow("snapshot opening")
        << notes << Pick::snapshotOpening << "changes"
        << "opening" << QString() << QStringList{"Opening the snapshot (read-only)…", "Not found"}
        << "detail-snapshot-opening";
    QTest::newRow("snapshot not opened")
        << notes << Pick::snapshotRefused << "changes"
        << "openSnapshotPrompt" << QString()
        << QStringList{"A local snapshot is opened read-only when you pick it.", "Open Snapshot"}
        << "detail-snapshot-prompt";
    QTest::newRow("snapshot without the item")
        << notes << Pick::snapshotWithout << "changes"
        << "snapshotMissingItem" << QString()
        << QStringList{"This snapshot doesn't have “\u2068Notes.txt\u2069”: it was made before "
                       "the item existed, or it was elsewhere then."}
        << "detail-snapshot-missing";
    QTest::newRow("snapshot opened")
        << notes << Pick::snapshotOpened << "changes"
        << "sameText"
        << "Changes (\u22120 +0)" << QStringList{"The text is the same as now."}
        << "detail-snapshot-opened";
}

// Opens the row's item, brings the model into the Pick state, sets the tab, then checks which
// content shows, the header, the texts, and saves a screenshot.
void DetailPane::states()
{
    QFETCH(QString, item);
    QFETCH(Pick, pick);
    QFETCH(QString, tab);
    QFETCH(QString, content);
    QFETCH(QString, title);
    QFETCH(QStringList, texts);
    QFETCH(QString, screen);

    // A mounter without folders refuses every mount.
    auto mounter = std::make_shared<HeldMounter>();
    // Only the refused row gets a mounter without folders.
    const auto model = demoModel(mounter, pick != Pick::snapshotRefused);
    // Made here so it outlives the switch: the snapshotWithout mount point must stay an existing,
    // empty folder.
    TestSupport::TempTree empty;
    if (!item.isEmpty())
        QVERIFY(open(*model, demoPath(item),
                     item == u"Archive 2023" ? std::optional(true) : std::nullopt));
    ViewWindow shown({760, 560});
    QQuickItem *pane = showPane(shown, *model);
    QVERIFY(pane);

    // Stays empty when nothing was scanned or the item has no snapshots; the snapshot cases below
    // dereference it, so their rows must name an item with snapshots.
    std::optional<Version> snapshot;
    if (model->scan() && !model->scan()->snapshotVersions().isEmpty())
        snapshot = model->scan()->snapshotVersions().first();
    switch (pick) {
    case Pick::nothing:
    case Pick::newestBackup:
        break;
    case Pick::noSelection:
        model->setSelection(std::nullopt);
        break;
    case Pick::olderBackup:
        model->setSelection(model->scan()->backupVersions().at(1).id());
        break;
    case Pick::snapshotOpening:
        // Held mounts stay pending, so the selection stays in its opening state.
        mounter->setHoldingMounts(true);
        model->setSelection(snapshot->id());
        break;
    case Pick::snapshotRefused:
        model->setSelection(snapshot->id());
        // The refused mount ends in an error toast, not in a mounted snapshot.
        QVERIFY(waitForMounts(*model));
        QVERIFY(model->toast() && model->toast()->isError);
        break;
    case Pick::snapshotWithout:
        // The snapshot mounts onto an empty folder, so the item is not inside it.
        mounter->setFolder(snapshot->snapshotName(), empty.folder(QStringLiteral("mount")));
        model->setSelection(snapshot->id());
        QVERIFY(waitForMounts(*model));
        break;
    case Pick::snapshotOpened:
        model->setSelection(snapshot->id());
        QVERIFY(waitForMounts(*model));
        // After the mount the comparison is computed, so this waits for it too.
        QVERIFY(waitForDetail(*model));
        break;
    }
    if (!tab.isEmpty())
        model->setTab(*AppModel::detailTabFromRawValue(tab));

    QCOMPARE(pane->property("content").toString(), content);
    // The placeholder shows only without a selection.
    QCOMPARE(shown.find("placeholder")->isVisible(), !model->selectedVersion());
    if (model->selectedVersion()) {
        const Version version = *model->selectedVersion();
        QCOMPARE(shown.find("versionDate")->property("text").toString(),
                 Formats::formatVersionDate(version.date()));
        // For a backup the name shown is the last part of its backup root, e.g.
        // "2024-05-01-101500".
        const QString source =
            version.isSnapshot()
                ? QStringLiteral("From the local snapshot \u2068%1\u2069, opened read-only")
                      .arg(version.snapshotName())
                : QStringLiteral("From the Time Machine backup \u2068%1\u2069 on \u2068Backup "
                                 "Disk\u2069")
                      .arg(QFileInfo(version.backupRoot()).fileName());
        QCOMPARE(shown.find("sourceLine")->property("text").toString(), source);
        // The action bar shows only for a version with a location; the tab picker needs that too
        // and is hidden for folders.
        const bool located = version.location.has_value();
        QCOMPARE(isShown(shown.find("actionBar")), located);
        const bool folder = version.stat && version.stat->isDirectory;
        QCOMPARE(isShown(shown.find("tabPicker")), located && !folder);
    }
    // An empty title means the row doesn't check the Changes segment.
    if (!title.isEmpty())
        QCOMPARE(shown.find("changesTab")->property("text").toString(), title);

    // Each state shows what belongs to it and nothing of the others.
    QCOMPARE(shown.find("diffList") != nullptr, content == u"textChanges");
    QCOMPARE(shown.find("folderList") != nullptr, content == u"folderChanges");
    QCOMPARE(shown.find("progress") != nullptr, content == u"progress");
    QCOMPARE(shown.find("openingLabel") != nullptr, content == u"opening");
    QCOMPARE(shown.find("openSnapshot") != nullptr, content == u"openSnapshotPrompt");
    if (content == u"preview") {
        // The content item's loaded item exposes its preview loader; a null anywhere in this chain
        // before the QVERIFY would crash, not fail.
        auto *loader = shown.find("content")
                           ->property("item")
                           .value<QQuickItem *>()
                           ->property("loader")
                           .value<QObject *>();
        QVERIFY(loader);
        // Retried until the loader's path is set to the selected version's location.
        QTRY_COMPARE(loader->property("path").toString(), *model->selectedVersion()->location);
    }
    if (content == u"textChanges") {
        // The rows shown are those of this version's comparison.
        QCOMPARE(model->diffRows()->versionID(), *model->selection());
        // Retried because the numbered rows appear only after the view has laid out the
        // comparison.
        QTRY_VERIFY(!shown.findAll("numberedRow").isEmpty());
    }
    const QStringList shownTexts = shown.shownTexts();
    for (const QString &text : texts) {
        // A substring match is enough: "5000 items" passes within a longer shown text.
        const bool found = std::any_of(shownTexts.cbegin(), shownTexts.cend(),
                                       [&](const QString &t) { return t.contains(text); });
        QVERIFY2(found, qPrintable(text + " not among " + shownTexts.join(" | ")));
    }
    if (pick == Pick::olderBackup) {
        // The comparison arrives: the same pane shows it.
        // Saved at once: the event loop would let the comparison in.
        QVERIFY(shown.window().grabWindow().save(
            QDir(screensFolder()).filePath(screen + QStringLiteral(".png"))));
        QVERIFY(waitForDetail(*model));
        // Once the comparison arrives the content switches from progress to the folder list.
        QCOMPARE(pane->property("content").toString(), QStringLiteral("folderChanges"));
        return;
    }
    // saveScreenshot returns the saved path, empty if saving failed.
    QVERIFY(!shown.saveScreenshot(screen).isEmpty());
}

void DetailPane::facts_data()
{
    QTest::addColumn<QVariant>("stat");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("screen");

    // A fixed UTC time, formatted by the same function the view uses, so the expected texts don't
    // depend on when the test runs.
    const QDateTime modified(QDate(2024, 3, 5), QTime(14, 7, 31), QTimeZone::utc());
    const QString date = Formats::formatVersionDate(modified);
    const QString kb = Formats::formatByteCount(12'345);
    // The expected texts are built with Formats too: 12,345 bytes through formatByteCount and the
    // date through formatVersionDate.
    QTest::newRow("file") << QVariant::fromValue(ItemStat{false, 12'345, modified, 1, false})
                          << QStringList{"This version", kb, "Modified " + date}
                          << "This version, " + kb + ", Modified " + date << "facts-file";
    // With no modified date the box has no "Modified" line; a count of one still reads "1 items".
    QTest::newRow("folder with one entry")
        << QVariant::fromValue(ItemStat{true, 96, std::nullopt, 1, false})
        << QStringList{"This version", Formats::formatByteCount(96) + ", 1 items"}
        << "This version, " + Formats::formatByteCount(96) + ", 1 items"
        << "facts-folder";
    // The row with 50,000 and the last flag set expects the count shown as "50000+ items".
    QTest::newRow("folder counted to the limit")
        << QVariant::fromValue(ItemStat{true, 7'340'032, modified, 50'000, true})
        << QStringList{"This version", Formats::formatByteCount(7'340'032) + ", 50000+ items",
                       "Modified " + date}
        << "This version, " + Formats::formatByteCount(7'340'032) + ", 50000+ items, Modified " +
               date
        << "facts-folder-truncated";
    // An invalid QVariant leaves the QML stat undefined, so the box shows its missing text instead
    // of any facts.
    QTest::newRow("missing") << QVariant() << QStringList{"This version", "Not found"}
                             << "This version, Not found"
                             << "facts-missing";
}

void DetailPane::facts()
{
    QFETCH(QVariant, stat);
    QFETCH(QStringList, texts);
    QFETCH(QString, spoken);
    QFETCH(QString, screen);

    ViewWindow shown({260, 90});
    // An inline scene: the Facts box is bound to shownStat, which is set from the row's stat; its
    // title and missing texts are the ones the rows expect.
    QQuickItem *box =
        shown.load("Item { property var shownStat; Facts { objectName: \"box\"; x: 10; y: 10; "
                   "title: \"This version\"; missing: \"Not found\"; stat: shownStat } }",
                   {{"shownStat", stat}});
    QVERIFY(box);
    QQuickItem *facts = shown.find("box");
    // Compared as a list, so both order and count of shown texts matter.
    QCOMPARE(factTexts(facts), texts);
    // The spoken name joins the shown texts with ", ", as the rows spell out.
    QCOMPARE(accessibleName(facts), spoken);
    // Only a missing stat is checked for the red tint of its text.
    if (!stat.isValid())
        QCOMPARE(shown.find("factsMissing")->property("color").value<QColor>(),
                 ViewKit::tint(QStringLiteral("red")));
    QVERIFY(!shown.saveScreenshot(screen).isEmpty());
}

void DetailPane::sourceLineNamesMountedDestination_data()
{
    // Destinations are blocks separated by "===="; only a block with a Mount Point counts as
    // mounted.
    QTest::addColumn<QString>("destinations"); // the answer of tmutil destinationinfo
    QTest::addColumn<QString>("ending");       // what follows the backup folder's name

    QTest::newRow("none mounted") << "Name : Far Disk\nKind : Network\n"
                                  << "";
    // The first destination has no mount point, so the name shown is that of the second.
    QTest::newRow("the second is mounted")
        << "Name : Far Disk\nKind : Network\n====\nName : Near Disk\nKind : Local\n"
           "Mount Point : /Volumes/Near Disk\n"
        << " on \u2068Near Disk\u2069";
}

void DetailPane::sourceLineNamesMountedDestination()
{
    QFETCH(QString, destinations);
    QFETCH(QString, ending);

    World world;
    // The fake runner returns this exit status and output for the tmutil command.
    world.runner->setAnswer(QStringLiteral("tmutil destinationinfo"), {0, destinations});
    world.current(QStringLiteral("a.txt"), "now\n");
    world.backup(QStringLiteral("2024-05-01-101500"), QStringLiteral("a.txt"), "then\n");
    const auto model = world.model();
    QVERIFY(open(*model, world.onVolume(QStringLiteral("a.txt"))));
    ViewWindow shown({600, 300});
    QVERIFY(showPane(shown, *model));
    // With nothing mounted the line ends after the backup's name, with no " on" part.
    QCOMPARE(shown.find("sourceLine")->property("text").toString(),
             QStringLiteral("From the Time Machine backup \u20682024-05-01-101500\u2069") + ending);
}

void DetailPane::copyNameTooltip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("start"); // of the copy's name
    QTest::addColumn<QString>("end");

    // A file's copy name puts the date part before the extension: "Plan (…).txt".
    QTest::newRow("file keeps its extension") << "Plan.txt" << false << "Plan ("
                                              << ").txt";
    // A folder with an extension is treated like a file: "Slides (…).key".
    QTest::newRow("package keeps its extension") << "Slides.key" << true << "Slides ("
                                                 << ").key";
    // A folder whose name only looks like it has an extension gets the date part at the end.
    QTest::newRow("plain folder") << "Photos.2024" << true << "Photos.2024 ("
                                  << ")";
}

void DetailPane::copyNameTooltip()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QString, start);
    QFETCH(QString, end);

    World world;
    const QString stamp = QStringLiteral("2024-05-01-101500");
    // A folder backup and a current folder with one file each, so the scan finds the folder in
    // both.
    if (folder) {
        world.folderBackup(stamp, name, {{QStringLiteral("a.txt"), "then\n"}});
        world.current(name + QStringLiteral("/a.txt"), "now\n");
    } else {
        world.backup(stamp, name, "then\n");
        world.current(name, "now\n");
    }
    const auto model = world.model();
    QVERIFY(open(*model, world.onVolume(name)));
    ViewWindow shown({600, 300});
    QVERIFY(showPane(shown, *model));
    const QString help = shown.find("restoreCopy")->property("help").toString();
    const QString prefix = QStringLiteral("Copies this version next to the original as “\u2068");
    // Only the start and end are checked, since the middle holds the backup's date.
    QVERIFY2(help.startsWith(prefix + start) && help.endsWith(end + QStringLiteral("\u2069”")),
             qPrintable(help));
}

void DetailPane::actionBar()
{
    auto mounter = std::make_shared<HeldMounter>();
    const auto model = demoModel(mounter);
    QVERIFY(open(*model, demoPath(QStringLiteral("Documents/Notes.txt"))));
    const Version version = *model->selectedVersion();
    ViewWindow shown({760, 560});
    QQuickItem *pane = showPane(shown, *model);
    QVERIFY(pane);

    // Every button can be reached with the keyboard and says what it does.
    QQuickItem *restore = shown.find("restoreCopy");
    QQuickItem *replace = shown.find("replaceCurrent");
    // The name the tooltip and the restored copy are expected to use; both checks below compare
    // against it.
    const QString copyName =
        Names::copyName(QStringLiteral("Notes.txt"), version.date(), *version.location, false);
    QVERIFY(copyName.startsWith(u"Notes (") && copyName.endsWith(u").txt"));
    QCOMPARE(restore->property("help").toString(),
             "Copies this version next to the original as “\u2068" + copyName + "\u2069”");
    QCOMPARE(replace->property("help").toString(),
             QStringLiteral("Puts this version in the original's place; the current one goes to "
                            "the Trash (Undo brings it back)"));
    // Each of these six controls must take focus by the Tab key.
    for (const char *name :
         {"restoreCopy", "replaceCurrent", "quickLook", "showInFinder", "changesTab", "previewTab"})
        QVERIFY2(shown.find(name)->property("activeFocusOnTab").toBool(), name);
    QCOMPARE(accessibleName(shown.find("tabPicker")), QStringLiteral("Show"));

    // The picker and the model's tab follow each other.
    shown.click(shown.find("previewTab"));
    QCOMPARE(model->tab(), AppModel::DetailTab::preview);
    QCOMPARE(pane->property("content").toString(), QStringLiteral("preview"));
    model->setTab(AppModel::DetailTab::changes);
    QCOMPARE(shown.find("tabPicker")->property("currentIndex").toInt(), 0);
    shown.click(shown.find("previewTab"));
    QCOMPARE(shown.find("tabPicker")->property("currentIndex").toInt(), 1);
    shown.click(shown.find("changesTab"));
    QCOMPARE(model->tab(), AppModel::DetailTab::changes);

    shown.click(shown.find("quickLook"));
    // Quick Look is asked for the version's own location.
    QCOMPARE(model->quickLookURL(), version.location);
    shown.click(replace);
    // Replace only asks for confirmation first; the confirmation names the selected version.
    QVERIFY(model->confirmReplace());
    QCOMPARE(model->confirmReplace()->id(), version.id());

    // While the copy is made the restore actions wait and the bar says why.
    shown.click(restore);
    // While the copy is made the restore actions are disabled, but Quick Look stays available.
    QVERIFY(model->busy());
    QVERIFY(!restore->isEnabled());
    QVERIFY(!replace->isEnabled());
    QVERIFY(shown.find("quickLook")->isEnabled());
    QVERIFY(isShown(shown.find("busyIndicator")));
    QCOMPARE(shown.find("busyText")->property("text").toString(), model->busyText());
    QVERIFY(!model->busyText().isEmpty());
    (void)shown.window().grabWindow().save(QDir(screensFolder()).filePath("detail-busy.png"));
    // Once idle, the copy is recorded on the undo stack under the expected name and exists on
    // disk.
    QVERIFY(waitUntilIdle(*model));
    QVERIFY(restore->isEnabled());
    QVERIFY(!isShown(shown.find("busyIndicator")));
    QCOMPARE(model->undoStack().size(), 1);
    QCOMPARE(model->undoStack().last().kind, RestoreRecord::Kind::copy);
    QCOMPARE(QFileInfo(model->undoStack().last().restored).fileName(), copyName);
    QVERIFY(QFileInfo::exists(model->undoStack().last().restored));
}

void DetailPane::pickerFollowsTheKeys()
{
    auto mounter = std::make_shared<HeldMounter>();
    const auto model = demoModel(mounter);
    QVERIFY(open(*model, demoPath(QStringLiteral("Documents/Notes.txt"))));
    ViewWindow shown({760, 560});
    QQuickItem *pane = showPane(shown, *model);
    QVERIFY(pane);
    QQuickItem *changes = shown.find("changesTab");
    QQuickItem *preview = shown.find("previewTab");
    // A segment counts as marked while its focusMark item shows.
    const auto marked = [](QQuickItem *segment) {
        return !shownIn(segment, QStringLiteral("focusMark")).isEmpty();
    };

    // Tab comes to the Changes segment past the action bar; its focus shows.
    shown.find("restoreCopy")->forceActiveFocus(Qt::TabFocusReason);
    for (int step = 0; step < 8 && !changes->hasActiveFocus(); ++step)
        QTest::keyClick(&shown.window(), Qt::Key_Tab);
    QVERIFY(changes->hasActiveFocus());
    QVERIFY(marked(changes));
    QVERIFY(!marked(preview));

    // An arrow key chooses the other segment: the pane shows it, and the focus goes with it.
    QTest::keyClick(&shown.window(), Qt::Key_Right);
    QCOMPARE(model->tab(), AppModel::DetailTab::preview);
    QCOMPARE(pane->property("content").toString(), QStringLiteral("preview"));
    QCOMPARE(shown.find("tabPicker")->property("currentIndex").toInt(), 1);
    QVERIFY(preview->hasActiveFocus());
    QVERIFY(marked(preview));
    QVERIFY(!marked(changes));
    QVERIFY(!shown.saveScreenshot("detail-picker-preview-focused").isEmpty());
    // A second Right at the last segment keeps Preview: the picker doesn't wrap.
    QTest::keyClick(&shown.window(), Qt::Key_Right);
    QCOMPARE(model->tab(), AppModel::DetailTab::preview);

    // Left goes back, and the pane shows the text comparison again.
    QTest::keyClick(&shown.window(), Qt::Key_Left);
    QCOMPARE(model->tab(), AppModel::DetailTab::changes);
    QCOMPARE(pane->property("content").toString(), QStringLiteral("textChanges"));
    QVERIFY(changes->hasActiveFocus());
    QVERIFY(marked(changes));
    QVERIFY(!shown.saveScreenshot("detail-picker-changes-focused").isEmpty());
}

void DetailPane::openSnapshotButton()
{
    // Every mount is refused until the mounter holds them.
    auto mounter = std::make_shared<HeldMounter>();
    // Without folders the first mount is refused, which leaves the pane on its prompt.
    const auto model = demoModel(mounter, false);
    QVERIFY(open(*model, demoPath(QStringLiteral("Documents/Notes.txt"))));
    const Version snapshot = model->scan()->snapshotVersions().first();
    model->setSelection(snapshot.id());
    QVERIFY(waitForMounts(*model));
    ViewWindow shown({760, 560});
    QQuickItem *pane = showPane(shown, *model);
    QVERIFY(pane);
    QCOMPARE(pane->property("content").toString(), QStringLiteral("openSnapshotPrompt"));

    // From here the mount started by the button stays pending, so the opening state can be
    // checked.
    mounter->setHoldingMounts(true);
    QQuickItem *button = shown.find("openSnapshot");
    QVERIFY(button->property("activeFocusOnTab").toBool());
    shown.click(button);
    // The click starts exactly one mount, for the selected snapshot, and the pane switches to
    // opening.
    QCOMPARE(model->opening(), snapshot.id());
    QCOMPARE(mounter->pendingMounts(), 1);
    QCOMPARE(pane->property("content").toString(), QStringLiteral("opening"));
}

// QTEST_MAIN sets up an application that can show windows, which ViewWindow needs.
QTEST_MAIN(DetailPane)
#include "tst_detailpane.moc"
