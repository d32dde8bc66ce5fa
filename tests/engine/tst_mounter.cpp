/*
 * Tests the snapshot mounter at three levels. First, the pure helpers that build tool arguments,
 * mount folder names and leftover lists. Second, SystemMounter driven by a RecordingRunner that
 * gives canned tool results and logs every run. Third, SystemMounter with a SystemRunner against a
 * small simulated system whose tools are links to a simulated binary. FolderMounter, which maps
 * snapshot names to prepared folders, is checked alone and from several threads. Each test gets a
 * fresh temporary folder from init, and cleanup detaches any mount below it before the folder is
 * deleted.
 */
#include "Mounter.h"
#include "TestSupport.h"
#include "Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::waitFor;
using namespace Qt::StringLiterals;

namespace {

// The snapshot every mounting test asks for unless a row gives its own name; its second member is
// left empty.
const LocalSnapshot snapshot{QStringLiteral("com.apple.TimeMachine.2024-05-01-101500.local"), {}};
// The volume handed to mount in the runner-driven tests; its mount point is what mountArguments
// passes on to mount_apfs.
const VolumeInfo dataVolume{QStringLiteral("/System/Volumes/Data"), QStringLiteral("Macintosh HD"),
                            QStringLiteral("apfs"), false};
// Put in place of the mount folder in mount_apfs keys, both when answers are built by mountKey and
// when RecordingRunner looks a run up.
const QString folderMark = QStringLiteral("<folder>");

/// One run the mounter asked for.
struct Call
{
    // Tool path exactly as the mounter passed it, compared against the Tools constants.
    QString tool;
    // The arguments as given, with the real mount folder rather than the placeholder used for
    // lookup.
    QStringList arguments;
    bool folderExisted = false; ///< for mount_apfs: the mount folder was there when it ran
};

/// Answers like StaticRunner and records each run. The mount folder's random part would make
/// the mount_apfs key unknowable, so that argument is looked up as "<folder>".
class RecordingRunner final : public CommandRunner
{
public:
    // Answers are keyed by StaticRunner::key(tool, arguments), with folderMark standing as the
    // last mount_apfs argument.
    explicit RecordingRunner(QHash<QString, CommandResult> answers)
        : m_answers(std::move(answers))
    {}

    // Logs the call under the mutex, then answers from the canned table; run is const as in
    // CommandRunner, hence the mutable members.
    QFuture<CommandResult> run(const QString &path, const QStringList &arguments) const override
    {
        // A copy, so the logged call keeps the real folder while only the lookup key gets the
        // placeholder.
        QStringList keyArguments = arguments;
        bool existed = false;
        if (path == Tools::mountAPFS && !keyArguments.isEmpty()) {
            // Checked at the moment of the run, so tests can assert the mounter made the folder
            // before calling mount_apfs and not after.
            existed = QFileInfo(keyArguments.last()).isDir();
            // For example "/base/snap-1a2b3c" becomes "<folder>", which then matches the key
            // mountKey built from the same arguments.
            keyArguments.last() = folderMark;
        }
        {
            // Runs may come from worker threads behind the returned futures, so appends and reads
            // of the log are serialized.
            const QMutexLocker lock(&m_mutex);
            m_calls.append({path, arguments, existed});
        }
        // Only mount_apfs is looked up with the placeholder; other tools are looked up with their
        // arguments unchanged.
        return m_answers.run(path, keyArguments);
    }

    // Returns a copy taken under the lock, so callers can iterate while more runs are appended.
    QList<Call> calls() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_calls;
    }

private:
    // The canned answers; lookups only read them, so they happen outside the mutex.
    StaticRunner m_answers;
    mutable QMutex m_mutex;
    // Every run, in the order its append took the lock.
    mutable QList<Call> m_calls;
};

// Key for a mount of snap on dataVolume, so a row's answer matches whatever random folder the
// mounter picks.
QString mountKey(const LocalSnapshot &snap = snapshot)
{
    return StaticRunner::key(Tools::mountAPFS,
                             SystemMounter::mountArguments(snap, dataVolume, folderMark));
}

// Lists hidden and system entries too, but not . and .., so an empty list means truly empty; a
// missing folder also gives an empty list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

/// The failure's text, for test messages; empty on success.
QString why(const MountResult &result)
{
    return result.error ? result.error->description() : QString();
}

} // namespace

// Each private slot is a test; a slot ending in _data supplies the rows for the slot of the same
// name, and init and cleanup run around every test.
class TestMounter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messages_data();
    void messages();
    void mountArguments();
    void mountFolderName_data();
    void mountFolderName();
    void twoMountsGetTwoFolders();
    void mountFailure_data();
    void mountFailure();
    void mountFolderCannotBeMade();
    void unmount_data();
    void unmount();
    void leftovers_data();
    void leftovers();
    void sweepWithNothingToDo();
    void sweepRemovesOnlyEmptyFolders();
    void defaultBase_data();
    void defaultBase();
    void newBaseIsPrivate();
    void refusedBase_data();
    void refusedBase();
    void baseBelowStickyFolder();
    void sweepNeverActsThroughALinkedBase();

    void folderMounter();
    void folderMounterFromManyThreads();

    // With the simulated tools, run for real.
    void systemMountFailures_data();
    void systemMountFailures();
    void systemUnmountOfPlainFolder();
    void systemRoundTrip();
    void systemSweep();
    void abandonedBasesAreSwept();

private:
    // The mount base for most tests, inside the per-test folder; mount is expected to create it
    // with mode 0700.
    QString base() const { return m_dir->filePath(QStringLiteral("Yestercopy-mounts")); }
    /// Makes a small simulated system in the test's folder and points the tools at it; gives
    /// the volume holding the snapshot.
    VolumeInfo makeSystem(const QByteArray &state = "state: ready\n");

    // Recreated by init for each test and destroyed by cleanup, after every mount below it has
    // been detached.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cannotMount; ///< why bind mounts cannot be made here; empty when they can
};

// Decides once whether real bind mounts can be made; systemRoundTrip and systemSweep skip with
// m_cannotMount's text, and abandonedBasesAreSwept runs without mounts.
void TestMounter::initTestCase()
{
    // The mount call fails without root, so the probe is not even tried.
    if (geteuid() != 0) {
        m_cannotMount = QStringLiteral("bind mounts need root (running as uid %1)").arg(geteuid());
        return;
    }
    // Probe: bind a fresh temporary folder onto itself. Success proves this process may mount,
    // since even root may be refused, as the message below records.
    const QTemporaryDir probe;
    const QByteArray path = QFile::encodeName(probe.path());
    // Binding a folder onto itself needs no second folder; MNT_DETACH removes the probe at once
    // even if something holds it.
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0)
        ::umount2(path.constData(), MNT_DETACH);
    else
        m_cannotMount = QStringLiteral("this root may not mount (%1)")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

// Each test starts with an empty, unique folder; if it cannot be made, the test fails before it
// runs.
void TestMounter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestMounter::cleanup()
{
    // Nothing may stay mounted below the test's folder, whatever the test did: detach every
    // mount there, deepest first, before the folder is deleted.
    const QString below = m_dir->path() + u'/';
    // Mount points from the system table that start with the test folder plus a slash, so a
    // sibling whose name only shares the prefix is not matched.
    QStringList points =
        Volumes::mountPoints().filter(QRegularExpression(u'^' + QRegularExpression::escape(below)));
    // A nested mount point's path is always longer than its parent's, so longest first detaches
    // inner mounts before the ones they sit on: .../base/a/b before .../base/a.
    std::sort(points.begin(), points.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // A lazy detach lets a busy mount still leave the tree; errors are ignored because nothing
    // more can be done here.
    for (const QString &point : points)
        ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
    // Deletes the folder and all inside it, which is why no mount may remain below it.
    m_dir.reset();
    // makeSystem sets this variable; clearing it keeps later tests on their own paths.
    qunsetenv("YESTERCOPY_SYSTEM_ROOT");
}

// Builds root/system with a snapshot holding one known file, a one-line volume table, the state
// file the simulated tools read, and links for the three tools. It then exports the root so paths
// are resolved under it.
VolumeInfo TestMounter::makeSystem(const QByteArray &state)
{
    const QString root = m_dir->filePath(QStringLiteral("system"));
    // Snapshot contents sit under .snapshots, then the volume name, then the snapshot name.
    const QString snapshotFolder =
        root + QStringLiteral("/.snapshots/Macintosh HD/") + snapshot.name;
    // Makes the parent folders first; a file that cannot be opened is left unwritten, and the
    // later checks fail instead.
    const auto write = [](const QString &path, const QByteArray &contents) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
    };
    // The file systemRoundTrip reads back through the mount to prove the mount shows the
    // snapshot's contents.
    write(snapshotFolder + QStringLiteral("/Users/ana/Notes.txt"), "notes as they were\n");
    // One tab-separated line for the volume at /, naming it and giving apfs as its file system.
    write(root + QStringLiteral("/.volumes"), "/\tMacintosh HD\tapfs\trw\n");
    // The row's state text; systemMountFailures uses "state: denied" to get a refusal from the
    // simulated mount tool.
    write(root + QStringLiteral("/.tmstate"), state);
    // Each Tools path is absolute, so root + tool places it under the simulated root; its folder
    // is made first so the link can be created there.
    for (const QString &tool : {Tools::mountAPFS, Tools::umount, Tools::diskutil}) {
        QDir().mkpath(QFileInfo(root + tool).path());
        QFile::link(QStringLiteral(YC_SIMTM), root + tool);
    }
    // Set only after every file exists.
    qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(root));
    // The volume as the application finds it for an item on it.
    return Locator::volume(root).value_or(VolumeInfo{});
}

// Each row pairs a MountError with the exact text the user sees.
void TestMounter::messages_data()
{
    QTest::addColumn<MountError>("error");
    QTest::addColumn<QString>("message");

    // The notPermitted payload is left out of the text; the user gets the advice instead.
    QTest::newRow("not permitted, payload not shown")
        << MountError::notPermitted(QStringLiteral("mount_apfs: Operation not permitted"))
        << QStringLiteral("macOS didn't allow Yestercopy to open the snapshot. Turn on Full Disk "
                          "Access for Yestercopy (Help explains how), then try again.");
    // failed appends its payload after a colon.
    QTest::newRow("failed") << MountError::failed(QStringLiteral("mount_apfs status 75"))
                            << QStringLiteral(
                                   "The snapshot couldn't be opened: mount_apfs status 75");
    // stillMounted names the folder that stayed open.
    QTest::newRow("still mounted")
        << MountError::stillMounted(QStringLiteral("/tmp/Yestercopy-mounts/snap-1a2b3c"))
        << QStringLiteral("The snapshot at /tmp/Yestercopy-mounts/snap-1a2b3c is still open; "
                          "Yestercopy will try again when it quits.");
}

// The error itself and a MountFailure wrapping it must give the same text.
void TestMounter::messages()
{
    QFETCH(MountError, error);
    QFETCH(QString, message);
    QCOMPARE(error.description(), message);
    QCOMPARE(MountFailure(error).description(), message);
}

// Expected order: the options rdonly,nobrowse, the snapshot after -s, the volume's mount point,
// and the folder last, which RecordingRunner relies on when it swaps in the placeholder.
void TestMounter::mountArguments()
{
    // The volume's mount point goes to the tool as the volume lookup gave it.
    QCOMPARE(SystemMounter::mountArguments(snapshot, dataVolume, QStringLiteral("/m/f")),
             (QStringList{"-o", "rdonly,nobrowse", "-s", snapshot.name, "/System/Volumes/Data",
                          "/m/f"}));
}

// Rows give a snapshot name and what the mount folder's name must start with, before its suffix of
// a dash and six hex digits.
void TestMounter::mountFolderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folderStart");

    // 80 is the longest the name part may be, counted in characters as the user sees them.
    const QString name80 = QString(80, u'n');
    QTest::newRow("ordinary name") << snapshot.name << snapshot.name;
    QTest::newRow("exactly 80") << name80 << name80;
    // One character over is dropped: 81 becomes 80.
    QTest::newRow("81 cut to 80") << name80 + u'x' << name80;
    QTest::newRow("200 cut to 80") << QString(200, u'l') << QString(80, u'l');
    // Characters as the user sees them: never half a pair or half an accented letter.
    QTest::newRow("accents") << QStringLiteral("e\u0301").repeated(81)
                             << QStringLiteral("e\u0301").repeated(80);
    // 79 letters plus two emoji is 81 characters but 83 UTF-16 units; the cut keeps 80 characters
    // (81 units), so the second emoji goes whole. Likewise 81 accented letters (162 units) keep 80
    // letters (160 units).
    QTest::newRow("beyond the BMP") << QString(79, u'n') + QStringLiteral("\U0001F600\U0001F600")
                                    << QString(79, u'n') + QStringLiteral("\U0001F600");
    // Slashes become underscores, so the folder stays a direct child of the base even for a name
    // that climbs with "..".
    QTest::newRow("separators stay inside the base")
        << QStringLiteral("../../etc/x") << QStringLiteral(".._.._etc_x");
}

// Mounts a snapshot with the row's name through a runner that reports success, then checks the
// folder's place, its name and the single mount_apfs call.
void TestMounter::mountFolderName()
{
    QFETCH(QString, name);
    QFETCH(QString, folderStart);

    const LocalSnapshot snap{name, {}};
    // An answer only for the mount key; the placeholder lets it match despite the random suffix.
    auto runner =
        std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{{mountKey(snap), {0, {}}}});
    const SystemMounter mounter(runner, base());

    const MountResult result = waitFor(mounter.mount(snap, dataVolume));
    QVERIFY(result.ok());
    const QFileInfo folder(result.folder);
    // The folder must be a direct child of the base.
    QCOMPARE(folder.absolutePath(), base());
    QVERIFY(folder.isDir());
    const QString folderName = folder.fileName();
    // The last 7 characters are the dash and six hex digits; for an 87-character name, left(80)
    // must equal folderStart.
    QCOMPARE(folderName.left(folderName.size() - 7), folderStart);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^-[0-9a-f]{6}$")).match(folderName.right(7)).hasMatch(),
        qPrintable(folderName));

    const QList<Call> calls = runner->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].tool, Tools::mountAPFS);
    // Compared with arguments rebuilt from the returned folder, so the folder mounted on is
    // exactly the one returned.
    QCOMPARE(calls[0].arguments, SystemMounter::mountArguments(snap, dataVolume, result.folder));
    QVERIFY2(calls[0].folderExisted, "mount_apfs ran before its folder was made");
}

// Two mounts of the same snapshot, both started before either finishes, must not share a folder.
void TestMounter::twoMountsGetTwoFolders()
{
    auto runner =
        std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{{mountKey(), {0, {}}}});
    const SystemMounter mounter(runner, base());

    QFuture<MountResult> first = mounter.mount(snapshot, dataVolume);
    QFuture<MountResult> second = mounter.mount(snapshot, dataVolume);
    const MountResult one = waitFor(first);
    const MountResult two = waitFor(second);
    QVERIFY(one.ok());
    QVERIFY(two.ok());
    // The random suffixes differ, and both folders remain in the base.
    QVERIFY(one.folder != two.folder);
    QCOMPARE(entries(base()).size(), 2);
}

// Rows give the tool's status and output, and the MountError the mounter must make of them.
void TestMounter::mountFailure_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<MountError>("error");

    // Output naming a refused operation becomes notPermitted, with the trimmed line as payload.
    QTest::newRow("not permitted")
        << 1 << QStringLiteral("mount_apfs: Operation not permitted\n")
        << MountError::notPermitted(QStringLiteral("mount_apfs: Operation not permitted"));
    // The match ignores case and surrounding white space, so "  Permission Denied\r\n" also counts
    // as refused.
    QTest::newRow("permission denied, any case")
        << 1 << QStringLiteral("  Permission Denied\r\n")
        << MountError::notPermitted(QStringLiteral("Permission Denied"));
    // With nothing to show, the payload is the tool name and its status.
    QTest::newRow("status only") << 75 << QString()
                                 << MountError::failed(QStringLiteral("mount_apfs status 75"));
    QTest::newRow("white space only") << 75 << QStringLiteral(" \n\t\n")
                                      << MountError::failed(QStringLiteral("mount_apfs status 75"));
    // Other output is kept as payload, trimmed of blank lines and spaces.
    QTest::newRow("other output") << 66 << QStringLiteral("\nResource busy \n")
                                  << MountError::failed(QStringLiteral("Resource busy"));
    // Status -1 marks a tool that never started; its message passes through as the payload.
    QTest::newRow("tool not started")
        << -1 << QStringLiteral("/sbin/mount_apfs couldn't be run: No such file or directory")
        << MountError::failed(
               QStringLiteral("/sbin/mount_apfs couldn't be run: No such file or directory"));
    // This status is reported the same way as any other failing status, by tool name and number.
    QTest::newRow("ended by signal")
        << 15 << QString() << MountError::failed(QStringLiteral("mount_apfs status 15"));
}

// The folder must exist when the tool runs and be removed after it fails, while the base itself
// stays.
void TestMounter::mountFailure()
{
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(MountError, error);

    auto runner = std::make_shared<RecordingRunner>(
        QHash<QString, CommandResult>{{mountKey(), {status, output}}});
    const SystemMounter mounter(runner, base());

    const MountResult result = waitFor(mounter.mount(snapshot, dataVolume));
    QCOMPARE(result, MountResult::failed(error));
    QCOMPARE(runner->calls().size(), 1);
    // folderExisted shows the folder was made before mount_apfs ran, even though the mount then
    // failed.
    QVERIFY(runner->calls()[0].folderExisted);
    // The empty folder is gone again; the base stays.
    QVERIFY(QFileInfo(base()).isDir());
    QCOMPARE(entries(base()), QStringList());
}

void TestMounter::mountFolderCannotBeMade()
{
    // A regular file where the base's parent should be: the folder cannot be made.
    QFile blocker(m_dir->filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path runs through a regular file, so making any folder below it fails with ENOTDIR.
    const QString blockedBase = blocker.fileName() + QStringLiteral("/Yestercopy-mounts");

    auto runner =
        std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{{mountKey(), {0, {}}}});
    const SystemMounter mounter(runner, blockedBase);

    const MountResult result = waitFor(mounter.mount(snapshot, dataVolume));
    QVERIFY(!result.ok());
    QVERIFY(result.folder.isEmpty());
    // folderError is set only for a file system failure; a failing tool gives a plain MountError
    // instead.
    const MountFolderError *error = result.error->folderError();
    QVERIFY2(error, "expected the file system's own error, not a MountError");
    QCOMPARE(error->code, ENOTDIR);
    // The path reported is the mount folder the mounter tried to make below the base.
    QVERIFY(error->path.startsWith(blockedBase + u'/'));
    QCOMPARE(result.error->description(),
             error->path + QStringLiteral(": ") + qt_error_string(ENOTDIR));
    // Without a folder, no tool runs.
    QCOMPARE(runner->calls().size(), 0);
}

// Rows give both tools' statuses, whether the folder holds a file, which tools must run, and the
// expected outcome.
void TestMounter::unmount_data()
{
    QTest::addColumn<int>("umountStatus");
    QTest::addColumn<int>("diskutilStatus");
    QTest::addColumn<bool>("holdsFile");
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<bool>("stillMounted");
    QTest::addColumn<bool>("folderStays");

    // umount is tried first; diskutil unmount runs only when umount fails or cannot start.
    const QStringList umountOnly{Tools::umount};
    const QStringList both{Tools::umount, Tools::diskutil};
    QTest::newRow("umount works") << 0 << 1 << false << umountOnly << false << false;
    QTest::newRow("diskutil after umount fails") << 1 << 0 << false << both << false << false;
    // When both fail, the result is stillMounted and the folder is kept.
    QTest::newRow("both fail") << 1 << 1 << false << both << true << true;
    // A -1 from umount counts as failure, so diskutil runs next.
    QTest::newRow("umount not started, diskutil works")
        << -1 << 0 << false << both << false << false;
    // Only an empty folder is ever removed: what was under the mount is never deleted.
    QTest::newRow("unmounted but not empty") << 0 << 1 << true << umountOnly << false << true;
}

void TestMounter::unmount()
{
    QFETCH(int, umountStatus);
    QFETCH(int, diskutilStatus);
    QFETCH(bool, holdsFile);
    QFETCH(QStringList, tools);
    QFETCH(bool, stillMounted);
    QFETCH(bool, folderStays);

    // The folder is made directly; the canned runner alone decides whether unmounting succeeds.
    const QString folder = base() + QStringLiteral("/snap-1a2b3c");
    QVERIFY(QDir().mkpath(folder));
    if (holdsFile) {
        QFile file(folder + QStringLiteral("/kept.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // umount is keyed by the folder alone and always prints "busy"; diskutil is keyed by "unmount"
    // and the folder.
    auto runner = std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{
        {StaticRunner::key(Tools::umount, {folder}), {umountStatus, QStringLiteral("busy\n")}},
        {StaticRunner::key(Tools::diskutil, {QStringLiteral("unmount"), folder}),
         {diskutilStatus, {}}}});
    const SystemMounter mounter(runner, base());

    const UnmountResult result = waitFor(mounter.unmount(folder));
    // Success is a default UnmountResult; failure carries stillMounted with the folder path.
    QCOMPARE(result,
             stillMounted ? UnmountResult(MountError::stillMounted(folder)) : UnmountResult());
    // A folder holding a file stays even after a successful unmount.
    QCOMPARE(QFileInfo(folder).isDir(), folderStays);

    const QList<Call> calls = runner->calls();
    QStringList ran;
    for (const Call &call : calls)
        ran.append(call.tool);
    QCOMPARE(ran, tools);
    // calls[0] always exists, because every row runs umount.
    QCOMPARE(calls[0].arguments, QStringList{folder});
    if (calls.size() > 1)
        QCOMPARE(calls[1].arguments, (QStringList{QStringLiteral("unmount"), folder}));
}

// Rows give SystemMounter::leftovers a mount table and a base, and list the points it must report.
void TestMounter::leftovers_data()
{
    QTest::addColumn<QStringList>("mountPoints");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("expected");

    const QString tmpBase = QStringLiteral("/tmp/Yestercopy-mounts");
    const QString varBase = QStringLiteral("/var/folders/ab/xyz/T/Yestercopy-mounts");
    // Typical points outside any base.
    const QStringList system{"/", "/proc", "/tmp", "/home"};

    QTest::newRow("nothing mounted below") << system << tmpBase << QStringList();
    // Only points below the base are kept, in the order the table lists them.
    QTest::newRow("one below, table order kept")
        << QStringList{"/", "/tmp/Yestercopy-mounts/b-222222", "/home",
                       "/tmp/Yestercopy-mounts/a-111111"}
        << tmpBase
        << QStringList{"/tmp/Yestercopy-mounts/b-222222", "/tmp/Yestercopy-mounts/a-111111"};
    // A /private prefix is ignored on either side, so a mount at /private/var/... matches a base
    // at /var/... and the reverse.
    QTest::newRow("/private mount point, plain base")
        << QStringList{"/private" + varBase + "/s-1a2b3c"} << varBase
        << QStringList{"/private" + varBase + "/s-1a2b3c"};
    QTest::newRow("plain mount point, /private base")
        << QStringList{varBase + "/s-1a2b3c"} << "/private" + varBase
        << QStringList{varBase + "/s-1a2b3c"};
    // The base itself is never a leftover, with or without a final slash or the /private prefix.
    QTest::newRow("base itself") << QStringList{tmpBase} << tmpBase << QStringList();
    QTest::newRow("base itself, /private")
        << QStringList{"/private" + varBase} << varBase << QStringList();
    QTest::newRow("base itself with a final slash")
        << QStringList{tmpBase + u'/'} << tmpBase << QStringList();
    // Matching needs a slash after the base, so a sibling whose name starts with the base's name
    // is not below it.
    QTest::newRow("sibling sharing the prefix")
        << QStringList{"/tmp/Yestercopy-mounts-old/x", "/tmp/Yestercopy-mountsx"} << tmpBase
        << QStringList();
    // Any depth below the base counts.
    QTest::newRow("deeper below") << QStringList{tmpBase + "/a/b"} << tmpBase
                                  << QStringList{tmpBase + "/a/b"};
    QTest::newRow("base given with a final slash")
        << QStringList{tmpBase + "/s-1", "/tmp/Yestercopy-mounts-old/x"} << tmpBase + u'/'
        << QStringList{tmpBase + "/s-1"};
    // The base is cleaned first: /tmp/./x/../Yestercopy-mounts reduces to /tmp/Yestercopy-mounts.
    QTest::newRow("base not standardized")
        << QStringList{tmpBase + "/s-1"} << QStringLiteral("/tmp/./x/../Yestercopy-mounts")
        << QStringList{tmpBase + "/s-1"};
    // Only "/private/" with its slash is stripped, so /privateer/... stays as it is and is not
    // below the base.
    QTest::newRow("/private without a following slash is kept")
        << QStringList{"/privateer/tmp/Yestercopy-mounts/s-1"} << tmpBase << QStringList();
}

void TestMounter::leftovers()
{
    QFETCH(QStringList, mountPoints);
    QFETCH(QString, base);
    QFETCH(QStringList, expected);
    QCOMPARE(SystemMounter::leftovers(mountPoints, base), expected);
}

// With no base on disk, nothing is reported, no tool runs, and the sweep does not create the base.
void TestMounter::sweepWithNothingToDo()
{
    auto runner = std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{});
    const SystemMounter mounter(runner, base());

    QCOMPARE(mounter.leftoverMounts(), QStringList());
    waitFor(mounter.sweep());
    QCOMPARE(runner->calls().size(), 0);
    QVERIFY(!QFileInfo::exists(base()));
}

// Puts two empty folders (one hidden), a folder holding a file and a loose file in the base, then
// sweeps with a runner that has no answers.
void TestMounter::sweepRemovesOnlyEmptyFolders()
{
    QVERIFY(QDir().mkpath(base() + QStringLiteral("/empty-111111")));
    QVERIFY(QDir().mkpath(base() + QStringLiteral("/.hidden-222222")));
    QVERIFY(QDir().mkpath(base() + QStringLiteral("/full-333333")));
    QFile inside(base() + QStringLiteral("/full-333333/data.txt"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();
    QFile loose(base() + QStringLiteral("/loose.txt"));
    QVERIFY(loose.open(QIODevice::WriteOnly));
    loose.close();

    // No answers: nothing is mounted, so the sweep is expected to run no tool at all.
    auto runner = std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{});
    {
        // The sweep's future outlives the mounter that started it.
        const SystemMounter mounter(runner, base());
        QFuture<void> sweep = mounter.sweep();
        waitFor(sweep);
    }

    QCOMPARE(runner->calls().size(), 0);
    // Both empty folders went, the hidden one too; the folder with a file and the loose file
    // stayed.
    QCOMPARE(entries(base()), (QStringList{"full-333333", "loose.txt"}));
    QVERIFY(QFileInfo::exists(inside.fileName()));
}

// Rows say how the runtime folder is set up, what XDG_RUNTIME_DIR holds, and whether the base goes
// there.
void TestMounter::defaultBase_data()
{
    // The runtime folder as the test makes it, and what XDG_RUNTIME_DIR says of it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("variable"); // "<dir>" stands for the folder; unset when null
    QTest::addColumn<bool>("used");

    QTest::newRow("own private folder") << "own" << QByteArray("<dir>") << true;
    // Trailing slashes are cleaned away, so the base is still the runtime folder plus the base
    // name.
    QTest::newRow("own private folder, not clean") << "own" << QByteArray("<dir>//") << true;
    // su keeps the caller's variable: that user could move the base and link its place.
    QTest::newRow("another user's folder") << "foreign" << QByteArray("<dir>") << false;
    // Mode 0755 lets others list and enter the folder, so it is refused.
    QTest::newRow("own folder open to others") << "open" << QByteArray("<dir>") << false;
    // A link is refused even when its target is private and owned by this user.
    QTest::newRow("a link to an own private folder") << "link" << QByteArray("<dir>") << false;
    QTest::newRow("missing folder") << "missing" << QByteArray("<dir>") << false;
    QTest::newRow("unset") << "own" << QByteArray() << false;
    QTest::newRow("empty") << "own" << QByteArray("") << false;
    // A relative value is refused.
    QTest::newRow("relative") << "own" << QByteArray("run/user") << false;
}

void TestMounter::defaultBase()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, variable);
    QFETCH(bool, used);
    const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
    const QByteArray native = QFile::encodeName(runtime);
    // For "link", the private folder lives beside runtime and runtime is a link to it.
    if (kind == u"link") {
        const QString target = m_dir->filePath(QStringLiteral("private"));
        QCOMPARE(::mkdir(QFile::encodeName(target).constData(), 0700), 0);
        QVERIFY(QFile::link(target, runtime));
    } else if (kind != u"missing") {
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
        if (kind == u"open")
            QCOMPARE(::chmod(native.constData(), 0755), 0);
        else if (kind == u"foreign" &&
                 (::geteuid() != 0 || ::chown(native.constData(), 65534, 65534) != 0))
            QSKIP("only root can give a folder to another user");
    }

    // The variable is put back on any return after this point, including a failed check.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&saved] { qputenv("XDG_RUNTIME_DIR", saved); });
    if (variable.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QByteArray(variable).replace("<dir>", native));

    // Else the application's private folder in the temporary folder, shared with the lock.
    const QString temporary =
        QDir(QFileInfo(QDir::tempPath()).canonicalFilePath())
            .filePath(QStringLiteral("yestercopy-%1/Yestercopy-mounts").arg(::geteuid()));
    // The fallback is the canonical temporary folder, then a per-user folder whose name ends in
    // the effective uid, then the base name.
    QCOMPARE(SystemMounter::defaultBase(),
             used ? runtime + QStringLiteral("/Yestercopy-mounts") : temporary);
}

// mount makes a missing base itself; lstat checks the base and not a link target, and only the
// permission bits are compared.
void TestMounter::newBaseIsPrivate()
{
    auto runner =
        std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{{mountKey(), {0, {}}}});
    const SystemMounter mounter(runner, base());
    const MountResult result = waitFor(mounter.mount(snapshot, dataVolume));
    QVERIFY2(result.ok(), qPrintable(why(result)));
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(base()).constData(), &info), 0);
    // Only the owner may read, write or enter the new base.
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
}

// Rows give a setup another user might have made in the base's place, and the errno the mounter
// must report.
void TestMounter::refusedBase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");

    // Another user could have put any of these where the base should be.
    QTest::newRow("a link to a folder") << QStringLiteral("link") << ENOTDIR;
    QTest::newRow("a file") << QStringLiteral("file") << ENOTDIR;
    QTest::newRow("a folder others may write in") << QStringLiteral("shared") << EPERM;
    QTest::newRow("another user's folder") << QStringLiteral("foreign") << EPERM;
    // Or they could move the base away and link its place, through a folder above it.
    QTest::newRow("below a link") << QStringLiteral("below link") << ENOTDIR;
    QTest::newRow("below another user's folder") << QStringLiteral("below foreign") << EPERM;
    QTest::newRow("below a folder others may write in") << QStringLiteral("below shared") << EPERM;
}

// Builds the row's setup around the base, then checks that mount refuses it before running any
// tool or writing anywhere.
void TestMounter::refusedBase()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    // The target for links; nothing may be created in it.
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QString base = this->base();
    const QByteArray native = QFile::encodeName(base);
    if (kind == u"link") {
        QVERIFY(QFile::link(elsewhere, base));
    } else if (kind == u"file") {
        QFile file(base);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == u"below link") {
        QVERIFY(QFile::link(elsewhere, m_dir->filePath(QStringLiteral("above"))));
        // For the "below" kinds, the base moves under a folder named "above".
        base = m_dir->filePath(QStringLiteral("above/Yestercopy-mounts"));
    } else if (kind.startsWith(u"below ")) {
        const QByteArray above = QFile::encodeName(m_dir->filePath(QStringLiteral("above")));
        // Mode 0755, so only the owner may write; the row then opens it to all or hands it to
        // another user.
        QVERIFY(::mkdir(above.constData(), 0755) == 0);
        base = m_dir->filePath(QStringLiteral("above/Yestercopy-mounts"));
        if (kind == u"below shared")
            QVERIFY(::chmod(above.constData(), 0777) == 0);
        else if (::geteuid() != 0 || ::chown(above.constData(), 65534, 65534) != 0)
            QSKIP("only root can give a folder to another user");
    } else {
        // The base itself is a folder of this user's, loosened or handed over by the row.
        QVERIFY(::mkdir(native.constData(), 0700) == 0);
        if (kind == u"shared")
            QVERIFY(::chmod(native.constData(), 0777) == 0);
        else if (::geteuid() != 0 || ::chown(native.constData(), 65534, 65534) != 0)
            QSKIP("only root can give a folder to another user");
    }

    auto runner =
        std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{{mountKey(), {0, {}}}});
    const SystemMounter mounter(runner, base);
    const MountResult result = waitFor(mounter.mount(snapshot, dataVolume));
    QVERIFY(!result.ok());
    // The refusal is a file system error with its code, not a tool error.
    const MountFolderError *refused = result.error->folderError();
    QVERIFY2(refused, qPrintable(why(result)));
    QCOMPARE(refused->code, error);
    QCOMPARE(runner->calls().size(), 0);
    // Nothing was made through a link.
    QCOMPARE(entries(elsewhere), QStringList());
    // If the base is a folder, nothing was made in it either.
    if (kind != u"file" && QFileInfo(base).isDir())
        QCOMPARE(entries(base), QStringList());
}

void TestMounter::baseBelowStickyFolder()
{
    // Like the temporary folder: others may write in it, but not move what is this user's.
    const QByteArray above = QFile::encodeName(m_dir->filePath(QStringLiteral("above")));
    QCOMPARE(::mkdir(above.constData(), 0700), 0);
    // 01777 is writable by all with the sticky bit; unlike the "below shared" row's 0777, it is
    // accepted and mount_apfs runs once.
    QCOMPARE(::chmod(above.constData(), 01777), 0);
    auto runner =
        std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{{mountKey(), {0, {}}}});
    const SystemMounter mounter(runner, m_dir->filePath(QStringLiteral("above/Yestercopy-mounts")));
    const MountResult result = waitFor(mounter.mount(snapshot, dataVolume));
    QVERIFY2(result.ok(), qPrintable(why(result)));
    QCOMPARE(runner->calls().size(), 1);
}

void TestMounter::sweepNeverActsThroughALinkedBase()
{
    // The base was swapped for a link into a folder the user cannot otherwise touch.
    const QString protectedFolder = m_dir->filePath(QStringLiteral("root-only"));
    QVERIFY(QDir().mkpath(protectedFolder + QStringLiteral("/empty-111111")));
    // The base path is now a link to the folder holding an empty mount folder.
    QVERIFY(QFile::link(protectedFolder, base()));

    auto runner = std::make_shared<RecordingRunner>(QHash<QString, CommandResult>{});
    const SystemMounter mounter(runner, base());
    waitFor(mounter.sweep());
    QCOMPARE(runner->calls().size(), 0);
    // The empty folder behind the link survives, so the sweep did not act through the link.
    QCOMPARE(entries(protectedFolder), QStringList{QStringLiteral("empty-111111")});
}

// FolderMounter answers mounts from a fixed map of snapshot name to folder and logs every mount
// and unmount.
void TestMounter::folderMounter()
{
    const QString a = QStringLiteral("/prepared/a");
    const QString b = QStringLiteral("/prepared/b");
    FolderMounter mounter({{QStringLiteral("snap-a"), a}, {QStringLiteral("snap-b"), b}});
    QCOMPARE(mounter.mounted(), QStringList());
    QCOMPARE(mounter.unmounted(), QStringList());

    QCOMPARE(waitFor(mounter.mount({QStringLiteral("snap-a"), {}}, dataVolume)),
             MountResult::mounted(a));
    // The volume plays no part; an empty VolumeInfo works too.
    QCOMPARE(waitFor(mounter.mount({QStringLiteral("snap-b"), {}}, VolumeInfo{})),
             MountResult::mounted(b));
    QCOMPARE(waitFor(mounter.mount({QStringLiteral("snap-a"), {}}, dataVolume)),
             MountResult::mounted(a));
    // Each mount is logged, repeats included.
    QCOMPARE(mounter.mounted(), (QStringList{a, b, a}));

    // A name missing from the map fails as notPermitted with the text "Operation not permitted",
    // and nothing is logged.
    const MountResult unknown = waitFor(mounter.mount({QStringLiteral("snap-c"), {}}, dataVolume));
    const MountError refused = MountError::notPermitted(QStringLiteral("Operation not permitted"));
    QCOMPARE(unknown, MountResult::failed(refused));
    QCOMPARE(unknown.error->description(), refused.description());
    QCOMPARE(mounter.mounted(), (QStringList{a, b, a}));

    // Unmounting drops every copy of the folder and keeps the rest in order; it never fails.
    QCOMPARE(waitFor(mounter.unmount(a)), UnmountResult());
    // Both copies of a leave, and b stays.
    QCOMPARE(mounter.mounted(), QStringList{b});
    // Unmounting a folder that is no longer mounted still succeeds and is still logged in
    // unmounted.
    QCOMPARE(waitFor(mounter.unmount(a)), UnmountResult());
    QCOMPARE(mounter.unmounted(), (QStringList{a, a}));
    QCOMPARE(mounter.mounted(), QStringList{b});

    // setMounted and setUnmounted replace the logs outright.
    mounter.setMounted({a});
    mounter.setUnmounted({});
    QCOMPARE(mounter.mounted(), QStringList{a});
    QCOMPARE(mounter.unmounted(), QStringList());
}

// Four threads each mount and unmount their own snapshot 500 times; the logs must stay consistent
// under that concurrent use.
void TestMounter::folderMounterFromManyThreads()
{
    constexpr int threads = 4;
    constexpr int rounds = 500;
    QHash<QString, QString> folders;
    for (int t = 0; t < threads; ++t)
        folders.insert(QStringLiteral("snap-%1").arg(t), QStringLiteral("/prepared/%1").arg(t));
    FolderMounter mounter(folders);

    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        // Each thread's snapshot maps to its own folder, so one thread's unmount never drops
        // another's entries.
        workers.emplace_back(QThread::create([&mounter, t] {
            const LocalSnapshot snap{QStringLiteral("snap-%1").arg(t), {}};
            for (int i = 0; i < rounds; ++i) {
                // result() blocks until the future finishes, so each round's unmount follows its
                // own mount.
                const MountResult result = mounter.mount(snap, dataVolume).result();
                (void)mounter.unmount(result.folder).result();
            }
        }));
        workers.back()->start();
    }
    // Up to 60 seconds per thread, so a hang fails instead of blocking forever.
    for (auto &worker : workers)
        QVERIFY(worker->wait(60'000));

    QCOMPARE(mounter.mounted(), QStringList());
    // 4 × 500 = 2000 unmount records, one per round.
    QCOMPARE(mounter.unmounted().size(), threads * rounds);
}

// Rows run the simulated mount tool for real: a state file and a snapshot name, the error kind
// expected, and the tool's output with %V for the volume's mount point.
void TestMounter::systemMountFailures_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("snapshotName");
    QTest::addColumn<MountError::Kind>("kind");
    QTest::addColumn<QString>("payload"); // %V: the volume's mount point

    // "state: denied" makes the simulated tool refuse, and its output is classed as notPermitted.
    QTest::newRow("refused") << QByteArray("state: denied\n") << snapshot.name
                             << MountError::Kind::notPermitted
                             << QStringLiteral(
                                    "mount_apfs: volume could not be mounted: Operation not "
                                    "permitted");
    // A name absent from the simulated snapshots fails, with output naming the volume.
    QTest::newRow("no such snapshot")
        << QByteArray("state: ready\n") << QStringLiteral("com.apple.TimeMachine.gone.local")
        << MountError::Kind::failed
        << QStringLiteral("mount_apfs: no snapshot named com.apple.TimeMachine.gone.local on %V");
}

void TestMounter::systemMountFailures()
{
    QFETCH(QByteArray, state);
    QFETCH(QString, snapshotName);
    QFETCH(MountError::Kind, kind);
    QFETCH(QString, payload);

    // The volume comes from the application's lookup under the simulated root, so its mount point
    // is whatever that lookup gives.
    const VolumeInfo volume = makeSystem(state);
    QCOMPARE(volume.fileSystem, QStringLiteral("apfs"));
    const SystemMounter mounter(std::make_shared<SystemRunner>(60), base());

    const MountResult result = waitFor(mounter.mount({snapshotName, {}}, volume));
    // %V is replaced before comparing, so the payload matches the mount point the lookup gave.
    QCOMPARE(result, MountResult::failed(MountError{
                         kind, payload.replace(QStringLiteral("%V"), volume.mountPoint)}));
    // The failed mount's folder was removed again.
    QCOMPARE(entries(base()), QStringList());
}

// With the simulated tools, a folder that was never mounted cannot be unmounted, so the result is
// stillMounted and the folder stays.
void TestMounter::systemUnmountOfPlainFolder()
{
    makeSystem();
    const QString folder = base() + QStringLiteral("/never-mounted-000000");
    QVERIFY(QDir().mkpath(folder));
    const SystemMounter mounter(std::make_shared<SystemRunner>(60), base());

    QCOMPARE(waitFor(mounter.unmount(folder)), UnmountResult(MountError::stillMounted(folder)));
    QVERIFY(QFileInfo(folder).isDir());
}

// A full cycle with a real mount: mount, read through it, check it is read-only, then unmount.
void TestMounter::systemRoundTrip()
{
    if (!m_cannotMount.isEmpty())
        QSKIP(qPrintable(m_cannotMount));
    const VolumeInfo volume = makeSystem();
    const SystemMounter mounter(std::make_shared<SystemRunner>(60), base());

    const MountResult result = waitFor(mounter.mount(snapshot, volume));
    QVERIFY2(result.ok(), qPrintable(why(result)));
    QCOMPARE(QFileInfo(result.folder).absolutePath(), base());
    // The mount is in the system table and is the only mount leftoverMounts finds below the base.
    QVERIFY(Volumes::mountPoints().contains(result.folder));
    QCOMPARE(mounter.leftoverMounts(), QStringList{result.folder});

    QFile notes(result.folder + QStringLiteral("/Users/ana/Notes.txt"));
    QVERIFY(notes.open(QIODevice::ReadOnly));
    QCOMPARE(notes.readAll(), QByteArray("notes as they were\n"));
    notes.close();
    // Read-only for everyone, root included.
    QVERIFY(!notes.open(QIODevice::WriteOnly | QIODevice::Append));
    // Creating a new file fails with EROFS, so the mount itself is read-only, not just the file's
    // permissions.
    const QByteArray newFile = QFile::encodeName(result.folder + QStringLiteral("/new.txt"));
    QCOMPARE(::open(newFile.constData(), O_WRONLY | O_CREAT, 0644), -1);
    QCOMPARE(errno, EROFS);

    // After unmount the point leaves the table, its folder is removed, and the base stays.
    QCOMPARE(waitFor(mounter.unmount(result.folder)), UnmountResult());
    QVERIFY(!Volumes::mountPoints().contains(result.folder));
    QVERIFY(!QFileInfo::exists(result.folder));
    QVERIFY(QFileInfo(base()).isDir());
    QCOMPARE(mounter.leftoverMounts(), QStringList());
}

// Leaves snapshot mounts from an earlier mounter and adds user mounts and folders. Then it checks
// that a sweep removes only the earlier snapshot mounts and the empty folders.
void TestMounter::systemSweep()
{
    if (!m_cannotMount.isEmpty())
        QSKIP(qPrintable(m_cannotMount));
    const VolumeInfo volume = makeSystem();
    {
        // An earlier run that ended without unmounting.
        const SystemMounter earlier(std::make_shared<SystemRunner>(60), base());
        // The earlier mounter is destroyed without unmounting, so two mounts stay in the base.
        for (int i = 0; i < 2; ++i) {
            const MountResult result = waitFor(earlier.mount(snapshot, volume));
            QVERIFY2(result.ok(), qPrintable(why(result)));
        }
    }
    QVERIFY(QDir().mkpath(base() + QStringLiteral("/empty-000000")));
    QVERIFY(QDir().mkpath(base() + QStringLiteral("/kept-000000")));
    QFile kept(base() + QStringLiteral("/kept-000000/data.txt"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();
    // Mounts of the user's own there: none is a snapshot mount folder, mounted read-only.
    const QString photos = m_dir->filePath(QStringLiteral("photos"));
    QVERIFY(QDir().mkpath(photos));
    std::vector<std::unique_ptr<TestSupport::BindMount>> userMounts;
    QStringList userPoints;
    // Each user mount differs from a snapshot mount folder in its name's suffix, its depth below
    // the base, or by being writable; all are binds of the same photos folder.
    for (const auto &[name, readOnly] : {std::pair{"photos", false}, std::pair{"backup", true},
                                         std::pair{"notes-abc123", false},
                                         std::pair{"deeper-abc123/x-abc123", true}}) {
        const QString point = base() + u'/' + QLatin1StringView(name);
        QVERIFY(QDir().mkpath(point));
        userMounts.push_back(std::make_unique<TestSupport::BindMount>(photos, point, readOnly));
        QVERIFY2(userMounts.back()->error().isEmpty(), qPrintable(userMounts.back()->error()));
        userPoints.append(point);
    }

    // A run without the instance lock mounts in a base of its own, beside the shared one.
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    // TMPDIR points at the test folder so the new bases are made there; the old value is put back
    // right after.
    qputenv("TMPDIR", QFile::encodeName(m_dir->path()));
    const std::unique_ptr<OwnMountBase> ownBase = OwnMountBase::make();
    const std::unique_ptr<OwnMountBase> anotherBase = OwnMountBase::make();
    qputenv("TMPDIR", savedTemporary);
    // Each call makes a distinct base.
    QVERIFY(ownBase && anotherBase && ownBase->path() != anotherBase->path());
    const QString own = ownBase->path();
    struct stat info;
    QVERIFY(::lstat(QFile::encodeName(own).constData(), &info) == 0);
    // 07777 also covers the setuid, setgid and sticky bits, so the base must be exactly 0700 with
    // none of them.
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    // A mounter on its own base; its mount must survive the sweep of the shared base.
    const SystemMounter unguarded(std::make_shared<SystemRunner>(60), own);
    const MountResult open = waitFor(unguarded.mount(snapshot, volume));
    QVERIFY2(open.ok(), qPrintable(why(open)));
    // Detaches that mount on any exit; it lies under the test folder, so cleanup would catch it
    // too.
    const auto takeDown =
        qScopeGuard([&open] { ::umount2(QFile::encodeName(open.folder).constData(), MNT_DETACH); });

    const SystemMounter launch(std::make_shared<SystemRunner>(60), base());
    // Two earlier snapshot mounts plus four user mounts: six in all.
    QCOMPARE(launch.leftoverMounts().size(), 2 + userPoints.size());
    waitFor(launch.sweep());

    QStringList left = launch.leftoverMounts();
    left.sort();
    userPoints.sort();
    // Only the user mounts remain.
    QCOMPARE(left, userPoints);
    // empty-000000 went; kept-000000 with its file stayed, and so did the user mounts' folders.
    QCOMPARE(entries(base()), (QStringList{"backup", "deeper-abc123", "kept-000000",
                                           "notes-abc123", "photos"}));
    QVERIFY(QFileInfo::exists(kept.fileName()));
    // The other run's snapshot stays open.
    QCOMPARE(unguarded.leftoverMounts(), QStringList{open.folder});
    QVERIFY(!waitFor(unguarded.unmount(open.folder)));
}

// Sets up bases in several states, all named with the same prefix in the temporary folder, sweeps
// them, and checks that only the abandoned, marked, private one goes.
void TestMounter::abandonedBasesAreSwept()
{
    const VolumeInfo volume = makeSystem();
    // Without mount rights, the test still checks how folders are handled, just with no mounts.
    const bool mounting = m_cannotMount.isEmpty();
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_dir->path()));
    const auto restoreTemporary =
        qScopeGuard([&savedTemporary] { qputenv("TMPDIR", savedTemporary); });
    // Bases are named with this prefix plus a unique part; it is built from the canonical test
    // folder, the same way running->path() is checked to start.
    const QString prefix = QDir(QFileInfo(m_dir->path()).canonicalFilePath())
                               .filePath(u"Yestercopy-mounts-%1-"_s.arg(::geteuid()));
    const auto runner = std::make_shared<SystemRunner>(60);

    // A run that goes on: it holds its base, with a snapshot mounted in it.
    std::unique_ptr<OwnMountBase> running = OwnMountBase::make();
    QVERIFY(running);
    QVERIFY(running->path().startsWith(prefix));
    // A held base carries a mark file.
    QVERIFY(QFileInfo(running->path() + u'/' + OwnMountBase::markName.toString()).isFile());
    const SystemMounter runningMounter(runner, running->path());
    QString runningMount;
    if (mounting) {
        const MountResult result = waitFor(runningMounter.mount(snapshot, volume));
        QVERIFY2(result.ok(), qPrintable(why(result)));
        runningMount = result.folder;
    }
    // A run that was killed: its base, named alike, no longer held, with a snapshot still
    // mounted and an empty mount folder in it.
    const QString killed = prefix + u"killed"_s;
    QVERIFY(QDir().mkpath(killed + u"/empty-000000"_s));
    QVERIFY(QFile::setPermissions(killed, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner));
    QString killedMount;
    if (mounting) {
        // The temporary mounter is destroyed at once, leaving its mount in place.
        const MountResult result = waitFor(SystemMounter(runner, killed).mount(snapshot, volume));
        QVERIFY2(result.ok(), qPrintable(why(result)));
        killedMount = result.folder;
    }
    QFile mark(killed + u'/' + OwnMountBase::markName.toString());
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.close();
    // Named alike, but open to others, or no folder, or without the mark: not a base of a run
    // of ours. The last one is the user's own, with a mount of theirs in a folder named as a
    // snapshot's would be.
    const QString mine = prefix + u"mine"_s;
    QVERIFY(QDir().mkpath(mine + u"/empty-000000"_s));
    QVERIFY(QDir().mkpath(mine + u"/data-abc123"_s));
    QVERIFY(QFile::setPermissions(mine, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner));
    const QString shared = m_dir->filePath(u"shared"_s);
    QVERIFY(QDir().mkpath(shared));
    std::unique_ptr<TestSupport::BindMount> mineMount;
    if (mounting) {
        mineMount =
            std::make_unique<TestSupport::BindMount>(shared, mine + u"/data-abc123"_s, true);
        QVERIFY2(mineMount->error().isEmpty(), qPrintable(mineMount->error()));
    }
    // Writable and enterable by others, so it is not taken as a run's base even though its name
    // fits.
    const QString open = prefix + u"open"_s;
    QVERIFY(QDir().mkpath(open + u"/empty-000000"_s));
    QVERIFY(QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                            QFileDevice::ExeOther));
    // A plain file with the prefix.
    QFile file(prefix + u"file"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // Swept through a static call, not through any one mounter's base.
    waitFor(SystemMounter::sweepAbandonedBases(runner));

    // The killed base is gone, together with its mount and its empty folder.
    QVERIFY(!QFileInfo::exists(killed));
    // The open base kept its empty folder.
    QVERIFY(QFileInfo::exists(open + u"/empty-000000"_s));
    // The unmarked base is untouched: both folders and its mount remain.
    QCOMPARE(entries(mine), (QStringList{"data-abc123", "empty-000000"}));
    QVERIFY(QFileInfo::exists(file.fileName()));
    // The held base stays.
    QVERIFY(QFileInfo(running->path()).isDir());
    if (mounting) {
        QVERIFY(!Volumes::mountPoints().contains(killedMount));
        QVERIFY(Volumes::mountPoints().contains(runningMount));
        QVERIFY(Volumes::mountPoints().contains(mine + u"/data-abc123"_s));
        // The run's own end: its mounts go, and then its base.
        QCOMPARE(waitFor(runningMounter.unmount(runningMount)), UnmountResult());
    }
    const QString runningBase = running->path();
    // Releasing the hold removes the base, which is empty by now.
    running.reset();
    QVERIFY(!QFileInfo::exists(runningBase));
}

// Runs without a GUI application object, since no test here needs one.
QTEST_GUILESS_MAIN(TestMounter)
#include "tst_mounter.moc"
