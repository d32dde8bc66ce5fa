/*
 * Tests how backup state is compared and how VersionScanner decides the backup state from tmutil
 * answers, which backup folders it can read, its local snapshots, and the Full Disk Access check.
 * Each scanner test feeds a RecordingRunner a table of canned answers keyed by "tool arguments"
 * strings, runs the scanner's future to its end with waitFor, then checks the recorded command
 * order along with the result. Backups are folders and files made in a TempTree whose path
 * replaces %T in the canned output. Tests that strip read rights run the scan under
 * UnprivilegedPool or TestSupport::Unprivileged, then give the rights back with reopen so that the
 * tree can be deleted.
 */
#include "BackupState.h"
#include "Scanner.h"
#include "TestSupport.h"

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

using TestSupport::TempTree;
using TestSupport::waitFor;

// Registering these types lets addColumn and QFETCH carry BackupState and std::optional<bool> as
// data-driven test columns.
Q_DECLARE_METATYPE(BackupState)
Q_DECLARE_METATYPE(std::optional<bool>)

char *toString(const BackupState &state)
{
    // Indexed by int(state.kind), so these labels must stay in the same order as the enumerators
    // of BackupState::Kind, or failure messages name the wrong case.
    static const char *const kinds[] = {"ready", "disconnected", "failed", "notSetUp",
                                        "needsFullDiskAccess"};
    const QString text = QStringLiteral("%1(%2, %3, \"%4\")")
                             .arg(QLatin1String(kinds[int(state.kind)]))
                             .arg(state.backups)
                             .arg(state.destination.value_or(QStringLiteral("<none>")))
                             .arg(state.message);
    // QTest deletes the returned string with delete[], which matches qstrdup's allocation.
    return qstrdup(text.toUtf8().constData());
}

namespace {

/// Answers like StaticRunner and remembers which keys were asked, in order.
class RecordingRunner final : public CommandRunner
{
public:
    // Answers come from a StaticRunner built from the same table, so an unlisted key gets that
    // runner's "no answer" result rather than an error.
    explicit RecordingRunner(QHash<QString, CommandResult> answers)
        : m_answers(std::move(answers))
    {}

    // run is const yet records each call, so the key list and its mutex are mutable; the lock
    // guards against calls from more than one thread.
    QFuture<CommandResult> run(const QString &path, const QStringList &arguments) const override
    {
        {
            QMutexLocker lock(&m_mutex);
            // The key is the tool's last path component followed by the arguments, e.g.
            // Tools::tmutil with "listbackups" gives "tmutil listbackups", the same form as the
            // constants below.
            m_keys.append(StaticRunner::key(path, arguments));
        }
        // The lock is released before delegating, so the answer is produced without holding it.
        return m_answers.run(path, arguments);
    }

    // Returns a copy taken under the lock, so the caller never reads the list while a run appends
    // to it.
    QStringList keys() const
    {
        QMutexLocker lock(&m_mutex);
        return m_keys;
    }

private:
    StaticRunner m_answers;
    mutable QMutex m_mutex;
    mutable QStringList m_keys;
};

// The three keys a backups() scan may ask for, in StaticRunner's key form; rows list them in the
// order they are expected to run.
const QString info = QStringLiteral("tmutil destinationinfo");
const QString list = QStringLiteral("tmutil listbackups");
const QString machine = QStringLiteral("tmutil machinedirectory");

// The two outputs differ only in the Mount Point line, which is what the rows use to choose
// between the mounted and unmounted branches.
const QString unmountedDisk = QStringLiteral("Name          : Disk\nKind          : Local\n");
const QString mountedDisk = QStringLiteral("Name          : Disk\nKind          : Local\n"
                                           "Mount Point   : /Volumes/Disk\n");

/// Makes `entries` inside the tree: a name ending in "/" is a folder, any other a plain file,
/// which no one can list.
void make(TempTree &tree, const QStringList &entries)
{
    // A folder entry such as "2024-05-01-101500/" becomes "2024-05-01-101500/Vol", so the backup
    // folder exists and has one folder inside it.
    for (const QString &entry : entries) {
        if (entry.endsWith(u'/'))
            tree.folder(entry + QStringLiteral("Vol"));
        else
            tree.file(entry, "not a folder");
    }
}

// Splits a stamp such as "2024-05-01-101500": the first 10 characters give the date 2024-05-01,
// and the six after the dash at index 10 give 10:15:00, in UTC.
QDateTime at(const QString &stamp)
{
    return QDateTime(QDate::fromString(stamp.left(10), QStringLiteral("yyyy-MM-dd")),
                     QTime::fromString(stamp.mid(11, 6), QStringLiteral("HHmmss")),
                     QTimeZone::utc());
}

// The scanner is given UTC so that the dates it parses compare equal to those built by at().
VersionScanner scannerWith(const std::shared_ptr<const CommandRunner> &runner)
{
    return VersionScanner{runner, QTimeZone::utc()};
}

/// While alive, the global pool has a single thread, and that thread obeys permission bits, so
/// that the folder listings a listing runs on the pool meet the refusals a user's process would.
class UnprivilegedPool
{
public:
    // The current pool settings are saved so the destructor can put them back.
    UnprivilegedPool()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        m_expiry = pool->expiryTimeout();
        // Waiting first means the task below starts on a fresh single thread, not on an earlier
        // thread that has not had the guard installed.
        pool->waitForDone(); // also ends the idle threads
        // With one thread and no expiry, the thread that installs the guard is the only one that
        // runs listings while the pool lives.
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
        onPoolThread([this] { m_guard = new TestSupport::Unprivileged; });
    }
    // The guard is deleted on the thread that created it, and only then is the thread ended and
    // are the old limits restored.
    ~UnprivilegedPool()
    {
        onPoolThread([this] { delete m_guard; });
        QThreadPool *pool = QThreadPool::globalInstance();
        pool->waitForDone();
        pool->setExpiryTimeout(m_expiry);
        pool->setMaxThreadCount(m_threads);
    }

private:
    // Waiting with a semaphore keeps the thread alive; waitForDone() would end it.
    static void onPoolThread(const std::function<void()> &work)
    {
        // The lambda captures work and done by reference, which is safe only because acquire
        // blocks until the task has released.
        QSemaphore done;
        QThreadPool::globalInstance()->start([&] {
            work();
            done.release();
        });
        done.acquire();
    }

    // Created and destroyed only on the pool thread, through onPoolThread.
    TestSupport::Unprivileged *m_guard = nullptr;
    int m_threads = 0;
    int m_expiry = 0;
};

/// Gives a folder closed by a test its rights back, so that the temporary tree can go.
void reopen(const QString &path)
{
    // Read, write and execute for the owner are enough for TempTree to list and remove the
    // folder's contents.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestBackupState : public QObject
{
    Q_OBJECT

private slots:
    void equality_data()
    {
        QTest::addColumn<BackupState>("a");
        QTest::addColumn<BackupState>("b");
        QTest::addColumn<bool>("equal");

        // Two ready states equal each other only when both the count and the destination name
        // match.
        QTest::newRow("same ready") << BackupState::ready(2, QStringLiteral("A"))
                                    << BackupState::ready(2, QStringLiteral("A")) << true;
        QTest::newRow("ready count") << BackupState::ready(2, QStringLiteral("A"))
                                     << BackupState::ready(3, QStringLiteral("A")) << false;
        QTest::newRow("ready name") << BackupState::ready(2, QStringLiteral("A"))
                                    << BackupState::ready(2, QStringLiteral("B")) << false;
        // An absent destination and an empty name are different values.
        QTest::newRow("absent name is not empty name")
            << BackupState::ready(0, std::nullopt) << BackupState::ready(0, QString()) << false;
        QTest::newRow("disconnected unnamed") << BackupState::disconnected(std::nullopt)
                                              << BackupState::disconnected(std::nullopt) << true;
        QTest::newRow("failed message") << BackupState::failed(QStringLiteral("x"))
                                        << BackupState::failed(QStringLiteral("y")) << false;
        QTest::newRow("case decides") << BackupState::ready(0, std::nullopt)
                                      << BackupState::disconnected(std::nullopt) << false;
        // notSetUp carries no payload, so a count, destination and message set on it do not affect
        // equality.
        QTest::newRow("fields outside the case are no payload")
            << BackupState{BackupState::Kind::notSetUp, 5, QStringLiteral("stale"),
                           QStringLiteral("stale")}
            << BackupState::notSetUp() << true;
    }

    void equality()
    {
        QFETCH(BackupState, a);
        QFETCH(BackupState, b);
        QFETCH(bool, equal);
        // Both orders are compared, so an operator== that is not symmetric fails too.
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
    }

    /// Which requests run, in which order, and every branch of the decision. `%T` in an output
    /// stands for the temporary folder; `entries` are made in it before the listing.
    void backups_data()
    {
        QTest::addColumn<QString>("destinationInfo");
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QString>("listOutput");
        QTest::addColumn<QString>("machineOutput");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expectedKeys");
        QTest::addColumn<BackupState>("expectedState");
        // Names of backups expected readable, newest first; each becomes a Backup with its tree
        // path and the date at() parses from the name.
        QTest::addColumn<QStringList>("expectedReadable");
        QTest::addColumn<int>("expectedUnreadable");
        // The number of destinations parsed from the destinationinfo output.
        QTest::addColumn<int>("expectedDestinations");

        const QString disk = QStringLiteral("Disk");
        // Most rows stop after the listing; only the fallback rows go on to ask for the machine
        // directory.
        const QStringList toList{info, list};
        const QStringList toMachine{info, list, machine};
        const QString twoListed = QStringLiteral("%T/2024-05-01-101500\n%T/2024-05-02-101500\n");

        // A "No destinations configured" answer ends the scan after the first request, whatever
        // the later answers would be; the next row shows the match ignores letter case.
        QTest::newRow("not set up") << "tmutil: No destinations configured.\n"
                                    << 0 << ""
                                    << "" << QStringList() << QStringList{info}
                                    << BackupState::notSetUp() << QStringList() << 0 << 0;
        QTest::newRow("not set up, any letter case")
            << "NO DESTINATIONS\n"
            << 0 << ""
            << "" << QStringList() << QStringList{info} << BackupState::notSetUp() << QStringList()
            << 0 << 0;
        // A failed listing with no destination parsed gives disconnected with no name; the next
        // row, whose destination is unmounted, gives disconnected naming it.
        QTest::newRow("nothing parsed, no disk")
            << "" << 1 << "No machine directory found for host.\n"
            << "" << QStringList() << toList << BackupState::disconnected(std::nullopt)
            << QStringList() << 0 << 0;
        QTest::newRow("unmounted destination, no disk")
            << unmountedDisk << 1 << "No machine directory found for host.\n"
            << "" << QStringList() << toList << BackupState::disconnected(disk) << QStringList()
            << 0 << 1;
        // "Operation not permitted" in a failed listing gives needsFullDiskAccess rather than
        // failed.
        QTest::newRow("not permitted")
            << mountedDisk << 1 << "Operation not permitted\n"
            << "" << QStringList() << toList << BackupState::needsFullDiskAccess() << QStringList()
            << 0 << 1;
        // Any other failing status gives failed, with the output trimmed of its surrounding space.
        QTest::newRow("failed") << mountedDisk << 70 << "  Something broke\n"
                                << "" << QStringList() << toList
                                << BackupState::failed(QStringLiteral("Something broke"))
                                << QStringList() << 0 << 1;
        // A status of -2 is this table's marker: backups() then leaves the listing unanswered, and
        // StaticRunner's "no answer" reply becomes the failure message.
        QTest::newRow("listing tool did not answer")
            << mountedDisk << -2 << "<no answer>"
            << "" << QStringList() << toList
            << BackupState::failed(QStringLiteral("no answer for tmutil listbackups"))
            << QStringList() << 0 << 1;
        QTest::newRow("all readable, newest first")
            << mountedDisk << 0 << twoListed << ""
            << QStringList{"2024-05-01-101500/", "2024-05-02-101500/"} << toList
            << BackupState::ready(2, disk) << QStringList{"2024-05-02-101500", "2024-05-01-101500"}
            << 0 << 1;
        // The middle entry is a plain file, so it counts as unreadable and drops out of the
        // readable list, leaving 03 and 01.
        QTest::newRow("some unreadable")
            << mountedDisk << 0
            << "%T/2024-05-01-101500\n%T/2024-05-02-101500\n%T/2024-05-03-101500\n"
            << "" << QStringList{"2024-05-01-101500/", "2024-05-02-101500", "2024-05-03-101500/"}
            << toList << BackupState::ready(2, disk)
            << QStringList{"2024-05-03-101500", "2024-05-01-101500"} << 1 << 1;
        // A listed folder that does not exist counts as unreadable, not as a refusal.
        QTest::newRow("listed but missing")
            << mountedDisk << 0 << twoListed << "" << QStringList{"2024-05-02-101500/"} << toList
            << BackupState::ready(1, disk) << QStringList{"2024-05-02-101500"} << 1 << 1;
        // Unreadable entries that are not refusals still give ready(0), not needsFullDiskAccess.
        QTest::newRow("none readable, none refused")
            << mountedDisk << 0 << twoListed << ""
            << QStringList{"2024-05-01-101500", "2024-05-02-101500"} << toList
            << BackupState::ready(0, disk) << QStringList() << 2 << 1;
        QTest::newRow("found, unmounted destination named")
            << unmountedDisk << 0 << twoListed << "" << QStringList{"2024-05-01-101500/"} << toList
            << BackupState::ready(1, disk) << QStringList{"2024-05-01-101500"} << 1 << 1;
        QTest::newRow("found, no destination parsed")
            << "" << 0 << twoListed << "" << QStringList{"2024-05-01-101500/", "2024-05-02-101500/"}
            << toList << BackupState::ready(2, std::nullopt)
            << QStringList{"2024-05-02-101500", "2024-05-01-101500"} << 0 << 0;
        QTest::newRow("empty listing, nothing mounted")
            << unmountedDisk << 0 << ""
            << "" << QStringList() << toList << BackupState::ready(0, disk) << QStringList() << 0
            << 1;
        // Destinations are separated by "===="; the state is named after the mounted one, while
        // both are counted.
        QTest::newRow("second destination mounted is named")
            << "Name : First\nKind : Network\n====\nName : Second\nMount Point : /Volumes/S\n"
            << 0 << "%T/2024-05-01-101500\n"
            << "" << QStringList{"2024-05-01-101500/"} << toList
            << BackupState::ready(1, QStringLiteral("Second")) << QStringList{"2024-05-01-101500"}
            << 0 << 2;
        // A mounted destination with an empty listing makes the scanner ask for the machine
        // directory, here the tree itself; "notes" is not a dated name and is neither listed nor
        // counted, while the plain file 02 counts as unreadable.
        QTest::newRow("mounted, empty listing: machine directory")
            << mountedDisk << 0 << ""
            << "%T\n"
            << QStringList{"2024-05-01-101500/", "2024-05-02-101500", "2024-05-03-101500/",
                           "notes/"}
            << toMachine << BackupState::ready(2, disk)
            << QStringList{"2024-05-03-101500", "2024-05-01-101500"} << 1 << 1;
        // A listing that fails on a mounted destination also falls back to the machine directory.
        QTest::newRow("mounted, no disk: machine directory")
            << mountedDisk << 1 << "No backups found\n"
            << "%T\n"
            << QStringList{"2024-05-01-101500/"} << toMachine << BackupState::ready(1, disk)
            << QStringList{"2024-05-01-101500"} << 0 << 1;
        // Machine directory output that names no folder gives ready with no backups.
        QTest::newRow("mounted, machine directory names no folder")
            << mountedDisk << 0 << ""
            << "Not found\n"
            << QStringList() << toMachine << BackupState::ready(0, disk) << QStringList() << 0 << 1;
        QTest::newRow("mounted, machine directory without dated folders")
            << mountedDisk << 0 << ""
            << "%T\n"
            << QStringList{"notes/"} << toMachine << BackupState::ready(0, disk) << QStringList()
            << 0 << 1;
    }

    void backups()
    {
        QFETCH(QString, destinationInfo);
        QFETCH(int, listStatus);
        QFETCH(QString, listOutput);
        QFETCH(QString, machineOutput);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expectedKeys);
        QFETCH(BackupState, expectedState);
        QFETCH(QStringList, expectedReadable);
        QFETCH(int, expectedUnreadable);
        QFETCH(int, expectedDestinations);

        TempTree tree;
        make(tree, entries);
        const QString root = tree.path();
        // The destinationinfo request is always answered, with status 0.
        QHash<QString, CommandResult> answers{{info, {0, destinationInfo}}};
        if (listStatus != -2)
            answers.insert(list, {listStatus, QString(listOutput).replace("%T", root)});
        // Rows that expect no fallback leave the machine directory unanswered.
        if (!machineOutput.isEmpty())
            answers.insert(machine, {0, QString(machineOutput).replace("%T", root)});
        const auto runner = std::make_shared<RecordingRunner>(answers);

        // waitFor blocks until the scanner's future has a result.
        const BackupsResult result = waitFor(scannerWith(runner).backups());

        QCOMPARE(runner->keys(), expectedKeys);
        QCOMPARE(result.state, expectedState);
        QList<Backup> readable;
        for (const QString &name : expectedReadable)
            readable.append({tree.path(name), at(name)});
        QCOMPARE(result.readable, readable);
        QCOMPARE(result.unreadable, expectedUnreadable);
        QCOMPARE(result.destinations.size(), expectedDestinations);
    }

    /// Ten listed backups that no one may list: the first refusal decides.
    void backupsRefused()
    {
        TempTree tree;
        QString listing;
        // Owner write and execute without read, so listing the folder is refused to an
        // unprivileged process.
        for (int day = 1; day <= 10; ++day) {
            // The day is zero-padded to two digits, e.g. 1 becomes "01", to match the dated backup
            // name format.
            const QString name = QStringLiteral("2024-05-%1-101500").arg(day, 2, 10, QChar(u'0'));
            QFile::setPermissions(tree.folder(name), QFile::WriteOwner | QFile::ExeOwner);
            listing += tree.path(name) + u'\n';
        }
        const auto runner = std::make_shared<RecordingRunner>(
            QHash<QString, CommandResult>{{info, {0, mountedDisk}}, {list, {0, listing}}});

        BackupsResult result;
        {
            // The pool scope closes before the rights are given back and before any check, so a
            // failing check cannot leave the pool reduced.
            UnprivilegedPool pool;
            result = waitFor(scannerWith(runner).backups());
        }
        // Rights are restored before the comparisons, because a failing QCOMPARE returns at once
        // and the tree could then not be removed.
        for (int day = 1; day <= 10; ++day)
            reopen(tree.path(QStringLiteral("2024-05-%1-101500").arg(day, 2, 10, QChar(u'0'))));
        QCOMPARE(result.state, BackupState::needsFullDiskAccess());
        QVERIFY(result.readable.isEmpty());
        QCOMPARE(result.unreadable, 10);
        QCOMPARE(result.destinations.size(), 1);
    }

    /// A refusal does not matter while some backup can be read.
    void backupsRefusedButSomeReadable()
    {
        TempTree tree;
        // Only write is left, so this backup is refused while the second stays readable.
        QFile::setPermissions(tree.folder("2024-05-01-101500"), QFile::WriteOwner);
        tree.folder("2024-05-02-101500");
        const QString listing =
            tree.path("2024-05-01-101500") + u'\n' + tree.path("2024-05-02-101500") + u'\n';
        const auto runner = std::make_shared<RecordingRunner>(
            QHash<QString, CommandResult>{{info, {0, mountedDisk}}, {list, {0, listing}}});

        BackupsResult result;
        {
            UnprivilegedPool pool;
            result = waitFor(scannerWith(runner).backups());
        }
        reopen(tree.path("2024-05-01-101500"));
        // One readable backup keeps the state ready, with the refused one counted as unreadable.
        QCOMPARE(result.state, BackupState::ready(1, QStringLiteral("Disk")));
        QCOMPARE(result.unreadable, 1);
    }

    void isPermissionDenied_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("denied");

        QTest::newRow("readable folder") << "folder" << false;
        QTest::newRow("folder without read right") << "closed" << true;
        QTest::newRow("plain file") << "file" << false;
        QTest::newRow("missing") << "missing" << false;
    }

    void isPermissionDenied()
    {
        QFETCH(QString, kind);
        QFETCH(bool, denied);

        TempTree tree;
        const QString path = tree.path("backup");
        if (kind == "folder")
            tree.folder("backup");
        else if (kind == "closed")
            QFile::setPermissions(tree.folder("backup"), QFile::WriteOwner | QFile::ExeOwner);
        else if (kind == "file")
            tree.file("backup", "x");

        // Privileges are dropped only around the call, so the tree can be set up and restored
        // beforehand and afterwards.
        bool answer;
        {
            TestSupport::Unprivileged unprivileged;
            answer = VersionScanner::isPermissionDenied(path);
        }
        // Only the closed folder lost its rights and needs them back.
        if (kind == "closed")
            reopen(path);
        // A missing path and a plain file are not refusals; only a folder that cannot be read is.
        QCOMPARE(answer, denied);
    }

    void localSnapshots_data()
    {
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<QStringList>("expectedKeys");

        // The key ends with a space because the mount point follows as the argument.
        const QString snapshotsOf = QStringLiteral("tmutil listlocalsnapshots ");
        // The data volume and / are both listed as "/"; other APFS volumes, in either letter case,
        // list their own mount point, and hfs or exfat volumes run nothing.
        QTest::newRow("data volume lists /") << "/System/Volumes/Data"
                                             << "apfs" << QStringList{snapshotsOf + "/"};
        QTest::newRow("root lists /") << "/"
                                      << "apfs" << QStringList{snapshotsOf + "/"};
        QTest::newRow("other disk lists its mount point")
            << "/Volumes/My Disk"
            << "APFS" << QStringList{snapshotsOf + "/Volumes/My Disk"};
        QTest::newRow("hfs runs nothing") << "/Volumes/Old"
                                          << "hfs" << QStringList();
        QTest::newRow("exfat runs nothing") << "/Volumes/Stick"
                                            << "exfat" << QStringList();
    }

    void localSnapshots()
    {
        QFETCH(QString, mountPoint);
        QFETCH(QString, fileSystem);
        QFETCH(QStringList, expectedKeys);

        // Every answer lists the same two snapshots, whatever the exit status says.
        const CommandResult listed{1,
                                   QStringLiteral("Snapshots for disk %1:\n"
                                                  "com.apple.TimeMachine.2024-05-01-101500.local\n"
                                                  "com.apple.TimeMachine.2024-05-03-101500.local\n")
                                       .arg(mountPoint)};
        // Only the expected keys are answered, so a request for any other key gets a "no answer"
        // reply rather than the snapshots.
        QHash<QString, CommandResult> answers;
        for (const QString &key : expectedKeys)
            answers.insert(key, listed);
        const auto runner = std::make_shared<RecordingRunner>(answers);

        const QList<LocalSnapshot> snapshots =
            waitFor(scannerWith(runner).localSnapshots({mountPoint, "Disk", fileSystem, false}));

        QCOMPARE(runner->keys(), expectedKeys);
        if (expectedKeys.isEmpty()) {
            QVERIFY(snapshots.isEmpty());
        } else {
            QCOMPARE(snapshots.size(), 2);
            // The first snapshot is the 03 one, so snapshots come out newest first.
            QCOMPARE(snapshots.first().name,
                     QStringLiteral("com.apple.TimeMachine.2024-05-03-101500.local"));
            QCOMPARE(snapshots.first().date, at("2024-05-03-101500"));
        }
    }

    void localSnapshotsWhenToolFailsToStart()
    {
        // Status -1 marks a tool that could not start; the scan then gives no snapshots.
        const auto runner = std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{
            {"tmutil listlocalsnapshots /",
             {-1, "/usr/bin/tmutil couldn't be run: No such file or directory"}}});
        QVERIFY(waitFor(scannerWith(runner).localSnapshots({"/", "Macintosh HD", "apfs", false}))
                    .isEmpty());
    }

    void fullDiskAccess_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<std::optional<bool>>("granted");

        // With no privacy folder the answer is unknown (nullopt); a folder that cannot be listed,
        // or a file in its place, means access is not granted.
        QTest::newRow("no privacy folder") << "missing" << std::optional<bool>();
        QTest::newRow("listable") << "folder" << std::optional<bool>(true);
        QTest::newRow("refused") << "closed" << std::optional<bool>(false);
        QTest::newRow("not a folder") << "file" << std::optional<bool>(false);
    }

    void fullDiskAccess()
    {
        QFETCH(QString, kind);
        QFETCH(std::optional<bool>, granted);

        TempTree tree;
        const QString relative = QStringLiteral("Library/Application Support/com.apple.TCC");
        if (kind == "folder")
            tree.folder(relative);
        else if (kind == "closed")
            QFile::setPermissions(tree.folder(relative), QFile::WriteOwner | QFile::ExeOwner);
        else if (kind == "file")
            tree.file(relative, "x");

        std::optional<bool> answer;
        {
            // The system root points at the tree, so the privacy folder is looked for at the
            // tree's copy of the relative path.
            const TestSupport::SystemRootScope systemRoot(tree.path());
            TestSupport::Unprivileged unprivileged;
            answer = FullDiskAccess::isGranted();
        }
        reopen(tree.path(relative));
        QCOMPARE(answer, granted);
    }

    void settingsURL()
    {
        QCOMPARE(FullDiskAccess::settingsURL().toString(),
                 QStringLiteral(
                     "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
        // Both calls yield the same address, so settingsURL returns a reference to one shared
        // object.
        QCOMPARE(&FullDiskAccess::settingsURL(), &FullDiskAccess::settingsURL());
    }
};

// A main without a GUI application, running every private slot as a test.
QTEST_GUILESS_MAIN(TestBackupState)
#include "tst_backupstate.moc"
