/*
 * Tests the restorer against real temporary trees: copy names and date stamps, the read-only
 * rules, restoring a copy, replacing, undoing, and how each behaves when a step fails or the run
 * ends part-way. Most slots build a TempTree and get a Restorer from the RestoreHome helper
 * `restorer(roots, trasher, files)`, sometimes with an injected trasher or FileOperations object.
 * The small FileOperations and Trasher subclasses below fail, stop, kill the process or log events
 * at chosen steps. Tests that kill the run do it in a forked child. The parent then checks what is
 * on disk and what the next launch's RunningRestores::sweep leaves. Slots that need the Trash on
 * the temporary folder's file system skip when m_trashHere is false.
 */
#include "RestoreTestKit.h"

#include "RunningRestores.h"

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

#include <atomic>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace RestoreTestKit;
using TestSupport::BindMount;
using TestSupport::FileSizeLimit;
using TestSupport::TempTree;

/// The restorer: copy names, the read-only rules, restoring, replacing, undoing, and each of
/// them failing part-way.
class TestRestore : public QObject, protected RestoreHome
{
    Q_OBJECT

private slots:
    // Runs once before the first test; later slots rely on the fake home it sets up, including
    // m_home and m_trashHere.
    void initTestCase() { setUpHome(); }
    // Removes the whole fake home once every slot has run, so nothing a test put in its Trash
    // survives the run.
    void cleanupTestCase() { TestSupport::removeTree(m_home.path()); }

    void stamp_data();
    void stamp();
    void copyName_data();
    void copyName();
    void keepsExtension();
    void uniqueName_data();
    void uniqueName();
    void recordTitleAndEquality();
    void errorMessages_data();
    void errorMessages();

    void canonicalPath();
    void isReadOnly_data();
    void isReadOnly();
    void readOnlyBindMount();
    void readOnlySimulatedVolume();
    void checkSource();

    void restoreCopyFile();
    void restoreCopyFolderKeepsEverything();
    void restoreCopyRefusesReadOnlyTarget();
    void restoreCopyUnreadableSourceLeavesNothing();

    void replaceCurrentAndUndo();
    void putBackAndUndo();
    void replaceDanglingLinkAndUndo();
    void replaceRefusesReadOnlyPlaces();

    void undoCopy();
    void undoFailures();
    void undoTrashesWhatTheUserPutThere();

    void faultTrasherFails();
    void faultCopyBreaksOffHalfWay();
    void faultMoveIntoPlaceFails_data();
    void faultMoveIntoPlaceFails();
    void cutOffRestoreLeavesNothing_data();
    void cutOffRestoreLeavesNothing();
    void cutOffReplaceIsFinishedForward_data();
    void cutOffReplaceIsFinishedForward();
    void sweepNeverWaitsOnARecordName();
    void recordIsLockedBeforeItIsSeen();
    void unremovableCopyKeepsItsRecord_data();
    void unremovableCopyKeepsItsRecord();
    void recordWaitsForItsFolder_data();
    void recordWaitsForItsFolder();
    void noRestoreWithoutItsRecord_data();
    void noRestoreWithoutItsRecord();
    void sweepTrustsOnlyTheUsersOwnRecords_data();
    void sweepTrustsOnlyTheUsersOwnRecords();
    void sweepRefusesHostileRecords_data();
    void sweepRefusesHostileRecords();
    void unremovableCopyMessageFits();
    void endOfRunLeavesUndoWhole();
    void longNameFailureShowsItsReason();
    void faultUndoCannotMoveBack();
    void faultPlaceTakenDuringUndo();

    void copyIsOnTheDiskBeforeItIsMoved();
    void undoPutsBackOnlyTheTrashedItem_data();
    void undoPutsBackOnlyTheTrashedItem();
    void namesThatAreNotUtf8();
    void longNameFits();
    void swappedFolderCannotRedirect();
    void writeFailureNamesTheRestoredItem();
};

// ---- names ----

void TestRestore::stamp_data()
{
    // `date` is what gets stamped, `now` decides whether the year is shown, and `zone` is where
    // both are read.
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<QString>("expected");

    const QTimeZone utc = QTimeZone::utc();
    // Builds a whole-minute date, in UTC unless a zone is passed, so rows stay short.
    const auto at = [](int y, int mo, int d, int h, int mi,
                       const QTimeZone &zone = QTimeZone::utc()) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), zone);
    };
    // Rows dated 2025 show no year, so the fixture's `now` must fall in 2025 in UTC. Minutes
    // follow a dot, and the hour is on a 12-hour clock with am or pm.
    QTest::newRow("this year, minutes") << at(2025, 3, 5, 14, 7) << now << utc << "Mar 5 2.07pm";
    // With zero minutes only the hour is written: 14:00 gives "2pm", not "2.00pm".
    QTest::newRow("on the hour") << at(2025, 3, 5, 14, 0) << now << utc << "Mar 5 2pm";
    QTest::newRow("earlier year") << at(2024, 3, 5, 14, 7) << now << utc << "Mar 5 2024 2.07pm";
    QTest::newRow("later year") << at(2026, 1, 2, 8, 0) << now << utc << "Jan 2 2026 8am";
    // Hour 0 shows as 12 on the 12-hour clock, so 00:30 becomes "12.30am".
    QTest::newRow("half past midnight") << at(2025, 3, 5, 0, 30) << now << utc << "Mar 5 12.30am";
    // Noon is the first pm hour: 12:00 gives "12pm".
    QTest::newRow("noon") << at(2025, 3, 5, 12, 0) << now << utc << "Mar 5 12pm";
    QTest::newRow("midnight, other year")
        << at(2023, 12, 31, 0, 0) << now << utc << "Dec 31 2023 12am";
    QTest::newRow("morning, padded minutes")
        << at(2025, 7, 14, 9, 5) << now << utc << "Jul 14 9.05am";
    QTest::newRow("last minute before noon")
        << at(2025, 3, 5, 11, 59) << now << utc << "Mar 5 11.59am";
    QTest::newRow("last minute of the day")
        << at(2025, 3, 5, 23, 59) << now << utc << "Mar 5 11.59pm";

    // A fixed zone two hours east of UTC, used to show that both the day and the year are read in
    // the zone, not in UTC.
    const QTimeZone plusTwo(2 * 3600);
    // 23:30 UTC on Mar 5 is 01:30 on Mar 6 at +2, so the day changes too.
    QTest::newRow("zone moves the day")
        << at(2025, 3, 5, 23, 30) << now << plusTwo << "Mar 6 1.30am";
    // 23:30 UTC on New Year's Eve is already next year two hours east, the year of "now".
    QTest::newRow("zone moves the year")
        << at(2024, 12, 31, 23, 30) << now << plusTwo << "Jan 1 1.30am";
    // Here `now` is Dec 31 2025 23:00 UTC, which at +2 is already Jan 1 2026. Jun 1 2025 is then
    // in an earlier year and keeps "2025"; 10:00 UTC shows as 12pm.
    QTest::newRow("year of now read in the zone")
        << at(2025, 6, 1, 10, 0) << at(2025, 12, 31, 23, 0) << plusTwo << "Jun 1 2025 12pm";
}

void TestRestore::stamp()
{
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, now);
    QFETCH(QTimeZone, zone);
    QFETCH(QString, expected);
    // The zone is passed explicitly, so the rows do not depend on the machine's time zone.
    QCOMPARE(RestoreName::stamp(date, now, zone), expected);
}

void TestRestore::copyName_data()
{
    QTest::addColumn<QString>("name");
    // `keeps` says whether the item keeps its extension after the stamp; `extension` is what
    // copyExtension gives back for the same input.
    QTest::addColumn<bool>("keeps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("extension");

    // The stamp goes between the base name and the last extension, in parentheses after a space.
    QTest::newRow("file") << "report.txt" << true << "report (Mar 5 2.07pm).txt"
                          << "txt";
    QTest::newRow("no extension") << "Makefile" << true << "Makefile (Mar 5 2.07pm)"
                                  << "";
    // A single leading dot is not an extension, so ".profile" is treated as a whole base name.
    QTest::newRow("hidden name") << ".profile" << true << ".profile (Mar 5 2.07pm)"
                                 << "";
    QTest::newRow("hidden with extension")
        << ".config.json" << true << ".config (Mar 5 2.07pm).json"
        << "json";
    // Splitting at the last dot would leave a lone dot as the base, so "..txt" gets the stamp at
    // its end and no extension.
    QTest::newRow("hidden, one-character base") << "..txt" << true << "..txt (Mar 5 2.07pm)"
                                                << "";
    // Only the last extension is split off: "archive.tar.gz" keeps ".tar" in the base.
    QTest::newRow("last extension only")
        << "archive.tar.gz" << true << "archive.tar (Mar 5 2.07pm).gz"
        << "gz";
    // An empty extension after a trailing dot is not split off; the dot stays in the base.
    QTest::newRow("trailing dot") << "notes." << true << "notes. (Mar 5 2.07pm)"
                                  << "";
    // With `keeps` false the dot is ignored and the stamp goes at the very end, as it does for a
    // plain folder.
    QTest::newRow("folder") << "Photos.old" << false << "Photos.old (Mar 5 2.07pm)"
                            << "";
    // A folder that counts as a package keeps its extension, like a file.
    QTest::newRow("package") << "Notes.pages" << true << "Notes (Mar 5 2.07pm).pages"
                             << "pages";
}

void TestRestore::copyName()
{
    QFETCH(QString, name);
    QFETCH(bool, keeps);
    QFETCH(QString, expected);
    QFETCH(QString, extension);
    // The expected names show that the fixture's versionStamp reads "Mar 5 2.07pm".
    QCOMPARE(RestoreName::copyName(name, versionStamp, keeps), expected);
    QCOMPARE(RestoreName::copyExtension(name, keeps), extension);
}

void TestRestore::keepsExtension()
{
    TempTree tree;
    const QString file = tree.file(QStringLiteral("report.txt"));
    // The second argument is true for folders here. Files keep their extension whether or not they
    // exist, as "gone.txt" shows.
    QVERIFY(RestoreName::keepsExtension(file, false));
    QVERIFY(RestoreName::keepsExtension(tree.path(QStringLiteral("gone.txt")), false));
    // A folder keeps its extension only when it counts as a package: ".pages" and ".APP" do, so
    // the check ignores case; ".old" does not.
    QVERIFY(!RestoreName::keepsExtension(tree.folder(QStringLiteral("Photos.old")), true));
    QVERIFY(RestoreName::keepsExtension(tree.folder(QStringLiteral("Notes.pages")), true));
    QVERIFY(RestoreName::keepsExtension(tree.folder(QStringLiteral("Tool.APP")), true));
    // A package that cannot be looked up counts as a plain folder.
    QVERIFY(!RestoreName::keepsExtension(tree.path(QStringLiteral("Gone.pages")), true));
}

// Each row lists names already present in the folder, the copy name and its extension, and the
// name that uniqueName should claim.
void TestRestore::uniqueName_data()
{
    // A trailing "/" makes the name a folder; any other name is a file holding "x".
    QTest::addColumn<QStringList>("taken"); // "~name" is a link that points nowhere
    QTest::addColumn<QString>("copyName");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    const QString copy = QStringLiteral("report (Mar 5 2.07pm).txt");
    // The copy name is free even though the original name is taken.
    QTest::newRow("free") << QStringList{QStringLiteral("report.txt")} << copy << "txt" << copy;
    // A taken name gets a number after the stamp and before the extension, starting at 2.
    QTest::newRow("taken once") << QStringList{copy} << copy << "txt"
                                << "report (Mar 5 2.07pm) 2.txt";
    QTest::newRow("taken twice") << QStringList{copy, QStringLiteral("report (Mar 5 2.07pm) 2.txt")}
                                 << copy << "txt"
                                 << "report (Mar 5 2.07pm) 3.txt";
    // Numbers are tried from 2 upward, so a free 2 is used even when 3 is taken.
    QTest::newRow("gap is used") << QStringList{copy, QStringLiteral("report (Mar 5 2.07pm) 3.txt")}
                                 << copy << "txt"
                                 << "report (Mar 5 2.07pm) 2.txt";
    // A link that points nowhere still holds its name, so it counts as taken.
    QTest::newRow("dangling link") << QStringList{u'~' + copy} << copy << "txt"
                                   << "report (Mar 5 2.07pm) 2.txt";
    QTest::newRow("no extension") << QStringList{QStringLiteral("Makefile (Mar 5 2.07pm)")}
                                  << "Makefile (Mar 5 2.07pm)"
                                  << ""
                                  << "Makefile (Mar 5 2.07pm) 2";
    // An empty extension is passed, so for the dotted folder the number goes at the very end.
    QTest::newRow("folder with a dot")
        << QStringList{QStringLiteral("Photos.old (Mar 5 2.07pm)/")} << "Photos.old (Mar 5 2.07pm)"
        << ""
        << "Photos.old (Mar 5 2.07pm) 2";
}

void TestRestore::uniqueName()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, copyName);
    QFETCH(QString, extension);
    QFETCH(QString, expected);

    TempTree tree;
    for (const QString &name : taken) {
        if (name.startsWith(u'~'))
            tree.symlink(name.mid(1), QStringLiteral("/nonexistent/target"));
        else if (name.endsWith(u'/'))
            tree.folder(name.chopped(1));
        else
            tree.file(name, "x");
    }
    // The name is claimed as a restore claims it: the finished copy moves there.
    const OpenedEntry finished(tree.file(QStringLiteral(".yestercopy-1234abcd-copy"), "copy"));
    const int folder = finished.entry().folder;
    for (const QString &name : taken) {
        const QString plain = name.startsWith(u'~') ? name.mid(1) : name;
        // Every listed name, including the dangling link and the folder, must count as taken in
        // that folder before the claim is tried.
        QVERIFY(RestoreName::isTaken(plain.endsWith(u'/') ? plain.chopped(1) : plain, folder));
    }
    // The expected name must be free beforehand, so claiming it shows that the taken names were
    // skipped rather than overwritten.
    QVERIFY(!RestoreName::isTaken(expected, folder));
    FileOperations files;
    // movingInto gives uniqueName a move of the finished copy; the first candidate name the move
    // succeeds on is claimed and returned.
    const auto claimed = RestoreName::uniqueName(copyName, extension, folder,
                                                 RestoreName::movingInto(files, finished.entry()));
    QVERIFY(claimed);
    QCOMPARE(claimed.value(), expected);
    // The claimed name now holds the copy's contents, and no hidden temporary is left in the
    // folder.
    QCOMPARE(read(tree.path(expected)), QByteArray("copy"));
    QVERIFY(temporaries(tree.path()).isEmpty());
}

void TestRestore::recordTitleAndEquality()
{
    // The record holds: id, kind, original path, the trashed original, the restored path, the
    // version's date, and the trashed item's identity.
    RestoreRecord record{QUuid::createUuid(),
                         RestoreRecord::Kind::replace,
                         QStringLiteral("/home/a/report.txt"),
                         QStringLiteral("/t/report.txt"),
                         QStringLiteral("/home/a/report.txt"),
                         versionDate,
                         TrashedIdentity{1, 2, QStringLiteral("/home/a/report.txt")}};
    // The title puts the item's file name in curly quotes, wrapped in U+2068 and U+2069
    // directional isolates so a right-to-left name cannot reorder the surrounding words.
    QCOMPARE(record.title(), QStringLiteral("Replace “\u2068report.txt\u2069”"));
    QCOMPARE(RestoreRecord::kindText(record.kind), QStringLiteral("replace"));
    RestoreRecord copy = record;
    QCOMPARE(copy, record);
    // Equal records must hash alike so they can be used as QHash or QSet keys.
    QCOMPARE(qHash(copy), qHash(record));

    copy.kind = RestoreRecord::Kind::copy;
    QCOMPARE(copy.title(), QStringLiteral("Restore a Copy of “\u2068report.txt\u2069”"));
    QCOMPARE(RestoreRecord::kindText(copy.kind), QStringLiteral("copy"));
    QVERIFY(copy != record);

    // Each of the following fields is reset from `record` and then changed on its own, so every
    // one is shown to take part in equality.
    copy = record;
    copy.trashedOriginal.reset();
    QVERIFY(copy != record);
    copy = record;
    copy.id = QUuid::createUuid();
    QVERIFY(copy != record);
    copy = record;
    copy.versionDate = versionDate.addSecs(1);
    QVERIFY(copy != record);
    copy = record;
    copy.trashedIdentity->inode = 3;
    QVERIFY(copy != record);

    // A name that is not UTF-8 shows with the replacement character.
    copy.original = QStringLiteral("/home/a/") + NativePath::decode("Caf\xe9.txt");
    QCOMPARE(copy.title(), QStringLiteral("Replace “\u2068Caf\uFFFD.txt\u2069”"));
}

void TestRestore::errorMessages_data()
{
    QTest::addColumn<RestoreError>("error");
    QTest::addColumn<QString>("message");

    // Each message wraps the path in the same directional isolates as record titles.
    const QString p = QStringLiteral("/Users/a/report.txt");
    QTest::newRow("intoReadOnly")
        << RestoreError::intoReadOnly(p)
        << "Yestercopy never writes into a backup or snapshot (\u2068/Users/a/report.txt\u2069).";
    QTest::newRow("sourceMissing")
        << RestoreError::sourceMissing(p)
        << "The earlier copy isn't there any more (\u2068/Users/a/report.txt\u2069). "
           "Is the backup disk still connected?";
    QTest::newRow("originalNotInTrash")
        << RestoreError::originalNotInTrash(p)
        << "The original isn't in the Trash any more "
           "(\u2068/Users/a/report.txt\u2069), so it can't be put back.";
    QTest::newRow("restoredMissing")
        << RestoreError::restoredMissing(p)
        << "The restored item has been moved or deleted (\u2068/Users/a/report.txt\u2069).";
    QTest::newRow("placeTaken")
        << RestoreError::placeTaken(p)
        << "Something else is now at \u2068/Users/a/report.txt\u2069; move it first.";
    QTest::newRow("sameItem") << RestoreError::sameItem()
                              << "That's the file itself, not an earlier copy.";
    // A path containing "%1" and "%2" appears unchanged, so the path is not run through a second
    // round of placeholder filling.
    QTest::newRow("path with placeholders")
        << RestoreError::placeTaken(QStringLiteral("/a/%1 %2"))
        << "Something else is now at \u2068/a/%1 %2\u2069; move it first.";
}

void TestRestore::errorMessages()
{
    QFETCH(RestoreError, error);
    QFETCH(QString, message);
    QCOMPARE(error.description(), message);
    // A RestoreFailure built from a RestoreError shows the same text, returns that error from
    // restoreError(), and has no fileError().
    QCOMPARE(RestoreFailure(error).description(), message);
    QCOMPARE(*RestoreFailure(error).restoreError(), error);
    QVERIFY(!RestoreFailure(error).fileError());
    // Errors compare by both kind and path: the same kind with another path differs, and so does
    // another kind with the same path.
    QVERIFY(RestoreError::placeTaken(QStringLiteral("/a")) !=
            RestoreError::placeTaken(QStringLiteral("/b")));
    QVERIFY(RestoreError::placeTaken(QStringLiteral("/a")) !=
            RestoreError::restoredMissing(QStringLiteral("/a")));

    // A failure built from a FileError shows that error's text as it is and has no restoreError().
    const RestoreFailure system(FileError{QStringLiteral("No space left on device")});
    QCOMPARE(system.description(), QStringLiteral("No space left on device"));
    QVERIFY(!system.restoreError());
}

// ---- the read-only rule ----

void TestRestore::canonicalPath()
{
    TempTree tree;
    // The base is canonicalised first because the temporary folder itself may be reached through a
    // link.
    const QString base = QFileInfo(tree.path()).canonicalFilePath();
    tree.folder(QStringLiteral("real/inner"));
    tree.symlink(QStringLiteral("link"), QStringLiteral("real"));

    // "." and ".." segments are resolved, so "real/./inner/../x" becomes "real/x".
    QCOMPARE(Restorer::canonicalPath(tree.path(QStringLiteral("real/./inner/../x"))),
             base + QStringLiteral("/real/x"));
    QCOMPARE(Restorer::canonicalPath(tree.path(QStringLiteral("real/inner/"))),
             base + QStringLiteral("/real/inner"));
    // Links among the folders are followed: "link" leads to "real".
    QCOMPARE(Restorer::canonicalPath(tree.path(QStringLiteral("link/inner/x"))),
             base + QStringLiteral("/real/inner/x"));
    // The last component stays as it is, even when it is a link.
    QCOMPARE(Restorer::canonicalPath(tree.path(QStringLiteral("link"))),
             base + QStringLiteral("/link"));
    // Folders that do not exist are kept after the part that does.
    QCOMPARE(Restorer::canonicalPath(tree.path(QStringLiteral("link/gone/deeper/x"))),
             base + QStringLiteral("/real/gone/deeper/x"));
    // Paths under /private/tmp and /private/var are given as /tmp and /var, while /private/etc
    // keeps its prefix.
    QCOMPARE(Restorer::canonicalPath(QStringLiteral("/private/tmp/a/b")),
             QStringLiteral("/tmp/a/b"));
    QCOMPARE(Restorer::canonicalPath(QStringLiteral("/private/var/a")), QStringLiteral("/var/a"));
    QCOMPARE(Restorer::canonicalPath(QStringLiteral("/private/etc/a")),
             QStringLiteral("/private/etc/a"));
    // The root stays "/" rather than becoming an empty string.
    QCOMPARE(Restorer::canonicalPath(QStringLiteral("/")), QStringLiteral("/"));
}

void TestRestore::isReadOnly_data()
{
    // Paths starting with "@" lie in a fresh tree holding backup/, backup2/, home/ and the
    // links home/to-backup -> ../backup and rootlink -> backup.
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("readOnly");

    const QStringList backup{QStringLiteral("@backup")};
    // The tree's paths are only known at run time, so they are written with "@" and resolved by
    // `place` in isReadOnly().
    QTest::newRow("inside a root") << backup << "@backup/x.txt" << true;
    QTest::newRow("deep inside a root") << backup << "@backup/a/b/c" << true;
    QTest::newRow("the root itself") << backup << "@backup" << true;
    QTest::newRow("root given with a slash")
        << QStringList{QStringLiteral("@backup/")} << "@backup/x" << true;
    // Roots match whole path components: "backup" does not cover "backup2".
    QTest::newRow("a sibling sharing the prefix") << backup << "@backup2/x" << false;
    QTest::newRow("outside every root") << backup << "@home/x.txt" << false;
    QTest::newRow("no roots") << QStringList{} << "@home/x.txt" << false;
    // The link inside home leads into backup, so the path is read-only even though its text does
    // not start with the root.
    QTest::newRow("through a link in its folder") << backup << "@home/to-backup/x.txt" << true;
    QTest::newRow("root given through a link")
        << QStringList{QStringLiteral("@rootlink")} << "@backup/x.txt" << true;
    // "/" as a root covers every path.
    QTest::newRow("the system root as root")
        << QStringList{QStringLiteral("/")} << "@home/x" << true;
    // The mount folder under /Volumes is read-only without any root given. A sibling whose name
    // merely starts the same way is not.
    QTest::newRow("Time Machine mounts") << QStringList{} << "/Volumes/.timemachine/disk/x" << true;
    QTest::newRow("Time Machine's folder name only")
        << QStringList{} << "/Volumes/.timemachineX/x" << false;
    // Anything inside a folder named Backups.backupdb is read-only, but the folder's own path is
    // not.
    QTest::newRow("a backup database") << QStringList{} << "@disk/Backups.backupdb/mac/x" << true;
    QTest::newRow("the backup database's own name")
        << QStringList{} << "@disk/Backups.backupdb" << false;
}

void TestRestore::isReadOnly()
{
    QFETCH(QStringList, roots);
    QFETCH(QString, path);
    QFETCH(bool, readOnly);

    TempTree tree;
    tree.folder(QStringLiteral("backup"));
    tree.folder(QStringLiteral("backup2"));
    tree.folder(QStringLiteral("home"));
    tree.symlink(QStringLiteral("home/to-backup"), QStringLiteral("../backup"));
    tree.symlink(QStringLiteral("rootlink"), QStringLiteral("backup"));
    // Turns "@" paths into paths inside this row's tree and leaves absolute paths such as
    // "/Volumes/…" unchanged.
    const auto place = [&tree](const QString &p) {
        return p.startsWith(u'@') ? tree.path(p.mid(1)) : p;
    };
    QStringList absolute;
    for (const QString &root : roots)
        absolute.append(place(root));
    // A Restorer built with this row's roots, already made absolute.
    QCOMPARE(restorer(absolute).isReadOnly(place(path)), readOnly);
}

void TestRestore::readOnlyBindMount()
{
    // A bind mount needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        QSKIP("a bind mount needs root");
    TempTree tree;
    const QString source = tree.file(QStringLiteral("src/report.txt"), "then");
    const QString mounted = tree.folder(QStringLiteral("ro"));
    tree.folder(QStringLiteral("home"));
    // Binds src onto ro; the last argument asks for the read-only remount named in the skip
    // message below.
    const BindMount bind(QFileInfo(source).path(), mounted, true);
    if (!bind.error().isEmpty())
        QSKIP("mount --bind and remount,bind,ro are not permitted here");

    const Restorer r = restorer();
    // No roots are given to the restorer, so the refusal comes from the mount itself, and it
    // covers paths that do not exist yet, such as deeper/x.
    QVERIFY(r.isReadOnly(mounted + QStringLiteral("/report.txt")));
    QVERIFY(r.isReadOnly(mounted + QStringLiteral("/deeper/x")));
    // The same file reached through its writable path is not read-only.
    QVERIFY(!r.isReadOnly(source));
    QVERIFY(!r.isReadOnly(tree.path(QStringLiteral("home/x"))));
    // Reached through a link, it is refused all the same.
    tree.symlink(QStringLiteral("home/to-ro"), mounted);
    QVERIFY(r.isReadOnly(tree.path(QStringLiteral("home/to-ro/x"))));

    // Restoring with a current item inside the mount fails with intoReadOnly, and the mount still
    // holds only the original file.
    const auto result = r.restoreCopy(tree.file(QStringLiteral("home/other.txt"), "o"),
                                      mounted + QStringLiteral("/report.txt"), versionDate);
    QVERIFY(!result);
    QCOMPARE(result.error().restoreError()->kind, RestoreError::Kind::intoReadOnly);
    QCOMPARE(QDir(mounted).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("report.txt")});
}

void TestRestore::readOnlySimulatedVolume()
{
    TempTree root;
    // A volume table in the fake system root: tab-separated mount point, name, file system and
    // rw/ro. The second line marks the volume under /Volumes as read-only.
    root.file(QStringLiteral(".volumes"),
              "/\tMacintosh HD\tapfs\trw\n/Volumes/Backup Disk\tBackup Disk\thfs\tro\n");
    root.folder(QStringLiteral("Volumes/Backup Disk/Archive"));
    root.folder(QStringLiteral("Users/a"));
    // The environment variable points the restorer at the fake root. The scope guard clears it
    // even when a check fails and the slot returns early.
    qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(root.path()));
    const auto unset = qScopeGuard([] { qunsetenv("YESTERCOPY_SYSTEM_ROOT"); });

    const Restorer r = restorer();
    QVERIFY(r.isReadOnly(root.path(QStringLiteral("Volumes/Backup Disk/Archive/x.txt"))));
    // A folder that does not exist yet on the read-only volume is still refused.
    QVERIFY(r.isReadOnly(root.path(QStringLiteral("Volumes/Backup Disk/not yet/x.txt"))));
    QVERIFY(!r.isReadOnly(root.path(QStringLiteral("Users/a/x.txt"))));
}

void TestRestore::checkSource()
{
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const QString dangling =
        tree.symlink(QStringLiteral("backup/link.txt"), QStringLiteral("nowhere"));
    tree.symlink(QStringLiteral("alias"), QStringLiteral("home"));
    const Restorer r = restorer();

    // A distinct, existing version passes the check.
    QVERIFY(r.checkSource(version, current));
    QCOMPARE(r.checkSource(tree.path(QStringLiteral("backup/gone.txt")), current).error(),
             RestoreError::sourceMissing(tree.path(QStringLiteral("backup/gone.txt"))));
    // A dangling link counts as missing, so the check looks through the link to what it points at.
    QCOMPARE(r.checkSource(dangling, current).error(), RestoreError::sourceMissing(dangling));
    QCOMPARE(r.checkSource(current, current).error(), RestoreError::sameItem());
    // The version reached through the alias link resolves to the current item itself, so it is
    // refused as sameItem.
    QCOMPARE(r.checkSource(tree.path(QStringLiteral("alias/report.txt")), current).error(),
             RestoreError::sameItem());

    // Both operations check first and write nothing.
    for (const bool replacing : {false, true}) {
        const auto result = replacing ? r.replace(dangling, current, versionDate)
                                      : r.restoreCopy(dangling, current, versionDate);
        QCOMPARE(result.error(), RestoreFailure(RestoreError::sourceMissing(dangling)));
        const auto same = replacing ? r.replace(current, current, versionDate)
                                    : r.restoreCopy(current, current, versionDate);
        QCOMPARE(same.error(), RestoreFailure(RestoreError::sameItem()));
        QCOMPARE(QDir(tree.path(QStringLiteral("home")))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("report.txt")});
        QCOMPARE(read(current), QByteArray("now"));
    }
}

// ---- restoring a copy ----

void TestRestore::restoreCopyFile()
{
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    // The version's modification time, with seconds, must carry over to the copy.
    const QDateTime modified(QDate(2025, 3, 5), QTime(14, 7, 3), QTimeZone::utc());
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then", modified);
    // These permissions are owner read and write plus group read, which is 0640 as checked below.
    QFile::setPermissions(version, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const Restorer r = restorer({tree.path(QStringLiteral("backup"))});

    // Roots contain only backup, where the version lives, and reading from a read-only place is
    // allowed.
    const auto first = r.restoreCopy(version, current, versionDate);
    QVERIFY2(first, qPrintable(first ? QString() : first.error().description()));
    const QString expected = tree.path(QStringLiteral("home/report (Mar 5 2.07pm).txt"));
    QCOMPARE(first.value().kind, RestoreRecord::Kind::copy);
    QCOMPARE(first.value().restored, expected);
    // A copy trashes nothing, so the record has no trashed original.
    QVERIFY(!first.value().trashedOriginal);
    QCOMPARE(first.value().original, current);
    QCOMPARE(first.value().versionDate, versionDate);
    QCOMPARE(read(expected), QByteArray("then"));
    QCOMPARE(read(current), QByteArray("now"));
    QCOMPARE(QFileInfo(expected).lastModified(), modified);
    // Masking with 07777 drops the file-type bits, leaving only the permission bits to compare
    // with 0640.
    QCOMPARE(lstatOf(expected).st_mode & 07777, mode_t(0640));

    // The first copy's name is now taken, so the second gets " 2" and a new record id.
    const auto second = r.restoreCopy(version, current, versionDate);
    QVERIFY(second);
    QCOMPARE(second.value().restored,
             tree.path(QStringLiteral("home/report (Mar 5 2.07pm) 2.txt")));
    QVERIFY(second.value().id != first.value().id);

    // The current item need not exist any more; the copy goes beside its place.
    const QString gone = tree.path(QStringLiteral("home/Makefile"));
    const QString makefile = tree.file(QStringLiteral("backup/Makefile"), "all:");
    // With no extension the number goes at the end of the copy name.
    QCOMPARE(r.restoreCopy(makefile, gone, versionDate).value().restored,
             tree.path(QStringLiteral("home/Makefile (Mar 5 2.07pm)")));
    QCOMPARE(r.restoreCopy(makefile, gone, versionDate).value().restored,
             tree.path(QStringLiteral("home/Makefile (Mar 5 2.07pm) 2")));
}

void TestRestore::restoreCopyFolderKeepsEverything()
{
    TempTree tree;
    const QDateTime old(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    tree.file(QStringLiteral("backup/Photos.old/a.jpg"), "jpeg", old);
    tree.file(QStringLiteral("backup/Photos.old/sub/b.txt"), "bee", old.addDays(1));
    tree.file(QStringLiteral("backup/Photos.old/.hidden"), "hidden", old);
    const QString tool = tree.file(QStringLiteral("backup/Photos.old/run.sh"), "#!/bin/sh\n", old);
    // run.sh gets its own permission set so the mode comparison below also covers execute bits.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadOther | QFile::ExeOther);
    tree.file(QStringLiteral("backup/Photos.old/locked/c.txt"), "sea", old);
    tree.symlink(QStringLiteral("backup/Photos.old/to-a"), QStringLiteral("a.jpg"));
    tree.symlink(QStringLiteral("backup/Photos.old/nowhere"), QStringLiteral("../../missing"));
    tree.folder(QStringLiteral("backup/Photos.old/empty"));
    const QString locked = tree.path(QStringLiteral("backup/Photos.old/locked"));
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    const QString version = tree.path(QStringLiteral("backup/Photos.old"));
    // Folder times are set last because adding entries changes a folder's modification time.
    for (const QString &folder : {locked, tree.path(QStringLiteral("backup/Photos.old/sub")),
                                  tree.path(QStringLiteral("backup/Photos.old/empty")), version})
        TestSupport::setModified(folder, old.addDays(7));
    const QString current = tree.folder(QStringLiteral("home/Photos.old"));

    const auto result = restorer().restoreCopy(version, current, versionDate);
    QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
    const QString copy = tree.path(QStringLiteral("home/Photos.old (Mar 5 2.07pm)"));
    QCOMPARE(result.value().restored, copy);

    // Walks the version, hidden entries included, and compares each entry with its counterpart in
    // the copy: mode, modification time to the nanosecond, link text and file contents.
    QDirIterator it(version, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList compared;
    while (it.hasNext()) {
        const QString from = it.next();
        const QString relative = QDir(version).relativeFilePath(from);
        const QString to = copy + u'/' + relative;
        const struct stat a = lstatOf(from), b = lstatOf(to);
        QVERIFY2(present(to), qPrintable(relative));
        QCOMPARE(b.st_mode, a.st_mode);
        QCOMPARE(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
        QCOMPARE(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
        if (S_ISLNK(a.st_mode))
            QCOMPARE(linkText(to), linkText(from));
        if (S_ISREG(a.st_mode))
            QCOMPARE(read(to), read(from));
        compared.append(relative);
    }
    // Ten entries: a.jpg, .hidden, run.sh, to-a, nowhere, empty, sub, sub/b.txt, locked and
    // locked/c.txt.
    QCOMPARE(compared.size(), 10);
    // to-a holds the relative text "a.jpg", so in the copy it points at the copy's own a.jpg, not
    // at the backup.
    QCOMPARE(QFileInfo(copy + QStringLiteral("/to-a")).symLinkTarget(),
             copy + QStringLiteral("/a.jpg"));
    QCOMPARE(lstatOf(copy).st_mtim.tv_sec, lstatOf(version).st_mtim.tv_sec);

    // A package keeps its extension after the stamp.
    tree.file(QStringLiteral("backup/Notes.pages/index.xml"), "<doc/>");
    const auto package =
        restorer().restoreCopy(tree.path(QStringLiteral("backup/Notes.pages")),
                               tree.path(QStringLiteral("home/Notes.pages")), versionDate);
    QCOMPARE(package.value().restored,
             tree.path(QStringLiteral("home/Notes (Mar 5 2.07pm).pages")));
}

void TestRestore::restoreCopyRefusesReadOnlyTarget()
{
    TempTree tree;
    const QString version = tree.file(QStringLiteral("elsewhere/report.txt"), "then");
    const QString current = tree.file(QStringLiteral("snapshot/report.txt"), "now");
    const auto result = restorer({tree.path(QStringLiteral("snapshot"))})
                            .restoreCopy(version, current, versionDate);
    QVERIFY(!result);
    // The error names the path the copy would have taken, which shows the name is worked out
    // before the read-only check refuses it.
    QCOMPARE(result.error(), RestoreFailure(RestoreError::intoReadOnly(
                                 tree.path(QStringLiteral("snapshot/report (Mar 5 2.07pm).txt")))));
    QCOMPARE(QDir(tree.path(QStringLiteral("snapshot")))
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("report.txt")});
}

void TestRestore::restoreCopyUnreadableSourceLeavesNothing()
{
    TempTree tree;
    tree.file(QStringLiteral("backup/Folder/a.txt"), "a");
    const QString secret = tree.file(QStringLiteral("backup/Folder/z-secret.txt"), "secret");
    // Only the owner's write bit is set, so an unprivileged reader cannot open the file. The "z-"
    // name puts it after a.txt in the folder.
    QFile::setPermissions(secret, QFile::WriteOwner);
    const QString home = tree.folder(QStringLiteral("home"));
    ::chmod(QFile::encodeName(home).constData(), 0777);
    const QString current = tree.path(QStringLiteral("home/Folder"));

    // Declared before the block so the result outlives the Unprivileged guard, which lasts only
    // for the restore call.
    Expected<RestoreRecord, RestoreFailure> result = RestoreFailure(RestoreError::sameItem());
    {
        // Running the restore as an unprivileged user is needed because root could read the file
        // despite its permissions.
        const TestSupport::Unprivileged user;
        result = restorer().restoreCopy(tree.path(QStringLiteral("backup/Folder")), current,
                                        versionDate);
    }
    QVERIFY(!result);
    QVERIFY(result.error().fileError());
    // The message names the earlier copy's file, which is what could not be read.
    QCOMPARE(
        result.error().description(),
        QStringLiteral("Couldn't read “\u2068%1\u2069” from the earlier copy: Permission denied")
            .arg(secret));
    // Nothing is left in home, hidden names included, so the partly copied a.txt did not survive.
    QVERIFY(
        QDir(home).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// ---- replacing ----

void TestRestore::replaceCurrentAndUndo()
{
    // Each slot that trashes items skips unless the Trash is on the temporary folder's file
    // system.
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const Restorer r = restorer({tree.path(QStringLiteral("backup"))});

    const auto result = r.replace(version, current, versionDate);
    QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
    const RestoreRecord record = result.value();
    QCOMPARE(record.kind, RestoreRecord::Kind::replace);
    QCOMPARE(record.restored, current);
    QCOMPARE(record.original, current);
    QCOMPARE(record.versionDate, versionDate);
    QVERIFY(record.trashedOriginal);
    // The replaced item went to the fake home's Trash and keeps its old contents, while the
    // version stays in the backup.
    QVERIFY(record.trashedOriginal->startsWith(trashFiles()));
    QCOMPARE(read(current), QByteArray("then"));
    QCOMPARE(read(*record.trashedOriginal), QByteArray("now"));
    QCOMPARE(read(version), QByteArray("then"));
    QVERIFY(temporaries(tree.path(QStringLiteral("home"))).isEmpty());
    // It left from a hidden name, but the Trash knows it by its own name and place.
    QVERIFY(QFileInfo(*record.trashedOriginal).fileName().startsWith(u"report.txt"));
    // The Trash entry's info holds the percent-encoded path the item came from; decoded, it must
    // be the current item's path.
    QCOMPARE(
        QUrl::fromPercentEncoding(SystemTrash::trashInfoPath(*record.trashedOriginal).toLatin1()),
        current);

    // Undo brings "now" back to the place and removes the original's Trash entry along with its
    // info file.
    QVERIFY(r.undo(record));
    QCOMPARE(read(current), QByteArray("now"));
    QVERIFY(!present(*record.trashedOriginal));
    // The original's entry leaves the Trash with it; the replacement is in the Trash.
    QVERIFY(!present(trashInfo() + u'/' + QFileInfo(*record.trashedOriginal).fileName() +
                     QStringLiteral(".trashinfo")));
    // The replacement is not deleted: its "then" contents are found in the Trash.
    QVERIFY(contentsBelow({trashFiles()}).contains("then"));

    // A folder is replaced whole.
    tree.file(QStringLiteral("home/Docs/new.txt"), "new");
    tree.file(QStringLiteral("backup/Docs/old.txt"), "old");
    const auto folder = r.replace(tree.path(QStringLiteral("backup/Docs")),
                                  tree.path(QStringLiteral("home/Docs")), versionDate);
    QVERIFY(folder);
    QCOMPARE(QDir(tree.path(QStringLiteral("home/Docs"))).entryList(QDir::Files),
             QStringList{QStringLiteral("old.txt")});
    QCOMPARE(read(*folder.value().trashedOriginal + QStringLiteral("/new.txt")), QByteArray("new"));
}

void TestRestore::putBackAndUndo()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    // Nothing exists at the place, so the replace only puts the version there and trashes nothing.
    const QString current = tree.path(QStringLiteral("home/gone.txt"));
    tree.folder(QStringLiteral("home"));
    const QString version = tree.file(QStringLiteral("backup/gone.txt"), "then");
    const Restorer r = restorer();

    const auto result = r.replace(version, current, versionDate);
    QVERIFY(result);
    QVERIFY(!result.value().trashedOriginal);
    QCOMPARE(read(current), QByteArray("then"));

    // Undoing a put-back has no original to restore; it trashes the put-back item and leaves the
    // place empty.
    QVERIFY(r.undo(result.value()));
    QVERIFY(!present(current));
    QVERIFY(contentsBelow({trashFiles()}).contains("then"));
}

void TestRestore::replaceDanglingLinkAndUndo()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    // A dangling link is an item at the place, so it is trashed like any other item, unlike a
    // dangling source.
    const QString current =
        tree.symlink(QStringLiteral("home/report.txt"), QStringLiteral("nowhere"));
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const Restorer r = restorer();

    const auto result = r.replace(version, current, versionDate);
    QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
    QVERIFY(result.value().trashedOriginal);
    QCOMPARE(read(current), QByteArray("then"));

    // The link in the Trash points nowhere, yet it is the original and comes back.
    QVERIFY(r.undo(result.value()));
    // The link comes back with its text, "nowhere", unchanged.
    QCOMPARE(linkText(current), QByteArray("nowhere"));
}

void TestRestore::replaceRefusesReadOnlyPlaces()
{
    TempTree tree;
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const QString current = tree.file(QStringLiteral("snap/report.txt"), "now");

    // The error's path is the hidden copy ".yestercopy-…-report.txt" in snap, so the check refuses
    // before that copy is written.
    const auto inside =
        restorer({tree.path(QStringLiteral("snap"))}).replace(version, current, versionDate);
    QVERIFY(!inside);
    const RestoreError *error = inside.error().restoreError();
    QCOMPARE(error->kind, RestoreError::Kind::intoReadOnly);
    QVERIFY(QFileInfo(error->path).fileName().startsWith(QStringLiteral(".yestercopy-")));
    QVERIFY(error->path.endsWith(QStringLiteral("-report.txt")));
    QCOMPARE(QFileInfo(error->path).path(), tree.path(QStringLiteral("snap")));

    // A root that is the item itself: the hidden copy could go, the item's place cannot.
    const auto itself = restorer({current}).replace(version, current, versionDate);
    QCOMPARE(itself.error(), RestoreFailure(RestoreError::intoReadOnly(current)));

    QCOMPARE(read(current), QByteArray("now"));
    // Both refusals leave the item untouched and no hidden copy behind.
    QVERIFY(temporaries(tree.path(QStringLiteral("snap"))).isEmpty());
}

// ---- undoing ----

void TestRestore::undoCopy()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const Restorer r = restorer();
    const RestoreRecord record = r.restoreCopy(version, current, versionDate).value();

    // Undoing a copy trashes the copy and leaves the current item alone.
    QVERIFY(r.undo(record));
    QVERIFY(!present(record.restored));
    QCOMPARE(read(current), QByteArray("now"));
    QVERIFY(contentsBelow({trashFiles()}).contains("then"));

    // The copy is gone now: the second undo has nothing to move.
    QCOMPARE(r.undo(record).error(),
             RestoreFailure(RestoreError::restoredMissing(record.restored)));
}

void TestRestore::undoFailures()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const Restorer r = restorer();

    // The user emptied the Trash: nothing is moved.
    const RestoreRecord replaced = r.replace(version, current, versionDate).value();
    // Deleting the trashed original stands for the user emptying the Trash; undo then refuses and
    // leaves "then" at the place.
    QVERIFY(QFile::remove(*replaced.trashedOriginal));
    QCOMPARE(r.undo(replaced).error(),
             RestoreFailure(RestoreError::originalNotInTrash(*replaced.trashedOriginal)));
    QCOMPARE(read(current), QByteArray("then"));

    // The restored copy was deleted.
    const RestoreRecord copied = r.restoreCopy(version, current, versionDate).value();
    // The restored copy was removed by hand, so undo has nothing to move.
    QVERIFY(QFile::remove(copied.restored));
    QCOMPARE(r.undo(copied).error(),
             RestoreFailure(RestoreError::restoredMissing(copied.restored)));

    // An undo never moves anything out of a read-only place.
    const RestoreRecord again = r.restoreCopy(version, current, versionDate).value();
    // With home as a root, undo will not move the copy out of it and leaves it where it is.
    const auto guarded = restorer({tree.path(QStringLiteral("home"))}).undo(again);
    QCOMPARE(guarded.error(), RestoreFailure(RestoreError::intoReadOnly(again.restored)));
    QVERIFY(present(again.restored));

    // The trasher's own error comes through unchanged.
    const auto broken = std::make_shared<ScriptedTrasher>(
        [](const QString &) { return FileError{QStringLiteral("The Trash is unavailable.")}; });
    QCOMPARE(restorer({}, broken).undo(again).error().description(),
             QStringLiteral("The Trash is unavailable."));
    QVERIFY(present(again.restored));
}

void TestRestore::undoTrashesWhatTheUserPutThere()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const Restorer r = restorer();
    const RestoreRecord record = r.replace(version, current, versionDate).value();

    // After the replace the user saved something new at the place.
    QVERIFY(QFile::remove(current));
    tree.file(QStringLiteral("home/report.txt"), "newer work");
    QVERIFY(r.undo(record));
    QCOMPARE(read(current), QByteArray("now"));
    // The undo trashes the user's new work rather than deleting it: both contents must still be
    // found.
    verifyKept({"now", "newer work"}, {tree.path(QStringLiteral("home"))});
}

// ---- injected faults ----

void TestRestore::faultTrasherFails()
{
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    // Every trash attempt fails with this message.
    const auto broken = std::make_shared<ScriptedTrasher>(
        [](const QString &) { return FileError{QStringLiteral("The Trash is full.")}; });

    // The replace stops at the trash step with the trasher's error, the current item unchanged and
    // no hidden copy left.
    const auto result = restorer({}, broken).replace(version, current, versionDate);
    QVERIFY(!result);
    QCOMPARE(result.error(), RestoreFailure(FileError{QStringLiteral("The Trash is full.")}));
    QCOMPARE(read(current), QByteArray("now"));
    QVERIFY(temporaries(tree.path(QStringLiteral("home"))).isEmpty());
}

void TestRestore::faultCopyBreaksOffHalfWay()
{
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/Docs/mine.txt"), "now");
    const QString home = tree.path(QStringLiteral("home"));
    tree.file(QStringLiteral("backup/Docs/a.txt"), "aaaaaaaaaa");
    tree.file(QStringLiteral("backup/Docs/b.txt"), "bbbbbbbbbb");
    tree.file(QStringLiteral("backup/Docs/sub/c.txt"), "cccccccccc");
    const QString version = tree.path(QStringLiteral("backup/Docs"));

    // The failure is injected at each of the three files in turn (two in Docs and one in sub), for
    // both a copy and a replace.
    for (int failing = 1; failing <= 3; ++failing) {
        for (const bool replacing : {false, true}) {
            const auto files = std::make_shared<FaultyFiles>();
            files->failingFile = failing;
            const Restorer r = restorer({}, {}, files);
            const auto result =
                replacing
                    ? r.replace(version, tree.path(QStringLiteral("home/Docs")), versionDate)
                    : r.restoreCopy(version, tree.path(QStringLiteral("home/Docs")), versionDate);
            QVERIFY(!result);
            // The injected failure is reported with the system's text for an I/O error.
            QCOMPARE(result.error().description(), QStringLiteral("Input/output error"));
            // No partial copy is left, visible or hidden, and the current folder is as it was.
            QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                          QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("Docs")});
            QCOMPARE(read(current), QByteArray("now"));
        }
    }
}

void TestRestore::faultMoveIntoPlaceFails_data()
{
    QTest::addColumn<bool>("replacing");
    // The step made to fail: moving the copy into place, moving the trashed original back, the
    // sync after the move, or removing the hidden copy.
    QTest::addColumn<QString>("failing"); // "move", "move back", "sync", "remove"
    // The message; %1 the current item's path, %2 its name in the Trash, %3 the hidden copy.
    QTest::addColumn<QString>("message");
    // An empty value means nothing should be at the place afterwards.
    QTest::addColumn<QByteArray>("left"); // what is at the current item's place afterwards

    // The sentence appended when the current item stays in the Trash; %2 is its name there.
    const QString trashed = QStringLiteral(" The current “\u2068report.txt\u2069” is in the "
                                           "Trash, as “\u2068%2\u2069”.");
    const QString synced =
        QStringLiteral("Couldn't write “\u2068%1\u2069” to the disk: ") + qt_error_string(EIO);
    // The copy cannot move in, the original comes back from the Trash, and only the move error is
    // reported.
    QTest::newRow("replace: moved back") << true << "move"
                                         << "Injected move failure" << QByteArray("now");
    // The original cannot come back either, so the place is empty and the message tells where the
    // item is in the Trash.
    QTest::newRow("replace: moving back fails too")
        << true << "move back" << QStringLiteral("Injected move failure.") + trashed
        << QByteArray();
    // The copy is in place but could not be synced, so the original stays in the Trash and the
    // message says so.
    QTest::newRow("replace: the last sync fails")
        << true << "sync" << synced + u'.' + trashed << QByteArray("then");
    // The copy cannot move in and its hidden copy cannot be removed; the original comes back, and
    // the message defers the removal to the next launch.
    QTest::newRow("replace: the hidden copy stays")
        << true << "remove"
        << "Injected move failure. The hidden copy of “\u2068report.txt\u2069” couldn't be "
           "removed; the next launch will."
        << QByteArray("now");
    QTest::newRow("copy: the name cannot be taken") << false << "move"
                                                    << "Injected move failure" << QByteArray("now");
    // A copy whose sync fails is removed again, so the current item is all that remains.
    QTest::newRow("copy: the last sync fails") << false << "sync" << synced << QByteArray("now");
}

void TestRestore::faultMoveIntoPlaceFails()
{
    QFETCH(bool, replacing);
    QFETCH(QString, failing);
    QFETCH(QString, message);
    QFETCH(QByteArray, left);
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString home = tree.path(QStringLiteral("home"));
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const QString copy = tree.path(QStringLiteral("home/report (Mar 5 2.07pm).txt"));
    const auto files = std::make_shared<FaultyFiles>();
    QString trashedTo;
    QString hidden;
    // A move whose source has a hidden ".yestercopy-" name is the copy moving into place; any
    // other move here is the original coming back from the Trash. Trace for "move back": moving
    // into place fails, and so does moving back.
    files->moveFails = [&](const QString &source, const QString &) {
        const bool intoPlace =
            QFileInfo(source).fileName().startsWith(QStringLiteral(".yestercopy-"));
        if (intoPlace)
            hidden = source;
        // The move into place fails in every row but "sync"; the move back fails only in "move
        // back".
        return (intoPlace && failing != u"sync") || (!intoPlace && failing == u"move back");
    };
    files->syncAfterMoveFails = failing == u"sync";
    files->removeFails = failing == u"remove";
    // Only where the file system cannot swap does the current item leave before the copy
    // moves in.
    files->exchangeRefused = replacing;

    // Trashes for real and notes where the item went, so the message and the Trash can be checked.
    const auto trasher = std::make_shared<ScriptedTrasher>([&trashedTo](const QString &path) {
        auto moved = SystemTrash().trash(path);
        trashedTo = moved ? moved.value() : QString();
        return moved;
    });

    const Restorer r = restorer({}, trasher, files);
    const auto result = replacing ? r.replace(version, current, versionDate)
                                  : r.restoreCopy(version, current, versionDate);
    QVERIFY(!result);
    // Fills the placeholders: %1 is the current item for a replace, or the copy's name for a copy;
    // %2 the name in the Trash; %3 the hidden copy.
    QCOMPARE(result.error().description(), message.replace(u"%1"_qs, replacing ? current : copy)
                                               .replace(u"%2"_qs, QFileInfo(trashedTo).fileName())
                                               .replace(u"%3"_qs, hidden));
    // When the row expects nothing at the place, the read helper's "<unreadable>" result is what
    // is compared.
    QCOMPARE(read(current), left.isEmpty() ? QByteArray("<unreadable>") : left);
    // A hidden copy remains only where its removal was made to fail.
    QCOMPARE(temporaries(home).isEmpty(), failing != u"remove");
    // A copy that failed leaves nothing under its name, not even when it was already there.
    QVERIFY(!present(copy));
    if (!replacing)
        return;
    QVERIFY(trashedTo.startsWith(trashFiles()));
    // The original stays in the Trash only when it could not come back or the copy was already in
    // place; otherwise its Trash info entry is gone too.
    const bool inTrash = failing == u"move back" || failing == u"sync";
    QCOMPARE(present(trashedTo), inTrash);
    if (inTrash)
        QCOMPARE(read(trashedTo), QByteArray("now"));
    else
        QVERIFY(QDir(trashInfo())
                    .entryList({QFileInfo(trashedTo).fileName() + QStringLiteral(".trashinfo")})
                    .isEmpty());
    // Whatever happened, the user's "now" must still be found.
    verifyKept({"now"}, {home});
}

/// File operations that end the run at the n-th file copied: killed, or stopped as a quit
/// stops the restores under way.
class CutFiles final : public FileOperations
{
public:
    // `at` is the 1-based number of the copied file at which to act; `kill` chooses SIGKILL over a
    // stop.
    CutFiles(int at, bool kill)
        : m_at(at)
        , m_kill(kill)
    {}

protected:
    Expected<void, FileError> copyContents(int from, int to, const QString &source,
                                           const QString &item, StopTest stopped) override
    {
        // Counts files as they are copied, so with `at` 100 the run ends in the middle of a
        // 200-file folder.
        if (++m_files == m_at) {
            if (m_kill)
                ::raise(SIGKILL);
            // After a stop request, the copy continues, and `stopped` is passed on so the base
            // class can see the request.
            RunningRestores::stop();
        }
        return FileOperations::copyContents(from, to, source, item, stopped);
    }

private:
    int m_files = 0;
    int m_at;
    bool m_kill;
};

void TestRestore::cutOffRestoreLeavesNothing_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::addColumn<bool>("killed");
    QTest::newRow("copy, killed") << false << true;
    QTest::newRow("copy, stopped") << false << false;
    QTest::newRow("replace, killed") << true << true;
    QTest::newRow("replace, stopped") << true << false;
}

void TestRestore::cutOffRestoreLeavesNothing()
{
    QFETCH(bool, replacing);
    QFETCH(bool, killed);
    TempTree tree;
    // 200 files, so cutting off at file 100 leaves a half-made copy.
    for (int i = 0; i < 200; ++i)
        tree.file(QStringLiteral("backup/Archive/%1.txt").arg(i), QByteArray::number(i));
    const QString home = tree.folder(QStringLiteral("home"));
    const QString mine = tree.file(QStringLiteral("home/Archive/mine.txt"), "now");
    const QString current = tree.path(QStringLiteral("home/Archive"));
    const QString records = tree.path(QStringLiteral("records"));
    // Hidden names that no record names are the user's, whatever they look like.
    tree.file(QStringLiteral("home/.yestercopy-0badf00d-Archive"), "the user's");

    // The restore runs in a process of its own, which a kill ends.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The child notes its restore in the records folder, so the parent can sweep it like a
        // later launch.
        RunningRestores::setRecordFolder(records);
        const Restorer r = restorer({}, {}, std::make_shared<CutFiles>(100, killed));
        const QString version = tree.path(QStringLiteral("backup/Archive"));
        const auto result = replacing ? r.replace(version, current, versionDate)
                                      : r.restoreCopy(version, current, versionDate);
        ::_exit(result ? 0 : 3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    if (killed) {
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // The half-made copy is there, hidden, and its record names it.
        QCOMPARE(temporaries(home).size(), 2);
        QCOMPARE(QDir(records).entryList(QDir::Files).size(), 1);
    } else {
        // A stopped restore ends as a failed one rather than finishing.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    }
    QVERIFY(!present(tree.path(QStringLiteral("home/Archive (Mar 5 2.07pm)"))));
    QCOMPARE(read(mine), QByteArray("now"));

    // A restore that runs now keeps its temporary; the next launch's sweep removes the rest.
    const OpenedEntry running(tree.folder(QStringLiteral("home/.yestercopy-12345678-running")));
    {
        RunningRestores::setRecordFolder(records);
        const RunningRestores::Entry entry(running.entry());
        // The sweep must leave a temporary whose Entry is still alive.
        RunningRestores::sweep(records);
        QVERIFY(present(running.entry().path));
        // Removed by the test before its Entry ends, with the record folder unset, so only the
        // killed run's leftovers remain for the next sweep.
        QVERIFY(FileOperations().remove(running.entry()));
        RunningRestores::setRecordFolder({});
    }
    // This sweep removes the killed run's hidden copy and all records, and leaves the decoy alone.
    RunningRestores::sweep(records);
    QCOMPARE(temporaries(home), QStringList({QStringLiteral(".yestercopy-0badf00d-Archive")}));
    QVERIFY(QDir(records).entryList(QDir::Files).isEmpty());
    QCOMPARE(read(mine), QByteArray("now"));
}

/// File operations and a Trash that end the process at a chosen step of a replace: "swap",
/// "trash" or "move into place", each "before" or "after" it.
class KillingFiles final : public FileOperations
{
public:
    QString killAt;
    bool exchangeRefused = false;

    // Can kill the process just before or after the swap. When refused, it returns EINVAL without
    // swapping, and the replace has to trash and then move instead.
    int exchange(const EntryRef &a, const EntryRef &b) override
    {
        killIf(QStringLiteral("before swap"));
        if (exchangeRefused)
            return EINVAL;
        const int error = FileOperations::exchange(a, b);
        killIf(QStringLiteral("after swap"));
        return error;
    }
    Expected<void, FileError> move(const EntryRef &source, const EntryRef &target,
                                   const QString &item) override
    {
        // Only moves whose source has the hidden prefix are the copy going into place; other moves
        // pass through without a kill.
        const bool intoPlace = source.name.startsWith(".yestercopy-");
        if (intoPlace)
            killIf(QStringLiteral("before move into place"));
        auto moved = FileOperations::move(source, target, item);
        if (intoPlace)
            killIf(QStringLiteral("after move into place"));
        return moved;
    }
    // Ends the process at once with SIGKILL when `step` is the chosen one, as an abrupt end of the
    // app would.
    void killIf(const QString &step) const
    {
        if (killAt == step)
            ::raise(SIGKILL);
    }
};

// A Trash that kills around trashEntry at the step that the KillingFiles object names, so one
// `killAt` covers both kinds of step.
class KillingTrash final : public Trasher
{
public:
    explicit KillingTrash(const KillingFiles &files)
        : m_files(files)
    {}
    // Trashing by path is passed through with no kill point.
    Expected<QString, FileError> trash(const QString &path) override
    {
        return SystemTrash().trash(path);
    }
    Expected<QString, FileError> trashEntry(int folder, const QByteArray &name,
                                            const QByteArray &as, const QString &path) override
    {
        m_files.killIf(QStringLiteral("before trash"));
        auto moved = SystemTrash().trashEntry(folder, name, as, path);
        m_files.killIf(QStringLiteral("after trash"));
        return moved;
    }

private:
    // A reference: the KillingFiles object must outlive this trasher. In the child, its shared
    // pointer stays alive for the whole replace.
    const KillingFiles &m_files;
};

void TestRestore::cutOffReplaceIsFinishedForward_data()
{
    QTest::addColumn<bool>("canSwap");
    QTest::addColumn<QString>("killAt");
    // An empty value means the place holds nothing.
    QTest::addColumn<QString>("held");      // what the place holds once the run is killed
    QTest::addColumn<QString>("meanwhile"); // what the user does before the next launch
    QTest::addColumn<QString>("left");      // what the place holds once that launch has swept

    // A kill point, with what the place holds right after the kill.
    struct Kill
    {
        const char *tag;
        bool canSwap;
        const char *killAt;
        const char *held;
        // Where the current item was noted as going to the Trash first, the whole copy takes
        // the place that the next launch finds empty.
        bool fillsEmptyPlace;
    };
    // With a swap, the place holds either "now" or "then". Without one, between trashing and
    // moving in, it is empty ("cannot swap, after trash").
    const Kill kills[] = {
        {"before swap", true, "before swap", "now", false},
        {"after swap", true, "after swap", "then", false},
        {"swapped, before trash", true, "before trash", "then", false},
        {"swapped, after trash", true, "after trash", "then", false},
        {"cannot swap, before trash", false, "before trash", "now", true},
        {"cannot swap, after trash", false, "after trash", "", true},
        {"cannot swap, after move into place", false, "after move into place", "then", false},
    };
    // "edit" appends to the item in place and "save over" writes a new file over it (both on a
    // file); "add" writes a file inside it (a folder); the others work on a folder.
    const char *actions[] = {"nothing", "edit",      "add",          "save over",
                             "new",     "move away", "delete hidden"};
    for (const Kill &kill : kills) {
        const QString held = QString::fromLatin1(kill.held);
        for (const char *action : actions) {
            const QString meanwhile = QString::fromLatin1(action);
            // Actions that work on whatever is at the place.
            const bool onItem = meanwhile == u"edit" || meanwhile == u"add" ||
                                meanwhile == u"save over" || meanwhile == u"move away";
            // With the place empty there is nothing to edit, add to, save over or move away, so
            // those rows are skipped.
            if (held.isEmpty() && onItem)
                continue;
            // Trace: "cannot swap, after trash" with "nothing" has `held` empty and
            // fillsEmptyPlace true, so `left` is "then". With "delete hidden" it is empty. With
            // "new" it is "new". "after swap" with "move away" leaves it empty.
            QString left = held;
            if (meanwhile == u"new" || meanwhile == u"save over")
                left = meanwhile;
            else if (meanwhile == u"move away" || held.isEmpty())
                left =
                    kill.fillsEmptyPlace && meanwhile != u"delete hidden" ? u"then"_qs : QString();
            QTest::addRow("%s, %s", kill.tag, action)
                << kill.canSwap << QString::fromLatin1(kill.killAt) << held << meanwhile << left;
        }
    }
}

void TestRestore::cutOffReplaceIsFinishedForward()
{
    QFETCH(bool, canSwap);
    QFETCH(QString, killAt);
    QFETCH(QString, held);
    QFETCH(QString, meanwhile);
    QFETCH(QString, left);
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    // Edit and save-over need a single file; every other action uses a folder of 20 files.
    const bool isFile = meanwhile == u"edit" || meanwhile == u"save over";
    // Told apart from what other rows put in the Trash.
    const QByteArray tag(QTest::currentDataTag());
    const QByteArray mine = "now, " + tag;
    const QString home = tree.folder(QStringLiteral("home"));
    QList<QByteArray> version;
    QString current;
    QString source;
    if (isFile) {
        version = {"then"};
        source = tree.file(QStringLiteral("backup/report.txt"), "then");
        current = tree.file(QStringLiteral("home/report.txt"), mine);
    } else {
        for (int i = 0; i < 20; ++i) {
            version.append("then " + QByteArray::number(i));
            tree.file(QStringLiteral("backup/Archive/%1.txt").arg(i), version.last());
        }
        source = tree.path(QStringLiteral("backup/Archive"));
        current = tree.path(QStringLiteral("home/Archive"));
        tree.file(QStringLiteral("home/Archive/mine.txt"), mine);
    }
    const QString records = tree.path(QStringLiteral("records"));
    // Hidden names that no record names are the user's, whatever they look like.
    const QString decoy = QStringLiteral(".yestercopy-0badf00d-Archive");
    tree.file(QStringLiteral("home/") + decoy, "the user's, " + tag);
    // What the place holds, as the user left it when `changed`.
    const auto contentsOf = [&](const QString &what, bool changed) {
        QList<QByteArray> contents;
        if (what == u"now")
            contents = {mine};
        else if (what == u"then")
            contents = version;
        else if (!what.isEmpty())
            contents = {what.toUtf8() + ", " + tag};
        if (changed && meanwhile == u"edit" && !contents.isEmpty())
            contents.first() += "\nedited";
        if (changed && meanwhile == u"add" && !contents.isEmpty())
            contents.append("added, " + tag);
        std::sort(contents.begin(), contents.end());
        return contents;
    };
    // Sorted contents found under the current path, so the order of directory listing does not
    // matter.
    const auto placeHolds = [&] {
        QList<QByteArray> there = contentsBelow({current});
        std::sort(there.begin(), there.end());
        return there;
    };

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        RunningRestores::setRecordFolder(records);
        const auto files = std::make_shared<KillingFiles>();
        files->killAt = killAt;
        // `canSwap` false makes the replace use the trash-then-move path.
        files->exchangeRefused = !canSwap;
        // Both the trasher and the files object kill at `killAt`.
        const auto result = restorer({}, std::make_shared<KillingTrash>(*files), files)
                                .replace(source, current, versionDate);
        ::_exit(result ? 0 : 3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Every row's kill point is reached, so the child always dies of SIGKILL.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The place holds the current item, or the whole version, and nothing in between; it is
    // empty only where the file system cannot swap, between the two moves.
    QCOMPARE(placeHolds(), contentsOf(held, false));

    // What the user does before the next launch.
    const QByteArray path = NativePath::encode(current);
    if (meanwhile == u"edit") {
        QFile file(current);
        // Appends 7 bytes, "\nedited", the same bytes contentsOf adds for an edit.
        QVERIFY(file.open(QIODevice::Append) && file.write("\nedited") == 7);
    } else if (meanwhile == u"add") {
        tree.file(QStringLiteral("home/Archive/added.txt"), "added, " + tag);
    } else if (meanwhile == u"save over") {
        // Writes a separate file and renames it over the item, as editors save, so the item gets a
        // new inode.
        const QString saved =
            tree.file(QStringLiteral("home/.report.txt.swp"), "save over, " + tag);
        QCOMPARE(::rename(NativePath::encode(saved).constData(), path.constData()), 0);
    } else if (meanwhile == u"new") {
        // Replaces the folder with a file of the same name.
        TestSupport::removeTree(current);
        tree.file(QStringLiteral("home/Archive"), "new, " + tag);
    } else if (meanwhile == u"move away") {
        // Moves whatever is at the place out to Moved, leaving the place empty.
        QCOMPARE(::rename(path.constData(), QFile::encodeName(home + u"/Moved"_qs).constData()), 0);
    } else if (meanwhile == u"delete hidden") {
        // Deletes every hidden temporary except the decoy, which may include the current item
        // while it waits under a hidden name.
        for (const QString &name : temporaries(home)) {
            if (name != decoy)
                TestSupport::removeTree(home + u'/' + name);
        }
    }
    // Everything the user can see, and the current item wherever it is, outlives the launch.
    QList<QByteArray> kept;
    // Collects the contents of everything visible, plus the decoy, before the sweep. The hidden
    // temporaries are left out because the sweep may settle them.
    for (const QString &name : QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot)) {
        if (name == decoy || !name.startsWith(u".yestercopy-"_qs))
            kept += contentsBelow({home + u'/' + name});
    }

    // The next launch.
    QVERIFY(RunningRestores::sweep(records).isEmpty());
    QCOMPARE(placeHolds(), contentsOf(left, true));
    QCOMPARE(present(current), !left.isEmpty());
    const QList<QByteArray> after = contentsBelow({home, trashFiles()});
    // Nothing the user could see before the sweep is lost: each content is in home or in the
    // Trash.
    for (const QByteArray &content : std::as_const(kept))
        QVERIFY2(after.contains(content), content.constData());
    // The current item is never lost, unless the user deleted it: under its hidden name, or
    // at the place to put another there.
    const bool deletedByUser =
        meanwhile == u"delete hidden" ||
        (held == u"now" && (meanwhile == u"new" || meanwhile == u"save over"));
    if (!deletedByUser) {
        QVERIFY(std::any_of(after.begin(), after.end(),
                            [&](const QByteArray &content) { return content.startsWith(mine); }));
    }
    // Nothing hidden is left but the user's own, and the record is gone.
    QCOMPARE(temporaries(home), QStringList{decoy});
    QVERIFY(QDir(records).entryList(QDir::Files).isEmpty());
}

void TestRestore::sweepNeverWaitsOnARecordName()
{
    TempTree tree;
    const QString records = tree.folder(QStringLiteral("records"));
    // A FIFO named like a record: opening one for reading with default flags blocks until a writer
    // appears, so a sweep that opens it that way would hang.
    QCOMPARE(
        ::mkfifo(NativePath::encode(records + QStringLiteral("/fifo.restore")).constData(), 0600),
        0);
    // Beside it, the record of a restore whose run is gone and whose hidden copy is still there.
    const OpenedEntry left(tree.folder(QStringLiteral("home/.yestercopy-1234abcd-left")));
    {
        RunningRestores::setRecordFolder(records);
        const RunningRestores::Entry entry(left.entry());
        RunningRestores::setRecordFolder({});
    }

    // Swept in a process of its own, so that a sweep that waits fails the test without hanging.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        RunningRestores::sweep(records);
        ::_exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    // Polls every 20 ms for at most 120,000 ms (two minutes), then kills the child and fails the
    // test.
    for (int waited = 0; waited < 120'000 && ended == 0; waited += 20) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            QTest::qSleep(20);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        QFAIL("the sweep waited on a FIFO");
    }
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The real record is settled despite the FIFO beside it, and the FIFO itself is left in place.
    QVERIFY(!present(left.entry().path));
    QCOMPARE(QDir(records).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("fifo.restore")});
}

void TestRestore::recordIsLockedBeforeItIsSeen()
{
    // On a memory file system where one is at hand, so that many records cost little.
    QTemporaryDir memory(QStringLiteral("/dev/shm/tst_restore-XXXXXX"));
    TempTree tree;
    const QString records =
        (memory.isValid() ? memory.path() : tree.path()) + QStringLiteral("/records");
    // The temporary is never created; only its record matters here.
    const OpenedEntry temporary(tree.path(QStringLiteral(".yestercopy-1234abcd-never-made")));
    RunningRestores::setRecordFolder(records);
    const auto unset = qScopeGuard([] { RunningRestores::setRecordFolder({}); });

    // A launch sweeps while restores start and end, as fast as it can.
    std::atomic<bool> done = false;
    // The other thread sweeps without pause while records come and go, to catch a sweep removing a
    // record whose restore is still running.
    std::thread launch([&] {
        while (!done)
            RunningRestores::sweep(records);
    });
    int unrecorded = 0;
    // 5,000 rounds: in each, while the Entry is alive, exactly one record file must be visible. A
    // round where the sweep had already removed it, or none was yet visible, counts as unrecorded.
    for (int i = 0; i < 5'000; ++i) {
        const RunningRestores::Entry running(temporary.entry());
        if (QDir(records).entryList({QStringLiteral("*.restore")}, QDir::Files).size() != 1)
            ++unrecorded;
    }
    done = true;
    launch.join();
    QCOMPARE(unrecorded, 0);
    // Each Entry removes its record when it ends, as the empty folder shows after the last round.
    QVERIFY(QDir(records).entryList(QDir::Files).isEmpty());
}

void TestRestore::unremovableCopyKeepsItsRecord_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("copy") << false;
    QTest::newRow("replace") << true;
}

void TestRestore::unremovableCopyKeepsItsRecord()
{
    QFETCH(bool, replacing);
    TempTree tree;
    const QString home = tree.folder(QStringLiteral("home"));
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const QString records = tree.path(QStringLiteral("records"));
    const auto files = std::make_shared<FaultyFiles>();
    // The first file's copy fails, and removing the hidden copy fails too, so a hidden copy is
    // left with its record.
    files->failingFile = 1;
    files->removeFails = true;

    RunningRestores::setRecordFolder(records);
    const Restorer r = restorer({}, {}, files);
    const auto result = replacing ? r.replace(version, current, versionDate)
                                  : r.restoreCopy(version, current, versionDate);
    RunningRestores::setRecordFolder({});
    QVERIFY(!result);
    const QStringList hidden = temporaries(home);
    QCOMPARE(hidden.size(), 1);
    // The user learns of it by the item's name, and the next launch removes it.
    const QString item =
        replacing ? QStringLiteral("report.txt")
                  : RestoreName::copyName(
                        QStringLiteral("report.txt"),
                        RestoreName::stamp(versionDate, now, QTimeZone::systemTimeZone()), true);
    QCOMPARE(result.error().description(),
             QStringLiteral("Input/output error. The unfinished copy of “\u2068%1\u2069” "
                            "couldn't be removed.")
                 .arg(item));
    // The record outlives the failure, so the next sweep removes the hidden copy and then the
    // record.
    QCOMPARE(QDir(records).entryList(QDir::Files).size(), 1);
    RunningRestores::sweep(records);
    QVERIFY(temporaries(home).isEmpty());
    QVERIFY(QDir(records).entryList(QDir::Files).isEmpty());
    QCOMPARE(read(current), QByteArray("now"));
}

/// The record of a restore cut off in `folder` with its hidden copy `name` still there, as
/// a killed run leaves it.
void leaveRecord(const QString &records, const QString &folder, const QString &name)
{
    // Opens the hidden item in `folder`; the item must already exist there.
    const OpenedEntry left(folder + u'/' + name);
    RunningRestores::setRecordFolder(records);
    {
        // The Entry writes the record, and error() 0 means writing it succeeded.
        const RunningRestores::Entry entry(left.entry());
        QCOMPARE(entry.error(), 0);
    }
    RunningRestores::setRecordFolder({});
    // One record remains after the Entry has ended, while the hidden item it names is still there.
    QCOMPARE(QDir(records).entryList(QDir::Files).size(), 1);
}

void TestRestore::recordWaitsForItsFolder_data()
{
    QTest::addColumn<bool>("replaced"); // or only away for a while, as an unplugged drive
    QTest::newRow("away, then back") << false;
    QTest::newRow("replaced") << true;
}

void TestRestore::recordWaitsForItsFolder()
{
    QFETCH(bool, replaced);
    TempTree tree;
    const QString folder = tree.folder(QStringLiteral("drive/Docs"));
    const QString name = QStringLiteral(".yestercopy-1234abcd-report.txt");
    tree.file(QStringLiteral("drive/Docs/") + name, "half");
    const QString records = tree.path(QStringLiteral("records"));
    leaveRecord(records, folder, name);
    const QString away = tree.path(QStringLiteral("drive/Away"));
    // Renaming the folder away stands for an unplugged drive or a moved folder.
    QVERIFY(QDir().rename(folder, away));

    // Not there: kept, and nothing said, launch after launch.
    for (int launch = 0; launch < 2; ++launch) {
        QVERIFY(RunningRestores::sweep(records).isEmpty());
        QCOMPARE(QDir(records).entryList(QDir::Files).size(), 1);
    }
    if (!replaced) {
        // Back: settled.
        QVERIFY(QDir().rename(away, folder));
        QVERIFY(RunningRestores::sweep(records).isEmpty());
        QVERIFY(temporaries(folder).isEmpty());
        QVERIFY(QDir(records).entryList(QDir::Files).isEmpty());
        return;
    }
    // Another folder at its path: what the record names is out of reach, and the user is told
    // where it was left, once.
    tree.folder(QStringLiteral("drive/Docs"));
    const QList<RunningRestores::LeftBehind> leftBehind = RunningRestores::sweep(records);
    QCOMPARE(leftBehind.size(), 1);
    QCOMPARE(leftBehind.first().notice,
             QStringLiteral("A restore that was cut off left a hidden item at "
                            "“\u2068%1\u2069”, in a folder moved or replaced since.")
                 .arg(folder + u'/' + name));
    // Its record goes only once the user is told.
    QCOMPARE(QDir(records).entryList(QDir::Files).size(), 1);
    // forget removes the record only after the notice has been shown, so a crash in between would
    // show the notice again.
    RunningRestores::forget(records, leftBehind);
    QVERIFY(QDir(records).entryList(QDir::Files).isEmpty());
    QVERIFY(RunningRestores::sweep(records).isEmpty());
    // The hidden item in the moved folder is left untouched.
    QCOMPARE(read(away + u'/' + name), QByteArray("half"));
}

void TestRestore::noRestoreWithoutItsRecord_data()
{
    QTest::addColumn<QString>("why"); // what keeps the record from being made
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("replacing");
    for (const bool replacing : {false, true}) {
        const char *kind = replacing ? "replace" : "copy";
        // Each way of failing to write the record, with the errno whose text the message must
        // carry.
        QTest::addRow("%s: below a file", kind) << "below a file" << ENOTDIR << replacing;
        QTest::addRow("%s: read-only", kind) << "read-only" << EROFS << replacing;
        QTest::addRow("%s: full", kind) << "full" << EFBIG << replacing;
        QTest::addRow("%s: others may write in it", kind) << "open" << EPERM << replacing;
    }
}

void TestRestore::noRestoreWithoutItsRecord()
{
    QFETCH(QString, why);
    QFETCH(int, error);
    QFETCH(bool, replacing);
    TempTree tree;
    const QString home = tree.folder(QStringLiteral("home"));
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    QString records = tree.folder(QStringLiteral("data/records"));
    std::optional<BindMount> readOnly;
    if (why == u"below a file") {
        // The records path lies below a file, so making it fails with ENOTDIR.
        records = tree.file(QStringLiteral("data/file")) + QStringLiteral("/records");
    } else if (why == u"read-only") {
        // The records folder is bind-mounted read-only onto itself, so writing there fails with
        // EROFS.
        readOnly.emplace(records, records, true);
        if (!readOnly->error().isEmpty()) {
            // Under CI a mount that cannot be made fails the test instead of skipping it.
            if (TestSupport::underCI())
                QFAIL(qPrintable(readOnly->error()));
            QSKIP(qPrintable(readOnly->error()));
        }
    } else if (why == u"open") {
        // Permissions that let others write in the folder; the records folder is then refused with
        // EPERM.
        QVERIFY(QFile::setPermissions(records, QFileDevice::Permissions(0x7777)));
    }

    RunningRestores::setRecordFolder(records);
    const auto unset = qScopeGuard([] { RunningRestores::setRecordFolder({}); });
    // A record is a few hundred bytes; the copy, by far the larger write, never starts.
    std::optional<FileSizeLimit> full;
    // A 16-byte file-size limit, smaller than a record, so writing the record fails with EFBIG
    // before the copy starts.
    if (why == u"full")
        full.emplace(16);
    const Restorer r = restorer();
    const auto result = replacing ? r.replace(version, current, versionDate)
                                  : r.restoreCopy(version, current, versionDate);
    // The limit is lifted before the checks, so only the restore runs under it.
    full.reset();
    QVERIFY(!result);
    QCOMPARE(
        result.error().description(),
        QStringLiteral("The restore didn't start: it couldn't be noted in “\u2068%1\u2069”: %2")
            .arg(records, qt_error_string(error)));
    // Nothing written beside the item, and the item as it was.
    QCOMPARE(
        QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("report.txt")});
    QCOMPARE(read(current), QByteArray("now"));
    // When the records folder exists, it stays empty after the refusal.
    if (QFileInfo(records).isDir())
        QVERIFY(QDir(records)
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

void TestRestore::sweepTrustsOnlyTheUsersOwnRecords_data()
{
    QTest::addColumn<QString>("whose"); // what makes the records untrusted
    QTest::newRow("a folder others may write in") << "open folder";
    QTest::newRow("a folder of another user") << "other's folder";
    QTest::newRow("a record of another user") << "other's record";
}

void TestRestore::sweepTrustsOnlyTheUsersOwnRecords()
{
    QFETCH(QString, whose);
    // Writing files as another user and changing owners needs root. Under CI the test fails
    // instead of skipping.
    if (::geteuid() != 0) {
        if (TestSupport::underCI())
            QFAIL("writing as another user needs root");
        QSKIP("writing as another user needs root");
    }
    TempTree tree;
    const QString folder = tree.folder(QStringLiteral("home"));
    const QString name = QStringLiteral(".yestercopy-1234abcd-report.txt");
    const QString hidden = tree.file(QStringLiteral("home/") + name, "the user's");
    const QString records = tree.path(QStringLiteral("records"));
    const QByteArray recordsPath = NativePath::encode(records);
    // The uid used for "another user"; the record written below must be owned by it.
    constexpr uid_t nobody = 65534;
    if (whose == u"other's record") {
        // Written by another user where that user may write, then put among the records.
        const QString shared = tree.folder(QStringLiteral("shared"));
        // The tree becomes passable but not listable by others, and shared becomes writable by
        // all, so the other user can write there.
        QVERIFY(::chmod(QFile::encodeName(tree.path()).constData(), 0711) == 0);
        QVERIFY(::chmod(NativePath::encode(shared).constData(), 0777) == 0);
        QVERIFY(::mkdir(recordsPath.constData(), 0700) == 0);
        const QString written = shared + QStringLiteral("/0.restore");
        {
            // Taken before dropping privileges, because the record must name the folder's device
            // and inode.
            const struct stat st = lstatOf(folder);
            const TestSupport::Unprivileged other;
            QFile record(written);
            QVERIFY(record.open(QIODevice::WriteOnly));
            // The record format: the folder path and the item name hex-encoded, the device and
            // inode in decimal, one key per line.
            record.write("folder " + NativePath::encode(folder).toHex() + "\ndevice " +
                         QByteArray::number(st.st_dev) + "\ninode " +
                         QByteArray::number(st.st_ino) + "\nname " +
                         NativePath::encode(name).toHex() + '\n');
        }
        QCOMPARE(lstatOf(written).st_uid, nobody);
        // The other user's file is moved into the user's own records folder, keeping its owner.
        QVERIFY(QFile::rename(written, records + QStringLiteral("/0.restore")));
    } else {
        // The user's own record; then the folder is made writable by all, or given to the other
        // user.
        leaveRecord(records, folder, name);
        if (whose == u"open folder")
            QVERIFY(::chmod(recordsPath.constData(), 0777) == 0);
        else
            QVERIFY(::chown(recordsPath.constData(), nobody, nobody) == 0);
    }

    // Left alone, record and all.
    QVERIFY(RunningRestores::sweep(records).isEmpty());
    QCOMPARE(read(hidden), QByteArray("the user's"));
    QCOMPARE(QDir(records).entryList(QDir::Files).size(), 1);
    // A restore does not start with its record there either.
    if (whose != u"other's record") {
        RunningRestores::setRecordFolder(records);
        const auto unset = qScopeGuard([] { RunningRestores::setRecordFolder({}); });
        const OpenedEntry another(tree.path(QStringLiteral("home/.yestercopy-5678abcd-x")));
        const RunningRestores::Entry entry(another.entry());
        QCOMPARE(entry.error(), EPERM);
    }
}

void TestRestore::sweepRefusesHostileRecords_data()
{
    QTest::addColumn<QByteArray>("folder"); // "<home>" stands for the folder of the user's items
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("removed"); // the user's ".yestercopy-victim" is removed
    QTest::newRow("a sound record")
        << QByteArray("<home>") << QByteArray(".yestercopy-victim") << true;
    QTest::newRow("the bare prefix") << QByteArray("<home>") << QByteArray(".yestercopy-") << false;
    // 29 bytes: the 18 of ".yestercopy-victim", one NUL, and the 10 of "-elsewhere".
    QTest::newRow("a NUL byte in the name")
        << QByteArray("<home>") << QByteArray(".yestercopy-victim\0-elsewhere", 29) << false;
    // 17 bytes: the six of "<home>", one NUL, and the 10 of "/elsewhere". After "<home>" is
    // replaced, the NUL stays inside the folder path.
    QTest::newRow("a NUL byte in the folder")
        << QByteArray("<home>\0/elsewhere", 17) << QByteArray(".yestercopy-victim") << false;
    QTest::newRow("a slash in the name")
        << QByteArray("<home>") << QByteArray(".yestercopy-folder/victim") << false;
    QTest::newRow("a relative folder")
        << QByteArray("home") << QByteArray(".yestercopy-victim") << false;
}

void TestRestore::sweepRefusesHostileRecords()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(bool, removed);
    TempTree tree;
    const QString home = tree.folder(QStringLiteral("home"));
    // The three files any row could reach: the named victim, the bare prefix and the name below a
    // folder.
    const QStringList victims = {
        tree.file(QStringLiteral("home/.yestercopy-victim"), "mine"),
        tree.file(QStringLiteral("home/.yestercopy-"), "mine"),
        tree.file(QStringLiteral("home/.yestercopy-folder/victim"), "mine")};
    const QString records = tree.path(QStringLiteral("records"));
    // Made by the user with owner-only access, so the folder itself is trusted.
    QVERIFY(::mkdir(NativePath::encode(records).constData(), 0700) == 0);
    const struct stat st = lstatOf(home);
    QFile record(records + QStringLiteral("/0.restore"));
    QVERIFY(record.open(QIODevice::WriteOnly));
    // The record is written by hand so that each row's name and folder reach the sweep exactly as
    // given.
    folder.replace("<home>", NativePath::encode(home));
    record.write("folder " + folder.toHex() + "\ndevice " + QByteArray::number(st.st_dev) +
                 "\ninode " + QByteArray::number(st.st_ino) + "\nname " + name.toHex() + '\n');
    record.close();

    QVERIFY(RunningRestores::sweep(records).isEmpty());
    // Only the sound record removes its hidden item; the other rows leave every file in place.
    QCOMPARE(!present(victims.first()), removed);
    for (const QString &victim : victims.mid(1))
        QCOMPARE(read(victim), QByteArray("mine"));
    // In every row the record itself is removed.
    QVERIFY(QDir(records).entryList(QDir::Files).isEmpty());
}

void TestRestore::unremovableCopyMessageFits()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    // 200 letters plus ".txt", 204 characters in all.
    const QString name = QString(200, u'a') + QStringLiteral(".txt");
    const QString current = tree.file(QStringLiteral("home/") + name, "now");
    const QString version = tree.file(QStringLiteral("backup/") + name, "then");
    const auto files = std::make_shared<FaultyFiles>();
    // Every move out of a hidden name fails, the hidden copy cannot be removed, and the swap is
    // refused.
    files->moveFails = [](const QString &source, const QString &) {
        return QFileInfo(source).fileName().startsWith(QStringLiteral(".yestercopy-"));
    };
    files->removeFails = true;
    files->exchangeRefused = true;
    const auto result = restorer({}, {}, files).replace(version, current, versionDate);
    QVERIFY(!result);
    // The user's item, cut in its middle, not the hidden copy's long path.
    QCOMPARE(result.error().description(),
             QStringLiteral("Injected move failure. The hidden copy of “\u2068%1\u2026%2\u2069” "
                            "couldn't be removed; the next launch will.")
                 .arg(QString(19, u'a'), QString(16, u'a') + QStringLiteral(".txt")));
}

/// File operations under which the run ends as the first file is being copied.
class EndingFiles final : public FileOperations
{
protected:
    // Asks every running restore to stop as soon as a file is copied.
    Expected<void, FileError> copyContents(int from, int to, const QString &source,
                                           const QString &item, StopTest stopped) override
    {
        RunningRestores::stop();
        return FileOperations::copyContents(from, to, source, item, stopped);
    }
};

void TestRestore::endOfRunLeavesUndoWhole()
{
    TempTree tree;
    // A memory file system other than the tree's, so putting the item back must copy rather than
    // rename.
    QTemporaryDir other(QStringLiteral("/dev/shm/tst_restore-XXXXXX"));
    if (!other.isValid() || lstatOf(other.path()).st_dev == lstatOf(tree.path()).st_dev)
        QSKIP("no second file system at hand");
    // The Trash that the replaced item went to is on another file system, so that the undo
    // copies it back.
    QList<QByteArray> old;
    for (int i = 0; i < 30; ++i) {
        old.append("old " + QByteArray::number(i));
        QFile file(other.filePath(QStringLiteral("Archive/%1.txt").arg(i)));
        QVERIFY(QDir().mkpath(other.filePath(QStringLiteral("Archive"))));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old.last()) == old.last().size());
    }
    const QString original = tree.path(QStringLiteral("home/Archive"));
    tree.file(QStringLiteral("home/Archive/restored.txt"), "restored");
    // A replace record whose trashed original is the Archive folder on the other file system and
    // whose trashed identity is absent.
    const RestoreRecord record{QUuid::createUuid(),
                               RestoreRecord::Kind::replace,
                               original,
                               other.filePath(QStringLiteral("Archive")),
                               original,
                               versionDate,
                               std::nullopt};
    const QString trashed = tree.path(QStringLiteral("trashed"));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Trashes by renaming to a fixed path in the tree, and fails if the rename does.
        const auto trasher = std::make_shared<ScriptedTrasher>(
            [&trashed](const QString &path) -> Expected<QString, FileError> {
                if (!QFile::rename(path, trashed))
                    return FileError{QStringLiteral("could not trash")};
                return trashed;
            });
        // A stop is requested at the first file copied; the undo must still succeed, since the
        // child's exit code must be 0.
        const auto undone = restorer({}, trasher, std::make_shared<EndingFiles>()).undo(record);
        ::_exit(undone ? 0 : 3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QList<QByteArray> back = contentsBelow({original});
    std::sort(back.begin(), back.end());
    std::sort(old.begin(), old.end());
    // All 30 files came back whole.
    QCOMPARE(back, old);
    // The trashed original was removed after copying it back.
    QVERIFY(!present(*record.trashedOriginal));
}

void TestRestore::longNameFailureShowsItsReason()
{
    // The copy's name, with its date, is longer than a name may be.
    const QString base(241, u'a');
    TempTree tree;
    const QString home = tree.folder(QStringLiteral("home"));
    const QString current =
        tree.file(QStringLiteral("home/") + base + QStringLiteral(".txt"), "now");
    const QString version =
        tree.file(QStringLiteral("backup/") + base + QStringLiteral(".txt"), "then");
    const auto result = restorer().restoreCopy(version, current, versionDate);
    QVERIFY(!result);
    // The user's item once, cut in its middle, then the reason; not the hidden copy's name.
    QCOMPARE(result.error().description(),
             QStringLiteral(
                 "Couldn't write the restored “\u2068%1\u2026%2\u2069” to “\u2068%3\u2069”: %4")
                 .arg(QString(23, u'a'), QStringLiteral("aaaaa (Mar 5 2.07pm).txt"), home,
                      qt_error_string(ENAMETOOLONG)));
    // Only the current item is left in home, with no hidden copy.
    QCOMPARE(
        QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{base + QStringLiteral(".txt")});
}

void TestRestore::faultUndoCannotMoveBack()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const RestoreRecord record = restorer().replace(version, current, versionDate).value();

    const auto files = std::make_shared<FaultyFiles>();
    // Every move fails, so the undo cannot bring the trashed original back.
    files->moveFails = [](const QString &, const QString &) { return true; };
    const auto result = restorer({}, {}, files).undo(record);
    QCOMPARE(result.error().description(), QStringLiteral("Injected move failure"));
    // The original stays in the Trash, and both contents are still found.
    QCOMPARE(read(*record.trashedOriginal), QByteArray("now"));
    verifyKept({"now", "then"}, {tree.path(QStringLiteral("home"))});
}

void TestRestore::faultPlaceTakenDuringUndo()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/report.txt"), "then");
    const RestoreRecord record = restorer().replace(version, current, versionDate).value();

    // Another program writes at the place the moment it is free.
    const auto racing = std::make_shared<ScriptedTrasher>([&tree](const QString &path) {
        auto moved = SystemTrash().trash(path);
        tree.file(QStringLiteral("home/report.txt"), "someone else's");
        return moved;
    });
    const auto result = restorer({}, racing).undo(record);
    // The undo finds the place taken, leaves the other program's file there, and keeps the
    // original in the Trash.
    QCOMPARE(result.error(), RestoreFailure(RestoreError::placeTaken(current)));
    QCOMPARE(read(current), QByteArray("someone else's"));
    QCOMPARE(read(*record.trashedOriginal), QByteArray("now"));
    verifyKept({"now", "then", "someone else's"}, {tree.path(QStringLiteral("home"))});
}

/// File operations that note every sync and every move, by the inode of what they touch (by
/// the device for a file system's sync).
class RecordingFiles final : public FileOperations
{
public:
    // `events` is the caller's list, which must outlive this object.
    explicit RecordingFiles(QStringList &events)
        : m_events(events)
    {}

    Expected<void, FileError> move(const EntryRef &source, const EntryRef &target,
                                   const QString &item) override
    {
        m_events.append(QStringLiteral("move"));
        return FileOperations::move(source, target, item);
    }
    int exchange(const EntryRef &a, const EntryRef &b) override
    {
        m_events.append(QStringLiteral("exchange"));
        return FileOperations::exchange(a, b);
    }

protected:
    // Logs the inode of each synced descriptor, so the test can tell which item was synced.
    int sync(int fd) override
    {
        struct stat st;
        ::fstat(fd, &st);
        m_events.append(QStringLiteral("sync %1").arg(st.st_ino));
        return FileOperations::sync(fd);
    }
    // Logs the device, so a whole file-system sync can be told apart from a single file's sync.
    int syncFileSystem(int fd) override
    {
        struct stat st;
        ::fstat(fd, &st);
        m_events.append(QStringLiteral("sync file system %1").arg(st.st_dev));
        return FileOperations::syncFileSystem(fd);
    }

private:
    QStringList &m_events;
};

void TestRestore::copyIsOnTheDiskBeforeItIsMoved()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    tree.file(QStringLiteral("backup/Docs/a.txt"), "then");
    const QString home = tree.folder(QStringLiteral("home"));
    const QString place = tree.file(QStringLiteral("home/Docs/a.txt"), "now");
    QStringList events;
    const auto trasher = std::make_shared<ScriptedTrasher>([&events](const QString &path) {
        events.append(QStringLiteral("trash"));
        return SystemTrash().trash(path);
    });
    const auto files = std::make_shared<RecordingFiles>(events);

    const auto result = restorer({}, trasher, files)
                            .replace(tree.path(QStringLiteral("backup/Docs")),
                                     tree.path(QStringLiteral("home/Docs")), versionDate);
    QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
    // The file system that holds the copy (its files, its folders and its name) was synced
    // before the copy took the original's place and the original went to the Trash.
    const QString homeSynced = QStringLiteral("sync file system %1").arg(lstatOf(home).st_dev);
    const qsizetype inPlace = events.indexOf(QStringLiteral("exchange"));
    // The swap happens before the original is trashed, and the file system was synced before the
    // swap.
    QVERIFY2(inPlace >= 0 && events.indexOf(QStringLiteral("trash")) > inPlace,
             qPrintable(events.join(u',')));
    QVERIFY2(events.mid(0, inPlace).contains(homeSynced), qPrintable(events.join(u',')));

    // A restored copy too is whole on the disk before it takes its name, and that name is on
    // the disk when the restore returns.
    events.clear();
    const auto copied = restorer({}, trasher, files)
                            .restoreCopy(tree.path(QStringLiteral("backup/Docs")),
                                         tree.path(QStringLiteral("home/Docs")), versionDate);
    QVERIFY(copied);
    // The restored copy takes its name by a move, which must come after home's file system was
    // synced.
    const qsizetype named = events.indexOf(QStringLiteral("move"));
    QVERIFY2(named >= 0 && events.mid(0, named).contains(homeSynced),
             qPrintable(events.join(u',')));
    // After the move, home's folder itself is synced, so the new name is on the disk when
    // restoreCopy returns.
    QVERIFY2(events.mid(named).contains(QStringLiteral("sync %1").arg(lstatOf(home).st_ino)),
             qPrintable(events.join(u',')));
}

void TestRestore::undoPutsBackOnlyTheTrashedItem_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("Trash emptied, another item of that name trashed") << QStringLiteral("emptied");
    QTest::newRow("the Trash's file swapped for another") << QStringLiteral("swapped");
}

void TestRestore::undoPutsBackOnlyTheTrashedItem()
{
    QFETCH(QString, meanwhile);
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/doc.txt"), "mine");
    const QString version = tree.file(QStringLiteral("backup/doc.txt"), "then");
    const Restorer r = restorer();
    const RestoreRecord record = r.replace(version, current, versionDate).value();
    // A replace notes the trashed item's identity, so that undo can tell whether the item in the
    // Trash is still the one it trashed.
    QVERIFY(record.trashedIdentity);
    const QString inTrash = *record.trashedOriginal;
    const QString info =
        trashInfo() + u'/' + QFileInfo(inTrash).fileName() + QStringLiteral(".trashinfo");
    QVERIFY(present(info));

    if (meanwhile == u"emptied") {
        // Emptying the Trash frees the name, so another file with the same name trashed later
        // takes exactly the same path.
        QVERIFY(QFile::remove(inTrash) && QFile::remove(info));
        const auto other =
            SystemTrash().trash(tree.file(QStringLiteral("elsewhere/doc.txt"), "someone else's"));
        QCOMPARE(other.value(), inTrash);
    } else {
        // Made before the original goes, so that it cannot take over the original's inode.
        tree.file(QStringLiteral("swap.txt"), "someone else's");
        QVERIFY(QFile::remove(inTrash));
        QVERIFY(QFile::rename(tree.path(QStringLiteral("swap.txt")), inTrash));
    }

    // In both cases the path in the Trash holds a different item, so the undo refuses and leaves
    // both items where they are.
    QCOMPARE(r.undo(record).error(), RestoreFailure(RestoreError::originalNotInTrash(inTrash)));
    QCOMPARE(read(current), QByteArray("then"));
    QCOMPARE(read(inTrash), QByteArray("someone else's"));
}

void TestRestore::namesThatAreNotUtf8()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    // Names are bytes: "Café" in Latin-1, and its neighbour "Cafè", are two names.
    TempTree tree;
    // Two names that differ by one byte which is not valid UTF-8; both must stay distinct through
    // copying, trashing and undoing.
    const QString e9 = NativePath::decode("Caf\xe9.txt");
    const QString e8 = NativePath::decode("Caf\xe8.txt");
    tree.file(QStringLiteral("backup/Folder/") + e9, "acute");
    tree.file(QStringLiteral("backup/Folder/") + e8, "grave then");
    tree.file(QStringLiteral("home/Folder/") + e8, "grave now");
    const QString version = tree.path(QStringLiteral("backup/Folder"));
    const QString current = tree.path(QStringLiteral("home/Folder"));
    const Restorer r = restorer();

    // The whole folder, as a copy.
    const auto copy = r.restoreCopy(version, current, versionDate);
    QVERIFY2(copy, qPrintable(copy ? QString() : copy.error().description()));
    QCOMPARE(read(copy.value().restored + u'/' + e9), QByteArray("acute"));
    QCOMPARE(read(copy.value().restored + u'/' + e8), QByteArray("grave then"));

    // The deleted entry put back, and that undone.
    const auto putBack = r.replace(version + u'/' + e9, current + u'/' + e9, versionDate);
    QVERIFY2(putBack, qPrintable(putBack ? QString() : putBack.error().description()));
    QCOMPARE(read(current + u'/' + e9), QByteArray("acute"));
    QVERIFY(r.undo(putBack.value()));
    QVERIFY(!present(current + u'/' + e9));

    // The changed entry replaced, and the original put back.
    const auto replaced = r.replace(version + u'/' + e8, current + u'/' + e8, versionDate);
    QVERIFY2(replaced, qPrintable(replaced ? QString() : replaced.error().description()));
    QCOMPARE(read(current + u'/' + e8), QByteArray("grave then"));
    QVERIFY(r.undo(replaced.value()));
    QCOMPARE(read(current + u'/' + e8), QByteArray("grave now"));
    QVERIFY(contentsBelow({trashFiles()}).contains("acute"));
}

void TestRestore::longNameFits()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    // 80 CJK characters and ".txt": 244 bytes, within the 255-byte limit.
    const QString name = QString(80, QChar(0x6587)) + QStringLiteral(".txt");
    // 244 bytes: 80 characters at three bytes each, plus four for ".txt".
    QCOMPARE(NativePath::encode(name).size(), 244);
    TempTree tree;
    const QString current = tree.file(QStringLiteral("home/") + name, "now");
    const QString version = tree.file(QStringLiteral("backup/") + name, "then");
    const Restorer r = restorer();

    const auto first = r.replace(version, current, versionDate);
    QVERIFY2(first, qPrintable(first ? QString() : first.error().description()));
    QCOMPARE(read(current), QByteArray("then"));
    // A second replace puts a second item of that name in the Trash.
    const auto second = r.replace(version, current, versionDate);
    QVERIFY2(second, qPrintable(second ? QString() : second.error().description()));
    QVERIFY(r.undo(second.value()));
    QVERIFY(r.undo(first.value()));
    QCOMPARE(read(current), QByteArray("now"));
    QVERIFY(temporaries(tree.path(QStringLiteral("home"))).isEmpty());
}

/// The system Trash, but the item's folder is swapped for a link into the backup just before
/// its entry is trashed.
class SwappingTrasher final : public Trasher
{
public:
    std::function<void()> swap;

    Expected<QString, FileError> trash(const QString &path) override
    {
        return SystemTrash().trash(path);
    }
    Expected<QString, FileError> trashEntry(int folder, const QByteArray &name,
                                            const QByteArray &as, const QString &path) override
    {
        // std::exchange clears `swap` before calling it, so the folder is swapped only once, at
        // the first trashEntry.
        if (swap)
            std::exchange(swap, nullptr)();
        return SystemTrash().trashEntry(folder, name, as, path);
    }
};

void TestRestore::swappedFolderCannotRedirect()
{
    if (!m_trashHere)
        QSKIP("the temporary folder is not on the fake home's file system");
    TempTree tree;
    tree.file(QStringLiteral("home/Docs/report.txt"), "now");
    const QString version = tree.file(QStringLiteral("backup/Docs/report.txt"), "then");
    const QString current = tree.path(QStringLiteral("home/Docs/report.txt"));
    const auto trasher = std::make_shared<SwappingTrasher>();
    // Moves the item's folder away and puts a link to the backup folder at its path.
    trasher->swap = [&tree] {
        QVERIFY(QFile::rename(tree.path(QStringLiteral("home/Docs")),
                              tree.path(QStringLiteral("home/Docs moved"))));
        tree.symlink(QStringLiteral("home/Docs"), tree.path(QStringLiteral("backup/Docs")));
    };

    // backup is a root, so any write that followed the link would land in a read-only place.
    const auto result = restorer({tree.path(QStringLiteral("backup"))}, trasher)
                            .replace(version, current, versionDate);
    QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
    // The restore happened in the folder it started in; the backup is as it was.
    QCOMPARE(read(tree.path(QStringLiteral("home/Docs moved/report.txt"))), QByteArray("then"));
    QVERIFY(temporaries(tree.path(QStringLiteral("home/Docs moved"))).isEmpty());
    QCOMPARE(QDir(tree.path(QStringLiteral("backup/Docs")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("report.txt")});
    QCOMPARE(read(version), QByteArray("then"));
    QCOMPARE(read(*result.value().trashedOriginal), QByteArray("now"));
}

void TestRestore::writeFailureNamesTheRestoredItem()
{
    // A file-size limit makes writes fail as a full disk would, without root.
    TempTree tree;
    // One MiB, far over the 64 KiB limit below.
    const QString version = tree.file(QStringLiteral("backup/doc.bin"), QByteArray(1 << 20, 'x'));
    const QString current = tree.file(QStringLiteral("home/doc.bin"), "now");
    const QString home = tree.path(QStringLiteral("home"));
    // Held in an optional so the limit can be lifted before the checks.
    std::optional<FileSizeLimit> limit(std::in_place, 64 * 1024);
    // Without an active limit the writes would succeed and the test would check nothing.
    QVERIFY(limit->isActive());
    const Restorer r = restorer();
    const auto copied = r.restoreCopy(version, current, versionDate);
    const auto replaced = r.replace(version, current, versionDate);
    // Lifted here so that only the two restores run under the limit.
    limit.reset();

    // The side that failed is where the item was being written, not the backup.
    const QString expected =
        QStringLiteral("Couldn't write the restored “\u2068%1\u2069” to “\u2068%2\u2069”: %3");
    QVERIFY(!copied);
    // The copy's message names the stamped copy, the folder it was written to, and EFBIG's text.
    QCOMPARE(copied.error().description(),
             expected.arg(QStringLiteral("doc (Mar 5 2.07pm).bin"), home, qt_error_string(EFBIG)));
    QVERIFY(!replaced);
    QCOMPARE(replaced.error().description(),
             expected.arg(QStringLiteral("doc.bin"), home, qt_error_string(EFBIG)));
    QCOMPARE(read(current), QByteArray("now"));
    QCOMPARE(
        QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("doc.bin")});
}

// A Qt test main that does not create a GUI application.
QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
