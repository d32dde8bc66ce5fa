/*
 * Tests MountTable's parsing helpers on fixed text, then Volumes against the live mount table and
 * a simulated system root. parseMountInfo reads mountinfo-style lines into entries, and
 * parseVolumeTable reads a tab-separated volume table placed under a root. mountFor and volumeFor
 * pick the entry whose mount point covers a path. With YESTERCOPY_SYSTEM_ROOT set through
 * SystemRootScope, the tests expect Volumes::mountOf to answer from the root's ".volumes" file for
 * paths that file covers, and from the real mount otherwise. The bind-mount test runs only with an
 * effective user id of 0.
 */
#include "MountTable.h"
#include "TestSupport.h"
#include "Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

using TestSupport::BindMount;
using TestSupport::SystemRootScope;
using TestSupport::TempTree;

namespace {

// Resolves symlinks and "." or ".." parts, and gives an empty string for a missing path, so
// expected values match the canonical mount points that Volumes reports.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Five lines are well formed: /proc, /, one with optional fields before the " - " separator, one
// with octal escapes in the mount point and source, and one with raw UTF-8 bytes. Each remaining
// line must be dropped: a line that is not a mount line, a relative mount point, a missing
// separator, too few fields after the separator, and a non-numeric id.
const QByteArray mountInfoFixture =
    "22 28 0:21 / /proc rw,nosuid,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
    "46 28 254:0 /tmp/a /mnt/My\\040Disk ro,relatime master:3 propagate_from:2 - ext4 /dev/vda "
    "rw\n"
    "47 28 0:40 / /mnt/tab\\011nl\\012back\\134slash rw - tmpfs tmp\\040fs rw,size=4k\n"
    "not a mount line\n"
    "48 28 0:41 / relative rw - tmpfs x rw\n"
    "49 28 0:42 / /mnt/no-separator rw tmpfs x rw\n"
    "50 28 0:43 / /mnt/short rw - tmpfs\n"
    "x 28 0:44 / /mnt/bad-id rw - tmpfs x rw\n"
    "51 28 8:17 / /mnt/\xc3\x9cn\xc3\xaf"
    "c\xc3\xb6"
    "de rw - ext4 /dev/sdb1 ro\n"
    "\n";

} // namespace

class TestVolumes : public QObject
{
    Q_OBJECT

private slots:
    // Only a backslash followed by three octal digits is decoded. "\04" at the end has too few
    // digits and "\089" holds non-octal digits, so both stay verbatim. Raw UTF-8 bytes pass
    // through untouched.
    void unescape_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("plain") << QByteArray("/mnt/disk") << QByteArray("/mnt/disk");
        QTest::newRow("space") << QByteArray("/a\\040b") << QByteArray("/a b");
        QTest::newRow("tab newline") << QByteArray("\\011\\012") << QByteArray("\t\n");
        QTest::newRow("backslash") << QByteArray("a\\134b") << QByteArray("a\\b");
        QTest::newRow("escape at end") << QByteArray("end\\040") << QByteArray("end ");
        QTest::newRow("too short") << QByteArray("a\\04") << QByteArray("a\\04");
        QTest::newRow("not octal") << QByteArray("a\\089") << QByteArray("a\\089");
        QTest::newRow("raw utf-8")
            << QByteArray("/\xc3\xa9t\xc3\xa9") << QByteArray("/\xc3\xa9t\xc3\xa9");
    }

    void unescape()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, expected);
        QCOMPARE(MountTable::unescape(field), expected);
    }

    // The order check on the mount points also proves that the malformed fixture lines were
    // dropped, because the indices below count only the five valid lines.
    void parseMountInfo()
    {
        const QList<MountTable::Entry> entries = MountTable::parseMountInfo(mountInfoFixture);
        QStringList points;
        for (const auto &entry : entries)
            points.append(entry.mountPoint);
        QCOMPARE(points, (QStringList{"/proc", "/", "/mnt/My Disk", "/mnt/tab\tnl\nback\\slash",
                                      "/mnt/Ünïcöde"}));

        // entries[1] is the "28 1 254:0 / /" line, so the device field is split at the colon into
        // major 254 and minor 0. Both its mount options and its super options say rw, so it is
        // writable.
        QCOMPARE(entries[1].id, 28);
        QCOMPARE(entries[1].parentId, 1);
        QCOMPARE(entries[1].major, 254u);
        QCOMPARE(entries[1].minor, 0u);
        QCOMPARE(entries[1].fileSystem, QStringLiteral("ext4"));
        QCOMPARE(entries[1].source, QStringLiteral("/dev/vda"));
        QVERIFY(!entries[1].isReadOnly());

        // Optional fields before the separator do not shift the ones after it.
        QCOMPARE(entries[2].fileSystem, QStringLiteral("ext4"));
        // This entry has ro in its mount options and rw after the source, while entries[4] has the
        // reverse. Either ro is expected to make the entry read-only.
        QVERIFY(entries[2].isReadOnly()); // read-only mount of a writable file system
        // The source field after the separator is unescaped as well: "tmp\040fs" becomes "tmp fs".
        QCOMPARE(entries[3].source, QStringLiteral("tmp fs"));
        QVERIFY(entries[4].isReadOnly()); // read-only file system
    }

    // expected is the index of the covering entry, and -1 stands for std::nullopt through
    // value_or. A mount point covers a path only when it is equal to the path or followed by '/'.
    // So "/homework/a" falls back to "/" (0), and "/home/me/diskette" falls back to "/home" (1).
    // When the same point appears twice, the later entry (2) is expected to win.
    void mountFor_data()
    {
        QTest::addColumn<QStringList>("mountPoints");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");

        const QStringList table{"/", "/home", "/home/me/disk", "/media"};
        QTest::newRow("root") << table << "/" << 0;
        QTest::newRow("mount point itself") << table << "/home" << 1;
        QTest::newRow("below") << table << "/home/me/file" << 1;
        QTest::newRow("longest wins") << table << "/home/me/disk/a" << 2;
        QTest::newRow("no match without separator") << table << "/homework/a" << 0;
        QTest::newRow("no match of a longer name") << table << "/home/me/diskette" << 1;
        QTest::newRow("later mount over the same point")
            << QStringList{"/", "/media", "/media"} << "/media/x" << 2;
        // With no "/" entry and no matching prefix, nothing covers "/etc", and the result is -1.
        QTest::newRow("nothing covers") << QStringList{"/home"} << "/etc" << -1;
    }

    void mountFor()
    {
        QFETCH(QStringList, mountPoints);
        QFETCH(QString, path);
        QFETCH(int, expected);
        // Only mountPoint is filled in, so these rows pass only if mountFor decides on mount
        // points alone.
        QList<MountTable::Entry> entries;
        for (const QString &point : mountPoints) {
            MountTable::Entry entry;
            entry.mountPoint = point;
            entries.append(entry);
        }
        QCOMPARE(MountTable::mountFor(entries, path).value_or(-1), expected);
    }

    // Three lines must survive. The rest are dropped: the comment line, the blank and
    // whitespace-only lines, a line with three fields, an access value other than rw or ro, a
    // relative path, a path whose ".." leaves "/Volumes", an empty name, and a line without tabs.
    // A trailing "\r" is tolerated. A fifth field is ignored, and the trailing slash on
    // "/Volumes/Extra/" is removed.
    void parseVolumeTable()
    {
        const QByteArray text = "# mount point\tname\ttype\taccess\n"
                                "/\tMacintosh HD\tapfs\trw\n"
                                "\n"
                                "   \n"
                                "/Volumes/Backup Disk\tBackup Disk\thfs\tro\r\n"
                                "/Volumes/Short\tShort\tapfs\n"
                                "/Volumes/Bad\tBad\tapfs\tmaybe\n"
                                "Volumes/Relative\tRelative\tapfs\trw\n"
                                "/Volumes/../../etc\tEscape\tapfs\trw\n"
                                "/Volumes/NoName\t\tapfs\trw\n"
                                "/Volumes/Extra/\tExtra \"Q\" ünï\tmsdos\trw\tfifth field\n"
                                "not even tabs\n";
        // The root holds a space and is joined verbatim. The table's "/" maps to the root itself,
        // "/sim root", with no trailing slash.
        const QList<MountTable::Volume> volumes = MountTable::parseVolumeTable(text, "/sim root");
        QCOMPARE(volumes.size(), 3);
        QCOMPARE(volumes[0].mountPoint, QStringLiteral("/sim root"));
        QCOMPARE(volumes[0].name, QStringLiteral("Macintosh HD"));
        QCOMPARE(volumes[0].fileSystem, QStringLiteral("apfs"));
        QVERIFY(!volumes[0].isReadOnly);
        QCOMPARE(volumes[1].mountPoint, QStringLiteral("/sim root/Volumes/Backup Disk"));
        QVERIFY(volumes[1].isReadOnly);
        QCOMPARE(volumes[2].mountPoint, QStringLiteral("/sim root/Volumes/Extra"));
        QCOMPARE(volumes[2].name, QStringLiteral("Extra \"Q\" ünï"));
        QCOMPARE(volumes[2].fileSystem, QStringLiteral("msdos"));
    }

    // Indices refer to the table parsed in volumeFor under root "/r". "/rx/a" only shares a prefix
    // with "/r" and gets -1. Unlike mountFor, a point listed twice is expected to resolve to its
    // first line (3).
    void volumeFor_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("expected");

        QTest::newRow("root itself") << "/r" << 0;
        QTest::newRow("home on the root volume") << "/r/Users/me" << 0;
        QTest::newRow("backup disk") << "/r/Volumes/Disk/a" << 1;
        QTest::newRow("nested volume wins") << "/r/Volumes/Disk/Inner/a" << 2;
        QTest::newRow("name prefix is not enough") << "/r/Volumes/Diskette" << 0;
        QTest::newRow("outside the root") << "/rx/a" << -1;
        QTest::newRow("same mount point twice: first line") << "/r/Volumes/Twice" << 3;
    }

    void volumeFor()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);
        const QList<MountTable::Volume> volumes =
            MountTable::parseVolumeTable("/\tMacintosh HD\tapfs\trw\n"
                                         "/Volumes/Disk\tDisk\thfs\trw\n"
                                         "/Volumes/Disk/Inner\tInner\thfs\trw\n"
                                         "/Volumes/Twice\tFirst\thfs\trw\n"
                                         "/Volumes/Twice\tSecond\thfs\trw\n",
                                         "/r");
        QCOMPARE(MountTable::volumeFor(volumes, path).value_or(-1), expected);
    }

    void realMount()
    {
        // With the variable unset, every lookup goes to the live mount table.
        qunsetenv("YESTERCOPY_SYSTEM_ROOT");
        const auto root = Volumes::mountOf("/");
        QVERIFY(root);
        QCOMPARE(root->mountPoint, QStringLiteral("/"));
        QVERIFY(!root->fileSystem.isEmpty());

        TempTree tree;
        // The folder name holds quotes, a non-ASCII letter and a newline, so the mountinfo
        // escaping must round-trip for the folder to be matched.
        const QString folder = tree.folder("a \"b\" ü\nc");
        const QString link = tree.symlink("link", folder);
        const auto mount = Volumes::mountOf(folder);
        QVERIFY(mount);
        const QString resolved = canonical(folder);
        // The mount must be the folder itself, "/", or an ancestor of the folder followed by a
        // separator.
        QVERIFY2(resolved == mount->mountPoint || mount->mountPoint == u"/" ||
                     resolved.startsWith(mount->mountPoint + u'/'),
                 qPrintable(mount->mountPoint));
        QCOMPARE(Volumes::mountOf(link), mount);
        // A missing path, a dangling symlink and an empty string must give std::nullopt rather
        // than falling back to "/".
        QCOMPARE(Volumes::mountOf(tree.path("missing")), std::nullopt);
        QCOMPARE(Volumes::mountOf(tree.symlink("dangling", tree.path("gone"))), std::nullopt);
        QCOMPARE(Volumes::mountOf(QString()), std::nullopt);

        const QStringList points = Volumes::mountPoints();
        QVERIFY(points.contains(QStringLiteral("/")));
        QVERIFY(points.contains(mount->mountPoint));
    }

    void simulatedRoot()
    {
        TempTree tree;
        // The "Broken" line has only two fields, so it is dropped, and its folder belongs to the
        // root volume.
        tree.file(".volumes", "# mount point\tname\ttype\taccess\n"
                              "/\tMacintosh HD\tapfs\trw\n"
                              "/Volumes/Backup Disk\tBackup Disk\thfs\tro\n"
                              "/Volumes/Broken\tBroken\n");
        tree.file("Users/me/notes.txt");
        tree.file("Volumes/Backup Disk/Backups.backupdb/m/x");
        tree.folder("Volumes/Broken");
        // The root is set through a symlink to the tree itself, so the results must come back
        // canonical and not in the link's spelling.
        tree.symlink("root link", tree.path());
        const QString root = canonical(tree.path());
        const auto real = Volumes::mountOf(tree.path());
        QVERIFY(real);
        const auto realRoot = Volumes::mountOf("/");

        // The root is named through a link: mount points still compare with canonical paths.
        SystemRootScope guard(tree.path("root link"));

        const auto home = Volumes::mountOf(tree.path("Users/me/notes.txt"));
        QVERIFY(home);
        QCOMPARE(home->mountPoint, root);
        QCOMPARE(home->label, QStringLiteral("Macintosh HD"));
        QCOMPARE(home->fileSystem, QStringLiteral("apfs"));
        // The table says rw, so the flag must equal the real mount's. A read-only file system
        // underneath still shows through, as readOnlyBindMount checks.
        QCOMPARE(home->isReadOnly, real->isReadOnly);

        const auto backup = Volumes::mountOf(tree.path("Volumes/Backup Disk/Backups.backupdb/m"));
        QVERIFY(backup);
        QCOMPARE(backup->mountPoint, root + "/Volumes/Backup Disk");
        QCOMPARE(backup->label, QStringLiteral("Backup Disk"));
        QCOMPARE(backup->fileSystem, QStringLiteral("hfs"));
        QVERIFY(backup->isReadOnly);

        // A malformed line covers nothing: the folder is on the root's volume.
        QCOMPARE(Volumes::mountOf(tree.path("Volumes/Broken"))->mountPoint, root);

        // Outside the root the real volume answers.
        QCOMPARE(Volumes::mountOf("/"), realRoot);

        // One Mount per valid table line, in table order. The malformed line is excluded, which
        // leaves two.
        const QList<Volumes::Mount> volumes = Volumes::simulatedVolumes();
        QCOMPARE(volumes.size(), 2);
        QCOMPARE(volumes[0].mountPoint, root);
        QCOMPARE(volumes[1].mountPoint, root + "/Volumes/Backup Disk");
        QCOMPARE(volumes[1].label, QStringLiteral("Backup Disk"));
        QVERIFY(volumes[1].isReadOnly);
    }

    void uncoveredPathsGetTheRealVolume()
    {
        TempTree tree;
        tree.file("Users/me/a");
        tree.folder("Volumes/Disk");
        const auto real = Volumes::mountOf(tree.path("Users/me/a"));
        QVERIFY(real);
        SystemRootScope guard(tree.path());
        // Without a ".volumes" file, the simulated root changes nothing and lists no volumes.
        QCOMPARE(Volumes::mountOf(tree.path("Users/me/a")), real); // no table yet
        QVERIFY(Volumes::simulatedVolumes().isEmpty());

        // The table is written after the scope starts, and the lookups below see it, so the
        // missing file is not remembered between calls. The table has no "/" line, so "Users/me/a"
        // is uncovered and keeps the real mount.
        tree.file(".volumes", "/Volumes/Disk\tDisk\tapfs\trw\n");
        QCOMPARE(Volumes::mountOf(tree.path("Users/me/a")), real);
        QCOMPARE(Volumes::mountOf(tree.path("Volumes/Disk"))->label, QStringLiteral("Disk"));
    }

    void simulatedVolumesWithoutRoot()
    {
        qunsetenv("YESTERCOPY_SYSTEM_ROOT");
        // Without a system root there is no table to read, so the list is empty.
        QVERIFY(Volumes::simulatedVolumes().isEmpty());
    }

    void readOnlyBindMount()
    {
        if (::geteuid() != 0)
            QSKIP("a bind mount needs root");
        TempTree tree;
        const QString source = tree.folder("source");
        tree.file("source/file.txt", "x");
        const QString target = tree.folder("read only ü \"disk\"");
        // The target is expected to become a read-only view of source. The test skips, not fails,
        // when the bind mount reports an error.
        BindMount bind(source, target, true);
        if (!bind.error().isEmpty())
            QSKIP(qPrintable("mount --bind is not available here: " + bind.error()));

        const QString resolved = canonical(target);
        const auto mount = Volumes::mountOf(target + "/file.txt");
        QVERIFY(mount);
        QCOMPARE(mount->mountPoint, resolved);
        QVERIFY(mount->isReadOnly);
        // The read-only flag belongs to the bind mount at the target, while the source keeps its
        // writable mount.
        QVERIFY(!Volumes::mountOf(source)->isReadOnly);
        QVERIFY(Volumes::mountPoints().contains(resolved));

        // The table says rw, the real file system under the volume is read-only.
        tree.file(".volumes", "/\tMacintosh HD\tapfs\trw\n"
                              "/read only ü \"disk\"\tDisk\tapfs\trw\n");
        SystemRootScope guard(tree.path());
        const auto simulated = Volumes::mountOf(target + "/file.txt");
        QVERIFY(simulated);
        QCOMPARE(simulated->mountPoint, resolved);
        QCOMPARE(simulated->label, QStringLiteral("Disk"));
        QVERIFY(simulated->isReadOnly);
        QVERIFY(!Volumes::mountOf(source)->isReadOnly);
        // value(1) is the "Disk" line, which must also report read-only from the real bind mount.
        QVERIFY(Volumes::simulatedVolumes().value(1).isReadOnly);
    }
};

QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
