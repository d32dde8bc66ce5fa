/*
 * Tests what a restore does to files on disk, through restorer() and FileOperations from
 * RestoreTestKit. It covers stripping inherited access-control lists, moving between file systems,
 * keeping extended attributes, holes, hard links and FIFOs, and failing cleanly when a write-back
 * fails. Each test builds its backup and home in a TempTree, runs restoreCopy or replace, and
 * inspects the result with raw system calls. The fake home from setUpHome is shared by all tests
 * and removed once at the end. Several tests skip themselves when a tool, root or a second file
 * system is missing.
 */
#include "RestoreTestKit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace RestoreTestKit;
using TestSupport::BindMount;
using TestSupport::TempTree;

/// The file operations of a restore: what a copy keeps, and moves across file systems.
class TestFileOperations : public QObject, protected RestoreHome
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpHome(); }
    void cleanupTestCase() { TestSupport::removeTree(m_home.path()); }

    void stripsAccessControlLists();

    void moveAcrossFileSystems();

    void copyKeepsWhatTheFileSystemHolds_data();
    void copyKeepsWhatTheFileSystemHolds();

    void failedWriteBackFailsTheRestore_data();
    void failedWriteBackFailsTheRestore();
    void writeBackThatFailsOnTheDisk();
};

void TestFileOperations::stripsAccessControlLists()
{
    // Guards on setfacl being executable, since the default list below and the list on elsewhere
    // are both set with it.
    REQUIRE_INSTALLED(QFileInfo(QStringLiteral("/usr/bin/setfacl")).isExecutable(),
                      "setfacl is not installed");
    TempTree tree;
    const QString home = tree.folder(QStringLiteral("home"));
    // New items in home inherit an access-control list.
    if (QProcess::execute(QStringLiteral("/usr/bin/setfacl"),
                          {QStringLiteral("-d"), QStringLiteral("-m"),
                           QStringLiteral("u:nobody:rwx"), home}) != 0)
        QSKIP("this file system takes no access-control lists");
    tree.file(QStringLiteral("backup/Docs/a.txt"), "a");
    tree.file(QStringLiteral("backup/Docs/sub/b.txt"), "b");
    // Asks only for the attribute's size, with a null buffer and length 0. lgetxattr returns -1
    // when the list is absent and does not follow links, so a link is judged by itself.
    const auto hasACL = [](const QString &path, const char *name) {
        return ::lgetxattr(QFile::encodeName(path).constData(), name, nullptr, 0) >= 0;
    };
    // The copy would carry the inherited list without the strip.
    const QString probe = tree.file(QStringLiteral("home/probe.txt"), "p");
    QVERIFY(hasACL(probe, "system.posix_acl_access"));

    // Both kinds of restore run on the same version and target, and each reports in restored where
    // it put the result.
    const auto copy = restorer().restoreCopy(tree.path(QStringLiteral("backup/Docs")),
                                             tree.path(QStringLiteral("home/Docs")), versionDate);
    QVERIFY(copy);
    const auto replaced = restorer().replace(tree.path(QStringLiteral("backup/Docs")),
                                             tree.path(QStringLiteral("home/Docs")), versionDate);
    QVERIFY(replaced);
    // Each result is checked at its root, a file, a subfolder and the file in it, for both the
    // access list and the default list that folders pass on to new items.
    for (const QString &root : {copy.value().restored, replaced.value().restored}) {
        for (const QString &relative : {QString(), QStringLiteral("/a.txt"), QStringLiteral("/sub"),
                                        QStringLiteral("/sub/b.txt")}) {
            QVERIFY2(!hasACL(root + relative, "system.posix_acl_access"),
                     qPrintable(root + relative));
            QVERIFY2(!hasACL(root + relative, "system.posix_acl_default"),
                     qPrintable(root + relative));
        }
    }
    // A link in the copy is copied as a link; what it points to keeps its list.
    const QString elsewhere = tree.folder(QStringLiteral("elsewhere"));
    // This list is set on elsewhere itself, not as a default, so it belongs to that folder and
    // must survive a restore of a link pointing to it.
    QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/setfacl"),
                               {QStringLiteral("-m"), QStringLiteral("u:nobody:rwx"), elsewhere}),
             0);
    tree.symlink(QStringLiteral("backup/Linked/link"), elsewhere);
    const auto linked =
        restorer().restoreCopy(tree.path(QStringLiteral("backup/Linked")),
                               tree.path(QStringLiteral("home/Linked")), versionDate);
    QVERIFY(linked);
    QVERIFY(QFileInfo(linked.value().restored + QStringLiteral("/link")).isSymLink());
    QVERIFY(hasACL(elsewhere, "system.posix_acl_access"));
}

void TestFileOperations::moveAcrossFileSystems()
{
    TempTree tree;
    // The test only runs when /dev/shm gives a folder whose device number differs from the
    // temporary tree's, since only then does the move have to cross file systems.
    QTemporaryDir other(QStringLiteral("/dev/shm/yestercopy-XXXXXX"));
    if (!other.isValid() || lstatOf(other.path()).st_dev == lstatOf(tree.path()).st_dev)
        QSKIP("no second file system at hand (/dev/shm)");
    // A fixed UTC time well in the past, so a kept modification time cannot be mistaken for the
    // time of the move.
    const QDateTime old(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    tree.file(QStringLiteral("Docs/a.txt"), "a", old);
    tree.symlink(QStringLiteral("Docs/link"), QStringLiteral("a.txt"));
    FileOperations files;
    const QString target = other.filePath(QStringLiteral("Docs"));
    const OpenedEntry from(tree.path(QStringLiteral("Docs")));
    const OpenedEntry to(target);
    QVERIFY(files.move(from.entry(), to.entry()));
    // After the move the source is gone, and the moved file keeps its contents and modification
    // time while the link stays a link.
    QVERIFY(!present(tree.path(QStringLiteral("Docs"))));
    QCOMPARE(read(target + QStringLiteral("/a.txt")), QByteArray("a"));
    QCOMPARE(QFileInfo(target + QStringLiteral("/a.txt")).lastModified(), old);
    QVERIFY(QFileInfo(target + QStringLiteral("/link")).isSymLink());

    // Moving never replaces.
    tree.file(QStringLiteral("x.txt"), "x");
    tree.file(QStringLiteral("y.txt"), "y");
    const OpenedEntry x(tree.path(QStringLiteral("x.txt")));
    // sibling names y.txt beside x.txt. Since y.txt exists, the move must fail with the text for
    // EEXIST and leave y.txt as it was.
    const auto refused = files.move(x.entry(), x.sibling("y.txt"));
    QVERIFY(!refused);
    QVERIFY(refused.error().text.endsWith(QStringLiteral("File exists")));
    QCOMPARE(read(tree.path(QStringLiteral("y.txt"))), QByteArray("y"));
}

// ---- what the file system holds ----

void TestFileOperations::copyKeepsWhatTheFileSystemHolds_data()
{
    // Each check runs twice, once through restoreCopy and once through replace.
    QTest::addColumn<bool>("replacing");
    QTest::newRow("restore a copy") << false;
    QTest::newRow("replace") << true;
}

void TestFileOperations::copyKeepsWhatTheFileSystemHolds()
{
    QFETCH(bool, replacing);
    // Replacing is only checked when m_trashHere holds; the skip message says the temporary folder
    // must then share the fake home's file system. The replaced file is later looked for under
    // trashFiles().
    if (replacing && !m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString version = tree.folder(QStringLiteral("backup/Docs"));
    // Builds native byte paths inside the version for the raw system calls below, so odd names are
    // not re-encoded.
    const auto at = [&version](const char *name) {
        return NativePath::encode(version + u'/' + QLatin1StringView(name));
    };
    // An extended attribute, where the file system takes them.
    tree.file(QStringLiteral("backup/Docs/a.txt"), "a");
    // attributes records whether setxattr worked, so a file system without user attributes skips
    // that check instead of failing it.
    const bool attributes = ::setxattr(at("a.txt").constData(), "user.note", "kept", 4, 0) == 0;
    // A sparse file: 64 MiB, with data only at its two ends.
    constexpr off_t sparseSize = 64 << 20;
    {
        const int fd = ::open(at("sparse.bin").constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, "head", 4, 0), ssize_t(4));
        // Writing the last 4 bytes at sparseSize - 4 sets the size to exactly 64 MiB without
        // writing anything in between.
        QCOMPARE(::pwrite(fd, "tail", 4, sparseSize - 4), ssize_t(4));
        ::close(fd);
    }
    // st_blocks counts 512-byte units. Less than 1 MiB allocated means the source really has
    // holes, and only then is the copy held to the same.
    const bool holes = lstatOf(version + QStringLiteral("/sparse.bin")).st_blocks * 512 < (1 << 20);
    // Two links to one file inside the item, and one file also linked from outside it.
    tree.file(QStringLiteral("backup/Docs/one.txt"), "shared");
    tree.folder(QStringLiteral("backup/Docs/sub"));
    // one.txt and sub/two.txt share an inode, so the copy must keep them as one file with a link
    // count of 2.
    QCOMPARE(::link(at("one.txt").constData(), at("sub/two.txt").constData()), 0);
    const QString outside = tree.file(QStringLiteral("backup/outside.txt"), "out");
    // inner.txt shares its inode with outside.txt, which lies outside the item. The copy must give
    // it a link count of 1 and the same contents.
    QCOMPARE(::link(NativePath::encode(outside).constData(), at("inner.txt").constData()), 0);
    // A FIFO, a socket and (for root) a device.
    QCOMPARE(::mkfifo(at("pipe").constData(), 0640), 0);
    // Binding a Unix socket to a path creates a socket file. Closing the descriptor leaves that
    // file behind for the restore to meet.
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strncpy stops one byte short of sun_path, and the zero-initialised address keeps that last
    // byte a terminator.
    std::strncpy(address.sun_path, at("socket").constData(), sizeof(address.sun_path) - 1);
    QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(socketFd);
    // mknod only succeeds for root here, so device records whether the node exists and its check
    // is skipped otherwise.
    const bool device = ::mknod(at("null").constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;

    // The current item, whose file must survive restoreCopy untouched and be moved away by
    // replace.
    const QString current = tree.file(QStringLiteral("home/Docs/mine.txt"), "now");
    const Restorer r = restorer();
    const auto result =
        replacing ? r.replace(version, tree.path(QStringLiteral("home/Docs")), versionDate)
                  : r.restoreCopy(version, tree.path(QStringLiteral("home/Docs")), versionDate);
    // On failure the error's description is printed. The ternary keeps error() from being called
    // on a success.
    QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
    const QString copy = result.value().restored;
    const auto in = [&copy](const char *name) { return copy + u'/' + QLatin1StringView(name); };

    if (attributes) {
        char value[16] = {};
        // getxattr returns the attribute's length, 4 for "kept". The 16-byte buffer starts zeroed,
        // so the value reads as a C string.
        QCOMPARE(::getxattr(NativePath::encode(in("a.txt")).constData(), "user.note", value,
                            sizeof(value)),
                 ssize_t(4));
        QCOMPARE(QByteArray(value), QByteArray("kept"));
    }
    const struct stat sparse = lstatOf(in("sparse.bin"));
    QCOMPARE(sparse.st_size, sparseSize);
    // The copy is only held to less than 1 MiB when the source had holes; its size and bytes are
    // checked either way.
    if (holes)
        QVERIFY2(sparse.st_blocks * 512 < (1 << 20), qPrintable(QString::number(sparse.st_blocks)));
    const QByteArray sparseBytes = read(in("sparse.bin"));
    QVERIFY(sparseBytes.startsWith("head") && sparseBytes.endsWith("tail"));
    // Everything but the 4-byte head and the 4-byte tail must be zero: 67,108,864 - 8 bytes.
    QCOMPARE(sparseBytes.count('\0'), sparseSize - 8);

    const struct stat one = lstatOf(in("one.txt"));
    const struct stat two = lstatOf(in("sub/two.txt"));
    QCOMPARE(one.st_ino, two.st_ino);
    QCOMPARE(one.st_nlink, nlink_t(2));
    QCOMPARE(lstatOf(in("inner.txt")).st_nlink, nlink_t(1));
    QCOMPARE(read(in("inner.txt")), QByteArray("out"));

    const struct stat pipe = lstatOf(in("pipe"));
    QVERIFY(S_ISFIFO(pipe.st_mode));
    QCOMPARE(pipe.st_mode & 07777, mode_t(0640));
    // Sockets are left out of the copy, and so are device nodes whenever one could be made.
    QVERIFY(!present(in("socket")));
    if (device)
        QVERIFY(!present(in("null")));
    if (replacing)
        QVERIFY(contentsBelow({trashFiles()}).contains("now"));
    // After replace the test expects read to give "<unreadable>" for mine.txt, whose contents turn
    // up in the trash instead. After restoreCopy the file is untouched.
    QCOMPARE(read(current), replacing ? QByteArray("<unreadable>") : QByteArray("now"));
}

// ---- writing to the disk ----

/// File operations on a file system that reports a write-back that failed once the copy is
/// synced: what a disk that fails under the page cache does.
class FailingWriteBack final : public FileOperations
{
public:
    // Runs the real sync first and passes on any real error. Otherwise it reports EIO, so every
    // sync looks like a failed write-back.
    int syncFileSystem(int fd) override
    {
        const int error = FileOperations::syncFileSystem(fd);
        return error ? error : EIO;
    }
};

void TestFileOperations::failedWriteBackFailsTheRestore_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("restore a copy") << false;
    QTest::newRow("replace") << true;
}

void TestFileOperations::failedWriteBackFailsTheRestore()
{
    QFETCH(bool, replacing);
    TempTree tree;
    tree.file(QStringLiteral("backup/Docs/a.txt"), "then");
    tree.file(QStringLiteral("backup/Docs/sub/b.txt"), "b");
    const QString home = tree.folder(QStringLiteral("home"));
    const QString current = tree.file(QStringLiteral("home/Docs/a.txt"), "kept on a failing disk");
    // restorer gets FailingWriteBack as its third argument, with empty braces for the first two.
    const Restorer r = restorer({}, {}, std::make_shared<FailingWriteBack>());
    const QString version = tree.path(QStringLiteral("backup/Docs"));
    const QString item = tree.path(QStringLiteral("home/Docs"));
    const auto result = replacing ? r.replace(version, item, versionDate)
                                  : r.restoreCopy(version, item, versionDate);

    // The restore fails with the disk's error, naming the item as the user knows it, and
    // nothing of the copy is left: neither under its name nor hidden.
    QVERIFY(!result);
    QCOMPARE(
        result.error().description(),
        QStringLiteral("Couldn't write the restored “\u2068%1\u2069” to “\u2068%2\u2069”: %3")
            .arg(replacing ? QStringLiteral("Docs") : QStringLiteral("Docs (%1)").arg(versionStamp),
                 home, qt_error_string(EIO)));
    // Listing hidden and system entries too makes sure no half-written copy is left beside Docs
    // under another name.
    QCOMPARE(
        QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("Docs")});
    // Docs itself still holds only a.txt, so nothing of the restored sub folder was left inside
    // the current item.
    QCOMPARE(
        QDir(item).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("a.txt")});
    QCOMPARE(read(current), QByteArray("kept on a failing disk"));
    // The current contents are not in the trash either, so the failed restore left the item where
    // it was.
    QVERIFY(!contentsBelow({trashFiles()}).contains("kept on a failing disk"));
}

void TestFileOperations::writeBackThatFailsOnTheDisk()
{
    // A disk whose writes fail once they leave the page cache: a file system on a loop device
    // whose backing file lies on a memory file system far smaller than the disk claims.
    REQUIRE_INSTALLED(QFileInfo(QStringLiteral("/usr/sbin/mkfs.ext4")).isExecutable() &&
                          QFileInfo(QStringLiteral("/usr/sbin/losetup")).isExecutable(),
                      "mkfs.ext4 or losetup is not installed");
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        QSKIP("no loop devices here");
    TempTree tree;
    const QByteArray backing = NativePath::encode(tree.folder(QStringLiteral("backing")));
    const QString disk = tree.folder(QStringLiteral("disk"));
    // Mounting a tmpfs needs root. A 6 MiB tmpfs backs a 64 MiB image, so the loop disk claims far
    // more space than can be stored.
    if (::geteuid() != 0 || ::mount("tmpfs", backing.constData(), "tmpfs", 0, "size=6m") != 0)
        QSKIP("mounting a file system of its own needs root");
    QString loop;
    // Cleanup runs on every exit, including skips and failed checks, in reverse order of setup:
    // the ext4 mount, then the loop device if one was attached, then the tmpfs. MNT_DETACH lets
    // each unmount go ahead even while something still uses it.
    const auto unmount = qScopeGuard([&] {
        ::umount2(NativePath::encode(disk).constData(), MNT_DETACH);
        if (!loop.isEmpty())
            QProcess::execute(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("-d"), loop});
        ::umount2(backing.constData(), MNT_DETACH);
    });
    const QString image = NativePath::decode(backing) + QStringLiteral("/disk.img");
    {
        QFile file(image);
        // resize gives a 64 MiB file that takes almost nothing from the 6 MiB tmpfs until blocks
        // are written.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(64 << 20));
    }
    // No journal and lazily initialised inode tables keep mkfs from writing much to the small
    // backing store. nodiscard keeps it from discarding the image.
    QCOMPARE(QProcess::execute(QStringLiteral("/usr/sbin/mkfs.ext4"),
                               {QStringLiteral("-q"), QStringLiteral("-O"),
                                QStringLiteral("^has_journal"), QStringLiteral("-E"),
                                QStringLiteral("lazy_itable_init=1,nodiscard"), image}),
             0);
    QProcess losetup;
    // -f picks a free loop device and --show prints its name, which is read back from standard
    // output.
    losetup.start(QStringLiteral("/usr/sbin/losetup"),
                  {QStringLiteral("-f"), QStringLiteral("--show"), image});
    QVERIFY(losetup.waitForFinished(60'000));
    loop = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    if (losetup.exitCode() != 0 || loop.isEmpty())
        QSKIP("no loop device at hand");
    // errors=continue keeps the file system mounted after I/O errors, so the restore itself sees
    // them.
    QVERIFY(::mount(NativePath::encode(loop).constData(), NativePath::encode(disk).constData(),
                    "ext4", 0, "errors=continue") == 0);

    // 20 MiB to write: the disk takes them, its backing cannot.
    QByteArray megabyte(1 << 20, '\0');
    // Fills the megabyte with varied bytes rather than zeros, so each file's blocks hold data that
    // must be written out.
    for (qsizetype i = 0; i < megabyte.size(); ++i)
        megabyte[i] = char((i * 2654435761u) >> 13);
    // 20 files of 1 MiB: more than the 6 MiB tmpfs can hold once the page cache writes them back.
    for (int n = 0; n < 20; ++n)
        tree.file(QStringLiteral("backup/Docs/part %1.bin").arg(n), megabyte);
    const auto result = restorer().restoreCopy(tree.path(QStringLiteral("backup/Docs")),
                                               disk + QStringLiteral("/Docs"), versionDate);
    QVERIFY(!result);
    const QString expected =
        QStringLiteral("Couldn't write the restored “\u2068Docs (%1)\u2069” to “\u2068%2\u2069”: ")
            .arg(versionStamp, disk);
    // The failure may surface as ENOSPC or as EIO, depending on where the write-back fails, so
    // either text is accepted.
    QVERIFY2(result.error().description() == expected + qt_error_string(ENOSPC) ||
                 result.error().description() == expected + qt_error_string(EIO),
             qPrintable(result.error().description()));
    // No Docs copy, visible or hidden, is left on the disk.
    QVERIFY(QDir(disk)
                .entryList({QStringLiteral("*Docs*")}, QDir::AllEntries | QDir::Hidden)
                .isEmpty());
}

QTEST_GUILESS_MAIN(TestFileOperations)
#include "tst_fileoperations.moc"
