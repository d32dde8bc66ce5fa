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

/// The system Trash: where items go, their info entries, and why a Trash cannot be made.
class TestTrash : public QObject, protected RestoreHome
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpHome(); }
    void cleanupTestCase() { TestSupport::removeTree(m_home.path()); }

    void systemTrash();
    void systemTrashMakesItsDataFolder();
    void systemTrashNamesWhyItCannotBeMade_data();
    void systemTrashNamesWhyItCannotBeMade();
};

// ---- the Trash ----

void TestTrash::systemTrashMakesItsDataFolder()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    // A first trashing on a fresh account: the data folder does not exist yet.
    const QString fresh = m_home.filePath(QStringLiteral("fresh data"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(fresh));
    const auto restoreEnvironment = qScopeGuard([this] {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    });
    TempTree tree;
    const QString file = tree.file(QStringLiteral("report.txt"), "kept");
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
    const QByteArray info = read(trashInfo() + u'/' + QFileInfo(gone.value()).fileName() +
                                 QStringLiteral(".trashinfo"));
    QVERIFY2(info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(dangling, "/") +
                             "\nDeletionDate="),
             info.constData());

    // A failure names the item.
    const auto missing = trash.trash(tree.path(QStringLiteral("a/missing")));
    QVERIFY(!missing);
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

void TestTrash::systemTrashNamesWhyItCannotBeMade()
{
    QFETCH(QString, where);
    TempTree tree;
    QString item;
    QByteArray locked; // the folder the Trash would be made in
    std::optional<QByteArray> mounted;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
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

    Expected<QString, FileError> moved = QString();
    {
        TestSupport::Unprivileged user;
        moved = SystemTrash().trash(item);
    }
    QVERIFY(!moved);
    QCOMPARE(moved.error().text,
             QStringLiteral("Couldn't move “\u2068%1\u2069” to the Trash: %2")
                 .arg(item, QString::fromLocal8Bit(std::strerror(EACCES))));
    QCOMPARE(read(item), QByteArray("now"));
}

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
