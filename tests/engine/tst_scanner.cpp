/*
 * Tests for VersionScanner, which finds an item's earlier versions in Time Machine backups and
 * local snapshots. Each World builds a temporary tree standing in for the current volume and the
 * backup folders. It also builds the canned tmutil answers that a StaticRunner hands back. The
 * scan then runs through waitFor, and the test checks the resulting Scan counts, version order,
 * change kinds and repeat marks. Separate tests cover the pure helpers: the values Version
 * derives, markRepeats as a data table, and inspect on a single mount. One test drives the real
 * demo tool through SystemRunner.
 */
#include "Scanner.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThreadPool>

#include <cstring>

using TestSupport::TempTree;
using TestSupport::waitFor;

using Measured = std::optional<ItemStat>;
// Registered so that QTest::addColumn and QFETCH can carry optional stats and lists of them in the
// data-driven markRepeats test.
Q_DECLARE_METATYPE(Measured)
Q_DECLARE_METATYPE(QList<Measured>)

namespace {

// Fixed UTC reference instant. Every test time is an offset from it, so comparisons never depend
// on the machine's local zone.
const QDateTime base(QDate(2024, 4, 1), QTime(9, 0), QTimeZone::utc());

// Parses the stamp format used for backup folders and snapshot names. For "2024-05-01-101500", the
// first ten characters give the date and mid(11, 6) gives "101500", read as 10:15:00 UTC.
QDateTime at(const QString &stamp)
{
    return QDateTime(QDate::fromString(stamp.left(10), QStringLiteral("yyyy-MM-dd")),
                     QTime::fromString(stamp.mid(11, 6), QStringLiteral("HHmmss")),
                     QTimeZone::utc());
}

// Local snapshot names embed the stamp, so at() can recover the snapshot's date from the same
// string.
QString snapshotName(const QString &stamp)
{
    return QStringLiteral("com.apple.TimeMachine.%1.local").arg(stamp);
}

/// A current volume "Vol" mounted in a temporary folder holding docs/note.txt, a folder of
/// backups beside it, and the canned tmutil answers that list them.
class World
{
public:
    // The current item is cur/docs/note.txt, holding the 3 bytes "now" and modified at base plus
    // three days. The canned destinationinfo answer names one destination, "Disk", whose mount
    // point is a folder in the same tree.
    World()
    {
        item.url = tree.file("cur/docs/note.txt", "now", base.addDays(3));
        item.volume = {tree.path("cur"), QStringLiteral("Vol"), QStringLiteral("apfs"), false};
        item.relativePath = QStringLiteral("docs/note.txt");
        item.isDirectory = false;
        answers.insert("tmutil destinationinfo",
                       {0, QStringLiteral("Name : Disk\nKind : Local\nMount Point : %1\n")
                               .arg(tree.path("disk"))});
    }

    /// A backup whose copy of the item holds `contents`, modified at `modified`.
    QString backupWith(const QString &stamp, const QByteArray &contents, const QDateTime &modified)
    {
        // Backup copies live at <stamp>/Vol/<relativePath>, mirroring the volume name and the
        // item's relative path.
        tree.file(stamp + "/Vol/docs/note.txt", contents, modified);
        return listed(stamp);
    }
    /// A backup that lacks the item.
    QString backupWithout(const QString &stamp)
    {
        tree.folder(stamp + "/Vol/docs");
        return listed(stamp);
    }
    /// A listed backup that no one can list: a plain file where its folder should be.
    QString unreadableBackup(const QString &stamp)
    {
        // The stamp path is created as a regular file, so the listed backup cannot be opened as a
        // folder.
        tree.file(stamp, "not a folder");
        return listed(stamp);
    }
    void snapshots(const QStringList &stamps)
    {
        // Keyed by the volume's mount point, so it only answers a listing request for that exact
        // volume.
        QString output;
        for (const QString &stamp : stamps)
            output += snapshotName(stamp) + u'\n';
        answers.insert("tmutil listlocalsnapshots " + item.volume.mountPoint, {0, output});
    }

    Scan scan()
    {
        // Inserted only now, so the listing holds every backup registered so far. The listing
        // keeps call order, not date order, which lets the scan test check that results are
        // sorted.
        answers.insert("tmutil listbackups", {0, m_listing});
        const VersionScanner scanner{std::make_shared<StaticRunner>(answers), QTimeZone::utc()};
        return waitFor(scanner.scan(item));
    }

    TempTree tree;
    ItemRef item;
    QHash<QString, CommandResult> answers;

private:
    QString listed(const QString &stamp)
    {
        // Each backup becomes one newline-terminated line of the listbackups output, as an
        // absolute path in the tree.
        m_listing += tree.path(stamp) + u'\n';
        return tree.path(stamp);
    }

    QString m_listing;
};

ItemStat fileStat(qint64 size, std::optional<qint64> modifiedMs)
{
    ItemStat stat;
    stat.size = size;
    // A null modifiedMs leaves modified unset, which markRepeats treats as a version that can
    // never be a repeat.
    if (modifiedMs)
        stat.modified = base.addMSecs(*modifiedMs);
    return stat;
}

ItemStat folderStat(qint64 size, qint64 modifiedMs, qint64 count, bool truncated = false)
{
    // Positional initialisation in ItemStat's member order: directory flag, size, modified, entry
    // count, truncated flag.
    return {true, size, base.addMSecs(modifiedMs), count, truncated};
}

Version backupVersion(const QString &root, const QDateTime &date, Measured stat = std::nullopt)
{
    // The location is a placeholder and the change is fixed at changed. These versions are only
    // used where neither is examined.
    return Version{Backup{root, date}, root + "/Vol/x", std::move(stat), Change::changed};
}

Version snapshotVersion(const QString &stamp)
{
    // Unmeasured snapshot: no location, no stat and an unknown change, like the ones a scan
    // returns before any snapshot is mounted.
    return Version{LocalSnapshot{snapshotName(stamp), at(stamp)}, std::nullopt, std::nullopt,
                   Change::unknown};
}

QStringList ids(const QList<Version> &versions)
{
    QStringList result;
    for (const Version &version : versions)
        result.append(version.id());
    return result;
}

} // namespace

class TestScanner : public QObject
{
    Q_OBJECT

private slots:
    void derivedValues()
    {
        // Ids prefix the kind to the backup root or the snapshot name, so sources of the same
        // instant stay distinct.
        const Version backup = backupVersion("/B/2024-05-01-101500", at("2024-05-01-101500"));
        QCOMPARE(backup.id(), QStringLiteral("backup:/B/2024-05-01-101500"));
        QCOMPARE(backup.date(), at("2024-05-01-101500"));
        QVERIFY(!backup.isSnapshot());
        QCOMPARE(backup.snapshot(), std::nullopt);
        QVERIFY(!backup.sameAsNewer);

        const Version snapshot = snapshotVersion("2024-05-02-101500");
        QCOMPARE(snapshot.id(), "snapshot:" + snapshotName("2024-05-02-101500"));
        QCOMPARE(snapshot.date(), at("2024-05-02-101500"));
        QVERIFY(snapshot.isSnapshot());
        QCOMPARE(snapshot.snapshot()->name, snapshotName("2024-05-02-101500"));

        // A backup and a snapshot of the same instant are different sources.
        Version twin = snapshot;
        // Only the source changes, so the inequality comes from the source kind alone.
        twin.source = Backup{"/B/x", at("2024-05-02-101500")};
        QVERIFY(twin != snapshot);

        Scan scan;
        // The backup and snapshot filters keep the input order rather than re-sorting.
        scan.versions = {snapshot, backup, snapshotVersion("2024-04-01-101500")};
        QCOMPARE(ids(scan.backupVersions()), QStringList{backup.id()});
        QCOMPARE(ids(scan.snapshotVersions()),
                 (QStringList{snapshot.id(), "snapshot:" + snapshotName("2024-04-01-101500")}));
    }

    void markRepeats_data()
    {
        // Each row lists stats newest first, with the expected sameAsNewer mark for each position.
        QTest::addColumn<QList<Measured>>("stats");
        QTest::addColumn<QList<bool>>("repeats");

        // A nullopt stat stands for an unmeasured snapshot, which markRepeats skips when choosing
        // what to compare against.
        const Measured none;
        QTest::newRow("three equal")
            << QList<Measured>{fileStat(10, 0), fileStat(10, 0), fileStat(10, 0)}
            << QList<bool>{false, true, true};
        QTest::newRow("unmeasured snapshot between")
            << QList<Measured>{fileStat(10, 0), none, fileStat(10, 0), fileStat(10, 0)}
            << QList<bool>{false, false, true, true};
        // The time tolerance is strict. With times 0 and 1000 ms apart the pair is not a repeat,
        // but 500 ms apart it is.
        QTest::newRow("exactly 1.0 s apart")
            << QList<Measured>{fileStat(10, 0), fileStat(10, 1000)} << QList<bool>{false, false};
        QTest::newRow("0.5 s apart")
            << QList<Measured>{fileStat(10, 0), fileStat(10, 500)} << QList<bool>{false, true};
        // The difference is taken in both directions, so an older copy with a later time still
        // matches.
        QTest::newRow("0.5 s apart, older later")
            << QList<Measured>{fileStat(10, 500), fileStat(10, 0)} << QList<bool>{false, true};
        QTest::newRow("size differs")
            << QList<Measured>{fileStat(10, 0), fileStat(11, 0)} << QList<bool>{false, false};
        QTest::newRow("kind differs")
            << QList<Measured>{fileStat(0, 0), folderStat(0, 0, 0)} << QList<bool>{false, false};
        QTest::newRow("count differs") << QList<Measured>{folderStat(5, 0, 3), folderStat(5, 0, 4)}
                                       << QList<bool>{false, false};
        // The counts are equal at the 50 000 limit, so a differing truncated flag does not prevent
        // a repeat.
        QTest::newRow("both stopped at the limit")
            << QList<Measured>{folderStat(5, 0, 50'000, true), folderStat(5, 300, 50'000, false)}
            << QList<bool>{false, true};
        // The middle entry has no date, so it is not a repeat. It still becomes the comparison
        // base, so the third entry is compared against it and also fails.
        QTest::newRow("no date never repeats and is the one compared with next")
            << QList<Measured>{fileStat(10, 0), fileStat(10, std::nullopt), fileStat(10, 0)}
            << QList<bool>{false, false, false};
        // Each entry is compared with its nearest measured predecessor, not the first of a run.
        // 1200 against 600 is within a second, although 1200 against 0 would not be.
        QTest::newRow("compared with the nearest measured, itself a repeat")
            << QList<Measured>{fileStat(10, 0), fileStat(10, 600), fileStat(10, 1200)}
            << QList<bool>{false, true, true};
        // Every mark is preset to true, so this row shows that markRepeats also clears marks that
        // do not apply.
        QTest::newRow("stale marks cleared")
            << QList<Measured>{none, fileStat(10, 0)} << QList<bool>{false, false};
    }

    void markRepeats()
    {
        QFETCH(QList<Measured>, stats);
        QFETCH(QList<bool>, repeats);

        QList<Version> versions;
        // Index 0 is the newest. Each later entry is one day older, matching the newest-first
        // order markRepeats expects.
        for (qsizetype i = 0; i < stats.size(); ++i) {
            versions.append(
                backupVersion(QStringLiteral("/B/%1").arg(i), base.addDays(-i), stats.at(i)));
            // Preset so that a false result proves markRepeats reset the flag rather than leaving
            // it untouched.
            versions.last().sameAsNewer = true;
        }
        VersionScanner::markRepeats(versions);
        QList<bool> marks;
        for (const Version &version : versions)
            marks.append(version.sameAsNewer);
        QCOMPARE(marks, repeats);
    }

    /// Backups that are the same as now, differ, lack the item or cannot be read, and snapshots
    /// at the same instant as a backup and newer than all.
    void scan()
    {
        World world;
        // Backups are registered out of date order: 05-05, 05-01 (unreadable), 05-04, 05-03
        // (lacking the item), 05-02.
        const QString b5 = world.backupWith("2024-05-05-101500", "now", base.addDays(3));
        world.unreadableBackup("2024-05-01-101500");
        const QString b4 = world.backupWith("2024-05-04-101500", "now", base.addDays(3));
        world.backupWithout("2024-05-03-101500");
        const QString b2 = world.backupWith("2024-05-02-101500", "then", base.addDays(1));
        // The 05-05 snapshot shares its instant with backup b5, and the 05-06 snapshot is newer
        // than every backup.
        world.snapshots({"2024-05-05-101500", "2024-05-06-101500"});

        const Scan scan = world.scan();

        QCOMPARE(scan.item, world.item);
        QVERIFY(scan.current);
        // The current item's size is 3 bytes, the length of "now".
        QCOMPARE(scan.current->size, 3);
        QCOMPARE(scan.current->modified, base.addDays(3));
        // Five backups are listed and one is unreadable, giving a ready count of 4. The one
        // lacking the item still counts.
        QCOMPARE(scan.backups, BackupState::ready(4, QStringLiteral("Disk")));
        QCOMPARE(scan.snapshotCount, 2);
        QCOMPARE(scan.backupsWithout, 1);
        QCOMPARE(scan.backupsUnreadable, 1);
        QCOMPARE(scan.destinations.size(), 1);

        // Newest first, and at an equal instant the backup sorts before the snapshot.
        const QStringList expectedIds{
            "snapshot:" + snapshotName("2024-05-06-101500"),
            "backup:" + b5,
            "snapshot:" + snapshotName("2024-05-05-101500"),
            "backup:" + b4,
            "backup:" + b2,
        };
        QCOMPARE(ids(scan.versions), expectedIds);

        const QList<Version> &v = scan.versions;
        QCOMPARE(v[1].location, b5 + "/Vol/docs/note.txt");
        QCOMPARE(v[1].change, Change::unchanged);
        QCOMPARE(v[3].change, Change::unchanged);
        QCOMPARE(v[4].change, Change::changed);
        // The size is 4 bytes, from "then", which differs from the current item.
        QCOMPARE(v[4].stat->size, 4);
        QCOMPARE(v[4].stat->modified, base.addDays(1));
        for (const Version &snapshot : scan.snapshotVersions()) {
            QCOMPARE(snapshot.location, std::nullopt);
            QCOMPARE(snapshot.stat, std::nullopt);
            QCOMPARE(snapshot.change, Change::unknown);
        }
        // The second backup repeats the first across the unmeasured snapshot between them.
        QList<bool> marks;
        for (const Version &version : v)
            marks.append(version.sameAsNewer);
        // b4 (index 3) is marked a repeat of b5 (index 1). The 05-05 snapshot between them has no
        // stat, so it is skipped.
        QCOMPARE(marks, (QList<bool>{false, false, false, true, false}));
        QCOMPARE(ids(scan.backupVersions()),
                 (QStringList{"backup:" + b5, "backup:" + b4, "backup:" + b2}));
    }

    void itemGoneNow()
    {
        World world;
        world.backupWith("2024-05-02-101500", "now", base.addDays(3));
        world.backupWith("2024-05-01-101500", "then", base.addDays(1));
        // Once the current file is gone, every found version reports originalGone, whatever its
        // contents.
        QVERIFY(QFile::remove(world.item.url));

        const Scan scan = world.scan();

        QCOMPARE(scan.current, std::nullopt);
        QCOMPARE(scan.versions.size(), 2);
        for (const Version &version : scan.versions)
            QCOMPARE(version.change, Change::originalGone);
        // Both backups hold the item, so none is counted as lacking it.
        QCOMPARE(scan.backupsWithout, 0);
    }

    void itemInNoBackup()
    {
        World world;
        world.backupWithout("2024-05-02-101500");
        world.backupWithout("2024-05-01-101500");
        world.unreadableBackup("2024-04-30-101500");
        world.snapshots({"2024-05-03-101500"});

        const Scan scan = world.scan();

        // No backup holds the item, so only the snapshot remains among the versions.
        QCOMPARE(ids(scan.versions), QStringList{"snapshot:" + snapshotName("2024-05-03-101500")});
        QCOMPARE(scan.backupsWithout, 2);
        QCOMPARE(scan.backupsUnreadable, 1);
        // Three backups are listed and one is unreadable, giving a ready count of 2.
        QCOMPARE(scan.backups, BackupState::ready(2, QStringLiteral("Disk")));
    }

    /// Without a usable listing no backup is searched, but the snapshots still come.
    void backupsNotSetUp()
    {
        World world;
        // The output has no Mount Point line, so no destination is parsed and the backups count as
        // not set up.
        world.answers.insert("tmutil destinationinfo", {0, "No destinations configured"});
        world.snapshots({"2024-05-03-101500"});

        const Scan scan = world.scan();

        QCOMPARE(scan.backups, BackupState::notSetUp());
        QCOMPARE(scan.snapshotCount, 1);
        QCOMPARE(scan.versions.size(), 1);
        QCOMPARE(scan.backupsWithout, 0);
        QVERIFY(scan.destinations.isEmpty());
    }

    /// A folder item, found in one backup with the same entries and in one with an extra entry;
    /// the volume is not APFS, so there are no snapshots and no listing of them.
    void folderOnOtherVolume()
    {
        World world;
        // The item becomes the folder docs, so folder stats with entry counts are compared.
        world.item.url = world.tree.path("cur/docs");
        world.item.relativePath = QStringLiteral("docs");
        world.item.isDirectory = true;
        // A non-APFS file system means no snapshot listing is requested, and none is answered.
        world.item.volume.fileSystem = QStringLiteral("hfs");
        const QDateTime noted = base.addDays(3);
        world.tree.file("2024-05-02-101500/Vol/docs/note.txt", "now", noted);
        world.tree.file("2024-05-01-101500/Vol/docs/note.txt", "now", noted);
        // The older backup has an extra entry, so its folder count differs and it is marked
        // changed.
        world.tree.file("2024-05-01-101500/Vol/docs/old.txt", "");
        // Written directly, because World::scan would overwrite this answer with its own empty
        // listing. For the same reason the scanner is built by hand below.
        world.answers.insert("tmutil listbackups",
                             {0, world.tree.path("2024-05-02-101500") + u'\n' +
                                     world.tree.path("2024-05-01-101500") + u'\n'});
        const VersionScanner scanner{std::make_shared<StaticRunner>(world.answers),
                                     QTimeZone::utc()};

        const Scan scan = waitFor(scanner.scan(world.item));

        QCOMPARE(scan.snapshotCount, 0);
        QCOMPARE(scan.versions.size(), 2);
        QVERIFY(scan.versions[0].stat->isDirectory);
        QCOMPARE(scan.versions[0].change, Change::unchanged);
        QCOMPARE(scan.versions[1].change, Change::changed);
    }

    /// The scan chains its steps instead of waiting inside the pool, so one pool thread is
    /// enough.
    void scanOnSingleThreadPool()
    {
        World world;
        world.backupWith("2024-05-02-101500", "now", base.addDays(3));
        world.snapshots({"2024-05-03-101500"});
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // With a single pool thread, a scan step that blocked waiting on another pool task would
        // never finish. The original count is restored after the scan returns.
        pool->setMaxThreadCount(1);
        const Scan scan = world.scan();
        pool->setMaxThreadCount(threads);
        QCOMPARE(scan.versions.size(), 2);
    }

    /// A dangling link at the item's place in a backup is found, and measured as the link.
    void danglingLinkInBackup()
    {
        World world;
        world.backupWith("2024-05-02-101500", "now", base.addDays(3));
        // The link target does not exist. The version is still found and measured as the link
        // itself, whose size is the 14-byte length of the target text.
        world.tree.symlink("2024-05-01-101500/Vol/docs/note.txt", "nowhere/at/all");
        // Set by hand because the symlink was not registered through backupWith.
        world.answers.insert("tmutil listbackups",
                             {0, world.tree.path("2024-05-02-101500") + u'\n' +
                                     world.tree.path("2024-05-01-101500") + u'\n'});
        const VersionScanner scanner{std::make_shared<StaticRunner>(world.answers),
                                     QTimeZone::utc()};

        const Scan scan = waitFor(scanner.scan(world.item));

        QCOMPARE(scan.backupsWithout, 0);
        QCOMPARE(scan.versions.size(), 2);
        QVERIFY(!scan.versions[1].stat->isDirectory);
        QCOMPARE(scan.versions[1].stat->size, qsizetype(strlen("nowhere/at/all")));
        QCOMPARE(scan.versions[1].change, Change::changed);
    }

    /// The whole path through the real tools: the demo system's edited notes, with the system
    /// runner and the simulated tmutil.
    void demoSystem()
    {
        TempTree tree;
        const QString root = tree.path("root");
        QProcess demo;
        // Runs the demo tool to build a simulated system under root, waiting up to 60 seconds for
        // it to finish.
        demo.start(QStringLiteral(YC_DEMO), {root});
        QVERIFY(demo.waitForFinished(60'000));
        QCOMPARE(demo.exitCode(), 0);
        // The scope redirects system lookups to root until the end of the test.
        const TestSupport::SystemRootScope systemRoot(root);

        const std::optional<ItemRef> item =
            Locator::locate(root + "/Users/demo/Documents/Notes.txt");
        QVERIFY(item);
        // A real time zone is used because the demo's stamps are interpreted in local time.
        const VersionScanner scanner{std::make_shared<SystemRunner>(90),
                                     QTimeZone::systemTimeZone()};
        const Scan scan = waitFor(scanner.scan(*item));

        QCOMPARE(scan.backups, BackupState::ready(12, QStringLiteral("Backup Disk")));
        QCOMPARE(scan.destinations.size(), 1);
        QCOMPARE(scan.snapshotCount, 3);
        QCOMPARE(scan.backupsWithout, 0);
        QCOMPARE(scan.backupsUnreadable, 0);
        QVERIFY(scan.current);
        // The total of 15 versions is 3 snapshots plus 12 backups.
        QCOMPARE(scan.versions.size(), 15);
        // The snapshots are hours old, the backups days; revisions of the backups, newest
        // first: 6 6 5 5 4 4 3 2 2 2 1 1, none of them the current 7th.
        QList<bool> marks;
        for (const Version &version : scan.versions) {
            // The snapshots are hours old and the backups days old, so exactly the first three
            // entries are snapshots.
            QCOMPARE(version.isSnapshot(), marks.size() < 3);
            if (!version.isSnapshot())
                QCOMPARE(version.change, Change::changed);
            marks.append(version.sameAsNewer);
        }
        // The marks follow the revision list: within each run of equal revisions, every entry
        // after the first is a repeat. The snapshots carry no stat and are never marked.
        QCOMPARE(marks, (QList<bool>{false, false, false, false, true, false, true, false, true,
                                     false, false, true, true, false, true}));
        // Dates never increase along the list.
        for (qsizetype i = 1; i < scan.versions.size(); ++i)
            QVERIFY(scan.versions[i - 1].date() >= scan.versions[i].date());
    }

    void inspect()
    {
        World world;
        world.tree.file("mount/docs/note.txt", "now", base.addDays(3));
        world.tree.folder("empty/docs");
        // Given no canned answers, because inspect only reads the given mount folder and runs no
        // command.
        const VersionScanner scanner{std::make_shared<StaticRunner>(), QTimeZone::utc()};
        Version version = snapshotVersion("2024-05-03-101500");
        version.sameAsNewer = true;

        // inspect looks up the item's relative path under the given mount root. It keeps the
        // version's source and its sameAsNewer mark.
        const Version found = scanner.inspect(version, world.item, world.tree.path("mount"));
        QCOMPARE(found.location, world.tree.path("mount/docs/note.txt"));
        QCOMPARE(found.stat->size, 3);
        QCOMPARE(found.change, Change::unchanged);
        QCOMPARE(found.source, version.source);
        QVERIFY(found.sameAsNewer);

        // Passing the already measured version shows that a missing item resets both location and
        // stat to nullopt.
        const Version lacking = scanner.inspect(found, world.item, world.tree.path("empty"));
        QCOMPARE(lacking.location, std::nullopt);
        QCOMPARE(lacking.stat, std::nullopt);
        QCOMPARE(lacking.change, Change::unknown);

        // Once the current file is removed, a found copy reports originalGone instead of a size
        // comparison.
        QVERIFY(QFile::remove(world.item.url));
        const Version gone = scanner.inspect(version, world.item, world.tree.path("mount"));
        QCOMPARE(gone.change, Change::originalGone);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestScanner)
#include "tst_scanner.moc"
