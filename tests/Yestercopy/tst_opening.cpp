/*
 * Tests what opening, rescanning, choosing and closing an item do to the app model's state. Each
 * test builds a World with current files, backups or snapshots, opens an item, and waits for the
 * scan and detail. The World's runner and mounter can hold their work, so a test can open, rescan
 * or close while a scan or mount is still running and check that stale results are dropped. Other
 * tests cover the default selection, the home status and the window system's activation and file
 * panel.
 */
#include "ModelTestKit.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace ModelTestKit;

namespace {

// The stamps sort as older < newer < newest and date the copies World creates.
const QString older = QStringLiteral("2024-04-01-090000");
const QString newer = QStringLiteral("2024-04-02-090000");
const QString newest = QStringLiteral("2024-04-03-090000");

} // namespace

class Opening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void openingResetsAndScans();
    void unreadableDriveChangesNothingElse();
    void overrideVolumeForMissingItem_data();
    void overrideVolumeForMissingItem();
    void newScanDropsTheRunningOne();
    void rescanKeepsTheSelection();
    void defaultSelection_data();
    void defaultSelection();
    void closingWhileScanning();
    void closingReleasesMountsAndRefreshesHome();
    void homeStatus_data();
    void homeStatus();
    void choosingAnItem();

private:
    // Made once in initTestCase and kept for every test.
    std::unique_ptr<IsolatedHome> m_home;
};

void Opening::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
}

// openItem clears help and the toast, starts scan task 1, activates the window once, and fills in
// the item's URL, relative path and volume before its scan ends. Reopening the same item clears
// scan, selection and detail, and runs task 2.
void Opening::openingResetsAndScans()
{
    World world;
    world.current(QStringLiteral("a.txt"), "a now\n");
    world.current(QStringLiteral("b.txt"), "b now\n");
    world.backup(older, QStringLiteral("a.txt"), "a then\n");
    world.backup(older, QStringLiteral("b.txt"), "b then\n");
    const auto model = world.model();
    AnsweringWindow window;
    model->setWindowSystem(&window);

    model->setShowHelp(true);
    model->setToast(Toast::message(QStringLiteral("old")));
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(!model->showHelp());
    QVERIFY(!model->toast());
    QVERIFY(model->scanning());
    QCOMPARE(model->scanTask(), 1u);
    QCOMPARE(window.activations, 1);
    QCOMPARE(model->item()->url, world.onVolume(QStringLiteral("a.txt")));
    QCOMPARE(model->item()->relativePath, QStringLiteral("a.txt"));
    QCOMPARE(model->item()->volume, world.volume);
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));

    // The same item again: everything is reset and scanned anew.
    QSignalSpy scan(model.get(), &AppModel::scanChanged);
    QSignalSpy detail(model.get(), &AppModel::detailChanged);
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(!model->scan());
    QVERIFY(!model->selection());
    QVERIFY(!model->detail());
    QCOMPARE(model->scanTask(), 2u);
    QVERIFY(waitForScan(*model));
    // Two notifications: one when the reopen clears the scan, and one when the new scan is
    // published.
    QCOMPARE(scan.size(), 2);
    QVERIFY(waitForDetail(*model));
    QCOMPARE(window.activations, 2);
}

// Opening a path on a drive that can't be read keeps the item, scan, selection and mounts as they
// were and unmounts nothing. It only shows an error toast that is not recorded.
void Opening::unreadableDriveChangesNothingElse()
{
    World world;
    world.current(QStringLiteral("a.txt"), "a now\n");
    const QString stamp = QStringLiteral("2024-04-01-100000");
    world.snapshot(stamp, QStringLiteral("a.txt"), "a then\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    QTRY_COMPARE(model->mounts().size(), 1);
    QVERIFY(waitForDetail(*model));

    const auto item = model->item();
    const auto scan = model->scan();
    const auto selection = model->selection();
    const auto mounts = model->mounts();
    model->setVolumeOverride(std::nullopt);
    model->openItem(QStringLiteral("/nonexistent-folder/deeper/Plan “x”.txt"));
    settle();

    QCOMPARE(model->item(), item);
    QCOMPARE(model->scan(), scan);
    QCOMPARE(model->selection(), selection);
    QCOMPARE(model->mounts(), mounts);
    QVERIFY(world.mounter->unmounted().isEmpty());
    QVERIFY(model->toast());
    // The file name sits between the Unicode first-strong-isolate and pop-directional-isolate
    // marks, so quotes or right-to-left text in the name can't disturb the sentence around it.
    QCOMPARE(model->toast()->text,
             QStringLiteral("Yestercopy can't read the drive “\u2068Plan “x”.txt\u2069” is on."));
    QVERIFY(model->toast()->isError);
    QVERIFY(!model->toast()->record);
}

// A missing item's isDirectory follows the hint only when the hint says folder. No hint counts as
// a file.
void Opening::overrideVolumeForMissingItem_data()
{
    QTest::addColumn<std::optional<bool>>("hint");
    QTest::addColumn<bool>("expected");

    QTest::newRow("no hint") << std::optional<bool>() << false;
    QTest::newRow("a folder") << std::optional<bool>(true) << true;
    QTest::newRow("a file") << std::optional<bool>(false) << false;
}

void Opening::overrideVolumeForMissingItem()
{
    QFETCH(std::optional<bool>, hint);
    QFETCH(bool, expected);

    World world;
    world.tree.folder(QStringLiteral("vol/docs"));
    const auto model = world.model();
    // The path is normalised, so "docs/../docs/gone" becomes "docs/gone" relative to the volume
    // even though gone doesn't exist.
    model->openItem(world.onVolume(QStringLiteral("docs/../docs/gone")), hint);
    QVERIFY(model->item());
    QCOMPARE(model->item()->url, world.onVolume(QStringLiteral("docs/gone")));
    QCOMPARE(model->item()->relativePath, QStringLiteral("docs/gone"));
    QCOMPARE(model->item()->isDirectory, expected);

    // What exists decides over the hint.
    model->openItem(world.onVolume(QStringLiteral("docs")), false);
    QVERIFY(model->item()->isDirectory);
}

// Only the latest scan is published. The held a.txt scan finishes after b.txt's scan and is
// dropped. Then two rescans of b.txt run, and the later one sees the destination as Renamed. The
// held earlier rescan, released last, neither overwrites that result nor leaves scanning() true.
void Opening::newScanDropsTheRunningOne()
{
    World world;
    world.current(QStringLiteral("a.txt"), "a now\n");
    world.current(QStringLiteral("b.txt"), "b now\n");
    world.backup(older, QStringLiteral("a.txt"), "a then\n");
    world.backup(older, QStringLiteral("b.txt"), "b then\n");
    const auto model = world.model();
    QList<QString> published;
    // Records the item URL of each published scan, skipping the null scan that a reset emits.
    connect(model.get(), &AppModel::scanChanged, model.get(), [&] {
        if (model->scan())
            published.append(model->scan()->item.url);
    });

    world.runner->setHolding(true);
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    // Waits until the runner is holding a command, so the a.txt scan is really in flight when
    // b.txt opens.
    QTRY_VERIFY(world.runner->pending() > 0);
    world.runner->setHolding(false);
    model->openItem(world.onVolume(QStringLiteral("b.txt")));
    QVERIFY(waitForScan(*model));

    world.runner->release();
    settle();
    QCOMPARE(published, QList<QString>{world.onVolume(QStringLiteral("b.txt"))});
    QCOMPARE(model->scan()->item.url, world.onVolume(QStringLiteral("b.txt")));

    // Check Again on the same item drops the earlier result just the same: the held scan saw
    // the destination under its old name.
    world.runner->setHolding(true);
    model->startScan();
    QTRY_VERIFY(world.runner->pending() > 0);
    world.runner->setHolding(false);
    // From here on, runs of the destination-info command report the destination under the new
    // name, which only the second rescan sees.
    world.runner->setAnswer(QStringLiteral("tmutil destinationinfo"),
                            {0, QStringLiteral("Name : Renamed\nKind : Local\nMount Point : %1\n")
                                    .arg(world.tree.path(QStringLiteral("disk")))});
    model->startScan();
    QTRY_COMPARE(published.size(), 2);
    QCOMPARE(model->scan()->destinations.first().name, QStringLiteral("Renamed"));
    world.runner->release();
    settle();
    QCOMPARE(published.size(), 2);
    QCOMPARE(model->scan()->destinations.first().name, QStringLiteral("Renamed"));
    QVERIFY(!model->scanning());
}

// The selected backup vanishes and the item is rescanned. The selection keeps its ID although no
// version matches, so selectedVersion() is empty. Neither the selection nor the detail notifies,
// and the old detail object stays.
void Opening::rescanKeepsTheSelection()
{
    World world;
    world.current(QStringLiteral("a.txt"), "a now\n");
    const QString root = world.backup(newer, QStringLiteral("a.txt"), "a then\n");
    world.backup(older, QStringLiteral("a.txt"), "a long ago\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));
    QCOMPARE(model->selection(), World::backupID(root));
    const auto detail = model->detail();

    // The selected backup disappears from the listing.
    world.unlistBackup(newer);
    QSignalSpy details(model.get(), &AppModel::detailChanged);
    QSignalSpy selections(model.get(), &AppModel::selectionValueChanged);
    QSignalSpy scans(model.get(), &AppModel::scanChanged);
    model->startScan();
    QVERIFY(model->scanning());
    QTRY_COMPARE(scans.size(), 1);
    settle();
    QVERIFY(!model->scanning());
    QCOMPARE(model->scan()->versions.size(), 1);
    QCOMPARE(model->selection(), World::backupID(root));
    QVERIFY(!model->selectedVersion());
    QCOMPARE(selections.size(), 0);
    QCOMPARE(details.size(), 0);
    QCOMPARE(model->detail(), detail);
}

void Opening::defaultSelection_data()
{
    QTest::addColumn<bool>("withBackups");

    QTest::newRow("backups and newer snapshots") << true;
    QTest::newRow("snapshots only") << false;
}

// When a backup exists, it is selected even though both snapshots are newer, and no mount starts.
// With snapshots only, the newest snapshot is selected and mounted, and the detail appears only
// after that mount finishes.
void Opening::defaultSelection()
{
    QFETCH(bool, withBackups);

    World world;
    world.current(QStringLiteral("a.txt"), "a now\n");
    world.snapshot(newest, QStringLiteral("a.txt"), "a snapped\n");
    world.snapshot(newer, QStringLiteral("a.txt"), "a snapped before\n");
    QString root;
    if (withBackups)
        root = world.backup(older, QStringLiteral("a.txt"), "a then\n");
    world.mounter->setHoldingMounts(true);
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));

    if (withBackups) {
        QCOMPARE(model->selection(), World::backupID(root));
        QVERIFY(!model->opening());
        QVERIFY(model->detail());
        QCOMPARE(world.mounter->mountCalls(), 0);
    } else {
        // The newest snapshot is selected and its mount starts on its own.
        QCOMPARE(model->selection(), World::snapshotID(newest));
        QCOMPARE(model->opening(), World::snapshotID(newest));
        QVERIFY(!model->detail());
        QTRY_COMPARE(world.mounter->pendingMounts(), 1);
        world.mounter->finishMount();
        QVERIFY(waitForDetail(*model));
        QVERIFY(!model->opening());
    }
}

// Closing during a held scan clears the item. When the held scan is released, its result is
// discarded: no scanChanged, no scan, and scanning() stays true. Opening the item again still
// completes a scan.
void Opening::closingWhileScanning()
{
    World world;
    world.current(QStringLiteral("a.txt"), "a now\n");
    world.backup(older, QStringLiteral("a.txt"), "a then\n");
    const auto model = world.model();
    QSignalSpy scans(model.get(), &AppModel::scanChanged);

    world.runner->setHolding(true);
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QTRY_VERIFY(world.runner->pending() > 0);
    model->closeItem();
    QVERIFY(!model->item());
    world.runner->setHolding(false);
    world.runner->release();
    settle();
    QVERIFY(model->scanning());
    QVERIFY(!model->scan());
    QCOMPARE(scans.size(), 0);

    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(model->scanning());
    QVERIFY(waitForScan(*model));
}

// Closing clears the item, scan, selection and detail but keeps the chosen tab. It unmounts the
// snapshot and refreshes the home status, whose backups change from unset to ready.
void Opening::closingReleasesMountsAndRefreshesHome()
{
    World world;
    world.current(QStringLiteral("a.txt"), "a now\n");
    const QString folder = world.snapshot(newest, QStringLiteral("a.txt"), "a snapped\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QTRY_COMPARE(model->mounts().size(), 1);
    QVERIFY(waitForDetail(*model));
    QVERIFY(!model->home().backups);

    model->setTab(AppModel::DetailTab::preview);
    model->closeItem();
    QVERIFY(!model->item());
    QVERIFY(!model->scan());
    QVERIFY(!model->selection());
    QVERIFY(!model->detail());
    QCOMPARE(model->tab(), AppModel::DetailTab::preview);
    QTRY_COMPARE(world.mounter->unmounted(), QStringList{folder});
    QVERIFY(model->mounts().isEmpty());
    QTRY_VERIFY(model->home().backups);
    QCOMPARE(*model->home().backups, BackupState::ready(0, QStringLiteral("Disk")));
}

void Opening::homeStatus_data()
{
    QTest::addColumn<bool>("homeExists");

    QTest::newRow("home on a volume") << true;
    QTest::newRow("home volume unknown") << false;
}

// refreshHome reports the backups and destinations in both cases. The snapshot count is 0 when
// HOME is on a known volume and unset when HOME points nowhere.
void Opening::homeStatus()
{
    QFETCH(bool, homeExists);

    World world;
    world.backup(older, QStringLiteral("a.txt"), "a then\n");
    const auto model = world.model();
    const QByteArray home = qgetenv("HOME");
    if (!homeExists)
        qputenv("HOME", "/nonexistent-home/ann");
    // The guard puts HOME back even when a failed check leaves the test early, so later tests see
    // the real value.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });

    QSignalSpy homes(model.get(), &AppModel::homeChanged);
    TestSupport::waitFor(model->refreshHome());
    QCOMPARE(homes.size(), 1);
    const HomeStatus status = model->home();
    QCOMPARE(status.backups, BackupState::ready(1, QStringLiteral("Disk")));
    QCOMPARE(status.destinations.size(), 1);
    QCOMPARE(status.destinations.first().name, QStringLiteral("Disk"));
    // The test machine has no privacy database folder to probe.
    QCOMPARE(status.fullDiskAccess, FullDiskAccess::isGranted());
    if (homeExists)
        QCOMPARE(status.snapshots, 0); // the temporary folder's volume is not APFS
    else
        QVERIFY(!status.snapshots);

    // The same status again notifies nobody.
    TestSupport::waitFor(model->refreshHome());
    QCOMPARE(homes.size(), 1);
}

// chooseItem does nothing without a window system. With one, it shows a panel with the given
// prompt and message, and opens nothing when the answer is empty. Once the answer names a file,
// that file opens, the window activates, and a scan runs.
void Opening::choosingAnItem()
{
    World world;
    world.current(QStringLiteral("a.txt"), "a now\n");
    const auto model = world.model();
    AnsweringWindow window;

    model->chooseItem();
    settle();
    QVERIFY(!model->item());

    model->setWindowSystem(&window);
    model->chooseItem();
    settle();
    QCOMPARE(window.panels, 1);
    QCOMPARE(window.prompt, QStringLiteral("Show Versions"));
    QCOMPARE(window.message, QStringLiteral("Choose a file or folder to see its earlier copies."));
    QVERIFY(!model->item());
    QCOMPARE(window.activations, 0);

    window.answer = world.onVolume(QStringLiteral("a.txt"));
    model->chooseItem();
    QTRY_VERIFY(model->item());
    QCOMPARE(model->item()->url, world.onVolume(QStringLiteral("a.txt")));
    QCOMPARE(window.activations, 1);
    QVERIFY(waitForScan(*model));
}

QTEST_GUILESS_MAIN(Opening)
#include "tst_opening.moc"
