/*
 * Exercises the simulated tools program (YC_SIMTM) and the demo generator (YC_DEMO). Both run as
 * child processes, with YESTERCOPY_SYSTEM_ROOT pointing at a folder in a temporary tree.
 * initTestCase builds one shared root holding a volume table, two backups in a machine directory,
 * two local snapshots and links that place the simulator at every path in toolPlaces. Each test
 * writes .tmstate to choose the simulated state, then compares the merged output and exit status.
 * Folders that may be mounted on are registered through mountFolder so that cleanup and the
 * destructor detach them. Other tests feed the tools' answers to the engine's SystemRunner,
 * TMParse and Locator, and check the demo's generated history against demoItems.
 */
#include "CommandRunner.h"
#include "Locator.h"
#include "TMParse.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::TempTree;
using TestSupport::contents;

namespace {

// Paths to the built simulator and demo programs, fixed at build time by these macros.
const QString simtm = QStringLiteral(YC_SIMTM);
const QString demo = QStringLiteral(YC_DEMO);

// Places under a root where the one simulator program is linked. The tests rely on it behaving as
// the tool its link or file is named after.
const QStringList toolPlaces = {
    QStringLiteral("usr/bin/tmutil"),
    QStringLiteral("sbin/mount_apfs"),
    QStringLiteral("sbin/umount"),
    QStringLiteral("usr/sbin/diskutil"),
};

// The result of one child run. status stays -1 when the child timed out, failed to start or did
// not exit normally, so none of the expected statuses 0, 1 or 64 can match it by accident.
struct Run
{
    int status = -1;
    QString output; // standard output and error, as the engine reads them
};

// Whom the child runs as. nobody only changes anything when the test itself runs as root.
enum class As { root, nobody };

// Starts program with arguments and sets YESTERCOPY_SYSTEM_ROOT to root. When root is empty the
// variable is removed, so the tool must find its root some other way. Output and errors are merged
// in the order the child wrote them. After 60 seconds without finishing, the run returns a default
// Run: status -1 and no output.
Run runProgram(const QString &program, const QStringList &arguments, const QString &root,
               As as = As::root)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (root.isEmpty())
        environment.remove(QStringLiteral("YESTERCOPY_SYSTEM_ROOT"));
    else
        environment.insert(QStringLiteral("YESTERCOPY_SYSTEM_ROOT"), root);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Only root can change identity. When the test is not root, As::nobody leaves the child
    // running as the test's own user, which already lacks the right to mount.
    if (as == As::nobody && geteuid() == 0) {
        // This runs in the child between fork and exec. Supplementary groups are cleared and the
        // group set before the user, because after setuid the child could no longer change them.
        // Any failure exits with 126 rather than running the tool with root's rights.
        process.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(126);
        });
    }
    process.start(program, arguments);
    if (!process.waitForFinished(60'000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Tells whether folder is a mount point in this process's view by matching the fifth field, the
// mount point, of each line in /proc/self/mountinfo. That file writes backslash, space and tab as
// octal escapes, so the path is escaped the same way: "mounts ü/probe" becomes
// "mounts\040ü/probe". Backslash is replaced first so the backslashes added for space and tab are
// not escaped again. An unreadable table gives false.
bool isMountPoint(const QString &folder)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    QByteArray escaped = QFile::encodeName(folder);
    escaped.replace('\\', "\\134").replace(' ', "\\040").replace('\t', "\\011");
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields[4] == escaped)
            return true;
    }
    return false;
}

// Lists the names in folder that contain a stamp such as 2024-05-02-101500, leaving out Latest and
// other entries. The stamp has fixed widths from year to second, so sorting by name also sorts by
// time: first() is the oldest.
QStringList stampedNames(const QString &folder)
{
    static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d{2}-\\d{2}-\\d{6}"));
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)
        .filter(stamp);
}

// The demo's items with the revision each state holds: backups 1 to 12, snapshots 1 to 3,
// now; 0 where the item is absent.
const QList<std::pair<QString, QByteArray>> demoItems = {
    {QStringLiteral("To do.txt"), "1111111122222222"},
    {QStringLiteral("Documents/Notes.txt"), "1122234455666777"},
    {QStringLiteral("Documents/Old plan.txt"), "1111222000000000"},
    {QStringLiteral("Recipes/Pancakes.txt"), "1111111111111111"},
    {QStringLiteral("Recipes/Crème brûlée.txt"), "1111112222222223"},
    {QStringLiteral("Recipes/Lemon tart.txt"), "0011111111111110"},
    {QStringLiteral("Recipes/Chili.txt"), "0000111111111111"},
    {QStringLiteral("Recipes/Shakshuka.txt"), "0000000000000001"},
    {QStringLiteral("Recipes/Bread/Sourdough.txt"), "1111111111111111"},
    {QStringLiteral("Archive 2023/Taxes 2023.txt"), "1111111111000000"},
    {QStringLiteral("Archive 2023/Receipts/Receipt 02.txt"), "1111111111000000"},
    {QStringLiteral("Data/Measurements.bin"), "1112222233333333"},
    {QStringLiteral("Pictures/Sunset.png"), "1111122222223333"},
    {QStringLiteral("Mail Archive/Message 0001.eml"), "1111111111111111"},
    {QStringLiteral("Mail Archive/Message 4001.eml"), "0000111111111111"},
    {QStringLiteral("Mail Archive/Message 5000.eml"), "0000000011111111"},
};

} // namespace

// One simulated root is shared by every test function. Tests change its .tmstate, which init
// resets, add entries they remove again, or build separate roots elsewhere in the same temporary
// tree.
class TestSimTM : public QObject
{
    Q_OBJECT

public:
    // Detaches any mounts still listed when the object is destroyed, even if no cleanup slot ran
    // after the last mount.
    ~TestSimTM() override { releaseMounts(); }

private:
    // The temporary tree that holds the shared root and every other folder the tests create.
    TempTree m_tree;
    // The shared root. It is passed as YESTERCOPY_SYSTEM_ROOT and replaces %R in test data.
    QString m_root;
    // The machine directory inside the shared root, which replaces %M in test data.
    QString m_machine;
    QStringList m_mounts; // folders a test may have mounted on
    // Set once by initTestCase. When it is false, m_cannotMount holds the reason the mount tests
    // give for skipping.
    bool m_canMount = false;
    QString m_cannotMount;

    // Finds a tool's link under m_root by matching the last path component: "tmutil" gives
    // m_root/usr/bin/tmutil. Matching "/" plus the name keeps "mount" from matching "umount". A
    // name not in toolPlaces gives an empty path, which cannot be started, so the run reports
    // status -1.
    QString link(const QString &tool) const
    {
        for (const QString &place : toolPlaces) {
            if (place.endsWith(u'/' + tool))
                return m_root + u'/' + place;
        }
        return {};
    }

    // Runs a tool through its link, with the shared root set in the environment.
    Run tool(const QString &name, const QStringList &arguments, As as = As::root) const
    {
        return runProgram(link(name), arguments, m_root, as);
    }

    // Replaces .tmstate in the shared root. Its text picks the state the simulator plays, for
    // example "state: denied" followed by a newline.
    void setState(const QByteArray &text) const
    {
        QFile file(m_root + QStringLiteral("/.tmstate"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Creates a folder under "mounts ü" and registers it before anything is mounted there.
    // releaseMounts can then detach it even when a test fails between its mount and its own
    // unmount. The space and the non-ASCII letter also exercise the escaping in isMountPoint.
    QString mountFolder(const QString &name)
    {
        const QString folder = m_tree.folder(QStringLiteral("mounts ü/") + name);
        m_mounts.append(folder);
        return folder;
    }

    void releaseMounts()
    {
        // Never leave a mount behind, whatever a test did.
        for (const QString &folder : std::as_const(m_mounts)) {
            // Detaches repeatedly because mounts can be stacked on one folder and each umount2
            // removes only the top one. The loop ends once the folder is no longer listed or a
            // detach fails, so an error cannot keep it spinning. MNT_DETACH unmounts lazily, so a
            // busy mount still goes.
            while (isMountPoint(folder) &&
                   umount2(QFile::encodeName(folder).constData(), MNT_DETACH) == 0) {
            }
        }
        // Clearing after each test keeps the list to the mounts of the current test.
        m_mounts.clear();
    }

    // Fills the %R and %M placeholders in test data. Other placeholders, %ID and %F, are left for
    // the caller.
    QString expand(QString text) const
    {
        return text.replace(QStringLiteral("%R"), m_root).replace(QStringLiteral("%M"), m_machine);
    }

private slots:
    // Builds the shared root: a .volumes table for the root volume and the backup disk, two
    // backups, a Latest link to the newer one, and two local snapshots. Each backup and snapshot
    // holds a Notes.txt whose content is its own stamp, so later tests can tell which one they
    // read.
    void initTestCase()
    {
        QVERIFY(m_tree.isValid());
        // The spaces and non-ASCII letters in these names send such paths through the environment,
        // the tools' arguments and their output in every test.
        m_root = m_tree.folder(QStringLiteral("Sim root é"));
        m_machine = m_root + QStringLiteral("/Volumes/Backup Disk/Backups.backupdb/Mac ü");
        m_tree.file(QStringLiteral("Sim root é/.volumes"),
                    "# mount point\tname\ttype\taccess\n/\tMacintosh HD\tapfs\trw\n"
                    "/Volumes/Backup Disk\tBackup Disk\thfs\trw\n");
        // The backups are created newest first. tmutil_data still expects them listed oldest
        // first, so the listing cannot just follow creation order.
        for (const char *stamp : {"2024-05-02-101500", "2024-05-01-093000"})
            m_tree.file(QStringLiteral("Sim root é/Volumes/Backup Disk/Backups.backupdb/Mac ü/%1/"
                                       "Macintosh HD/Users/ana/Notes.txt")
                            .arg(QLatin1StringView(stamp)),
                        stamp);
        m_tree.symlink(
            QStringLiteral("Sim root é/Volumes/Backup Disk/Backups.backupdb/Mac ü/Latest"),
            QStringLiteral("2024-05-02-101500"));
        // Snapshots live under .snapshots/<volume name> as folders named after their stamp, and
        // they too are expected oldest first.
        for (const char *stamp : {"2024-05-03-120000", "2024-05-03-080000"})
            m_tree.file(QStringLiteral("Sim root é/.snapshots/Macintosh HD/"
                                       "com.apple.TimeMachine.%1.local/Users/ana/Notes.txt")
                            .arg(QLatin1StringView(stamp)),
                        stamp);
        // Every tool is a symbolic link to the one simulator program. The parent folders are
        // created first because QFile::link does not create them.
        for (const QString &place : toolPlaces) {
            QDir().mkpath(QFileInfo(m_root + u'/' + place).path());
            QVERIFY(QFile::link(simtm, m_root + u'/' + place));
        }

        // Bind mounts need root with the right to mount; find out once.
        if (geteuid() != 0) {
            m_cannotMount =
                QStringLiteral("bind mounts need root (running as uid %1)").arg(geteuid());
        } else {
            // The probe binds the folder onto itself. This changes nothing visible but needs the
            // same right as the tests' mounts; a failure records errno's text as the reason to
            // skip.
            const QString probe = mountFolder(QStringLiteral("probe"));
            const QByteArray path = QFile::encodeName(probe);
            m_canMount =
                ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0;
            // The probe is detached at once, and since mountFolder registered it, releaseMounts
            // would also catch it.
            if (m_canMount)
                umount2(path.constData(), MNT_DETACH);
            else
                m_cannotMount = QStringLiteral("this root may not mount (%1)")
                                    .arg(QString::fromLocal8Bit(strerror(errno)));
        }
    }

    // Every test starts in the ready state, whatever the previous test left in .tmstate.
    void init() { setState("state: ready\n"); }
    // Runs after every test function, including a failing one, so no mount lasts into the next
    // test.
    void cleanup() { releaseMounts(); }
    void cleanupTestCase() { releaseMounts(); }

    // Each row pairs a .tmstate text and tmutil arguments with the expected status and whole
    // output; an empty state means the file is deleted. Status 1 marks a refused request and 64 a
    // usage error. When disconnected, destinationinfo still succeeds but drops the Mount Point
    // line. When denied, the destination is still listed but listbackups is refused.
    void tmutil_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output"); // %R: the root, %M: the machine directory, %ID: any ID

        // Each destinationinfo answer starts with a line of 52 equals signs.
        const QString separator = QString(52, u'=') + u'\n';
        const QString connected =
            separator +
            QStringLiteral("Name          : Backup Disk\nKind          : Local\n"
                           "Mount Point   : %R/Volumes/Backup Disk\nID            : %ID\n");
        const QString noDestinations = QStringLiteral("tmutil: No destinations configured.\n");
        const QString noMachine = QStringLiteral("No machine directory found for host.\n");
        const QString backups = QStringLiteral("%M/2024-05-01-093000\n%M/2024-05-02-101500\n");
        const QString snapshots = QStringLiteral("com.apple.TimeMachine.2024-05-03-080000.local\n"
                                                 "com.apple.TimeMachine.2024-05-03-120000.local\n");
        const QString usage = QStringLiteral("Usage: tmutil destinationinfo\n"
                                             "       tmutil listbackups\n"
                                             "       tmutil machinedirectory\n"
                                             "       tmutil listlocalsnapshots <mount point>\n");
        const QStringList info = {QStringLiteral("destinationinfo")};
        const QStringList list = {QStringLiteral("listbackups")};
        const QStringList machine = {QStringLiteral("machinedirectory")};
        const QString snapshotsOf = QStringLiteral("listlocalsnapshots");

        QTest::newRow("ready: destinations")
            << QByteArray("state: ready\n") << info << 0 << connected;
        QTest::newRow("ready: backups, oldest first")
            << QByteArray("state: ready\n") << list << 0 << backups;
        QTest::newRow("ready: machine directory")
            << QByteArray("state: ready\n") << machine << 0 << QStringLiteral("%M\n");
        // Adding a kind line to the state file changes only the Kind field of the answer.
        QTest::newRow("network disk")
            << QByteArray("state: ready\nkind: Network\n") << info << 0
            << QString(connected).replace(QStringLiteral("Local"), QStringLiteral("Network"));
        QTest::newRow("no state file means ready") << QByteArray() << list << 0 << backups;

        QTest::newRow("not set up: destinations")
            << QByteArray("state: not-set-up\n") << info << 1 << noDestinations;
        QTest::newRow("not set up: backups")
            << QByteArray("state: not-set-up\n") << list << 1 << noDestinations;
        QTest::newRow("not set up: machine directory")
            << QByteArray("state: not-set-up\n") << machine << 1 << noDestinations;

        QTest::newRow("disconnected: destination without mount point")
            << QByteArray("state: disconnected\n") << info << 0
            << separator + QStringLiteral("Name          : Backup Disk\nKind          : Local\n"
                                          "ID            : %ID\n");
        QTest::newRow("disconnected: backups")
            << QByteArray("state: disconnected\n") << list << 1 << noMachine;
        QTest::newRow("disconnected: machine directory")
            << QByteArray("state: disconnected\n") << machine << 1 << noMachine;

        QTest::newRow("denied: destinations still listed")
            << QByteArray("state: denied\n") << info << 0 << connected;
        QTest::newRow("denied: backups refused")
            << QByteArray("state: denied\n") << list << 1
            << QStringLiteral("tmutil: listbackups: Operation not permitted\n");

        QTest::newRow("snapshots of the root volume")
            << QByteArray("state: ready\n") << QStringList{snapshotsOf, QStringLiteral("%R")} << 0
            << QStringLiteral("Snapshots for disk %R:\n") + snapshots;
        // A "/" argument is taken inside the simulated root, so it names the same volume as %R but
        // is echoed back as given.
        QTest::newRow("snapshots of / inside the root")
            << QByteArray("state: ready\n") << QStringList{snapshotsOf, QStringLiteral("/")} << 0
            << QStringLiteral("Snapshots for disk /:\n") + snapshots;
        // Local snapshots do not depend on the backup disk, so they are still listed while it is
        // disconnected.
        QTest::newRow("snapshots while disconnected")
            << QByteArray("state: disconnected\n") << QStringList{snapshotsOf, QStringLiteral("%R")}
            << 0 << QStringLiteral("Snapshots for disk %R:\n") + snapshots;
        // A volume without snapshots prints only the header and still succeeds.
        QTest::newRow("a disk without snapshots")
            << QByteArray("state: ready\n")
            << QStringList{snapshotsOf, QStringLiteral("%R/Volumes/Backup Disk")} << 0
            << QStringLiteral("Snapshots for disk %R/Volumes/Backup Disk:\n");

        QTest::newRow("unknown state") << QByteArray("state: asleep\n") << list << 1
                                       << QStringLiteral("tmutil: unknown state \"asleep\" in "
                                                         "%R/.tmstate\n");
        QTest::newRow("unknown request")
            << QByteArray("state: ready\n") << QStringList{QStringLiteral("startbackup")} << 64
            << usage;
        QTest::newRow("snapshots without a mount point")
            << QByteArray("state: ready\n") << QStringList{snapshotsOf} << 64 << usage;
    }

    // Deletes or writes the state file, expands placeholders in the arguments, runs the tool, and
    // checks the whole output against a pattern built from the expected text.
    void tmutil()
    {
        QFETCH(QByteArray, state);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, output);
        if (state.isEmpty())
            QFile::remove(m_root + QStringLiteral("/.tmstate"));
        else
            setState(state);
        for (QString &argument : arguments)
            argument = expand(argument);

        const Run run = tool(QStringLiteral("tmutil"), arguments);
        // The expected text is split at %ID, and each piece is escaped as literal text. The pieces
        // are then joined with a pattern for an uppercase 8-4-4-4-12 hex identifier. A row without
        // %ID therefore becomes an exact match of its whole text.
        QStringList parts = expand(output).split(QStringLiteral("%ID"));
        for (QString &part : parts)
            part = QRegularExpression::escape(part);
        const QString pattern =
            parts.join(QStringLiteral("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"));
        // The ^ and $ anchors make the pattern cover all of the output, and the actual output is
        // printed if it does not match.
        QVERIFY2(QRegularExpression(u'^' + pattern + u'$').match(run.output).hasMatch(),
                 qPrintable(run.output));
        QCOMPARE(run.status, status);
    }

    // Four states, each with the number of destinations parsed, whether a mount point is expected,
    // the listing kind and the backup count. Being denied keeps the disk mounted but yields
    // notPermitted with no backups.
    void engineReadsTheTools_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<int>("destinations");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<int>("listing"); // BackupListing::Kind
        QTest::addColumn<int>("backups");

        using Kind = BackupListing::Kind;
        QTest::newRow("ready") << QByteArray("state: ready\n") << 1 << true << int(Kind::found)
                               << 2;
        QTest::newRow("not set up")
            << QByteArray("state: not-set-up\n") << 0 << false << int(Kind::noDisk) << 0;
        QTest::newRow("disconnected")
            << QByteArray("state: disconnected\n") << 1 << false << int(Kind::noDisk) << 0;
        QTest::newRow("denied") << QByteArray("state: denied\n") << 1 << true
                                << int(Kind::notPermitted) << 0;
    }

    void engineReadsTheTools()
    {
        // The engine's own runner and parsers, on the tools as the application runs them.
        QFETCH(QByteArray, state);
        QFETCH(int, destinations);
        QFETCH(bool, mounted);
        QFETCH(int, listing);
        QFETCH(int, backups);
        setState(state);
        // SystemRunner starts the tool itself, so the root is set in this process's own
        // environment. It is unset again before any check, so a failing comparison cannot leave it
        // set for later tests.
        qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(m_root));
        auto run = [](const QStringList &arguments) {
            // Each request goes through the engine's blocking runner and its Tools::tmutil, not
            // through runProgram, so this covers how the engine finds and starts the tool.
            return SystemRunner::runBlocking(Tools::tmutil, arguments, 30);
        };
        const CommandResult info = run({QStringLiteral("destinationinfo")});
        const CommandResult list = run({QStringLiteral("listbackups")});
        const CommandResult machine = run({QStringLiteral("machinedirectory")});
        // Snapshots are asked for m_root. All four states keep the two snapshots, which the checks
        // at the end rely on.
        const CommandResult local = run({QStringLiteral("listlocalsnapshots"), m_root});
        qunsetenv("YESTERCOPY_SYSTEM_ROOT");
        // The expected dates are built in the system time zone that the parsers receive, so the
        // stamp 2024-05-02-101500 must read as 10:15 local time.
        const QTimeZone zone = QTimeZone::systemTimeZone();

        // With no destinations, the output must still say so, not merely parse as empty.
        const QList<Destination> found = TMParse::destinations(info.output);
        QCOMPARE(found.size(), destinations);
        if (destinations == 0)
            QVERIFY(info.output.toLower().contains(u"no destinations"));
        for (const Destination &destination : found) {
            QCOMPARE(destination.name, QStringLiteral("Backup Disk"));
            QCOMPARE(destination.kind, QStringLiteral("Local"));
            QCOMPARE(destination.mountPoint,
                     mounted ? std::optional(m_root + QStringLiteral("/Volumes/Backup Disk"))
                             : std::nullopt);
        }

        const BackupListing listed = TMParse::listBackups(list.output, list.status, zone);
        QCOMPARE(int(listed.kind), listing);
        QCOMPARE(listed.backups.size(), backups);
        if (backups > 0) {
            // The tool prints 2024-05-02 second, yet it is expected first here, so the parsed
            // listing must start with the newest backup.
            QCOMPARE(listed.backups.first().root, m_machine + QStringLiteral("/2024-05-02-101500"));
            QCOMPARE(listed.backups.first().date,
                     QDateTime(QDate(2024, 5, 2), QTime(10, 15), zone));
        }

        // A machine directory is found only while the disk is mounted, and
        // backupsInMachineDirectory must then find the same two backups in it.
        const std::optional<QString> folder = TMParse::machineDirectory(machine.output);
        QCOMPARE(folder.has_value(), mounted);
        if (folder)
            QCOMPARE(TMParse::backupsInMachineDirectory(*folder, zone).size(), 2);

        // The newer snapshot comes first here, although the tool lists the older one first.
        const QList<LocalSnapshot> snapshots = TMParse::localSnapshots(local.output, zone);
        QCOMPARE(snapshots.size(), 2);
        QCOMPARE(snapshots.first().name,
                 QStringLiteral("com.apple.TimeMachine.2024-05-03-120000.local"));
    }

    void rootThroughLink()
    {
        // The engine names the root volume by its resolved path, whatever way the root was
        // given; the tools answer for it and report resolved paths.
        const QString link = m_tree.symlink(QStringLiteral("link to root"), m_root);
        const QString viaLink = link + QStringLiteral("/usr/bin/tmutil");
        // The root is given through the link while the argument is the real m_root. Three lines, a
        // header and both snapshots, show that the two spellings name the same volume.
        const Run local = runProgram(viaLink, {QStringLiteral("listlocalsnapshots"), m_root}, link);
        QCOMPARE(local.status, 0);
        QCOMPARE(local.output.count(u'\n'), 3);
        // Started through the link with no environment variable, the tool finds the root from its
        // own path and still prints the machine directory under m_root rather than under the link.
        const Run machine = runProgram(viaLink, {QStringLiteral("machinedirectory")}, QString());
        QCOMPARE(machine.output, m_machine + u'\n');
    }

    void rootFromOwnPath()
    {
        // Run by its link without the environment variable, the tool finds the root above it.
        const Run run = runProgram(link(QStringLiteral("tmutil")),
                                   {QStringLiteral("machinedirectory")}, QString());
        QCOMPARE(run.output, m_machine + u'\n');
        QCOMPARE(run.status, 0);

        // The destination's identifier stays the same from run to run.
        const Run first = tool(QStringLiteral("tmutil"), {QStringLiteral("destinationinfo")});
        QCOMPARE(tool(QStringLiteral("tmutil"), {QStringLiteral("destinationinfo")}).output,
                 first.output);

        // A link outside any root, with no environment variable, has no root to find, so
        // listbackups fails with status 1.
        const QString stray = m_tree.path(QStringLiteral("elsewhere/tmutil"));
        QDir().mkpath(QFileInfo(stray).path());
        QVERIFY(QFile::link(simtm, stray));
        const Run lost = runProgram(stray, {QStringLiteral("listbackups")}, QString());
        QCOMPARE(lost.status, 1);
        QVERIFY2(lost.output.contains(u"no simulated system root"), qPrintable(lost.output));

        // Started by the program's own path, which is not named after any tool, it gives the usage
        // status 64.
        const Run bare = runProgram(simtm, {}, QString());
        QCOMPARE(bare.status, 64);
    }

    void unreadableBackups()
    {
        // Both are listed; neither can be listed as a folder (a plain file by anyone, the
        // closed folder by anyone but root).
        const QString plain = m_tree.file(m_machine.mid(m_tree.path().size() + 1) +
                                              QStringLiteral("/2024-05-03-101500"),
                                          "not a folder");
        const QString closed = m_tree.folder(m_machine.mid(m_tree.path().size() + 1) +
                                             QStringLiteral("/2024-05-04-101500"));
        QVERIFY(QFile::setPermissions(closed, {}));
        const Run run = tool(QStringLiteral("tmutil"), {QStringLiteral("listbackups")});
        // Cleanup runs before any check, because a failed check returns at once and the extra
        // entries would change listbackups for later tests.
        QFile::remove(plain);
        QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().rmdir(closed);

        QCOMPARE(run.status, 0);
        // Both extra entries are listed and sorted by stamp among the real backups: a plain file
        // is listed from its name alone.
        QCOMPARE(run.output,
                 expand(QStringLiteral("%M/2024-05-01-093000\n%M/2024-05-02-101500\n"
                                       "%M/2024-05-03-101500\n%M/2024-05-04-101500\n")));
        QVERIFY(!QFileInfo(plain).isDir());
    }

    // Each row gives the volume, as %R or as "/" inside the root, and the tool and words that
    // unmount it.
    void mountAndUnmount_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QStringList>("unmount");

        QTest::newRow("root volume, umount") << QStringLiteral("%R") << QStringList{"umount"};
        QTest::newRow("/ inside the root, diskutil unmount")
            << QStringLiteral("/") << QStringList{"diskutil", "unmount"};
    }

    // Needs the mount right probed in initTestCase; otherwise it skips with the reason recorded
    // there.
    void mountAndUnmount()
    {
        QFETCH(QString, volume);
        QFETCH(QStringList, unmount);
        if (!m_canMount)
            QSKIP(qPrintable(m_cannotMount));

        const QString folder = mountFolder(QStringLiteral("com.apple.TimeMachine.x-1"));
        const Run mounted =
            tool(QStringLiteral("mount_apfs"),
                 {QStringLiteral("-o"), QStringLiteral("rdonly,nobrowse"), QStringLiteral("-s"),
                  QStringLiteral("com.apple.TimeMachine.2024-05-03-080000.local"), expand(volume),
                  folder});
        // A successful mount prints nothing.
        QCOMPARE(mounted.output, QString());
        QCOMPARE(mounted.status, 0);
        QVERIFY(isMountPoint(folder));
        // The file's content is its snapshot's stamp, which proves the older snapshot is mounted
        // and not the newer one or the live volume.
        QCOMPARE(contents(folder + QStringLiteral("/Users/ana/Notes.txt")),
                 QByteArray("2024-05-03-080000"));
        // Read-only even for root.
        QFile write(folder + QStringLiteral("/Users/ana/new.txt"));
        // The open must fail, and no empty file may be left behind by the attempt.
        QVERIFY(!write.open(QIODevice::WriteOnly));
        QVERIFY(!QFileInfo::exists(write.fileName()));

        // The first word picks the tool; the remaining words, followed by the folder, are its
        // arguments.
        const QString command = unmount.takeFirst();
        const Run released = tool(command, unmount + QStringList{folder});
        QCOMPARE(released.status, 0);
        QVERIFY(!isMountPoint(folder));
        // diskutil reports the mount folder's last path component as the volume's name; umount
        // prints nothing.
        if (command == u"diskutil")
            QCOMPARE(
                released.output,
                QStringLiteral("Volume com.apple.TimeMachine.x-1 on %1 unmounted\n").arg(folder));
        else
            QCOMPARE(released.output, QString());
    }

    // Every row must fail without mounting. %R and %F stand for the root and the registered
    // folder, in the arguments and the expected output alike.
    void mountFailures_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QStringList>("arguments"); // %F: the mount folder
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");

        const QString options = QStringLiteral("rdonly,nobrowse");
        const QString snapshot = QStringLiteral("com.apple.TimeMachine.2024-05-03-080000.local");
        QTest::newRow("missing snapshot")
            << QByteArray("state: ready\n")
            << QStringList{"-o", options, "-s", "com.apple.TimeMachine.2024-01-01-000000.local",
                           "%R", "%F"}
            << 1
            << QStringLiteral("mount_apfs: no snapshot named "
                              "com.apple.TimeMachine.2024-01-01-000000.local on %R\n");
        // A snapshot name containing ".." is reported as missing rather than followed outside the
        // snapshot folder.
        QTest::newRow("snapshot name leaving the snapshot folder")
            << QByteArray("state: ready\n")
            << QStringList{"-o", options, "-s", "../../Users", "%R", "%F"} << 1
            << QStringLiteral("mount_apfs: no snapshot named ../../Users on %R\n");
        QTest::newRow("missing mount folder")
            << QByteArray("state: ready\n")
            << QStringList{"-o", options, "-s", snapshot, "%R", "%F/gone"} << 1
            << QStringLiteral("mount_apfs: %F/gone: No such file or directory\n");
        QTest::newRow("refused without Full Disk Access")
            << QByteArray("state: denied\n")
            << QStringList{"-o", options, "-s", snapshot, "%R", "%F"} << 1
            << QStringLiteral("mount_apfs: volume could not be mounted: Operation not permitted\n");
        // Without -s the call is a usage error, with status 64.
        QTest::newRow("no snapshot named")
            << QByteArray("state: ready\n") << QStringList{"-o", options, "%R", "%F"} << 64
            << QStringLiteral("usage: mount_apfs [-o options] -s snapshot volume directory\n");
    }

    void mountFailures()
    {
        QFETCH(QByteArray, state);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, output);
        setState(state);
        // The folder is registered even though nothing should mount on it, so an unexpected mount
        // is still detached.
        const QString folder = mountFolder(QStringLiteral("failing"));
        // %R and %M are expanded before %F is replaced with the folder.
        for (QString &argument : arguments)
            argument = expand(argument).replace(QStringLiteral("%F"), folder);
        output = expand(output).replace(QStringLiteral("%F"), folder);

        const Run run = tool(QStringLiteral("mount_apfs"), arguments);
        QCOMPARE(run.output, output);
        QCOMPARE(run.status, status);
        QVERIFY(!isMountPoint(folder));
    }

    void mountWithoutPrivilege()
    {
        // An ordinary user may not mount, as with the real tool. The build tree may lie where
        // other users cannot enter (a private home, a folder from mktemp -d), so the tool runs
        // from a copy in the test's own folder.
        const QString copy =
            m_tree.folder(QStringLiteral("tools for nobody")) + QStringLiteral("/mount_apfs");
        // The copy is named mount_apfs, so it answers as that tool even though it is not a link.
        QVERIFY(QFile::copy(simtm, copy));
        // Adds read and execute bits for group and others, so a child running as another user can
        // start the copy.
        QVERIFY(QFile::setPermissions(
            copy, QFile::permissions(copy) | QFile::ReadOther | QFile::ExeOther | QFile::ExeGroup |
                      QFile::ReadGroup | QFile::ExeUser | QFile::ExeOwner));
        // Only under root does the child really change user. The probe must then return usage
        // status 64, or the test skips instead of reporting a failure that comes from unreachable
        // files.
        if (geteuid() == 0) {
            // Without arguments the tool only finds the system root and shows its usage.
            const Run probe = runProgram(copy, {}, m_root, As::nobody);
            if (probe.status != 64)
                QSKIP(qPrintable(
                    QStringLiteral("nobody cannot run the tool or reach the system root from %1")
                        .arg(m_tree.path())));
        }
        const QString folder = mountFolder(QStringLiteral("unprivileged"));
        const Run run = runProgram(
            copy,
            {QStringLiteral("-o"), QStringLiteral("rdonly,nobrowse"), QStringLiteral("-s"),
             QStringLiteral("com.apple.TimeMachine.2024-05-03-080000.local"), m_root, folder},
            m_root, As::nobody);
        // The refusal matches the one given in the denied state.
        QCOMPARE(
            run.output,
            QStringLiteral("mount_apfs: volume could not be mounted: Operation not permitted\n"));
        QCOMPARE(run.status, 1);
        QVERIFY(!isMountPoint(folder));
    }

    void unmountFailures_data()
    {
        // "%F/gone" names a path that does not exist.
        QTest::addColumn<QStringList>("arguments"); // %F: a folder that is not mounted
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");

        QTest::newRow("umount, not mounted")
            << QStringList{"umount", "%F"} << 1
            << QStringLiteral("umount: %F: not currently mounted\n");
        QTest::newRow("umount, missing folder")
            << QStringList{"umount", "%F/gone"} << 1
            << QStringLiteral("umount: %F/gone: No such file or directory\n");
        QTest::newRow("diskutil, not mounted")
            << QStringList{"diskutil", "unmount", "%F"} << 1
            << QStringLiteral("Unmount failed for %F: not currently mounted\n");
        // A missing folder, or any diskutil verb other than unmount, is a usage error with status
        // 64.
        QTest::newRow("umount without a folder")
            << QStringList{"umount"} << 64 << QStringLiteral("usage: umount directory\n");
        QTest::newRow("diskutil, other verb")
            << QStringList{"diskutil", "eject", "%F"} << 64
            << QStringLiteral("Usage: diskutil unmount <mount point>\n");
    }

    void unmountFailures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, output);
        // A fresh folder under the tree that is never mounted on.
        const QString folder = m_tree.folder(QStringLiteral("not mounted ü"));
        for (QString &argument : arguments)
            argument.replace(QStringLiteral("%F"), folder);
        // The first word names the tool, found through link(); the rest are its arguments.
        const QString name = arguments.takeFirst();

        // Without a simulated root too: unmounting needs none.
        const Run run = runProgram(link(name), arguments, QString());
        QCOMPARE(run.output, QString(output).replace(QStringLiteral("%F"), folder));
        QCOMPARE(run.status, status);
    }

    // Runs the demo generator on a fresh folder and checks what it builds: the volume table, state
    // file and tool links, 12 backups and 3 snapshots within their time windows, every item's
    // revisions against demoItems, live files that share no data, folder times, and Locator and
    // tmutil running on the result.
    void demoSystem()
    {
        const QString root = m_tree.path(QStringLiteral("démo root"));
        const Run made = runProgram(demo, {root}, QString());
        QCOMPARE(made.status, 0);
        // now is taken after the demo has finished, so every generated time must lie before it.
        const QDateTime now = QDateTime::currentDateTime();

        QCOMPARE(contents(root + QStringLiteral("/.volumes")),
                 QByteArray("# mount point\tname\ttype\taccess\n/\tMacintosh HD\tapfs\trw\n"
                            "/Volumes/Backup Disk\tBackup Disk\thfs\trw\n"));
        QVERIFY(contents(root + QStringLiteral("/.tmstate")).contains("\nstate: ready\n"));
        QVERIFY(
            QFileInfo(root + QStringLiteral("/Library/Application Support/com.apple.TCC")).isDir());
        for (const QString &place : toolPlaces) {
            QVERIFY(QFileInfo(root + u'/' + place).isSymLink());
            // Each link must resolve to the simulator program itself.
            QCOMPARE(QFileInfo(root + u'/' + place).canonicalFilePath(),
                     QFileInfo(simtm).canonicalFilePath());
        }

        // A dozen backups over the past weeks, three snapshots within the last day.
        const QString machine = root + QStringLiteral("/Volumes/Backup Disk/Backups.backupdb/"
                                                      "Demo’s Mac");
        const QStringList backups = stampedNames(machine);
        QCOMPARE(backups.size(), 12);
        // Latest must name the newest backup by its full path.
        QCOMPARE(QFileInfo(machine + QStringLiteral("/Latest")).symLinkTarget(),
                 machine + u'/' + backups.last());
        const QString snapshotFolder = root + QStringLiteral("/.snapshots/Macintosh HD");
        // QDir sorts by name by default, so the snapshots come oldest first, like the backups.
        const QStringList snapshots =
            QDir(snapshotFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(snapshots.size(), 3);
        auto dateOf = [](const QString &name) {
            static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d{2}-\\d{2}-\\d{6}"));
            return QDateTime::fromString(stamp.match(name).captured(),
                                         QStringLiteral("yyyy-MM-dd-HHmmss"));
        };
        // Backups start within the last 45 days and end more than a day ago; snapshots fall within
        // the last day.
        QVERIFY(dateOf(backups.first()) > now.addDays(-45));
        QVERIFY(dateOf(backups.last()) < now.addDays(-1));
        for (const QString &snapshot : snapshots) {
            QVERIFY(snapshot.startsWith(u"com.apple.TimeMachine.") && snapshot.endsWith(u".local"));
            QVERIFY(dateOf(snapshot) > now.addDays(-1) && dateOf(snapshot) < now);
        }

        // Every state of the home folder, oldest first, as the tools report them.
        QStringList homes;
        for (const QString &backup : backups)
            homes.append(machine + u'/' + backup + QStringLiteral("/Macintosh HD/Users/demo"));
        for (const QString &snapshot : snapshots)
            homes.append(snapshotFolder + u'/' + snapshot + QStringLiteral("/Users/demo"));
        // homes now holds 12 backups, 3 snapshots and the live folder: 16 states, matched by index
        // to the 16 characters of each demoItems string.
        homes.append(root + QStringLiteral("/Users/demo"));

        for (const auto &[item, presence] : demoItems) {
            // Compares every pair of states that both hold the item. For Notes.txt
            // ("1122234455666777"), states 2 and 3 both hold revision 2 and must have equal bytes
            // and time, while states 1 and 2 must differ in both.
            for (int a = 0; a < homes.size(); ++a) {
                const QFileInfo first(homes[a] + u'/' + item);
                QVERIFY2(first.exists() == (presence[a] != '0'), qPrintable(first.filePath()));
                if (!first.exists())
                    continue;
                QVERIFY(first.lastModified() < now);
                for (int b = a + 1; b < homes.size(); ++b) {
                    const QFileInfo second(homes[b] + u'/' + item);
                    if (!second.exists())
                        continue;
                    // The same revision: same bytes, size and time; another: all differ but
                    // the size, which may stay.
                    const bool same = presence[a] == presence[b];
                    const QString where =
                        first.filePath() + QStringLiteral(" / ") + second.filePath();
                    QVERIFY2((contents(first.filePath()) == contents(second.filePath())) == same,
                             qPrintable(where));
                    QVERIFY2((first.lastModified() == second.lastModified()) == same,
                             qPrintable(where));
                    // Size is only required to match for the same revision, since a new revision
                    // may keep its size.
                    if (same)
                        QCOMPARE(first.size(), second.size());
                }
            }
        }

        // The home folder is the user's own: no file in it shares its data with a backup.
        QDirIterator files(homes.last(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            struct stat info;
            // lstat checks a symbolic link itself. A link count of 1 means no other name, such as
            // a hard link in a backup, shares the file's data.
            QVERIFY(::lstat(QFile::encodeName(files.next()).constData(), &info) == 0);
            QCOMPARE(info.st_nlink, nlink_t(1));
        }

        const QString mail = QStringLiteral("/Mail Archive");
        // The message count grows across states: 4000 in the oldest backup, 4400 in state 4, and
        // 5000 in the live folder.
        QCOMPARE(QDir(homes[0] + mail).entryList(QDir::Files).size(), 4000);
        QCOMPARE(QDir(homes[4] + mail).entryList(QDir::Files).size(), 4400);
        QCOMPARE(QDir(homes.last() + mail).entryList(QDir::Files).size(), 5000);

        // A folder's time moves only when an entry comes or goes.
        const QString recipes = QStringLiteral("/Recipes");
        // Recipes gains Lemon tart.txt in state 2 ("0011...") and nothing between states 0 and 1,
        // so its time holds there and rises after.
        QCOMPARE(QFileInfo(homes[1] + recipes).lastModified(),
                 QFileInfo(homes[0] + recipes).lastModified());
        QVERIFY(QFileInfo(homes[2] + recipes).lastModified() >
                QFileInfo(homes[1] + recipes).lastModified());
        // Documents has the same entries in state 14, the last snapshot, and in the live folder,
        // even though Notes.txt may change, so its time must not move.
        QCOMPARE(QFileInfo(homes[14] + QStringLiteral("/Documents")).lastModified(),
                 QFileInfo(homes.last() + QStringLiteral("/Documents")).lastModified());

        // The picture and the data file are checked only by their fixed start and end bytes and by
        // holding a zero byte.
        const QByteArray png = contents(homes.last() + QStringLiteral("/Pictures/Sunset.png"));
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QVERIFY(png.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
        QVERIFY(contents(homes.last() + QStringLiteral("/Data/Measurements.bin")).contains('\0'));

        // The engine finds the home folder's items on the simulated volume and in the backups.
        qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(root));
        // The root is set only around the two locate calls, which read the demo's volume table.
        const std::optional<ItemRef> notes =
            Locator::locate(homes.last() + QStringLiteral("/Documents/Notes.txt"));
        const std::optional<ItemRef> gone =
            Locator::locate(homes.last() + QStringLiteral("/Archive 2023"), true);
        qunsetenv("YESTERCOPY_SYSTEM_ROOT");
        QVERIFY(notes && gone);
        // The item's volume must resolve to the demo root and to the name on the table's "/" line.
        QCOMPARE(notes->volume.mountPoint, root);
        QCOMPARE(notes->volume.name, QStringLiteral("Macintosh HD"));
        QVERIFY(notes->volume.isAPFS());
        QCOMPARE(Locator::findInBackup(*notes, machine + u'/' + backups.first()),
                 std::optional(homes.first() + QStringLiteral("/Documents/Notes.txt")));
        // The Archive 2023 items are present through backup index 9 ("1111111111000000"), so the
        // folder is found in backups[9] but not in backups[10].
        QCOMPARE(Locator::findInBackup(*gone, machine + u'/' + backups[9]),
                 std::optional(homes[9] + QStringLiteral("/Archive 2023")));
        QCOMPARE(Locator::findInBackup(*gone, machine + u'/' + backups[10]), std::nullopt);

        // The demo's own links answer from it.
        const Run listed = runProgram(root + QStringLiteral("/usr/bin/tmutil"),
                                      {QStringLiteral("listbackups")}, QString());
        // Started through the demo's own link with no environment variable, the tool finds the
        // demo root above itself and prints one line per backup.
        QCOMPARE(listed.status, 0);
        QCOMPARE(listed.output.count(u'\n'), 12);
        const Run local = runProgram(root + QStringLiteral("/usr/bin/tmutil"),
                                     {QStringLiteral("listlocalsnapshots"), root}, QString());
        // The snapshot names, in QDir's order, must match the tool's list line by line.
        QCOMPARE(local.output, QStringLiteral("Snapshots for disk %1:\n").arg(root) +
                                   snapshots.join(u'\n') + u'\n');
    }

    void largeDemo()
    {
        const QString root = m_tree.path(QStringLiteral("large demo"));
        // --backups 100 makes 100 backups. The counts 0 and 10001 and a non-number are each
        // refused with status 64 before the target folder is created.
        const Run made = runProgram(demo, {QStringLiteral("--backups"), "100", root}, QString());
        QCOMPARE(made.status, 0);
        for (const QString &count :
             {QStringLiteral("0"), QStringLiteral("10001"), QStringLiteral("many")}) {
            const Run refused = runProgram(
                demo, {QStringLiteral("--backups"), count, m_tree.path(QStringLiteral("refused"))},
                QString());
            QCOMPARE(refused.status, 64);
            QVERIFY(!QFileInfo::exists(m_tree.path(QStringLiteral("refused"))));
        }

        // 100 backups 67 minutes apart, the newest as old as the default demo's.
        const QString machine = root + QStringLiteral("/Volumes/Backup Disk/Backups.backupdb/"
                                                      "Demo’s Mac");
        const QStringList backups = stampedNames(machine);
        QCOMPARE(backups.size(), 100);
        QCOMPARE(QFileInfo(machine + QStringLiteral("/Latest")).symLinkTarget(),
                 machine + u'/' + backups.last());
        // Backup names are pure stamps, so each parses as a whole.
        const auto taken = [&](int i) {
            return QDateTime::fromString(backups[i], QStringLiteral("yyyy-MM-dd-HHmmss"));
        };
        // Consecutive backups are exactly 67 minutes apart; 99 gaps of 4020 seconds span about 4.6
        // days.
        for (int i = 1; i < backups.size(); ++i)
            QCOMPARE(taken(i - 1).secsTo(taken(i)), 67 * 60);
        QVERIFY(taken(99) < QDateTime::currentDateTime().addDays(-1));

        // The story spread over them: backup i holds what the default demo's backup
        // i * 12 / 100 holds, the same revision with the same bytes and time.
        QStringList homes;
        for (const QString &backup : backups)
            homes.append(machine + u'/' + backup + QStringLiteral("/Macintosh HD/Users/demo"));
        for (const auto &[item, presence] : demoItems) {
            // The large demo makes no Mail Archive, so its items are skipped after checking that
            // the folder is absent from the last backup.
            if (item.startsWith(u"Mail Archive/")) {
                QVERIFY(!QFileInfo::exists(homes.last() + QStringLiteral("/Mail Archive")));
                continue;
            }
            QByteArray revisions;
            // Maps each of the 100 backups to a default-demo state by integer division: backup 50
            // maps to 50 * 12 / 100 = 6, and backup 99 to 11. Only the backup states 0 to 11 of
            // each string are used.
            for (int i = 0; i < homes.size(); ++i)
                revisions.append(presence[i * 12 / 100]);
            for (int a = 0; a < homes.size(); ++a) {
                const QFileInfo first(homes[a] + u'/' + item);
                QVERIFY2(first.exists() == (revisions[a] != '0'), qPrintable(first.filePath()));
                // Only neighbours are compared, each backup with the one before it.
                if (!first.exists() || a == 0)
                    continue;
                const QFileInfo before(homes[a - 1] + u'/' + item);
                if (!before.exists())
                    continue;
                const bool same = revisions[a] == revisions[a - 1];
                QCOMPARE(contents(first.filePath()) == contents(before.filePath()), same);
                QCOMPARE(first.lastModified() == before.lastModified(), same);
                // Saved after the backup before the one that first holds it.
                if (!same)
                    QVERIFY(first.lastModified() > taken(a - 1));
            }
        }
        // The large demo still makes three snapshots.
        QCOMPARE(QDir(root + QStringLiteral("/.snapshots/Macintosh HD"))
                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                     .size(),
                 3);
    }

    // The demo refuses a folder that looks like a system root but was not made by the demo, and
    // leaves its files as they were. It replaces a root it made itself, removing stray files,
    // unless something is mounted inside.
    void demoReplacesOnlyItsOwn()
    {
        const QString foreign = m_tree.file(QStringLiteral("foreign/keep.txt"), "mine");
        m_tree.file(QStringLiteral("foreign/.volumes"), "/\tDisk\tapfs\trw\n");
        const Run refused = runProgram(demo, {QFileInfo(foreign).path()}, QString());
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.output.contains(u"is not a demo system"), qPrintable(refused.output));
        QCOMPARE(contents(foreign), QByteArray("mine"));

        const QString root = m_tree.path(QStringLiteral("replaced"));
        QCOMPARE(runProgram(demo, {root}, QString()).status, 0);
        const QString stray = m_tree.file(QStringLiteral("replaced/Users/demo/stray.txt"), "x");

        if (m_canMount) {
            // Something mounted inside stops the replacement before anything is removed.
            const QString inside = root + QStringLiteral("/Users/demo/Recipes");
            const QByteArray path = QFile::encodeName(inside);
            QVERIFY(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0);
            // Registered right after mounting, so cleanup detaches it even if a check below fails.
            m_mounts.append(inside);
            const Run busy = runProgram(demo, {root}, QString());
            QCOMPARE(busy.status, 1);
            QVERIFY2(busy.output.contains(u"still mounted"), qPrintable(busy.output));
            QVERIFY(QFileInfo::exists(stray));
            // Released before the final run, which must then succeed.
            releaseMounts();
        }

        // The replacement removes the stray file and rebuilds the default 12 backups.
        QCOMPARE(runProgram(demo, {root}, QString()).status, 0);
        QVERIFY(!QFileInfo::exists(stray));
        QCOMPARE(stampedNames(root + QStringLiteral("/Volumes/Backup Disk/Backups.backupdb/"
                                                    "Demo’s Mac"))
                     .size(),
                 12);
    }
};

QTEST_GUILESS_MAIN(TestSimTM)
#include "tst_simtm.moc"
