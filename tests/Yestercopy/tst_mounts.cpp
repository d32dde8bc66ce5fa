/*
 * Tests how the app model mounts local snapshots to read an item's earlier copies, keeps each
 * mount in mounts() keyed by snapshot ID, and gives mounts back when an item closes, a snapshot is
 * remounted, or the app quits. Each test builds a World with a current item plus snapshots or
 * backups and opens the item on a model. It then holds and finishes the World mounter's mounts and
 * unmounts to force the order of events under test. Afterwards it checks mounts(), opening(), the
 * selected version and the detail. FakeTools puts logging shell scripts in place of umount and
 * diskutil so unmountAllNow can be checked without real disks.
 */
#include "ModelTestKit.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace ModelTestKit;

namespace {

// The stamps sort as older < newer < newest. Tests pass them to World to date copies and to
// World::snapshotID to find those copies again.
const QString older = QStringLiteral("2024-04-01-090000");
const QString newer = QStringLiteral("2024-04-02-090000");
const QString newest = QStringLiteral("2024-04-03-090000");
// The same time is given to a backup and a snapshot with equal content in
// inspectedSnapshotBecomesARepeat.
const QDateTime noon = at(QStringLiteral("2024-03-01-120000"));

/// A simulated system root whose umount and diskutil log their runs and fail for mount
/// folders whose names say so.
class FakeTools
{
public:
    // Each script appends its name and arguments to runs.log and exits 1 when the argument it
    // tests names a stuck folder. This lets a test read back which tools ran on which folders.
    FakeTools()
    {
        const QString log = tree.path(QStringLiteral("runs.log"));
        // "stuck" defeats umount; "stuck-hard" defeats both tools.
        tree.file(QStringLiteral("sbin/umount"),
                  QStringLiteral("#!/bin/sh\necho \"umount $*\" >> '%1'\n"
                                 "case \"$1\" in *stuck*) exit 1;; esac\nexit 0\n")
                      .arg(log)
                      .toUtf8());
        // diskutil tests $2 because its first argument is the verb. For example, "diskutil unmount
        // …/stuck" exits 0, while "diskutil unmount …/stuck-hard" exits 1.
        tree.file(QStringLiteral("usr/sbin/diskutil"),
                  QStringLiteral("#!/bin/sh\necho \"diskutil $*\" >> '%1'\n"
                                 "case \"$2\" in *stuck-hard*) exit 1;; esac\nexit 0\n")
                      .arg(log)
                      .toUtf8());
        // The scripts need owner execute permission before they can be run as tools.
        for (const QString &tool :
             {QStringLiteral("sbin/umount"), QStringLiteral("usr/sbin/diskutil")})
            QFile::setPermissions(tree.path(tool),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Makes the tree the system root, under which the scripts sit at sbin/umount and
        // usr/sbin/diskutil. The destructor unsets the variable so tests that run later see no
        // fake tools.
        qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(tree.path()));
    }
    ~FakeTools() { qunsetenv("YESTERCOPY_SYSTEM_ROOT"); }

    // Returns one line per tool run. The list is empty when nothing ran, because runs.log is only
    // created by the first run.
    [[nodiscard]] QStringList runs() const
    {
        QFile log(tree.path(QStringLiteral("runs.log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    TestSupport::TempTree tree;
};

} // namespace

class Mounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void selectingMountsAndLoads();
    void failedMountShowsItsMessage();
    void mountForAnItemNoLongerOpen();
    void openSnapshotAgainReplacesTheMount();
    void remountRaceWithAnotherItem();
    void inspectedSnapshotBecomesARepeat();
    void snapshotWithoutTheItem();
    void replaceScanVersionWithUnknownID();
    void releaseMountsEmptiesFirst();
    void unmountAllNowFallsBack();
    void releasedMountThatStaysGoesAtQuit();
    void nothingToUnmount();

private:
    // Made once in initTestCase and kept for the life of the test object, so every test runs under
    // the same IsolatedHome.
    std::unique_ptr<IsolatedHome> m_home;
};

void Mounts::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
}

// With held mounts, opening an item that only has a snapshot selects the newest snapshot and
// starts its mount. Until finishMount, opening() reports that ID and there is no detail. After the
// mount, the map gains one entry with one mountsChanged, and the selected version points into the
// mounted folder.
void Mounts::selectingMountsAndLoads()
{
    World world;
    world.current(QStringLiteral("docs/a.txt"), "now\n");
    const QString folder = world.snapshot(newest, QStringLiteral("docs/a.txt"), "snapped\n");
    world.mounter->setHoldingMounts(true);
    const auto model = world.model();
    QSignalSpy mounts(model.get(), &AppModel::mountsChanged);
    model->openItem(world.onVolume(QStringLiteral("docs/a.txt")));
    QVERIFY(waitForScan(*model));
    QCOMPARE(model->opening(), World::snapshotID(newest));
    QTRY_COMPARE(world.mounter->pendingMounts(), 1);
    QVERIFY(!model->detail());

    world.mounter->finishMount();
    QVERIFY(waitForMounts(*model));
    QCOMPARE(model->mounts().size(), 1);
    QCOMPARE(model->mounts().value(World::snapshotID(newest)), folder);
    QCOMPARE(mounts.size(), 1);
    QVERIFY(!model->opening());
    const Version version = *model->selectedVersion();
    QCOMPARE(version.location, folder + QStringLiteral("/docs/a.txt"));
    QVERIFY(version.stat);
    QCOMPARE(version.change, Change::changed);
    QVERIFY(waitForDetail(*model));
    QCOMPARE(model->detail()->versionID, World::snapshotID(newest));
    QCOMPARE(model->detail()->removed, 1);
    // The same map is readable through the "mounts" property as a variant map of ID to folder.
    QCOMPARE(model->property("mounts").toMap().value(World::snapshotID(newest)).toString(), folder);
}

// A mount that fails shows its error's description as an error toast. It clears opening() and
// records no mount.
void Mounts::failedMountShowsItsMessage()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    world.unmountableSnapshot(newest);
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    QCOMPARE(model->opening(), World::snapshotID(newest));
    QTRY_VERIFY(model->toast());

    QCOMPARE(model->toast()->text,
             MountError::notPermitted(QStringLiteral("Operation not permitted")).description());
    QVERIFY(model->toast()->isError);
    QVERIFY(!model->opening());
    QVERIFY(model->mounts().isEmpty());
    QVERIFY(!model->detail());

    // It can be tried again.
    model->openSnapshot(*model->selectedVersion());
    // mountCalls counts every attempt, so 2 shows that a second mount really ran instead of the
    // failure being kept.
    QTRY_COMPARE(world.mounter->mountCalls(), 2);
}

// The first item's mount is still held when another item opens, whose scan starts a second mount.
// Finishing one of the held mounts unmounts its folder at once instead of recording it.
void Mounts::mountForAnItemNoLongerOpen()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    world.current(QStringLiteral("b.txt"), "other\n");
    const QString folder = world.snapshot(newest, QStringLiteral("a.txt"), "snapped\n");
    world.mounter->setHoldingMounts(true);
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    QTRY_COMPARE(world.mounter->pendingMounts(), 1);

    model->openItem(world.onVolume(QStringLiteral("b.txt")));
    QVERIFY(waitForScan(*model));
    QTRY_COMPARE(world.mounter->pendingMounts(), 2);
    world.mounter->finishMount();
    QTRY_COMPARE(world.mounter->unmounted(), QStringList{folder});
    settle();
    QVERIFY(model->mounts().isEmpty());
    QCOMPARE(model->opening(), std::nullopt);
    // The newly opened item's first version has no location, because no mount was recorded for it.
    QVERIFY(!model->scan()->versions.first().location);
}

// Opening an already mounted snapshot again mounts it anew, unmounts the earlier folder and
// replaces the map entry.
void Mounts::openSnapshotAgainReplacesTheMount()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    const QString first = world.snapshot(newest, QStringLiteral("a.txt"), "snapped\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QTRY_COMPARE(model->mounts().size(), 1);
    QVERIFY(waitForDetail(*model));

    // The second mount lands in a folder of its own.
    const QString second = world.tree.path(QStringLiteral("second-mount"));
    // The folder must exist before the file is copied into it, so the second mount holds a.txt
    // just as the first did.
    QVERIFY(QDir().mkpath(second + QStringLiteral("/")));
    QFile::copy(first + QStringLiteral("/a.txt"), second + QStringLiteral("/a.txt"));
    world.mounter->setHoldingMounts(true);
    QSignalSpy mounts(model.get(), &AppModel::mountsChanged);
    model->openSnapshot(*model->selectedVersion());
    QCOMPARE(model->opening(), World::snapshotID(newest));
    QTRY_COMPARE(world.mounter->pendingMounts(), 1);
    // Finishes the held mount so that it reports the given folder instead of the default one.
    world.mounter->finishMount(second);

    QTRY_VERIFY(!model->opening());
    QCOMPARE(world.mounter->unmounted(), QStringList{first});
    QCOMPARE(model->mounts(), (QMap<QString, QString>{{World::snapshotID(newest), second}}));
    // Removing the earlier entry and recording the new one each notify.
    QCOMPARE(mounts.size(), 2);
    QCOMPARE(model->selectedVersion()->location, second + QStringLiteral("/a.txt"));
    QVERIFY(waitForDetail(*model));
}

void Mounts::remountRaceWithAnotherItem()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    world.current(QStringLiteral("b.txt"), "other\n");
    const QString first = world.snapshot(newest, QStringLiteral("a.txt"), "snapped\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QTRY_COMPARE(model->mounts().size(), 1);

    // The remount completes and, while the earlier mount is still being unmounted, another
    // item opens whose scan lists the same snapshot.
    const QString second = world.tree.folder(QStringLiteral("second-mount"));
    world.tree.file(QStringLiteral("second-mount/a.txt"), "snapped\n");
    world.tree.file(QStringLiteral("second-mount/b.txt"), "b snapped\n");
    // The next mount of this snapshot lands in second, which holds both items' files, so b.txt
    // could find itself there if the mount were wrongly kept.
    world.mounter->setFolder(snapshotName(newest), second);
    world.mounter->setHoldingUnmounts(true);
    model->openSnapshot(*model->selectedVersion());
    QTRY_COMPARE(world.mounter->pendingUnmounts(), 1);
    QCOMPARE(world.mounter->unmounted(), QStringList{first});
    // Mounts are held from here on so that b.txt's own mount cannot finish and blur what the check
    // sees.
    world.mounter->setHoldingUnmounts(false);
    world.mounter->setHoldingMounts(true);
    model->openItem(world.onVolume(QStringLiteral("b.txt")));
    QVERIFY(waitForScan(*model));
    // Lets the earlier unmount complete, after which the model deals with the finished remount.
    world.mounter->finishUnmounts();
    settle();

    // The mount made for the first item is given back and touches nothing of the second.
    QVERIFY(world.mounter->unmounted().contains(second));
    QVERIFY(!world.mounter->mounted().contains(second));
    QVERIFY(model->mounts().isEmpty());
    for (const Version &version : model->scan()->versions)
        QVERIFY(!version.location);
}

// The newest copy is a backup, and the newer snapshot has the same content and time. Before
// mounting, the snapshot's content is unknown, so both are shown. Once mounted, the snapshot is
// marked sameAsNewer, counted as a repeat and dropped from shownVersions, while the selection
// still names it.
void Mounts::inspectedSnapshotBecomesARepeat()
{
    World world;
    world.current(QStringLiteral("a.txt"), "current!\n");
    world.backup(newest, QStringLiteral("a.txt"), "same\n", noon);
    world.snapshot(newer, QStringLiteral("a.txt"), "same\n", noon);
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    QCOMPARE(model->shownVersions().size(), 2);
    QCOMPARE(model->repeatCount(), 0);

    model->setSelection(World::snapshotID(newer));
    QVERIFY(waitForMounts(*model));
    QCOMPARE(model->mounts().size(), 1);
    QCOMPARE(model->repeatCount(), 1);
    QVERIFY(model->selectedVersion()->sameAsNewer);
    QCOMPARE(model->shownVersions().size(), 1);
    QCOMPARE(model->selection(), World::snapshotID(newer));
    QVERIFY(waitForDetail(*model));
}

// A snapshot that lacks the item is still mounted and recorded. Its version gets no location and
// an unknown change, and no detail loads.
void Mounts::snapshotWithoutTheItem()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    const QString folder = world.emptySnapshot(newest);
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QTRY_COMPARE(model->mounts().size(), 1);
    QCOMPARE(model->mounts().value(World::snapshotID(newest)), folder);
    QTRY_VERIFY(!model->opening());
    const Version version = *model->selectedVersion();
    QVERIFY(!version.location);
    QCOMPARE(version.change, Change::unknown);
    // Gives a late detail load time to appear before checking that none did.
    settle();
    QVERIFY(!model->detail());
}

// replaceScanVersion ignores a version whose ID no scan lists. With no scan it creates none. With
// a scan it keeps the same scan object and emits no scanChanged.
void Mounts::replaceScanVersionWithUnknownID()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    world.backup(older, QStringLiteral("a.txt"), "then\n");
    const auto model = world.model();
    // Names the newest snapshot, which World never created, so no scan can list it.
    Version unknown;
    unknown.source = LocalSnapshot{snapshotName(newest), at(newest)};
    model->replaceScanVersion(unknown);
    QVERIFY(!model->scan());

    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    QSignalSpy scans(model.get(), &AppModel::scanChanged);
    const auto scan = model->scan();
    model->replaceScanVersion(unknown);
    QCOMPARE(model->scan(), scan);
    QCOMPARE(scans.size(), 0);
}

// releaseMounts empties the map at once and returns a future that completes after both unmounts.
// The unmounts run one after the other, never together.
void Mounts::releaseMountsEmptiesFirst()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    const QString first = world.snapshot(newest, QStringLiteral("a.txt"), "one\n");
    const QString second = world.snapshot(newer, QStringLiteral("a.txt"), "two\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QTRY_COMPARE(model->mounts().size(), 1);
    model->setSelection(World::snapshotID(newer));
    QTRY_COMPARE(model->mounts().size(), 2);

    world.mounter->setHoldingUnmounts(true);
    const QFuture<void> released = model->releaseMounts();
    QVERIFY(model->mounts().isEmpty());
    QTRY_COMPARE(world.mounter->pendingUnmounts(), 1);
    // One after the other: the second waits for the first.
    QCOMPARE(world.mounter->unmounted().size(), 1);
    world.mounter->finishUnmounts();
    QTRY_COMPARE(world.mounter->pendingUnmounts(), 1);
    world.mounter->finishUnmounts();
    TestSupport::waitFor(released);
    // Compared as sets because the order in which the two folders are unmounted isn't checked.
    QCOMPARE(QSet<QString>(world.mounter->unmounted().cbegin(), world.mounter->unmounted().cend()),
             (QSet<QString>{first, second}));
}

// unmountAllNow empties mounts synchronously with one mountsChanged. It runs umount on each folder
// and falls back to diskutil unmount when umount fails. Folders that unmount are removed. The
// folder both tools refuse stays on disk.
void Mounts::unmountAllNowFallsBack()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    const QString stamps[] = {QStringLiteral("2024-04-03-090000"),
                              QStringLiteral("2024-04-02-090000"),
                              QStringLiteral("2024-04-01-090000")};
    // Mount folders of their own, named for what the fake tools do with them.
    const QString folders[] = {world.tree.folder(QStringLiteral("mounts/plain")),
                               world.tree.folder(QStringLiteral("mounts/stuck")),
                               world.tree.folder(QStringLiteral("mounts/stuck-hard"))};
    // The snapshot at stamps[i] mounts into folders[i], so the plain, stuck and stuck-hard folders
    // line up with the newest, newer and older snapshots.
    for (int i = 0; i < 3; ++i) {
        world.snapshot(stamps[i], QStringLiteral("a.txt"), "snapped\n");
        world.mounter->setFolder(snapshotName(stamps[i]), folders[i]);
    }
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    // Selecting each snapshot mounts it, so three mounts exist when the loop ends.
    for (const QString &stamp : stamps) {
        model->setSelection(World::snapshotID(stamp));
        QTRY_VERIFY(model->mounts().contains(World::snapshotID(stamp)));
    }

    // Installed only after the mounts exist, so only unmountAllNow's tool runs are logged.
    FakeTools tools;
    QSignalSpy mounts(model.get(), &AppModel::mountsChanged);
    model->unmountAllNow();
    QVERIFY(model->mounts().isEmpty());
    QCOMPARE(mounts.size(), 1);
    QStringList runs = tools.runs();
    // Sorted because the order across folders isn't fixed, only which tools ran for each folder.
    runs.sort();
    QStringList expected = {
        "umount " + folders[0], "umount " + folders[1],           "diskutil unmount " + folders[1],
        "umount " + folders[2], "diskutil unmount " + folders[2],
    };
    expected.sort();
    QCOMPARE(runs, expected);
    QVERIFY(!QFileInfo::exists(folders[0]));
    QVERIFY(!QFileInfo::exists(folders[1]));
    QVERIFY(QFileInfo::exists(folders[2]));
    // The model's own mounter takes no part.
    QVERIFY(world.mounter->unmounted().isEmpty());
}

// A release whose unmount fails with stillMounted still drops the entry from mounts(). The folder
// is still unmounted later by unmountAllNow with umount alone, since "busy" matches no stuck
// pattern.
void Mounts::releasedMountThatStaysGoesAtQuit()
{
    World world;
    world.current(QStringLiteral("a.txt"), "now\n");
    world.snapshot(newest, QStringLiteral("a.txt"), "snapped\n");
    const QString folder = world.tree.folder(QStringLiteral("mounts/busy"));
    world.mounter->setFolder(snapshotName(newest), folder);
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("a.txt")));
    QVERIFY(waitForScan(*model));
    model->setSelection(World::snapshotID(newest));
    QTRY_VERIFY(model->mounts().contains(World::snapshotID(newest)));

    // Closing the item releases the mount, but something still holds it: it stays mounted.
    world.mounter->setHoldingUnmounts(true);
    model->closeItem();
    QTRY_COMPARE(world.mounter->pendingUnmounts(), 1);
    QVERIFY(model->mounts().isEmpty());
    world.mounter->finishUnmounts(MountError::stillMounted(folder));
    settle();

    // The quit tries it again, as its message says.
    FakeTools tools;
    model->unmountAllNow();
    QCOMPARE(tools.runs(), QStringList{"umount " + folder});
    QVERIFY(!QFileInfo::exists(folder));
}

// With nothing mounted, neither releasing nor quitting runs a tool, calls the mounter or notifies.
void Mounts::nothingToUnmount()
{
    World world;
    const auto model = world.model();
    FakeTools tools;
    QSignalSpy mounts(model.get(), &AppModel::mountsChanged);
    TestSupport::waitFor(model->releaseMounts());
    model->unmountAllNow();
    QVERIFY(tools.runs().isEmpty());
    QVERIFY(world.mounter->unmounted().isEmpty());
    QCOMPARE(mounts.size(), 0);
}

// Runs every private slot as a test under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(Mounts)
#include "tst_mounts.moc"
