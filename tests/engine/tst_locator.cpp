/*
 * Tests Locator, which turns paths into items on volumes. It covers relativePath against mount
 * points and locate through links, missing items and an optional folder hint. It also covers
 * volumes read from a .volumes file under a system root, volume names, exists and isSymlink, and
 * stat's sizes and entry counts against a limit. Finally it covers findInBackup and urlInRoot,
 * which look an item up inside a backup or snapshot folder. Each test builds its own TempTree, and
 * init clears YESTERCOPY_SYSTEM_ROOT before every test.
 */
#include "Locator.h"
#include "TestSupport.h"
#include "Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::BindMount;
using TestSupport::SystemRootScope;
using TestSupport::TempTree;

namespace {

// A name with quotes, a newline and non-ASCII letters, used throughout so every helper is tried on
// bytes that need care.
const QString oddName = QStringLiteral("notes \"quoted\" 'single'\nline ü€.txt");

QString canonical(const QString &path)
{
    // canonicalFilePath resolves links and gives an empty string for a path that does not exist.
    return QFileInfo(path).canonicalFilePath();
}

/// Writes `count` one-byte files into `folder` with plain system calls (quick for big trees).
void writeFiles(const QString &folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/f%1").arg(i));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Any failed open or write stops the whole run with qFatal rather than leaving a tree with
        // fewer files than counted.
        if (fd < 0 || ::write(fd, "x", 1) != 1)
            qFatal("cannot write %s", name.constData());
        ::close(fd);
    }
}

// Describes the root mount as an apfs volume with the given name, for the findInBackup and
// urlInRoot rows.
VolumeInfo systemVolume(const QString &name = QStringLiteral("Macintosh HD"))
{
    return VolumeInfo{QStringLiteral("/"), name, QStringLiteral("apfs"), false};
}

} // namespace

class TestLocator : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so every test starts from the real root unless it sets a system root
    // itself.
    void init() { qunsetenv("YESTERCOPY_SYSTEM_ROOT"); }

    void relativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("expected");

        // A mount point with a trailing slash still matches the path exactly, giving an empty
        // relative path.
        QTest::newRow("mount point with trailing slash") << "/Volumes/Disk"
                                                         << "/Volumes/Disk/"
                                                         << "";
        QTest::newRow("below, trailing slash") << "/Volumes/Disk/a"
                                               << "/Volumes/Disk/"
                                               << "a";
        QTest::newRow("below") << "/Volumes/Disk/a/b c"
                               << "/Volumes/Disk"
                               << "a/b c";
        // Disk is only a text prefix of Diskette, not a parent folder. The path counts as outside
        // the mount and comes back without its leading slash.
        QTest::newRow("prefix without separator") << "/Volumes/Diskette/a"
                                                  << "/Volumes/Disk"
                                                  << "Volumes/Diskette/a";
        QTest::newRow("root mount") << "/a/b"
                                    << "/"
                                    << "a/b";
        // Doubled slashes after a root mount are dropped too.
        QTest::newRow("root mount, doubled slash") << "//a/b"
                                                   << "/"
                                                   << "a/b";
        QTest::newRow("root itself") << "/"
                                     << "/"
                                     << "";
        QTest::newRow("system path on the data volume") << "/Users/me/x"
                                                        << "/System/Volumes/Data"
                                                        << "Users/me/x";
        // Matching is case-sensitive, so a differently cased path is treated as outside the mount.
        QTest::newRow("case-sensitive") << "/volumes/disk/a"
                                        << "/Volumes/Disk"
                                        << "volumes/disk/a";
    }

    void relativePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, mountPoint);
        QFETCH(QString, expected);
        QCOMPARE(Locator::relativePath(path, mountPoint), expected);
    }

    void locate_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("hint");            // -1: none
        QTest::addColumn<QString>("expectedUrl"); // empty: no item
        QTest::addColumn<bool>("expectedDirectory");

        // Every expected url is relative to the tree's canonical root, and paths through a link
        // are expected to resolve into real folder.
        const QString file = "real folder/sub/" + oddName;
        QTest::newRow("existing file") << file << -1 << file << false;
        // An existing item's own kind wins over the hint.
        QTest::newRow("existing folder ignores the hint")
            << "real folder/sub" << 0 << "real folder/sub" << true;
        QTest::newRow("link in the folder path")
            << "link to folder/sub/" + oddName << -1 << file << false;
        // An opened link to a file resolves to its target, whatever the hint says.
        QTest::newRow("opened link stands for its target") << "file link" << 1 << file << false;
        QTest::newRow("dot-dot") << "real folder/sub/../sub/" + oddName << -1 << file << false;
        QTest::newRow("missing file, no hint")
            << "real folder/new.txt" << -1 << "real folder/new.txt" << false;
        // For a missing item the hint decides folder or file. Without a hint a trailing slash
        // means folder, and a hint wins over the slash.
        QTest::newRow("missing, hinted folder")
            << "real folder/new" << 1 << "real folder/new" << true;
        QTest::newRow("missing, trailing slash")
            << "real folder/new/" << -1 << "real folder/new" << true;
        QTest::newRow("missing, hint beats trailing slash")
            << "real folder/new/" << 0 << "real folder/new" << false;
        // A missing item below a linked folder is still located, under the link's target.
        QTest::newRow("missing below a link")
            << "link to folder/gone" << -1 << "real folder/gone" << false;
        // A dangling link resolves nowhere, so it is treated like a missing item at its own path.
        QTest::newRow("dangling link is missing") << "dangling" << -1 << "dangling" << false;
        // When the parent folder is missing too, locate returns nothing.
        QTest::newRow("missing folder too") << "nowhere/new.txt" << 1 << "" << false;
    }

    void locate()
    {
        QFETCH(QString, input);
        QFETCH(int, hint);
        QFETCH(QString, expectedUrl);
        QFETCH(bool, expectedDirectory);

        TempTree tree;
        tree.file("real folder/sub/" + oddName, "text");
        tree.symlink("link to folder", tree.path("real folder"));
        tree.symlink("file link", tree.path("real folder/sub/" + oddName));
        tree.symlink("dangling", tree.path("nothing here"));
        const QString base = canonical(tree.path());

        // A hint of -1 becomes nullopt; 0 and 1 become false and true.
        const auto item = Locator::locate(tree.path(input),
                                          hint < 0 ? std::nullopt : std::optional<bool>(hint == 1));
        if (expectedUrl.isEmpty()) {
            QCOMPARE(item, std::nullopt);
            return;
        }
        QVERIFY(item);
        // The found item must hang together: its volume is the tree root's volume, its
        // relativePath follows from its url and that volume's mount point without a leading slash,
        // and name() is the last component of the expected url.
        QCOMPARE(item->url, base + u'/' + expectedUrl);
        QCOMPARE(item->isDirectory, expectedDirectory);
        QCOMPARE(item->volume, Locator::volume(base));
        QCOMPARE(item->relativePath, Locator::relativePath(item->url, item->volume.mountPoint));
        QVERIFY(!item->relativePath.startsWith(u'/'));
        QCOMPARE(item->name(), expectedUrl.mid(expectedUrl.lastIndexOf(u'/') + 1));
    }

    void locateOnSimulatedVolumes()
    {
        TempTree tree;
        // Each line of .volumes holds tab-separated fields: mount point, name, type and one more
        // field.
        tree.file(".volumes", "/\tMacintosh HD\tapfs\trw\n"
                              "/Volumes/Backup Disk\tBackup Disk\thfs\trw\n");
        tree.file("Users/me/" + oddName);
        tree.folder("Volumes/Backup Disk/Backups.backupdb");
        const QString root = canonical(tree.path());
        // While guard lives, Locator takes root as the system root, so the mount points in
        // .volumes are read below it.
        SystemRootScope guard(root);

        const auto home = Locator::locate(tree.path("Users/me/" + oddName));
        QVERIFY(home);
        QCOMPARE(home->volume.mountPoint, root);
        QCOMPARE(home->volume.name, QStringLiteral("Macintosh HD"));
        QVERIFY(home->volume.isAPFS());
        QCOMPARE(home->relativePath, "Users/me/" + oddName);

        // The trailing slash is dropped from the relative path, and the item is found as a folder
        // on the second volume.
        const auto backups = Locator::locate(tree.path("Volumes/Backup Disk/Backups.backupdb/"));
        QVERIFY(backups);
        QCOMPARE(backups->volume.mountPoint, root + "/Volumes/Backup Disk");
        QCOMPARE(backups->volume.name, QStringLiteral("Backup Disk"));
        QVERIFY(!backups->volume.isAPFS());
        QCOMPARE(backups->relativePath, QStringLiteral("Backups.backupdb"));
        QVERIFY(backups->isDirectory);

        // A missing file on the listed volume is still located, with a path relative to that
        // volume's mount point.
        const auto missing = Locator::locate(tree.path("Volumes/Backup Disk/gone.txt"));
        QVERIFY(missing);
        QCOMPARE(missing->relativePath, QStringLiteral("gone.txt"));
    }

    void volumeNameFallback()
    {
        // The root volume's name is its mount label, or the default system name when it has none.
        const auto rootMount = Volumes::mountOf("/");
        const auto root = Locator::volume("/");
        QVERIFY(rootMount && root);
        QCOMPARE(root->mountPoint, QStringLiteral("/"));
        QVERIFY(root->isSystemVolume());
        QCOMPARE(root->name,
                 rootMount->label.isEmpty() ? QStringLiteral("Macintosh HD") : rootMount->label);

        // The rest needs a bind mount, which needs root.
        if (::geteuid() != 0)
            QSKIP("a bind mount needs root");
        TempTree tree;
        const QString target = tree.folder("Spare Disk ü");
        BindMount bind(tree.folder("source"), target);
        if (!bind.error().isEmpty())
            QSKIP(qPrintable("mount --bind is not available here: " + bind.error()));
        const auto mount = Volumes::mountOf(target);
        const auto spare = Locator::volume(target);
        QVERIFY(mount && spare);
        // mountPoint is the canonical target. Without a label, the name falls back to the mount
        // point's last component, here "Spare Disk ü".
        QCOMPARE(spare->mountPoint, canonical(target));
        QVERIFY(!spare->isSystemVolume());
        QCOMPARE(spare->name,
                 mount->label.isEmpty() ? QStringLiteral("Spare Disk ü") : mount->label);
    }

    void existsAndIsSymlink_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("isSymlink");

        QTest::newRow("file") << oddName << true << false;
        QTest::newRow("folder") << "folder" << true << false;
        QTest::newRow("folder, trailing slash") << "folder/" << true << false;
        QTest::newRow("link to file") << "file link" << true << true;
        // A trailing slash after a link to a folder still reports the link itself as a link.
        QTest::newRow("link to folder, trailing slash") << "folder link/" << true << true;
        // A dangling link does not exist, yet is a link.
        QTest::newRow("dangling link") << "dangling" << false << true;
        QTest::newRow("missing") << "missing" << false << false;
    }

    void existsAndIsSymlink()
    {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        QFETCH(bool, isSymlink);
        TempTree tree;
        tree.file(oddName, "x");
        tree.folder("folder");
        tree.symlink("file link", tree.path(oddName));
        tree.symlink("folder link", tree.path("folder"));
        tree.symlink("dangling", tree.path("nothing"));
        QCOMPARE(Locator::exists(tree.path(path)), exists);
        QCOMPARE(Locator::isSymlink(tree.path(path)), isSymlink);
    }

    void statOfFilesAndLinks()
    {
        TempTree tree;
        const QDateTime when = QDateTime::fromString("2024-03-01T10:20:30.250Z", Qt::ISODateWithMs);
        const QString file = tree.file(oddName, "hello", when);
        // A file stats as 5 bytes, its modification time kept to the millisecond, with no item
        // count and no truncation.
        const auto fileStat = Locator::stat(file, Locator::statLimit);
        QCOMPARE(fileStat, (ItemStat{false, 5, when, 0, false}));

        // A link measures itself, never its target, even when named like a folder.
        const QString target = tree.folder("target");
        tree.file("target/inside", "content");
        const QString link = tree.symlink("link", target);
        // A link's size is the byte length of the path it holds, as encoded for the file system.
        const qint64 linkSize = QFile::encodeName(target).size();
        for (const QString &path : {link, link + u'/'}) {
            const auto linkStat = Locator::stat(path, Locator::statLimit);
            QVERIFY(linkStat);
            QVERIFY(!linkStat->isDirectory);
            QCOMPARE(linkStat->size, linkSize);
            QCOMPARE(linkStat->itemCount, 0);
            QVERIFY(!linkStat->truncated);
        }

        // Missing paths and the empty path give no stat at all.
        QCOMPARE(Locator::stat(tree.path("missing"), Locator::statLimit), std::nullopt);
        QCOMPARE(Locator::stat(QString(), Locator::statLimit), std::nullopt);
    }

    void statOfFolders_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("truncated");

        // top holds 8 entries below it: a.txt, .hidden, sub, the odd-named file, deeper, c, link
        // and empty. truncated is set only when there are more entries than the limit.
        QTest::newRow("all entries") << Locator::statLimit << qint64(8) << false;
        QTest::newRow("limit equals entries") << qint64(8) << qint64(8) << false;
        QTest::newRow("one past the limit") << qint64(7) << qint64(7) << true;
        // A zero limit counts nothing, yet still reports truncated because the folder has entries.
        QTest::newRow("zero limit") << qint64(0) << qint64(0) << true;
    }

    void statOfFolders()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, count);
        QFETCH(bool, truncated);

        TempTree tree;
        const QDateTime when = QDateTime::fromString("2023-01-02T03:04:05Z", Qt::ISODate);
        tree.file("top/a.txt", "abc");
        tree.file("top/.hidden", "four");
        tree.file("top/sub/" + oddName, "fivee");
        tree.file("top/sub/deeper/c", "sixsix");
        tree.symlink("top/link", tree.path("top/sub")); // counted, not followed, no size
        tree.folder("top/empty");
        // The folder's time is set after its contents are made, since adding entries changes a
        // folder's modification time.
        QVERIFY(TestSupport::setModified(tree.path("top"), when));

        const auto measured = Locator::stat(tree.path("top/"), limit);
        QVERIFY(measured);
        QVERIFY(measured->isDirectory);
        QCOMPARE(measured->itemCount, count);
        QCOMPARE(measured->truncated, truncated);
        QCOMPARE(measured->modified, when);
        // Only file bytes count, 3 + 4 + 5 + 6 = 18. A walk cut short at the limit counts fewer.
        if (!truncated)
            QCOMPARE(measured->size, 3 + 4 + 5 + 6);
        else
            QVERIFY(measured->size < 3 + 4 + 5 + 6);
    }

    void statOfEmptyFolder()
    {
        TempTree tree;
        const QDateTime when = QDateTime::fromString("2022-05-06T07:08:09Z", Qt::ISODate);
        const QString folder = tree.folder(oddName);
        QVERIFY(TestSupport::setModified(folder, when));
        QCOMPARE(Locator::stat(folder, Locator::statLimit), (ItemStat{true, 0, when, 0, false}));
    }

    void statCountsUnreadableFolders()
    {
        TempTree tree;
        tree.file("top/a", "12");
        tree.file("top/locked/b", "123");
        tree.file("top/locked/c", "1234");
        const QString top = tree.path("top");
        // top is opened to others so the measurement can read it, while locked gets no permissions
        // at all.
        QFile::setPermissions(top, QFile::permissions(top) | QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(tree.path("top/locked"), {});

        std::optional<ItemStat> measured;
        {
            TestSupport::Unprivileged unprivileged;
            measured = Locator::stat(top, Locator::statLimit);
        }
        // Owner permissions are restored before any check, so a failed check cannot leave locked
        // unreadable for the tree's cleanup.
        QFile::setPermissions(tree.path("top/locked"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(measured);
        QCOMPARE(measured->itemCount, 2); // "a" and the locked folder itself
        // Only a's 2 bytes count. b and c inside the locked folder are never seen, and an
        // unreadable folder does not set truncated.
        QCOMPARE(measured->size, 2);
        QVERIFY(!measured->truncated);
    }

    void statAtTheLimit_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("truncated");

        // 10 folders plus 49,990 files make exactly Locator::statLimit entries, which is not
        // truncated; one more file passes the limit.
        QTest::newRow("exactly 50,000 entries") << 0 << false;
        QTest::newRow("50,001 entries") << 1 << true;
    }

    void statAtTheLimit()
    {
        QFETCH(int, extra);
        QFETCH(bool, truncated);

        // 10 folders of 4,999 one-byte files: 50,000 entries, 49,990 bytes.
        TempTree tree;
        for (int i = 0; i < 10; ++i)
            writeFiles(tree.path(QStringLiteral("big/d%1").arg(i)), 4'999);
        for (int i = 0; i < extra; ++i)
            tree.file(QStringLiteral("big/x%1").arg(i), "x");

        const auto measured = Locator::stat(tree.path("big"), Locator::statLimit);
        QVERIFY(measured);
        // Either way the count stops at statLimit.
        QCOMPARE(measured->itemCount, Locator::statLimit);
        QCOMPARE(measured->truncated, truncated);
        // Pre-order puts a folder before its files, so the entry left out is a one-byte file.
        QCOMPARE(measured->size, 49'990);
    }

    void findInBackup_data()
    {
        QTest::addColumn<VolumeInfo>("volume");
        QTest::addColumn<QStringList>("withItem");
        QTest::addColumn<QStringList>("withoutItem");
        QTest::addColumn<QString>("expected"); // folder name; empty: not found

        const VolumeInfo dataVolume{"/System/Volumes/Data", "Macintosh HD", "apfs", false};
        const VolumeInfo disk{"/Volumes/Disk", "Disk", "hfs", false};

        // Taken together, the system-volume rows give the order in which folders are tried. First
        // comes "<name> - Data", then "Macintosh HD - Data", then the volume's own name, then
        // Data, then any other folder that holds the item.
        QTest::newRow("system volume: data folder first")
            << systemVolume() << QStringList{"Macintosh HD", "Macintosh HD - Data"} << QStringList{}
            << "Macintosh HD - Data";
        QTest::newRow("renamed system volume")
            << systemVolume("Work") << QStringList{"Macintosh HD - Data", "Work - Data", "Work"}
            << QStringList{} << "Work - Data";
        QTest::newRow("renamed system volume, default data folder")
            << systemVolume("Work") << QStringList{"Work", "Macintosh HD - Data"} << QStringList{}
            << "Macintosh HD - Data";
        QTest::newRow("volume name before Data")
            << systemVolume() << QStringList{"Data", "Macintosh HD"} << QStringList{}
            << "Macintosh HD";
        QTest::newRow("Data before any other folder")
            << systemVolume() << QStringList{"Data", "Another"} << QStringList{} << "Data";
        QTest::newRow("other folder when not in Data")
            << systemVolume() << QStringList{"Another"} << QStringList{"Data"} << "Another";
        // A volume mounted at /System/Volumes/Data is searched like the system volume.
        QTest::newRow("data volume is a system volume")
            << dataVolume << QStringList{"Macintosh HD", "Macintosh HD - Data"} << QStringList{}
            << "Macintosh HD - Data";
        // Other volumes try their own name first and ignore the Data forms.
        QTest::newRow("other volume: own name only")
            << disk << QStringList{"Disk - Data", "Data", "Disk"} << QStringList{} << "Disk";
        // Remaining folders are tried in plain byte order, so B comes before a and b.
        QTest::newRow("other folders in plain order")
            << disk << QStringList{"b", "B", "a"} << QStringList{"Disk"} << "B";
        // Hidden folders are skipped even when they hold the item.
        QTest::newRow("hidden folders are never tried")
            << disk << QStringList{".hidden"} << QStringList{"Disk"} << "";
        QTest::newRow("not anywhere")
            << systemVolume() << QStringList{} << QStringList{"Macintosh HD", "Data"} << "";
    }

    void findInBackup()
    {
        QFETCH(VolumeInfo, volume);
        QFETCH(QStringList, withItem);
        QFETCH(QStringList, withoutItem);
        QFETCH(QString, expected);

        TempTree tree;
        const QString relative = "Users/me/" + oddName;
        // withItem folders get the item's file. withoutItem folders get only its parent folders,
        // so they exist but lack the item.
        for (const QString &name : withItem)
            tree.file("backup/" + name + u'/' + relative, "x");
        for (const QString &name : withoutItem)
            tree.folder("backup/" + name + "/Users/me");
        const ItemRef item{"/Users/me/" + oddName, volume, relative, false};

        const auto found = Locator::findInBackup(item, tree.path("backup"));
        if (expected.isEmpty())
            QCOMPARE(found, std::nullopt);
        else
            QCOMPARE(found, std::optional(tree.path("backup/" + expected + u'/' + relative)));
    }

    void findInBackupSpecialPlaces()
    {
        TempTree tree;
        tree.folder("backup/Macintosh HD - Data/Users");
        const QString link =
            tree.symlink("backup/Macintosh HD - Data/Users/gone", "/nowhere/at/all");
        const ItemRef dangling{"/Users/gone", systemVolume(), "Users/gone", false};
        // A dangling link in the backup is still found, though exists reports it missing. The
        // trailing slash on the backup path makes no difference.
        QCOMPARE(Locator::findInBackup(dangling, tree.path("backup/")), std::optional(link));
        QVERIFY(!Locator::exists(link));

        // The volume's own mount point is the volume folder itself.
        const ItemRef wholeVolume{
            "/Volumes/Disk", {"/Volumes/Disk", "Disk", "hfs", false}, "", true};
        tree.folder("backup/Disk");
        QCOMPARE(Locator::findInBackup(wholeVolume, tree.path("backup")),
                 std::optional(tree.path("backup/Disk")));

        // A backup path that does not exist gives no match.
        QCOMPARE(Locator::findInBackup(dangling, tree.path("no backup here")), std::nullopt);
    }

    void urlInRoot_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<QString>("expected"); // empty: none

        QTest::newRow("file") << "Users/me/" + oddName << false << "Users/me/" + oddName;
        QTest::newRow("folder") << "Users/me" << true << "Users/me";
        // A dangling link inside the root still counts as found.
        QTest::newRow("dangling link") << "Users/me/dangling" << false << "Users/me/dangling";
        QTest::newRow("missing") << "Users/me/missing" << false << "";
        // An empty relative path names the root itself, returned as root with nothing appended.
        QTest::newRow("the root itself") << "" << true << ".";
    }

    void urlInRoot()
    {
        QFETCH(QString, relativePath);
        QFETCH(bool, isDirectory);
        QFETCH(QString, expected);

        TempTree tree;
        const QString root = tree.folder("snapshot root");
        tree.file("snapshot root/Users/me/" + oddName, "x");
        tree.symlink("snapshot root/Users/me/dangling", "../../nothing");
        const ItemRef item{"/" + relativePath, systemVolume(), relativePath, isDirectory};

        const auto found = Locator::urlInRoot(item, root);
        if (expected.isEmpty())
            QCOMPARE(found, std::nullopt);
        else if (expected == u".")
            QCOMPARE(found, std::optional(root));
        else
            QCOMPARE(found, std::optional(root + u'/' + expected));
    }
};

QTEST_GUILESS_MAIN(TestLocator)
#include "tst_locator.moc"
