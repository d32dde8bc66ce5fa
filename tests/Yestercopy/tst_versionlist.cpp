/*
 * Drives the QML version list and its row delegate against scripted worlds, and checks what a user
 * sees and hears: the loading state while a scan is held back, the notes built from tmutil's
 * answers, the empty state, each row's chips and size line, the footer summary with its
 * hide-repeats checkbox, selection by click, keys and model, and where the list scrolls on
 * opening. Most tests build a World (current file, backups, snapshots, scripted runner and
 * mounter), scan it into an AppModel through scanned(), then load the view with showList(). The
 * anonymous-namespace helpers reduce the scene to strings and booleans found by objectName, so the
 * QML object names are part of what these tests rely on. Many cases also save screenshots and fail
 * if saving returns an empty path.
 */
#include "Formats.h"
#include "ModelTestKit.h"
#include "ViewKit.h"
#include "ViewTestKit.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>

using namespace ModelTestKit;
using namespace ViewTestKit;

namespace {

// The item each test places as the current file and opens; backups and snapshots made with it hold
// the same relative path, which is what lets the scan match them.
const QString notesFile = QStringLiteral("Notes.txt");
// A destinationinfo record with the disk kind filled into %1. Connected cases append a Mount Point
// line; a record without one is what the disconnected rows in notes_data use.
const QString diskRecord = QStringLiteral("Name : Disk\nKind : %1\n");

// What a screen reader hears for `item`.
QString accessibleName(QQuickItem *item)
{
    // A null interface yields an empty name, so a missing accessible gives a failed comparison
    // rather than a crash.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

// A null item reads as an empty string, so helpers can pass the result of a failed find straight
// in.
QString text(const QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// The shown items named `name` below `root`.
QList<QQuickItem *> shownIn(QQuickItem *root, const QString &name)
{
    // Matches the objectName exactly and drops hidden items; the lambda captures `name` by
    // reference, which holds because itemsWhere runs it before returning.
    return itemsWhere(
        root, [&](QQuickItem *item) { return item->objectName() == name && isShown(item); });
}

// The shown notes, top to bottom.
QList<QQuickItem *> shownNotes(const ViewWindow &shown)
{
    // Any shown item whose objectName ends in "Note" counts, so a new QML item named that way will
    // also show up in noteTexts and in the position check in notes().
    return itemsWhere(shown.view(), [](QQuickItem *item) {
        return item->objectName().endsWith(QLatin1String("Note")) && isShown(item);
    });
}

// The shown notes, each as its symbol, tint and text ("lock orange: 1 backup …"), the Full
// Disk Access note as "<Full Disk Access>".
QStringList noteTexts(const ViewWindow &shown)
{
    QStringList texts;
    for (QQuickItem *note : shownNotes(shown)) {
        // This note's body is checked on its own in notes(), so here it is reduced to one token.
        if (note->objectName() == QLatin1String("fullDiskAccessNote")) {
            texts.append(QStringLiteral("<Full Disk Access>"));
            continue;
        }
        const QColor tint = note->property("tint").value<QColor>();
        // Exact RGB match with the orange tint gives "orange" (rgb() ignores alpha); otherwise
        // alpha below 0.6 gives "secondary"; anything else falls back to its #rrggbb name, so an
        // unexpected colour shows up plainly in a failed comparison.
        const QString tintName = tint.rgb() == ViewKit::tint("orange").rgb() ? "orange"
                                 : tint.alphaF() < 0.6                       ? "secondary"
                                                                             : tint.name();
        // Produces "symbol tint: text", e.g. "network secondary: Network backups are slow…", the
        // form notes_data writes its expectations in.
        texts.append(note->property("symbol").toString() + u' ' + tintName + ": " + text(note));
    }
    return texts;
}

// The list's rows that are made, in the order of their versions (rows kept for reuse are left
// out).
QList<QQuickItem *> entries(const ViewWindow &shown)
{
    QList<QQuickItem *> found;
    // A missing or hidden list yields an empty result, as during loading or in the empty state.
    QQuickItem *list = shown.find(QStringLiteral("versionRows"));
    if (!list || !list->isVisible())
        return found;
    // itemAtIndex returns null for rows that have no delegate, such as rows scrolled far out of
    // view, so a long list can give fewer entries than its count, and index 0 of the result is the
    // first made row.
    for (int row = 0; row < list->property("count").toInt(); ++row) {
        QQuickItem *entry = nullptr;
        // Called by name through the meta-object, since only a QQuickItem pointer to the list is
        // at hand.
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry),
                                  Q_ARG(int, row));
        if (entry)
            found.append(entry);
    }
    return found;
}

// The names of the chips and the size line of a row, as shown.
QStringList rowTexts(QQuickItem *row)
{
    QStringList texts;
    // Fixed order: source chip, size line, change chip. A part not shown becomes "-", the
    // convention row_data's texts column uses.
    for (const QString &name :
         {QStringLiteral("sourceChip"), QStringLiteral("sizeLine"), QStringLiteral("changeChip")}) {
        const QList<QQuickItem *> found = shownIn(row, name);
        texts.append(found.isEmpty() ? QStringLiteral("-") : text(found.first()));
    }
    return texts;
}

bool isHighlighted(QQuickItem *entry)
{
    // value(0) gives null when no background is shown; a shown but fully transparent background
    // also counts as not highlighted.
    QQuickItem *background = shownIn(entry, QStringLiteral("selectionBackground")).value(0);
    return background && background->property("color").value<QColor>().alpha() > 0;
}

QList<bool> highlights(const ViewWindow &shown)
{
    // One flag per made row, in the same order as entries(), so tests compare it against lists
    // such as {false, true}.
    QList<bool> marks;
    for (QQuickItem *entry : entries(shown))
        marks.append(isHighlighted(entry));
    return marks;
}

QString backupStamp(int day)
{
    // Pads the day to two digits (5 gives "05"), so every stamp has the same length and text order
    // matches day order.
    return QStringLiteral("2024-03-%1-100000").arg(day, 2, 10, QLatin1Char('0'));
}

} // namespace

/// The version list: its loading state, notes, rows, empty state, footer and selection.
class VersionListTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all test functions.
    void initTestCase();
    void loading();
    // Each *_data slot fills the rows that QTest feeds, one run per row, to the slot of the same
    // name through QFETCH.
    void notes_data();
    void notes();
    void privacySettings();
    void empty_data();
    void empty();
    void row_data();
    void row();
    void rowsFollowTheModel();
    void footer_data();
    void footer();
    void hideRepeatsCheckbox();
    void selection();
    void opensAtTheNewestVersions_data();
    void opensAtTheNewestVersions();

private:
    // Loads VersionList with the model as its property; returns null when loading fails, which
    // callers QVERIFY.
    QQuickItem *showList(ViewWindow &shown, AppModel *model)
    {
        return shown.loadView(QStringLiteral("VersionList"),
                              {{QStringLiteral("model"), QVariant::fromValue(model)}});
    }
    // A model on `world` that shows repeats or not, with the item opened and scanned.
    std::unique_ptr<AppModel> scanned(World &world, bool hideRepeats = false)
    {
        // The hide-repeats flag is set before the item is opened, so the view built afterwards
        // sees it from the start. The caller owns the model.
        auto model = world.model();
        model->setHideRepeats(hideRepeats);
        model->openItem(world.onVolume(notesFile));
        // A scan that does not finish gives nullptr, so callers QVERIFY the result before using
        // it.
        if (!waitForScan(*model))
            return nullptr;
        return model;
    }

    // Made in initTestCase and held for the test object's lifetime, so what it sets up lasts
    // across every test function, including the QSettings reads in hideRepeatsCheckbox.
    std::unique_ptr<IsolatedHome> m_home;
};

void VersionListTest::initTestCase()
{
    // The home is made before setUp() runs, keeping that order.
    m_home = std::make_unique<IsolatedHome>();
    setUp();
}

// The view is loaded before openItem, so it has to go from nothing through loading to rows on its
// own.
void VersionListTest::loading()
{
    World world;
    world.current(notesFile, "now\n");
    world.backup(backupStamp(1), notesFile, "then\n");
    // Holding the runner keeps the scan from finishing, which is the only way the loading state
    // stays up long enough to be checked.
    world.runner->setHolding(true);
    auto model = world.model();
    ViewWindow shown({340, 420});
    QVERIFY(showList(shown, model.get()));
    model->openItem(world.onVolume(notesFile));

    // While loading, the rows item is not made at all, unlike the empty state, where it exists but
    // is hidden.
    QVERIFY(model->scanning());
    QVERIFY(isShown(shown.find("versionListLoading")));
    QVERIFY(shown.findText("Looking in Time Machine and local snapshots…"));
    QVERIFY(!shown.find("versionRows"));
    QVERIFY(!shown.findText("1 in backups · 0 snapshots"));
    QVERIFY(!shown.saveScreenshot("version-list-loading").isEmpty());

    // Holding is turned off before release(), so the work already queued and any later commands
    // both go through.
    world.runner->setHolding(false);
    world.runner->release();
    QVERIFY(waitForScan(*model));
    // QTRY because the view follows the model's finished scan asynchronously.
    QTRY_VERIFY(shown.find("versionRows") && isShown(shown.find("versionRows")));
    QVERIFY(!isShown(shown.find("versionListLoading")));
    QCOMPARE(entries(shown).size(), 1);
    // One backup holds the item and there are no snapshots, giving "1 in backups · 0 snapshots".
    QVERIFY(shown.findText("1 in backups · 0 snapshots"));

    // Closing the item brings back nothing of the list.
    model->closeItem();
    // After closing, the rows item goes away entirely, not just hidden.
    QTRY_VERIFY(!shown.find("versionRows"));
}

void VersionListTest::notes_data()
{
    // A value starting with "tmutil:" is answered with exit status 1 in notes(); a value holding
    // %1 gets the disk folder's path as its mount point.
    QTest::addColumn<QString>("destinations"); // the answer of destinationinfo
    QTest::addColumn<int>("listStatus");       // -1: the world's own listing
    QTest::addColumn<QString>("listOutput");
    // Each becomes a plain file listed as a backup folder, so the scan lists it but cannot open
    // it.
    QTest::addColumn<int>("unreadable"); // listed backups that cannot be opened
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("screenshot");

    // Connected records carry a mount point; diskRecord alone has none, which is what the
    // disconnected rows use.
    const QString local = diskRecord.arg("Local") + QStringLiteral("Mount Point : %1\n");
    const QString network = diskRecord.arg("Network") + QStringLiteral("Mount Point : %1\n");
    const QString noDisk = QStringLiteral("No machine directory found for host.");
    const QString unreadable = QStringLiteral(
        "lock orange: %1 couldn't be opened. If this keeps happening, turn on Full Disk Access "
        "(Help).");
    const QString disconnected = QStringLiteral(
        "externaldrive.badge.xmark orange: %1 isn't connected, so only local snapshots (about "
        "the last 24 hours) are listed. Connect it and click Check Again.");
    const QString slow =
        QStringLiteral("network secondary: Network backups are slow to read; give it a moment.");

    // No notes at all when the disk is local, the listing succeeds and every backup opens.
    QTest::newRow("ready") << local << -1 << "" << 0 << QStringList() << "version-list-no-notes";
    QTest::newRow("ready, 1 unreadable")
        << local << -1 << "" << 1 << QStringList{unreadable.arg("1 backup")}
        << "version-list-notes-unreadable";
    // The count goes into the note with plural wording: 2 gives "2 backups".
    QTest::newRow("ready, 2 unreadable")
        << local << -1 << "" << 2 << QStringList{unreadable.arg("2 backups")} << "";
    // The disk name from the record appears wrapped in Unicode directional-isolate marks.
    QTest::newRow("disconnected, named")
        << diskRecord.arg("Local") << 1 << noDisk << 0
        << QStringList{disconnected.arg("\u2068Disk\u2069")} << "version-list-notes-disconnected";
    // With no destination record the note falls back to "Your backup disk".
    QTest::newRow("disconnected, no name")
        << "" << 1 << noDisk << 0 << QStringList{disconnected.arg("Your backup disk")} << "";
    QTest::newRow("failed") << local << 1 << "tmutil: The backup disk stopped answering." << 0
                            << QStringList{"exclamationmark.triangle orange: Time Machine said: "
                                           "tmutil: The backup disk stopped answering."}
                            << "version-list-notes-failed";
    // destinationinfo itself fails here, which gives the not-set-up note rather than the failed
    // one.
    QTest::newRow("not set up")
        << "tmutil: No destinations configured." << 1 << "" << 0
        << QStringList{"externaldrive.badge.questionmark secondary: Time Machine isn't set up on "
                       "this Mac, so only local snapshots are listed."}
        << "version-list-notes-not-set-up";
    QTest::newRow("needs Full Disk Access")
        << local << 1 << "tmutil: listbackups: Operation not permitted" << 0
        << QStringList{"<Full Disk Access>"} << "version-list-full-disk-access-note";
    // A connected network disk adds the slow-read note; with unreadable backups it comes after the
    // unreadable note.
    QTest::newRow("ready, network")
        << network << -1 << "" << 0 << QStringList{slow} << "version-list-notes-network";
    QTest::newRow("ready, network, unreadable")
        << network << -1 << "" << 1 << QStringList{unreadable.arg("1 backup"), slow}
        << "version-list-notes";
    // The network note appears only when the listing succeeds: a disconnected or failing network
    // disk shows just the one note.
    QTest::newRow("disconnected network disk: no network note")
        << diskRecord.arg("Network") << 1 << noDisk << 0
        << QStringList{disconnected.arg("\u2068Disk\u2069")} << "";
    QTest::newRow("failed with a network disk: no network note")
        << network << 1 << "tmutil: failed" << 0
        << QStringList{"exclamationmark.triangle orange: Time Machine said: tmutil: failed"} << "";
}

void VersionListTest::notes()
{
    QFETCH(QString, destinations);
    QFETCH(int, listStatus);
    QFETCH(QString, listOutput);
    QFETCH(int, unreadable);
    QFETCH(QStringList, notes);
    QFETCH(QString, screenshot);

    World world;
    world.current(notesFile, "now\n");
    world.snapshot(QStringLiteral("2024-04-01-090000"), notesFile, "this morning\n");
    // roots collects every path listbackups will report: the real backup first, then one file per
    // unreadable backup. With unreadable = 2 that is the backup plus two files on days 1 and 2.
    QStringList roots{world.backup(backupStamp(20), notesFile, "then\n")};
    for (int i = 0; i < unreadable; ++i)
        roots.append(world.tree.file("backups/" + backupStamp(1 + i), "not a folder"));
    // Paths joined by newlines with a trailing newline, exit status 0.
    world.runner->setAnswer("tmutil listbackups", {0, roots.join(u'\n') + u'\n'});
    // Status 1 for answers starting with "tmutil:", else 0; %1 becomes the "disk" folder's path,
    // so the record's mount point exists on disk.
    world.runner->setAnswer(
        "tmutil destinationinfo",
        {destinations.startsWith("tmutil:") ? 1 : 0,
         destinations.contains("%1") ? destinations.arg(world.tree.path("disk")) : destinations});
    // A non-negative status sets a listbackups answer after the one built from roots, for rows
    // that script the listing themselves.
    if (listStatus >= 0)
        world.runner->setAnswer("tmutil listbackups", {listStatus, listOutput});
    auto model = scanned(world);
    QVERIFY(model);

    ViewWindow shown({360, 560});
    QVERIFY(showList(shown, model.get()));
    QCOMPARE(noteTexts(shown), notes);
    // The notes sit above the list, which shows the versions found all the same.
    QVERIFY(!entries(shown).isEmpty());
    // Every note must end above the first row's top edge, in scene coordinates.
    for (QQuickItem *note : shownNotes(shown))
        QVERIFY(ViewWindow::sceneBox(note).bottom() <
                ViewWindow::sceneBox(entries(shown)[0]).top());

    if (notes.contains("<Full Disk Access>")) {
        for (const QString &expected :
             {QStringLiteral("Full Disk Access is needed"),
              QStringLiteral("macOS keeps Time Machine backups and snapshots private. To list "
                             "them, Yestercopy needs Full Disk Access (it only reads; it never "
                             "changes a backup).")})
            QVERIFY2(shown.findText(expected), qPrintable(expected));
        QQuickItem *steps = shown.find("fullDiskAccessSteps");
        QCOMPARE(steps->property("markdown").toString(),
                 "1. Click Open Privacy Settings.\n2. Switch on **Yestercopy** (or click + and "
                 "pick it from Applications).\n3. Come back and click Check Again.");
        // At least three lines checks that the markdown list renders as three items rather than
        // one run of text.
        QCOMPARE(steps->property("lineCount").toInt() >= 3, true);
        QQuickItem *button = shown.find("openPrivacySettings");
        QVERIFY(isShown(button));
        QCOMPARE(text(button), "Open Privacy Settings");
        // The button must be reachable by Tab, not only by mouse.
        QVERIFY(button->property("activeFocusOnTab").toBool());
    }
    if (!screenshot.isEmpty())
        QVERIFY(!shown.saveScreenshot(screenshot).isEmpty());
}

void VersionListTest::privacySettings()
{
    World world;
    world.current(notesFile, "now\n");
    world.runner->setAnswer("tmutil listbackups",
                            {1, QStringLiteral("tmutil: listbackups: Operation not permitted")});
    auto model = scanned(world);
    QVERIFY(model);
    // The "Operation not permitted" listing is what classifies the backups as needing Full Disk
    // Access; the button only appears in that state.
    QCOMPARE(model->scan()->backups.kind, BackupState::Kind::needsFullDiskAccess);
    ViewWindow shown({360, 560});
    QVERIFY(showList(shown, model.get()));
    QQuickItem *button = shown.find("openPrivacySettings");
    QVERIFY(button && isShown(button));

    // The desktop's opener fails on the address: the model's error message says so.
    const QStringList settings{FullDiskAccess::settingsURL().toString()};
    {
        // The block scope ends this opener before the second one is made below.
        ViewTestKit::StandInOpener opener(3);
        shown.click(button);
        // With this opener the click ends in an error toast with a fixed message, and the address
        // was still passed on.
        QTRY_VERIFY(model->toast().has_value());
        QVERIFY(model->toast()->isError);
        QCOMPARE(model->toast()->text, "Yestercopy couldn't open the Full Disk Access settings.");
        QCOMPARE(opener.opened(), settings);
    }

    // Where it opens them, nothing more is said.
    model->setToast(std::nullopt);
    ViewTestKit::StandInOpener opener(0);
    shown.click(button);
    QTRY_COMPARE(opener.opened(), settings);
    // settle() gives a late toast time to appear before its absence is checked.
    settle();
    QVERIFY(!model->toast().has_value());
}

void VersionListTest::empty_data()
{
    // Backups that exist but hold only another entry, not the item.
    QTest::addColumn<int>("backupsWithout");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("screenshot");

    // With no backups at all, the reason explains snapshot lifetime instead of naming a count.
    QTest::newRow("no backups") << 0
                                << "Local snapshots last about 24 hours; older versions are on "
                                   "your Time Machine disk."
                                << "0 in backups · 0 snapshots"
                                << "version-list-empty";
    // Note "1 backups" in the reason, while the summary uses "1 older backup".
    QTest::newRow("1 backup without the item")
        << 1
        << "None of the 1 backups has it: it may be newer than the last backup, or excluded "
           "from Time Machine."
        << "0 in backups · 0 snapshots · not in 1 older backup"
        << "version-list-empty-not-in-backups";
    QTest::newRow("3 backups without the item")
        << 3
        << "None of the 3 backups has it: it may be newer than the last backup, or excluded "
           "from Time Machine."
        << "0 in backups · 0 snapshots · not in 3 older backups"
        << "";
}

void VersionListTest::empty()
{
    QFETCH(int, backupsWithout);
    QFETCH(QString, reason);
    QFETCH(QString, summary);
    QFETCH(QString, screenshot);

    World world;
    world.current(notesFile, "now\n");
    // Each backup is a folder holding only "Other", on days 1 onward, so the scan counts it as
    // lacking the item.
    for (int i = 0; i < backupsWithout; ++i)
        world.folderBackup(backupStamp(1 + i), QStringLiteral("Other"), {});
    auto model = scanned(world);
    QVERIFY(model);
    // Confirms the model counted them before the view is checked.
    QCOMPARE(model->scan()->backupsWithout, backupsWithout);

    ViewWindow shown({340, 420});
    QVERIFY(showList(shown, model.get()));
    QVERIFY(isShown(shown.find("emptyVersions")));
    QVERIFY(!isShown(shown.find("versionRows")));
    QCOMPARE(text(shown.find("emptyTitle")), "No earlier versions found");
    QCOMPARE(text(shown.find("emptyReason")), reason);
    QCOMPARE(text(shown.find("footerSummary")), summary);
    if (!screenshot.isEmpty())
        QVERIFY(!shown.saveScreenshot(screenshot).isEmpty());
}

void VersionListTest::row_data()
{
    // A map in the shape the VersionRow delegate reads, built by the lambdas below.
    QTest::addColumn<QVariantMap>("version");
    QTest::addColumn<bool>("opening");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("texts"); // source chip, size line, change chip; "-": none
    QTest::addColumn<QString>("symbol");    // the change chip's
    QTest::addColumn<QString>("tint");      // the change chip's colour, or "secondary"
    QTest::addColumn<int>("width");

    // A fixed UTC time; row() formats it with Formats::formatVersionDate, so the expectation
    // follows that formatter.
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 30, 12), QTimeZone::utc());
    const auto version = [&](bool isSnapshot, const QString &change) {
        return QVariantMap{{"date", date}, {"isSnapshot", isSnapshot}, {"change", change}};
    };
    // Adds a location and a stat map; count defaults to 0 and truncated to false, as files use.
    const auto measured = [&](QVariantMap map, bool isDirectory, qint64 size, qint64 count = 0,
                              bool truncated = false) {
        map.insert("location", "/backups/x/Notes");
        map.insert("stat", QVariantMap{{"isDirectory", isDirectory},
                                       {"size", size},
                                       {"itemCount", count},
                                       {"truncated", truncated}});
        return map;
    };
    // Taken from Formats so expected size texts follow its units and wording.
    const QString bytes300 = Formats::formatByteCount(300);
    const QString bytes2k = Formats::formatByteCount(2048);

    QTest::newRow("backup file, changed")
        << measured(version(false, "changed"), false, 2048) << false << false
        << QStringList{"Time Machine", bytes2k, "Changed"} << "pencil"
        << "orange" << 380;
    // A folder's size line adds its item count; one entry reads "1 items".
    QTest::newRow("backup folder of 1 entry, same as now")
        << measured(version(false, "unchanged"), true, 300, 1) << false << false
        << QStringList{"Time Machine", bytes300 + " · 1 items", "Same as now"} << "equal"
        << "secondary" << 380;
    // A truncated count gets a "+": 50000 becomes "50000+ items".
    QTest::newRow("backup folder counted to the limit")
        << measured(version(false, "changed"), true, 300, 50000, true) << false << false
        << QStringList{"Time Machine", bytes300 + " · 50000+ items", "Changed"} << "pencil"
        << "orange" << 380;
    // 284 pixels is too narrow for chips and size line on one line, so the size line must wrap
    // below the chips.
    QTest::newRow("narrow, the size line below the chips")
        << measured(version(false, "originalGone"), true, 6144, 50000, true) << false << false
        << QStringList{"Time Machine", Formats::formatByteCount(6144) + " · 50000+ items",
                       "Deleted since"}
        << "trash"
        << "red" << 284;
    QTest::newRow("backup, deleted since")
        << measured(version(false, "originalGone"), false, 300) << false << false
        << QStringList{"Time Machine", bytes300, "Deleted since"} << "trash"
        << "red" << 380;
    // No stat means no size line ("-") and no change-chip symbol.
    QTest::newRow("backup, not checked") << version(false, "unknown") << false << false
                                         << QStringList{"Time Machine", "-", "Not checked"} << ""
                                         << "secondary" << 380;
    // An unopened snapshot says "Click to open" whatever its change mark.
    QTest::newRow("unopened snapshot") << version(true, "unknown") << false << false
                                       << QStringList{"Local snapshot", "-", "Click to open"} << ""
                                       << "secondary" << 380;
    QTest::newRow("snapshot being opened")
        << version(true, "unknown") << true << false
        << QStringList{"Local snapshot", "-", "Click to open"} << ""
        << "secondary" << 380;
    // An opened snapshot without a stat reads "Not in this snapshot"; the next row shows this wins
    // even over a "changed" mark.
    QTest::newRow("opened snapshot without the item")
        << version(true, "unknown") << false << true
        << QStringList{"Local snapshot", "-", "Not in this snapshot"} << ""
        << "secondary" << 380;
    QTest::newRow("opened snapshot without the item, whatever its mark")
        << version(true, "changed") << false << true
        << QStringList{"Local snapshot", "-", "Not in this snapshot"} << ""
        << "secondary" << 380;
    QTest::newRow("opened snapshot with the item")
        << measured(version(true, "unchanged"), false, 300) << false << true
        << QStringList{"Local snapshot", bytes300, "Same as now"} << "equal"
        << "secondary" << 380;
}

void VersionListTest::row()
{
    QFETCH(QVariantMap, version);
    QFETCH(bool, opening);
    QFETCH(bool, open);
    QFETCH(QStringList, texts);
    QFETCH(QString, symbol);
    QFETCH(QString, tint);
    QFETCH(int, width);

    // Width comes from the data row; 72 is the row's height.
    ViewWindow shown({width, 72});
    QQuickItem *row =
        shown.loadView("VersionRow", {{"version", version}, {"opening", opening}, {"open", open}});
    QVERIFY(row);
    const QString date = Formats::formatVersionDate(version["date"]);
    QCOMPARE(text(shown.find("versionDate")), date);
    QCOMPARE(rowTexts(row), texts);

    QQuickItem *chip = shown.find("changeChip");
    QCOMPARE(chip->property("symbol").toString(), symbol);
    const QColor chipTint = chip->property("tint").value<QColor>();
    // Secondary means a faint (alpha below 0.6) tint with no red; named tints must match in RGB.
    if (tint == "secondary")
        QVERIFY(chipTint.alphaF() < 0.6 && chipTint.red() == 0);
    else
        QCOMPARE(chipTint.rgb(), ViewKit::tint(tint).rgb());
    // The spinner shows exactly while opening.
    QCOMPARE(isShown(shown.find("openingSpinner")), opening);
    // Both chips and the size line whole, also where the row is too narrow for them on one
    // line: the size line goes below the chips.
    for (QQuickItem *label : shown.findAll("chipText"))
        QVERIFY(!label->property("truncated").toBool());
    // When a size line shows, it must be whole, end within the window and overlap neither chip.
    if (QQuickItem *size = shownIn(row, "sizeLine").value(0)) {
        QVERIFY(!size->property("truncated").toBool());
        const QRectF sizeBox = ViewWindow::sceneBox(size);
        QVERIFY(sizeBox.right() <= width);
        for (QQuickItem *chip : {shown.find("sourceChip"), shown.find("changeChip")})
            QVERIFY(!ViewWindow::sceneBox(chip).intersects(sizeBox));
    }

    // Snapshots use the indigo source tint, backups blue.
    const QStringList sourceTint{version["isSnapshot"].toBool() ? "indigo" : "blue"};
    QCOMPARE(shown.find("sourceChip")->property("tint").value<QColor>().rgb(),
             ViewKit::tint(sourceTint[0]).rgb());
    // Heard as one element, its parts in reading order.
    QStringList spoken{date, texts[0], texts[1], texts[2]};
    spoken.removeAll("-");
    QCOMPARE(accessibleName(row), spoken.join(", "));

    // The screenshot name comes from the data tag: lowercased, with each run of other characters
    // turned to "-", so "backup file, changed" becomes "version-row-backup-file-changed".
    QString state = QString::fromLatin1(QTest::currentDataTag()).toLower();
    state.replace(QRegularExpression("[^a-z0-9]+"), "-");
    QVERIFY(!shown.saveScreenshot("version-row-" + state).isEmpty());
}

void VersionListTest::rowsFollowTheModel()
{
    World world;
    // One edit time shared by the current file, the newest backup and the open snapshot, so those
    // compare as "Same as now".
    const QDateTime edited(QDate(2024, 3, 28), QTime(9, 0), QTimeZone::utc());
    world.current(notesFile, "now\n", edited);
    world.backup(backupStamp(29), notesFile, "now\n", edited);
    // "older\n" is 6 bytes against "now\n"'s 4, which gives the 6- and 4-byte size lines below and
    // the "Changed" mark.
    world.backup(backupStamp(20), notesFile, "older\n");
    const QString emptyStamp = QStringLiteral("2024-04-01-080000");
    const QString openStamp = QStringLiteral("2024-04-01-090000");
    // A snapshot that lacks the item; its stamp is an hour older than the other snapshot's.
    world.emptySnapshot(emptyStamp);
    world.snapshot(openStamp, notesFile, "now\n", edited);
    auto model = scanned(world);
    QVERIFY(model);

    ViewWindow shown({380, 420});
    QVERIFY(showList(shown, model.get()));
    QList<QQuickItem *> rows = entries(shown);
    // Four rows, newest first: the two snapshots (row 0 the later one, row 1 the empty one), then
    // the two backups.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rowTexts(rows[0]), (QStringList{"Local snapshot", "-", "Click to open"}));
    QCOMPARE(rowTexts(rows[1]), (QStringList{"Local snapshot", "-", "Click to open"}));
    QCOMPARE(rowTexts(rows[2]),
             (QStringList{"Time Machine", Formats::formatByteCount(4), "Same as now"}));
    QCOMPARE(rowTexts(rows[3]),
             (QStringList{"Time Machine", Formats::formatByteCount(6), "Changed"}));
    QCOMPARE(text(shown.find("footerSummary")), "2 in backups · 2 snapshots");
    // The model selects the newest backup version.
    QCOMPARE(highlights(shown), (QList<bool>{false, false, true, false}));

    // Opening the snapshot that lacks the item: its row says so, in place.
    world.mounter->setHoldingMounts(true);
    shown.click(rows[1]);
    QCOMPARE(model->selection(), World::snapshotID(emptyStamp));
    // Exactly one spinner, in the clicked row, and none elsewhere in the view.
    QTRY_COMPARE(shownIn(rows[1], "openingSpinner").size(), 1);
    QCOMPARE(shownIn(shown.view(), "openingSpinner").size(), 1);
    QCOMPARE(highlights(shown), (QList<bool>{false, true, false, false}));
    QVERIFY(!shown.saveScreenshot("version-list-rows-opening").isEmpty());
    world.mounter->finishMount();
    QVERIFY(waitForMounts(*model));
    // The same delegate object is checked, so this proves the row updated in place.
    QTRY_COMPARE(rowTexts(rows[1]), (QStringList{"Local snapshot", "-", "Not in this snapshot"}));
    QVERIFY(shownIn(shown.view(), "openingSpinner").isEmpty());

    // The other snapshot holds the item as it is now.
    world.mounter->setHoldingMounts(false);
    shown.click(rows[0]);
    QVERIFY(waitForMounts(*model));
    QTRY_COMPARE(rowTexts(rows[0]),
                 (QStringList{"Local snapshot", Formats::formatByteCount(4), "Same as now"}));
    // Rows changed in place: the same delegates.
    QCOMPARE(entries(shown), rows);
    QVERIFY(!shown.saveScreenshot("version-list-rows").isEmpty());
}

void VersionListTest::footer_data()
{
    // Columns describe how footer() builds the world; summary and checkbox are what the view must
    // show.
    QTest::addColumn<int>("distinct");  // backup versions that differ from the next newer one
    QTest::addColumn<int>("repeats");   // backup versions repeating the next newer one
    QTest::addColumn<int>("snapshots"); // local snapshots
    QTest::addColumn<int>("without");   // backups lacking the item
    QTest::addColumn<bool>("hideRepeats");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("checkbox");

    QTest::newRow("3 in backups, 1 snapshot")
        << 3 << 0 << 1 << 0 << true << "3 in backups · 1 snapshot" << false;
    QTest::newRow("1 in backups, 0 snapshots")
        << 1 << 0 << 0 << 0 << true << "1 in backups · 0 snapshots" << false;
    // 3 distinct plus 2 repeats make 5 in backups; with hiding on, the summary adds "2 repeats
    // hidden", and one backup lacking the item adds "not in 1 older backup".
    QTest::newRow("repeats hidden, a backup without")
        << 3 << 2 << 2 << 1 << true
        << "5 in backups · 2 snapshots · 2 repeats hidden · not in 1 older backup" << true;
    QTest::newRow("repeats shown") << 3 << 2 << 2 << 1 << false
                                   << "5 in backups · 2 snapshots · not in 1 older backup" << true;
    QTest::newRow("1 repeat hidden, 2 backups without")
        << 2 << 1 << 0 << 2 << true
        << "3 in backups · 0 snapshots · 1 repeat hidden · not in 2 older backups" << true;
    // With hiding off the checkbox shows even when there is nothing to hide.
    QTest::newRow("no repeats, shown: the checkbox all the same")
        << 2 << 0 << 1 << 0 << false << "2 in backups · 1 snapshot" << true;
}

void VersionListTest::footer()
{
    QFETCH(int, distinct);
    QFETCH(int, repeats);
    QFETCH(int, snapshots);
    QFETCH(int, without);
    QFETCH(bool, hideRepeats);
    QFETCH(QString, summary);
    QFETCH(bool, checkbox);

    World world;
    world.current(notesFile, "now\n");
    // Newest first: each distinct version, then its repeats, older.
    int day = 28;
    for (int i = 0; i < distinct; ++i) {
        const QDateTime edited(QDate(2024, 2, 1 + i), QTime(12, 0), QTimeZone::utc());
        const QByteArray contents = "revision " + QByteArray::number(i) + "\n";
        world.backup(backupStamp(day--), notesFile, contents, edited);
        if (i < repeats)
            world.backup(backupStamp(day--), notesFile, contents, edited);
    }
    // Backups without the item take days 1 onward, older than every backup above.
    for (int i = 0; i < without; ++i)
        world.folderBackup(backupStamp(1 + i), QStringLiteral("Other"), {});
    // Snapshot stamps use the single digit i + 1 for the day.
    for (int i = 0; i < snapshots; ++i)
        world.snapshot(QStringLiteral("2024-04-0%1-090000").arg(i + 1), notesFile, "now\n");
    auto model = scanned(world, hideRepeats);
    QVERIFY(model);
    // The model must count exactly the repeats made above before the view is checked.
    QCOMPARE(model->repeatCount(), repeats);

    ViewWindow shown({380, 480});
    QVERIFY(showList(shown, model.get()));
    QCOMPARE(text(shown.find("footerSummary")), summary);
    QQuickItem *box = shown.find("hideRepeats");
    QCOMPARE(isShown(box), checkbox);
    if (checkbox) {
        QCOMPARE(box->property("checked").toBool(), hideRepeats);
        QCOMPARE(text(box), "Hide repeats");
        QCOMPARE(box->property("activeFocusOnTab").toBool(), true);
    }
    // Rows are distinct versions plus snapshots, plus repeats only when shown: 3 + 2 + 0 = 5 with
    // hiding on, 7 with it off.
    QCOMPARE(entries(shown).size(), distinct + snapshots + (hideRepeats ? 0 : repeats));
    // Screenshots only for the two rows with two repeats, one per hiding state.
    if (repeats == 2)
        QVERIFY(!shown
                     .saveScreenshot(hideRepeats ? "version-list-footer-repeats-hidden"
                                                 : "version-list-footer-repeats-shown")
                     .isEmpty());
}

void VersionListTest::hideRepeatsCheckbox()
{
    World world;
    world.current(notesFile, "now\n");
    const QDateTime edited(QDate(2024, 2, 1), QTime(12, 0), QTimeZone::utc());
    world.backup(backupStamp(20), notesFile, "then\n", edited);
    // Same contents and edit time as the newer backup, so this one is its repeat.
    const QString repeat = world.backup(backupStamp(10), notesFile, "then\n", edited);
    auto model = scanned(world, false);
    QVERIFY(model);
    ViewWindow shown({380, 420});
    QVERIFY(showList(shown, model.get()));
    QQuickItem *box = shown.find("hideRepeats");
    QVERIFY(isShown(box));
    QCOMPARE(entries(shown).size(), 2);

    // The repeat selected, then hidden: still the model's selection, no row highlighted.
    model->setSelection(World::backupID(repeat));
    QTRY_COMPARE(highlights(shown), (QList<bool>{false, true}));
    shown.click(box);
    QVERIFY(model->hideRepeats());
    // A click on the box both changes the model and stores the choice under "hideRepeats".
    QCOMPARE(QSettings().value("hideRepeats"), QVariant(true));
    QTRY_COMPARE(entries(shown).size(), 1);
    // Hiding the row keeps the model's selection; only the highlight goes.
    QCOMPARE(model->selection(), World::backupID(repeat));
    QCOMPARE(highlights(shown), QList<bool>{false});
    // The hidden repeat is still counted in backups: "2 in backups".
    QCOMPARE(text(shown.find("footerSummary")), "2 in backups · 0 snapshots · 1 repeat hidden");

    // Clicked again: written back and stored; the repeat shows highlighted again.
    shown.click(box);
    QVERIFY(!model->hideRepeats());
    QCOMPARE(QSettings().value("hideRepeats"), QVariant(false));
    QTRY_COMPARE(highlights(shown), (QList<bool>{false, true}));

    // Set elsewhere (the menu), the checkbox follows.
    model->setHideRepeats(true);
    QTRY_VERIFY(box->property("checked").toBool());
    model->setHideRepeats(false);
    QTRY_VERIFY(!box->property("checked").toBool());

    // With hiding on and nothing to hide, the checkbox goes; turning hiding off brings it back.
    World plain;
    plain.current(notesFile, "now\n");
    plain.backup(backupStamp(20), notesFile, "then\n");
    auto single = scanned(plain, true);
    QVERIFY(single);
    ViewWindow other({380, 300});
    QVERIFY(showList(other, single.get()));
    QQuickItem *hidden = other.find("hideRepeats");
    // Hiding on with no repeats hides the box; turning hiding off shows it again.
    QVERIFY(!isShown(hidden));
    single->setHideRepeats(false);
    QTRY_VERIFY(isShown(hidden));
}

void VersionListTest::selection()
{
    World world;
    world.current(notesFile, "now\n");
    QStringList ids;
    // Twenty-eight backups, days 28 down to 1, so ids[0] is the newest; the 320-pixel window
    // cannot hold them all.
    for (int day = 28; day >= 1; --day)
        ids.append(World::backupID(
            world.backup(backupStamp(day), notesFile, "day " + QByteArray::number(day) + "\n")));
    auto model = scanned(world);
    QVERIFY(model);
    ViewWindow shown({360, 320});
    QVERIFY(showList(shown, model.get()));
    QQuickItem *list = shown.find("versionRows");
    QVERIFY(list);
    QCOMPARE(accessibleName(list), "Earlier versions");
    // The model starts on the newest backup.
    QCOMPARE(model->selection(), ids[0]);

    // A click selects the row's version.
    QList<QQuickItem *> rows = entries(shown);
    QVERIFY(rows.size() >= 3);
    // Clicking also gives the list active focus, which the key presses below depend on.
    shown.click(rows[2]);
    QCOMPARE(model->selection(), ids[2]);
    QCOMPARE(highlights(shown).mid(0, 4), (QList<bool>{false, false, true, false}));
    QVERIFY(list->hasActiveFocus());

    // The arrow keys move the selection; it stops at the ends.
    QTest::keyClick(&shown.window(), Qt::Key_Down);
    QCOMPARE(model->selection(), ids[3]);
    QTest::keyClick(&shown.window(), Qt::Key_Up);
    QTest::keyClick(&shown.window(), Qt::Key_Up);
    QTest::keyClick(&shown.window(), Qt::Key_Up);
    QTest::keyClick(&shown.window(), Qt::Key_Up);
    QCOMPARE(model->selection(), ids[0]);
    QCOMPARE(highlights(shown).mid(0, 2), (QList<bool>{true, false}));

    // A selection made by the model is highlighted, and the list scrolls to it.
    model->setSelection(ids.last());
    // The list must scroll so that the last made row is the highlighted one, and wholly inside the
    // list.
    QTRY_VERIFY(!entries(shown).isEmpty() && highlights(shown).last());
    QCOMPARE(highlights(shown).count(true), 1);
    const QRectF selectedBox = ViewWindow::sceneBox(entries(shown).last());
    QVERIFY(ViewWindow::sceneBox(list).contains(selectedBox));
    QVERIFY(!shown.saveScreenshot("version-list-selection-scrolled").isEmpty());
    // Down at the last version leaves the selection where it is.
    QTest::keyClick(&shown.window(), Qt::Key_Down);
    QCOMPARE(model->selection(), ids.last());

    // A selection the list does not show highlights nothing; down then starts at the top.
    model->setSelection(QStringLiteral("backup:/nowhere"));
    QTRY_COMPARE(highlights(shown).count(true), 0);
    // Focus is forced because the list may have lost it; the focus ring appears only with keyboard
    // focus.
    list->forceActiveFocus();
    // With the keyboard the list is ringed, as its selected row is when it shows one.
    QTRY_VERIFY(shownIn(list, QStringLiteral("listFocusRing")).size() == 1);
    QVERIFY(shownIn(list, QStringLiteral("rowFocusRing")).isEmpty());
    QVERIFY(!shown.saveScreenshot("version-list-focused-no-selection").isEmpty());
    // Down with no shown selection starts at the first version, and the ring moves from the list
    // to that row.
    QTest::keyClick(&shown.window(), Qt::Key_Down);
    QCOMPARE(model->selection(), ids[0]);
    QTRY_VERIFY(shownIn(list, QStringLiteral("listFocusRing")).isEmpty());
    QCOMPARE(shownIn(list, QStringLiteral("rowFocusRing")).size(), 1);
}

void VersionListTest::opensAtTheNewestVersions_data()
{
    QTest::addColumn<int>("height");    // of the window
    QTest::addColumn<bool>("selection"); // the selected row shows below the newest ones

    QTest::newRow("room for the top and the selection") << 420 << true;
    QTest::newRow("the selection below the top's rows") << 200 << false;
}

void VersionListTest::opensAtTheNewestVersions()
{
    QFETCH(int, height);
    QFETCH(bool, selection);

    // Four local snapshots, newer than every backup, above the backup the model selects.
    World world;
    world.current(notesFile, "now\n");
    // Twenty backups, newest on day 20, with different contents so none are repeats.
    for (int day = 20; day >= 1; --day)
        world.backup(backupStamp(day), notesFile, "day " + QByteArray::number(day) + "\n");
    // Four empty snapshots, hours 10 to 13 on a later day, so they sit above every backup.
    for (int hour = 10; hour < 14; ++hour)
        world.emptySnapshot(QStringLiteral("2024-04-01-") + QString::number(hour) + "0000");
    auto model = world.model();
    model->setHideRepeats(false);
    // The list is there before the item opens, as in the window.
    ViewWindow shown({360, height});
    QVERIFY(showList(shown, model.get()));
    model->openItem(world.onVolume(notesFile));
    QVERIFY(waitForScan(*model));
    QTRY_VERIFY(shown.find("versionRows") && isShown(shown.find("versionRows")));
    QQuickItem *list = shown.find("versionRows");
    // The four snapshot rows come first, so the newest backup the model selects is row 4.
    QCOMPARE(model->versions()->selectedRow(), 4);
    QVERIFY(!shown.saveScreenshot(QStringLiteral("version-list-opened-%1").arg(height)).isEmpty());

    // The top shows, and the selected row whole when it fits below it: the top wins.
    QVERIFY(list->property("atYBeginning").toBool());
    // True only when the selected row has a delegate and lies wholly inside the list's box.
    const auto selectedShown = [&] {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry),
                                  Q_ARG(int, model->versions()->selectedRow()));
        return entry && ViewWindow::sceneBox(list).contains(ViewWindow::sceneBox(entry));
    };
    QCOMPARE(selectedShown(), selection);
    // Another version selected by the model is brought into view.
    model->setSelection(model->scan()->versions.at(5).id());
    QTRY_VERIFY(selectedShown());
    model->setSelection(model->scan()->versions.at(4).id());
    QTRY_VERIFY(selectedShown());

    // Once the user scrolls, the list stays where it was put, the window resized or not.
    QWheelEvent wheel(QPointF(180, 100), QPointF(180, 100), {}, {0, -120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&shown.window(), &wheel);
    // Waits until the list has left the top and stopped moving before reading its position.
    QTRY_VERIFY(!list->property("atYBeginning").toBool() && !list->property("moving").toBool());
    const qreal scrolled = list->property("contentY").toReal();
    const qreal listHeight = list->height();
    // Making the window 20 pixels taller must grow the list but keep the user's scroll position.
    shown.window().resize(360, height + 20);
    QTRY_VERIFY(list->height() > listHeight);
    // grab() renders the window, so the new size is laid out before contentY is read.
    QVERIFY(!shown.grab().isNull());
    QCOMPARE(list->property("contentY").toReal(), scrolled);
}

// Creates the application object and runs every private slot in order; the moc include is needed
// because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(VersionListTest)
#include "tst_versionlist.moc"
