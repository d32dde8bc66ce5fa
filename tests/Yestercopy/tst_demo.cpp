/*
 * Drives AppModel against a demo system that makeDemoSystem builds once in a temporary tree,
 * through the simulated Time Machine tools: home status, scanning, comparison, mounting, restore
 * and undo. Each test builds its own AppModel from a fresh scanner and a mounter. Tests that need
 * no privileges serve snapshots from plain folders through FolderMounter. Tests that need bind
 * mounts use SystemMounter under their own base folder, run only as root and skip when this
 * machine cannot mount. Those tests end by checking that SystemMounter::leftovers under the base
 * is empty, so nothing the model mounted outlives it.
 */
#include "ModelTestKit.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "Volumes.h"

#include <unistd.h>

using namespace ModelTestKit;

namespace {

// The YC_DEMO macro must expand to a string literal naming the tool that makeDemoSystem runs to
// build the demo root.
const QString demoTool = QStringLiteral(YC_DEMO);
// Prefix, under m_root, that a snapshot's location from FolderMounter must start with; checked
// after a snapshot is selected.
const QString snapshotsFolder = QStringLiteral("/.snapshots/Macintosh HD/");

} // namespace

/// The model on the demo system, through the simulated Time Machine tools.
class Demo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void homeStatus();
    void openCompareMountAndRestore();
    void systemMountsAndUnmountAtQuit();
    void checkAgainKeepsAMountedSnapshot();
    void quitRightAfterAMountIsAsked();
    void mountInUseOutlivesClosingTheItem_data();
    void mountInUseOutlivesClosingTheItem();

private:
    // Joins the root and the demo user's home, so "To do.txt" becomes m_root + "/Users/demo/To
    // do.txt".
    [[nodiscard]] QString demoPath(const QString &relative) const
    {
        return m_root + QStringLiteral("/Users/demo/") + relative;
    }
    [[nodiscard]] VersionScanner scanner() const
    {
        // Each call gives a new scanner, so no two models share a runner.
        return VersionScanner{std::make_shared<SystemRunner>(90), QTimeZone::systemTimeZone()};
    }
    [[nodiscard]] std::shared_ptr<FolderMounter> folderMounter() const
    {
        // Serves the demo snapshots from folders inside the demo root, so tests using it need no
        // mount privileges.
        return std::make_shared<FolderMounter>(demoSnapshotFolders(m_root));
    }

    std::unique_ptr<IsolatedHome> m_home;
    TestSupport::TempTree m_tree;
    // Set once by initTestCase and read by every test; empty means the demo system could not be
    // built.
    QString m_root;
};

void Demo::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    // An empty return means the demo system could not be built, and the check below stops the
    // whole test case.
    m_root = makeDemoSystem(demoTool, m_tree.path(QStringLiteral("demo root")));
    QVERIFY(!m_root.isEmpty());
}

void Demo::cleanupTestCase()
{
    qunsetenv("YESTERCOPY_SYSTEM_ROOT");
}

void Demo::homeStatus()
{
    const QByteArray home = qgetenv("HOME");
    // HOME points at the demo user only while the refresh runs and is put back before any check,
    // so a failing QCOMPARE cannot leave it changed for later tests.
    qputenv("HOME", QFile::encodeName(m_root + QStringLiteral("/Users/demo")));
    AppModel model(scanner(), folderMounter());
    TestSupport::waitFor(model.refreshHome());
    qputenv("HOME", home);

    // 12 backups on one destination and 3 local snapshots are what the demo system holds.
    QCOMPARE(model.home().backups, BackupState::ready(12, QStringLiteral("Backup Disk")));
    QCOMPARE(model.home().snapshots, 3);
    QCOMPARE(model.home().fullDiskAccess, true);
    QCOMPARE(model.home().destinations.size(), 1);
    QCOMPARE(model.home().destinations.first().name, QStringLiteral("Backup Disk"));
}

void Demo::openCompareMountAndRestore()
{
    const auto mounter = folderMounter();
    AppModel model(scanner(), mounter);
    // Shows repeated versions too, so the list has all 15 versions while repeatCount still counts
    // the repeats.
    model.setHideRepeats(false);
    const QString notes = demoPath(QStringLiteral("Documents/Notes.txt"));
    model.openItem(notes);
    QVERIFY(model.item());
    QCOMPARE(model.item()->volume.name, QStringLiteral("Macintosh HD"));
    QCOMPARE(model.item()->relativePath, QStringLiteral("Users/demo/Documents/Notes.txt"));
    QVERIFY(waitForScan(model, 60'000));

    const Scan &scan = *model.scan();
    // 15 = 12 backups + 3 snapshots.
    QCOMPARE(scan.versions.size(), 15);
    QCOMPARE(scan.backupVersions().size(), 12);
    QCOMPARE(scan.snapshotCount, 3);
    QVERIFY(model.repeatCount() > 0);
    // The newest backup is selected even though the snapshots are newer, and it differs.
    const Version newestBackup = scan.backupVersions().first();
    QCOMPARE(model.selection(), newestBackup.id());
    QCOMPARE(newestBackup.change, Change::changed);
    QVERIFY(waitForDetail(model));
    QVERIFY(model.detail()->textDiff);
    QVERIFY(model.detail()->removed + model.detail()->added > 0);
    QCOMPARE(model.tab(), AppModel::DetailTab::changes);

    // The newest snapshot: mounted through the mounter, located and compared.
    const Version snapshot = scan.snapshotVersions().first();
    model.setSelection(snapshot.id());
    // Selecting a snapshot makes the model ask the mounter for it; the location is only known once
    // the mount is recorded.
    QVERIFY(ModelTestKit::waitForMounts(model));
    QVERIFY(model.mounts().contains(snapshot.id()));
    QVERIFY(model.selectedVersion()->location);
    QVERIFY(model.selectedVersion()->location->startsWith(m_root + snapshotsFolder));
    QVERIFY(waitForDetail(model));
    QCOMPARE(model.detail()->versionID, snapshot.id());

    // Restoring from the backup puts a dated copy next to the file; Undo takes it away.
    model.restoreCopy(newestBackup);
    // The restore runs in the background; the undo stack is only read once the model is idle.
    QVERIFY(ModelTestKit::waitUntilIdle(model));
    QCOMPARE(model.undoStack().size(), 1);
    const RestoreRecord record = model.undoStack().last();
    QCOMPARE(QFileInfo(record.restored).absolutePath(), QFileInfo(notes).absolutePath());
    QVERIFY(QFileInfo::exists(record.restored));
    QVERIFY(!model.toast()->isError);
    model.undoLastRestore();
    QVERIFY(ModelTestKit::waitUntilIdle(model));
    QVERIFY(!QFileInfo::exists(record.restored));
    QVERIFY(!model.toast()->isError);

    // A folder that is gone now lists its entries as deleted.
    model.openItem(demoPath(QStringLiteral("Archive 2023")), true);
    QVERIFY(waitForScan(model, 60'000));
    // Opening another item lets go of the previous item's snapshot, so the folder mounter ends
    // with nothing mounted.
    QTRY_COMPARE(mounter->mounted(), QStringList());
    QVERIFY(waitForDetail(model));
    QVERIFY(model.detail()->folderDiff);
    QStringList deleted;
    for (const FolderEntry &entry : model.detail()->folderDiff->deleted)
        deleted.append(entry.name);
    // Entries that existed in the backups but are absent now are listed as deleted.
    QCOMPARE(deleted, (QStringList{"Receipts", "Taxes 2023.txt"}));
}

void Demo::systemMountsAndUnmountAtQuit()
{
    // The effective user id is 0 only for root.
    if (geteuid() != 0)
        QSKIP("the simulated snapshot mounts are bind mounts, which need root");
    const QString base = m_tree.folder(QStringLiteral("mounts"));
    auto runner = std::make_shared<SystemRunner>(60);
    AppModel model(scanner(), std::make_shared<SystemMounter>(runner, base));
    model.openItem(demoPath(QStringLiteral("To do.txt")));
    QVERIFY(waitForScan(model, 60'000));
    const Version snapshot = model.scan()->snapshotVersions().first();
    model.setSelection(snapshot.id());
    QTRY_VERIFY_WITH_TIMEOUT(!model.opening(), 60'000);
    // A machine that cannot mount skips rather than fails; the error toast carries the reason.
    if (model.toast() && model.toast()->isError)
        QSKIP(qPrintable(QStringLiteral("this machine cannot mount: ") + model.toast()->text));
    QVERIFY(model.mounts().contains(snapshot.id()));
    const QString folder = model.mounts().value(snapshot.id());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Users/demo/To do.txt")));

    // Unmounting here finishes before the call returns: the recorded mounts and the mount folder
    // are both gone right after it.
    model.unmountAllNow();
    QVERIFY(model.mounts().isEmpty());
    QVERIFY(!QFileInfo::exists(folder));
}

void Demo::checkAgainKeepsAMountedSnapshot()
{
    if (geteuid() != 0)
        QSKIP("the simulated snapshot mounts are bind mounts, which need root");
    const QString base = m_tree.folder(QStringLiteral("mounts checked again"));
    AppModel model(scanner(),
                   std::make_shared<SystemMounter>(std::make_shared<SystemRunner>(60), base));
    const QString toDo = demoPath(QStringLiteral("To do.txt"));
    model.openItem(toDo);
    QVERIFY(waitForScan(model, 60'000));
    const QString id = model.scan()->snapshotVersions().first().id();
    model.setSelection(id);
    QTRY_VERIFY_WITH_TIMEOUT(!model.opening(), 60'000);
    if (model.toast() && model.toast()->isError)
        QSKIP(qPrintable(QStringLiteral("this machine cannot mount: ") + model.toast()->text));
    // Unmounts even when a check below returns early, so no bind mount is left behind.
    const auto unmount = qScopeGuard([&model] { model.unmountAllNow(); });
    QVERIFY(waitForDetail(model));
    const Version mounted = *model.selectedVersion();
    QVERIFY(mounted.location);
    // Before the edit, the snapshot's copy matches the current file.
    QCOMPARE(mounted.change, Change::unchanged);

    // Whenever the snapshot is mounted, the scan says where the item is in it: the list never
    // reads "Not in this snapshot" for it.
    bool untrue = false;
    // Flags any scan update in which the snapshot is recorded as mounted but its version has no
    // location.
    connect(&model, &AppModel::scanChanged, this, [&] {
        const std::optional<Version> version = model.version(id);
        if (model.mounts().contains(id) && (!version || !version->location))
            untrue = true;
    });

    // The item is edited, then Check Again: the snapshot is inspected again against it.
    QFile file(toDo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Puts the original text back on every exit, so the demo file is unchanged for the tests that
    // follow.
    const auto putBack = qScopeGuard([&] {
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(before);
    });
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("Buy a birthday present for Ana\n");
    file.close();
    model.startScan();
    QVERIFY(waitForScan(model, 60'000));
    // After Check Again the version turns changed while keeping the same location and stat, so the
    // mounted snapshot is reused rather than mounted again.
    QTRY_COMPARE_WITH_TIMEOUT(model.version(id)->change, Change::changed, 30'000);
    QCOMPARE(model.selection(), id);
    QCOMPARE(model.version(id)->location, mounted.location);
    QCOMPARE(model.version(id)->stat, mounted.stat);
    QVERIFY(!untrue);
    // The comparison follows the new inspection.
    QVERIFY(waitForDetail(model));
    QCOMPARE(model.detail()->versionID, id);
    QVERIFY(model.detail()->removed > 0);
}

void Demo::quitRightAfterAMountIsAsked()
{
    if (geteuid() != 0)
        QSKIP("the simulated snapshot mounts are bind mounts, which need root");
    const QString base = m_tree.folder(QStringLiteral("mounts at quit"));
    AppModel model(scanner(),
                   std::make_shared<SystemMounter>(std::make_shared<SystemRunner>(60), base));
    model.openItem(demoPath(QStringLiteral("To do.txt")));
    QVERIFY(waitForScan(model, 60'000));
    const QString id = model.scan()->snapshotVersions().first().id();

    // The quit comes while the mount tool still runs: what it mounts goes all the same.
    model.setSelection(id);
    // The mount tool is still running, so the quit below comes before the mount ends.
    QVERIFY(model.opening());
    model.unmountAllNow();
    // Nothing is left under the base right after the quit, and nothing is left after the tool
    // finishes below either: a mount that ends late is taken down too.
    QCOMPARE(SystemMounter::leftovers(Volumes::mountPoints(), base), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(!model.opening(), 60'000);
    QVERIFY(model.mounts().isEmpty());
    QCOMPARE(SystemMounter::leftovers(Volumes::mountPoints(), base), QStringList());
}

void Demo::mountInUseOutlivesClosingTheItem_data()
{
    QTest::addColumn<bool>("openedAgain"); // the item is opened again before the restore ends
    QTest::newRow("closed") << false;
    QTest::newRow("closed, then opened again") << true;
}

void Demo::mountInUseOutlivesClosingTheItem()
{
    QFETCH(bool, openedAgain);
    if (geteuid() != 0)
        QSKIP("the simulated snapshot mounts are bind mounts, which need root");
    // A folder with many files in the current system and in its snapshots.
    const QString archive = demoPath(QStringLiteral("Archive"));
    QVERIFY(QDir().mkpath(archive));
    QStringList inSnapshots;
    for (const QString &snapshot : demoSnapshotFolders(m_root))
        inSnapshots.append(snapshot + QStringLiteral("/Users/demo/Archive"));
    // Removes the folder from the current system and from every snapshot, even when a check fails.
    const auto removeArchive = qScopeGuard([&] {
        for (const QString &folder : std::as_const(inSnapshots))
            TestSupport::removeTree(folder);
        TestSupport::removeTree(archive);
    });
    for (const QString &folder : std::as_const(inSnapshots)) {
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < 3000; ++i) {
            QFile file(folder + QStringLiteral("/%1.txt").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::number(i));
        }
    }
    const QString base = m_tree.folder(QStringLiteral("mounts in use"));
    AppModel model(scanner(),
                   std::make_shared<SystemMounter>(std::make_shared<SystemRunner>(60), base));
    model.openItem(archive);
    QVERIFY(waitForScan(model, 60'000));
    const QString id = model.scan()->snapshotVersions().first().id();
    model.setSelection(id);
    QTRY_VERIFY_WITH_TIMEOUT(!model.opening(), 60'000);
    if (model.toast() && model.toast()->isError)
        QSKIP(qPrintable(QStringLiteral("this machine cannot mount: ") + model.toast()->text));
    // The location appears once the scan has inspected the mounted snapshot; the mount folder is
    // read only after that.
    QTRY_VERIFY_WITH_TIMEOUT(model.version(id)->location, 60'000);
    const QString folder = model.mounts().value(id);

    // The item is closed while the restore reads from the mount: the mount stays recorded and
    // mounted until the restore ends, and goes then.
    const QString home = QFileInfo(archive).path();
    // Lists the restored copies, whose names begin with "Archive (", next to the item.
    const auto restored = [&home] {
        return QDir(home).entryList({QStringLiteral("Archive (*")}, QDir::Dirs);
    };
    bool forgotten = false;
    // Set if, at any change of mounts, none is recorded while no copy exists yet, that is, if the
    // mount was dropped before the restore produced its copy.
    connect(&model, &AppModel::mountsChanged, this,
            [&] { forgotten = forgotten || (model.mounts().isEmpty() && restored().isEmpty()); });
    model.restoreCopy(id);
    // The restore is under way at once, so closing the item comes while the restore holds the
    // mount.
    QVERIFY(model.busy());
    model.closeItem();
    if (openedAgain) {
        // Opened again, the item finds the snapshot still mounted and takes it up.
        model.openItem(archive);
        QVERIFY(waitForScan(model, 60'000));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60'000);
    if (openedAgain) {
        // What is mounted is what the model records (so the quit takes it down), and the
        // scan's location in the snapshot leads to what is mounted.
        const auto truthful = [&] {
            if (SystemMounter::leftovers(Volumes::mountPoints(), base) !=
                QStringList(model.mounts().values()))
                return false;
            const std::optional<Version> version = model.version(id);
            return version && (!version->location ||
                               QFileInfo::exists(*version->location + QStringLiteral("/0.txt")));
        };
        QTRY_VERIFY_WITH_TIMEOUT(truthful(), 30'000);
        // Opened again, the item keeps the mount after the restore, so it is taken down here as at
        // quit; closed, the mount goes by itself when the restore ends.
        model.unmountAllNow();
    }
    QTRY_VERIFY_WITH_TIMEOUT(model.mounts().isEmpty(), 60'000);
    QVERIFY(!forgotten);
    QTRY_COMPARE_WITH_TIMEOUT(SystemMounter::leftovers(Volumes::mountPoints(), base), QStringList(),
                              30'000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 30'000);
    const QStringList copies = restored();
    // One copy with all 3000 files; it is removed so that the next data row again finds exactly
    // one.
    QCOMPARE(copies.size(), 1);
    QCOMPARE(QDir(home + u'/' + copies.first()).entryList(QDir::Files).size(), 3000);
    TestSupport::removeTree(home + u'/' + copies.first());
}

QTEST_GUILESS_MAIN(Demo)
#include "tst_demo.moc"
