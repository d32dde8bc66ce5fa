/*
 * Tests how AppModel turns a selected version into the detail it shows: the placeholder, text or
 * folder comparison, chosen tab and mount handling. Each test builds a World with current files,
 * backups and snapshots, makes a model from it, opens an item, and waits for the scan and then for
 * the detail. Only then does it change the selection, load a version by hand or rescan. The
 * IsolatedHome made in initTestCase is shared by every test, and each World is local to its test.
 */
#include "ModelTestKit.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace ModelTestKit;

namespace {

// Names for backups and snapshots; rescannedSnapshotStaysLocated relies on the snapshot made under
// newest coming first in the scan's versions.
const QString older = QStringLiteral("2024-04-01-090000");
const QString newer = QStringLiteral("2024-04-02-090000");
const QString newest = QStringLiteral("2024-04-03-090000");

} // namespace

class Selection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void placeholderThenComparison();
    void staleComparisonIsDropped();
    void textAgainstGoneFile();
    void folderAgainstGoneFolder();
    void folderComparison();
    void tabFollowsTheResult_data();
    void tabFollowsTheResult();
    void unmountedSnapshotMountsInsteadOfLoading();
    void rescannedSnapshotStaysLocated();
    void clearingTheSelection();

private:
    // Made once in initTestCase and kept for the whole run, so every test function shares it.
    std::unique_ptr<IsolatedHome> m_home;
};

void Selection::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
}

void Selection::placeholderThenComparison()
{
    World world;
    world.current(QStringLiteral("a.txt"), "one\ntwo\nthree\n");
    const QString root = world.backup(older, QStringLiteral("a.txt"), "one\n2\nthree\n");
    const auto model = world.model();
    // Holds each detail published through detailChanged, in order, so the test can count how many
    // times it was published.
    QList<std::optional<DetailState>> details;
    connect(model.get(), &AppModel::detailChanged, model.get(),
            [&] { details.append(model->detail()); });

    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    // The default selection shows the placeholder at once.
    QCOMPARE(model->detail(), DetailState::placeholder(World::backupID(root)));
    QVERIFY(waitForDetail(*model));
    // Two publications: the placeholder, then the loaded result; a third would mean an extra
    // publication.
    QCOMPARE(details.size(), 2);

    const DetailState &detail = *model->detail();
    QCOMPARE(detail.versionID, World::backupID(root));
    QCOMPARE(detail.removed, 1);
    QCOMPARE(detail.added, 1);
    QVERIFY(!detail.folderDiff);
    QVERIFY(detail.textDiff);
    // Backup "one,2,three" against current "one,two,three" gives four rows: one kept, 2 removed,
    // two added, three kept, so removed and added are both 1.
    const QList<DiffLine> rows = *detail.textDiff;
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(1).kind, DiffLine::Kind::removed);
    QCOMPARE(rows.at(1).text, QStringLiteral("2"));
    QCOMPARE(rows.at(2).kind, DiffLine::Kind::added);
    QCOMPARE(model->tab(), AppModel::DetailTab::changes);
}

void Selection::staleComparisonIsDropped()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    // The newer backup holds one line and the older one two; against "now", the older backup gives
    // removed 2 and the newer one removed 1, so the two results can be told apart.
    const QString first = world.backup(newer, QStringLiteral("a.txt"), "first\n");
    const QString second = world.backup(older, QStringLiteral("a.txt"), "second\nmore\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));

    QList<std::optional<DetailState>> details;
    connect(model.get(), &AppModel::detailChanged, model.get(),
            [&] { details.append(model->detail()); });
    // Three selections in a row, so the loads for second and first overlap and only the last
    // selection's result may stand.
    model->setSelection(World::backupID(second));
    model->setSelection(World::backupID(first));
    model->setSelection(World::backupID(second));
    QVERIFY(waitForDetail(*model));
    // Called after the detail arrives, so a late stale result would still reach details before the
    // checks.
    settle();

    // Every load showed its placeholder; only the selected version's result was published.
    for (const auto &detail : std::as_const(details)) {
        // Placeholders (loading) may name any version that was selected; only finished results
        // must be for second.
        if (detail && !detail->loading)
            QCOMPARE(detail->versionID, World::backupID(second));
    }
    QCOMPARE(model->detail()->versionID, World::backupID(second));
    // "second" and "more" are both gone from the current "now", so removed is 2.
    QCOMPARE(model->detail()->removed, 2);
}

void Selection::textAgainstGoneFile()
{
    World world;
    const QString root = world.backup(older, QStringLiteral("a.txt"), "one\ntwo\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    // No current a.txt was made, so the backup's change is originalGone, and its two lines all
    // count as removed against nothing.
    QCOMPARE(model->scan()->versions.first().change, Change::originalGone);
    QVERIFY(waitForDetail(*model));
    QCOMPARE(model->detail()->versionID, World::backupID(root));
    QCOMPARE(model->detail()->removed, 2);
    QCOMPARE(model->detail()->added, 0);
    QCOMPARE(model->tab(), AppModel::DetailTab::changes);
}

void Selection::folderAgainstGoneFolder()
{
    World world;
    // Mixed case, a number and a hidden name, to check the order and filtering of the deleted
    // list.
    world.folderBackup(older, QStringLiteral("photos"),
                       {{QStringLiteral("b10.jpg"), "x"},
                        {QStringLiteral("B2.jpg"), "x"},
                        {QStringLiteral("a1.jpg"), "x"},
                        {QStringLiteral(".hidden"), "x"}});
    const auto model = world.model();
    model->setTab(AppModel::DetailTab::preview);
    model->openItem(world.onVolume(QStringLiteral("photos")), true);
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));

    const DetailState &detail = *model->detail();
    QVERIFY(!detail.textDiff);
    QVERIFY(detail.folderDiff);
    QStringList names;
    for (const FolderEntry &entry : detail.folderDiff->deleted)
        names.append(entry.name);
    // Expected order is case-insensitive and numeric (B2 before b10), and .hidden is not listed.
    QCOMPARE(names, (QStringList{"a1.jpg", "B2.jpg", "b10.jpg"}));
    QVERIFY(detail.folderDiff->added.isEmpty());
    QVERIFY(detail.folderDiff->changed.isEmpty());
    // Nothing exists now, so no entry can count as unchanged.
    QCOMPARE(detail.folderDiff->unchangedCount, 0);
    // A folder leaves the tab as the user left it.
    QCOMPARE(model->tab(), AppModel::DetailTab::preview);
}

void Selection::folderComparison()
{
    World world;
    world.current(QStringLiteral("photos/kept.jpg"), "same");
    world.current(QStringLiteral("photos/new.jpg"), "new");
    // kept.jpg has the same content in both; new.jpg exists only now and old.jpg only in the
    // backup.
    world.folderBackup(older, QStringLiteral("photos"),
                       {{QStringLiteral("kept.jpg"), "same"}, {QStringLiteral("old.jpg"), "old"}});
    // Same size and time as the current one.
    QVERIFY(TestSupport::setModified(
        world.tree.path(QStringLiteral("backups/%1/Vol/photos/kept.jpg").arg(older)),
        QFileInfo(world.onVolume(QStringLiteral("photos/kept.jpg"))).lastModified()));
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("photos")));
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));
    const FolderDiff &diff = *model->detail()->folderDiff;
    QCOMPARE(diff.deleted.size(), 1);
    QCOMPARE(diff.deleted.first().name, QStringLiteral("old.jpg"));
    QCOMPARE(diff.added.size(), 1);
    QCOMPARE(diff.added.first().name, QStringLiteral("new.jpg"));
    // kept.jpg counts as unchanged because its size and modification time match the current file.
    QCOMPARE(diff.unchangedCount, 1);
}

void Selection::tabFollowsTheResult_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<AppModel::DetailTab>("startTab");
    QTest::addColumn<AppModel::DetailTab>("expected");
    QTest::addColumn<bool>("hasText");

    // Earlier "a,b" against current "a,c" is a text change, so the tab moves from preview to
    // changes.
    QTest::newRow("text") << QByteArray("a\nb\n") << AppModel::DetailTab::preview
                          << AppModel::DetailTab::changes << true;
    // The NUL byte makes the earlier copy binary: there is no text diff, and the tab moves to
    // preview.
    QTest::newRow("binary") << QByteArray("a\0b", 3) << AppModel::DetailTab::changes
                            << AppModel::DetailTab::preview << false;
    // One byte over maxTextBytes is treated as having no text, even though every byte is 'a'.
    QTest::newRow("oversized") << QByteArray(TextDiff::maxTextBytes + 1, 'a')
                               << AppModel::DetailTab::changes << AppModel::DetailTab::preview
                               << false;
}

void Selection::tabFollowsTheResult()
{
    QFETCH(QByteArray, earlier);
    QFETCH(AppModel::DetailTab, startTab);
    QFETCH(AppModel::DetailTab, expected);
    QFETCH(bool, hasText);

    World world;
    world.current(QStringLiteral("a.dat"), "a\nc\n");
    world.backup(older, QStringLiteral("a.dat"), earlier);
    const auto model = world.model();
    model->setTab(startTab);
    model->openItem(world.onVolume(QStringLiteral("a.dat")));
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));
    QCOMPARE(model->tab(), expected);
    QCOMPARE(model->detail()->textDiff.has_value(), hasText);
    // Without a text diff, the line counts stay at zero.
    if (!hasText) {
        QCOMPARE(model->detail()->removed, 0);
        QCOMPARE(model->detail()->added, 0);
    }
}

void Selection::unmountedSnapshotMountsInsteadOfLoading()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    world.snapshot(newest, QStringLiteral("a.txt"), "snapped\n");
    const QString root = world.backup(older, QStringLiteral("a.txt"), "then\n");
    // Keeps mounts pending, so the snapshot stays unmounted while the test runs.
    world.mounter->setHoldingMounts(true);
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));

    model->setSelection(World::snapshotID(newest));
    // An unmounted snapshot publishes no detail, not even a placeholder; opening() names it
    // instead.
    QVERIFY(!model->detail());
    QCOMPARE(model->opening(), World::snapshotID(newest));
    QTRY_COMPARE(world.mounter->pendingMounts(), 1);

    // Away and back while it still mounts: a second mount starts.
    model->setSelection(World::backupID(root));
    // The backup needs no mount, so its detail is there at once.
    QVERIFY(model->detail());
    model->setSelection(World::snapshotID(newest));
    QVERIFY(!model->detail());
    QTRY_COMPARE(world.mounter->pendingMounts(), 2);
}

void Selection::rescannedSnapshotStaysLocated()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    world.snapshot(newest, QStringLiteral("a.txt"), "snapped\n");
    const QString root = world.backup(older, QStringLiteral("a.txt"), "then\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    model->setSelection(World::snapshotID(newest));
    // Selecting the snapshot triggers a single mount before its detail loads.
    QTRY_COMPARE(model->mounts().size(), 1);
    QVERIFY(waitForDetail(*model));

    model->setSelection(World::backupID(root));
    QVERIFY(waitForDetail(*model));
    // The snapshot's location as found while it is mounted, kept to compare after the rescan.
    const std::optional<QString> located = model->version(World::snapshotID(newest))->location;
    QVERIFY(located);
    model->startScan();
    QTRY_VERIFY(!model->scanning());
    // Still mounted, so still located: the rescan does not make it "Not in this snapshot".
    QCOMPARE(model->scan()->versions.first().location, located);

    model->setSelection(World::snapshotID(newest));
    QVERIFY(waitForDetail(*model));
    QCOMPARE(model->detail()->versionID, World::snapshotID(newest));
    settle();
    // Reselecting after the rescan reuses the existing mount instead of mounting again.
    QCOMPARE(world.mounter->mountCalls(), 1);
    QCOMPARE(model->mounts().size(), 1);
}

void Selection::clearingTheSelection()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    world.backup(older, QStringLiteral("a.txt"), "then\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    model->setSelection(std::nullopt);
    // Clearing the selection drops the detail at once; settle() then shows that no late result
    // brings it back, and no mount was tried.
    QVERIFY(!model->detail());
    settle();
    QVERIFY(!model->detail());
    QCOMPARE(world.mounter->mountCalls(), 0);

    // A version without a copy to compare shows nothing at all.
    Version missing = model->scan()->versions.first();
    missing.location.reset();
    model->loadDetail(missing);
    QVERIFY(!model->detail());
}

QTEST_GUILESS_MAIN(Selection)
#include "tst_selection.moc"
