/*
 * Tests SystemTrash against the fake home that RestoreHome sets up. Items move into the Trash
 * files folder with a .trashinfo entry, and a repeated name gets a new place. Links move as links,
 * and each failure gives a message naming the item and the system error. Some tests repoint
 * XDG_DATA_HOME and restore it with a scope guard, mount a tmpfs when run as root, or drop
 * privileges so a read-only folder really refuses. renameWithoutFlags is passed to the SystemTrash
 * constructor; the namespace globals carry each row's chosen error into it and its call count back
 * out.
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

namespace {

/// What the file system that refuses renameat2's flags answers them with.
int refusal = EINVAL;
/// How often it was asked for a plain rename.
int plainRenames = 0;

/// renameat2 on a file system that cannot take its flags (FUSE without them): plain renames
/// only.
int renameWithoutFlags(int fromFolder, const char *from, int toFolder, const char *to,
                       unsigned int flags)
{
    // Any nonzero flag fails with the chosen errno, forcing the caller down its plain-rename path;
    // only flag-free calls are counted and carried out.
    if (flags != 0) {
        errno = refusal;
        return -1;
    }
    ++plainRenames;
    return ::renameat(fromFolder, from, toFolder, to);
}

} // namespace

/// The system Trash: where items go, their info entries, and why a Trash cannot be made.
class TestTrash : public QObject, protected RestoreHome
{
    Q_OBJECT

private slots:
    // The fake home lives for the whole test case and is removed once at the end.
    void initTestCase() { setUpHome(); }
    void cleanupTestCase() { TestSupport::removeTree(m_home.path()); }

    void systemTrash();
    void systemTrashMakesItsDataFolder();
    void systemTrashNamesWhyItCannotBeMade_data();
    void systemTrashNamesWhyItCannotBeMade();
    void systemTrashWithoutRenameFlags_data();
    void systemTrashWithoutRenameFlags();
};

// ---- the Trash ----

void TestTrash::systemTrashMakesItsDataFolder()
{
    // Skipped when the temporary folder is not on the fake home's file system.
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    // A first trashing on a fresh account: the data folder does not exist yet.
    const QString fresh = m_home.filePath(QStringLiteral("fresh data"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(fresh));
    // The guard points XDG_DATA_HOME back at the fake home's data folder, even when a failed check
    // returns early.
    const auto restoreEnvironment = qScopeGuard([this] {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    });
    TempTree tree;
    const QString file = tree.file(QStringLiteral("report.txt"), "kept");
    // The Trash must not be made relative to the working directory when the data folder is
    // missing. "files/report.txt" there must be absent both before and after the call.
    const QString strayFolder = QDir::current().filePath(QStringLiteral("files/report.txt"));
    QVERIFY(!present(strayFolder));

    const auto moved = SystemTrash().trash(file);
    QVERIFY(moved);
    QVERIFY2(moved.value().startsWith(fresh + QStringLiteral("/Trash/files/")),
             qPrintable(moved.value()));
    QCOMPARE(read(moved.value()), QByteArray("kept"));
    QVERIFY(!present(strayFolder));
}

void TestTrash::systemTrash()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    SystemTrash trash;

    // The trashed copy must sit directly under the Trash files folder, the original must be gone,
    // and the content must be unchanged.
    const QString file = tree.file(QStringLiteral("a/report.txt"), "first");
    const auto first = trash.trash(file);
    QVERIFY(first);
    QVERIFY(first.value().startsWith(trashFiles() + u'/'));
    QVERIFY(!present(file));
    QCOMPARE(read(first.value()), QByteArray("first"));

    // The same name again goes somewhere else.
    tree.file(QStringLiteral("a/report.txt"), "second");
    const auto second = trash.trash(file);
    QVERIFY(second);
    QVERIFY(second.value() != first.value());
    QCOMPARE(read(second.value()), QByteArray("second"));

    // A link goes itself; what it points to stays.
    tree.file(QStringLiteral("target/kept.txt"), "kept");
    const QString link =
        tree.symlink(QStringLiteral("a/link"), tree.path(QStringLiteral("target")));
    const auto linked = trash.trash(link);
    QVERIFY(linked);
    QVERIFY(QFileInfo(linked.value()).isSymLink());
    QCOMPARE(read(tree.path(QStringLiteral("target/kept.txt"))), QByteArray("kept"));

    // A link that points nowhere is trashed too, with its info entry.
    const QString dangling =
        tree.symlink(QStringLiteral("a/dangling"), QStringLiteral("../nowhere"));
    const auto gone = trash.trash(dangling);
    QVERIFY2(gone, qPrintable(gone ? QString() : gone.error().text));
    QVERIFY(!present(dangling));
    QCOMPARE(linkText(gone.value()), QByteArray("../nowhere"));
    QVERIFY(gone.value().startsWith(trashFiles() + u'/'));
    // The info file is named after the trashed entry with ".trashinfo" added. It starts with the
    // original path, percent-encoded with slashes kept, followed by DeletionDate.
    const QByteArray info = read(trashInfo() + u'/' + QFileInfo(gone.value()).fileName() +
                                 QStringLiteral(".trashinfo"));
    QVERIFY2(info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(dangling, "/") +
                             "\nDeletionDate="),
             info.constData());

    // A failure names the item.
    const auto missing = trash.trash(tree.path(QStringLiteral("a/missing")));
    QVERIFY(!missing);
    // The failure text wraps the item in U+2068/U+2069 isolate marks and appends the system error
    // text.
    QCOMPARE(
        missing.error().text,
        QStringLiteral("Couldn't move “\u2068%1\u2069” to the Trash: No such file or directory")
            .arg(tree.path(QStringLiteral("a/missing"))));
}

void TestTrash::systemTrashNamesWhyItCannotBeMade_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("the home Trash") << QStringLiteral("home");
    QTest::newRow("the Trash at the top of another file system") << QStringLiteral("top");
}

// The folder the Trash would be made in is set to 0555, and the call runs with dropped privileges,
// so making the Trash fails with EACCES. The message must give that reason, and the item must stay
// where it was. The "top" row needs root to mount a tmpfs so the item lies on a file system of its
// own.
void TestTrash::systemTrashNamesWhyItCannotBeMade()
{
    QFETCH(QString, where);
    TempTree tree;
    QString item;
    QByteArray locked; // the folder the Trash would be made in
    std::optional<QByteArray> mounted;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // The guard restores the environment and detaches the mount even if a check fails; MNT_DETACH
    // unmounts lazily.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", dataHome);
        if (mounted)
            ::umount2(mounted->constData(), MNT_DETACH);
    });
    if (where == u"home") {
        if (!m_trashHere)
            QSKIP("the temporary folder is not on the fake home's file system");
        item = tree.file(QStringLiteral("a/report.txt"), "now");
        locked = QFile::encodeName(tree.folder(QStringLiteral("data")));
        qputenv("XDG_DATA_HOME", locked);
    } else {
        locked = QFile::encodeName(tree.folder(QStringLiteral("volume")));
        if (::geteuid() != 0 || ::mount("tmpfs", locked.constData(), "tmpfs", 0, nullptr) != 0)
            QSKIP("mounting a file system of its own needs root");
        mounted = locked;
        item = tree.file(QStringLiteral("volume/a/report.txt"), "now");
    }
    // Nothing may be made there, not even by root, whose rights the check below drops.
    QCOMPARE(::chmod(locked.constData(), 0555), 0);

    // Starts out holding a value, so the check below shows the call replaced it with an error.
    Expected<QString, FileError> moved = QString();
    {
        // Privileges stay dropped only inside this block, around the trash call.
        TestSupport::Unprivileged user;
        moved = SystemTrash().trash(item);
    }
    QVERIFY(!moved);
    QCOMPARE(moved.error().text,
             QStringLiteral("Couldn't move “\u2068%1\u2069” to the Trash: %2")
                 .arg(item, QString::fromLocal8Bit(std::strerror(EACCES))));
    QCOMPARE(read(item), QByteArray("now"));
}

void TestTrash::systemTrashWithoutRenameFlags_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("nameTaken"); // an entry without its info file bears the item's name

    QTest::newRow("file, flags refused") << EINVAL << false << false;
    QTest::newRow("folder, flags unknown to the kernel") << ENOSYS << true << false;
    QTest::newRow("file, its name taken in the Trash") << EINVAL << false << true;
    QTest::newRow("folder, its name taken in the Trash") << ENOSYS << true << true;
}

// Exactly one plain rename must have happened. The item lands directly in the files folder with
// its content, and its info entry records the percent-encoded original path. When the name is
// already taken, the item goes elsewhere and the stray file is left untouched.
void TestTrash::systemTrashWithoutRenameFlags()
{
    QFETCH(int, error);
    QFETCH(bool, folder);
    QFETCH(bool, nameTaken);
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString name = QStringLiteral("plain rename, %1").arg(QTest::currentDataTag());
    const QString item = folder ? tree.folder(name) : tree.file(name, "now");
    if (folder)
        tree.file(name + QStringLiteral("/inside.txt"), "inside");
    // The stray file has no info entry but takes the item's name in the Trash.
    const QString stray = trashFiles() + u'/' + name;
    if (nameTaken) {
        QFile file(stray);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left in the Trash");
    }
    const auto removeStray = qScopeGuard([&stray] { QFile::remove(stray); });
    // Set before the call because renameWithoutFlags reads them as globals.
    refusal = error;
    plainRenames = 0;

    const auto moved = SystemTrash(renameWithoutFlags).trash(item);
    QVERIFY2(moved, qPrintable(moved ? QString() : moved.error().text));
    QCOMPARE(plainRenames, 1);
    QVERIFY(!present(item));
    QCOMPARE(QFileInfo(moved.value()).path(), trashFiles());
    QCOMPARE(read(folder ? moved.value() + QStringLiteral("/inside.txt") : moved.value()),
             QByteArray(folder ? "inside" : "now"));
    QCOMPARE(SystemTrash::trashInfoPath(moved.value()), QString(QUrl::toPercentEncoding(item, "/")));
    // Never over what is there.
    if (nameTaken) {
        QVERIFY(moved.value() != stray);
        QCOMPARE(read(stray), QByteArray("left in the Trash"));
    } else {
        QCOMPARE(moved.value(), stray);
    }
}

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
