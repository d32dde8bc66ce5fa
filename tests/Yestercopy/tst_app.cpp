#include "ModelTestKit.h"
#include "NativePath.h"
#include "RunningRestores.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ModelTestKit;

namespace {

const QString appProgram = QStringLiteral(YC_APP);
const QString driverProgram = QStringLiteral(YC_DRIVER);
const QString chooseText = QStringLiteral("Choose a file or folder in Finder first.");
const QByteArray onlyFilesText = "Only files on this computer can be opened.";

/// The mount points in this process's mount table.
QStringList mountPoints()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QStringList points;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4)
            points.append(QString::fromUtf8(fields.at(4)).replace(u"\\040"_qs, u" "_qs));
    }
    return points;
}

/// The driver's report that the model opened `path`.
QByteArray itemReport(const QString &path)
{
    return "item " + NativePath::encode(path).toHex();
}

/// Starts an X server of the test's own on `server`, on a display it picks itself; gives the
/// environment that puts a program on that display, or an empty one when it did not start.
QProcessEnvironment ownDisplay(QProcess &server, const QString &xvfb)
{
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(xvfb, {u"-displayfd"_qs, u"1"_qs, u"-screen"_qs, u"0"_qs, u"1280x800x24"_qs,
                        u"-nolisten"_qs, u"tcp"_qs});
    if (!server.waitForStarted())
        return {};
    // The server writes its display's number once it takes connections.
    QByteArray number;
    QTest::qWaitFor(
        [&] {
            number += server.readAllStandardOutput();
            return number.contains('\n') || server.state() == QProcess::NotRunning;
        },
        30'000);
    if (!number.contains('\n'))
        return {};
    QProcessEnvironment environment;
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    environment.insert(u"DISPLAY"_qs, u':' + QString::fromLatin1(number.trimmed()));
    return environment;
}

/// Takes the display of ownDisplay() away, as a lost connection to the desktop would.
void loseDisplay(QProcess &server)
{
    if (server.state() == QProcess::NotRunning)
        return;
    server.kill();
    server.waitForFinished();
}

} // namespace

/// The built application as a user starts it: one instance, handed items by later launches,
/// sweeping what a killed run left mounted and quitting cleanly on a signal.
class App : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void laterLaunchHandsOver();
    void firstLaunchWithAnItemStays();
    void relaunchSweepsAKilledRun();
    void launchesTogetherMakeOneInstance();
    void runningMountOutlivesLaterLaunchesAndHangUp();
    void lostDisplayReleasesMounts();
    void cutOffRestoreLeavesNoHalfCopy_data();
    void cutOffRestoreLeavesNoHalfCopy();
    void fileSizeLimitFailsTheRestore();
    void hiddenItemOutOfReachIsReported();
    void namesKeepTheirBytes();
    void launchArguments_data();
    void launchArguments();

private:
    /// Starts the application with `arguments` in the demo's environment.
    QProcess *launch(const QStringList &arguments = {});
    /// Starts `program` with `arguments` given as bytes (a shell passes them on), in the demo's
    /// environment with `runtime` as the runtime folder and `extra` added.
    QProcess *launchBytes(const QString &program, const QList<QByteArray> &arguments,
                          const QString &runtime, const QProcessEnvironment &extra = {},
                          const QString &workingFolder = {},
                          const std::function<void()> &childSetup = {});
    /// Waits for the next line the driver reports that starts with one of `kinds`.
    [[nodiscard]] static QByteArray nextReport(QProcess *driver, const QList<QByteArray> &kinds,
                                               int timeoutMs = 30'000);
    /// Starts the driver with `arguments` in a runtime folder of its own and waits until it
    /// answers there; `childSetup` runs in the new process before the driver starts.
    QProcess *startDriver(const QList<QByteArray> &arguments, const QString &runtime,
                          const QProcessEnvironment &extra = {},
                          const std::function<void()> &childSetup = {});
    /// The volume's folder in the demo's newest backup.
    [[nodiscard]] QString newestBackup() const;
    [[nodiscard]] QString home(const QString &relative) const
    {
        return m_root + u"/Users/demo/"_qs + relative;
    }
    /// Waits until the running instance answers on its socket in `runtime` (a file left by an
    /// earlier one answers nothing).
    [[nodiscard]] bool waitForInstance(QString runtime = {}) const
    {
        if (runtime.isEmpty())
            runtime = m_runtime.path();
        return QTest::qWaitFor(
            [runtime] {
                QLocalSocket probe;
                probe.connectToServer(runtime + u"/yestercopy.socket"_qs);
                return probe.waitForConnected(100);
            },
            20'000);
    }
    /// A new runtime folder that only this user can reach.
    [[nodiscard]] QString newRuntime()
    {
        const QString folder = m_tree.path(u"runtime-%1"_qs.arg(++m_runtimes));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        return folder;
    }

    TestSupport::TempTree m_tree;
    QTemporaryDir m_runtime;
    QString m_root;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    int m_runtimes = 0;
};

void App::initTestCase()
{
    m_root = makeDemoSystem(QStringLiteral(YC_DEMO), m_tree.path(u"demo"_qs));
    QVERIFY(!m_root.isEmpty());
    QVERIFY(m_runtime.isValid());
    // Two names that read alike (a Latin-1 "é" and the UTF-8 bytes of U+FFFD) and a relative
    // name with a colon, beside the demo's documents.
    m_tree.file(u"demo/Users/demo/Documents/"_qs + NativePath::decode("Caf\xe9.txt"), "latin\n");
    m_tree.file(u"demo/Users/demo/Documents/"_qs + NativePath::decode("Caf\xef\xbf\xbd.txt"),
                "the look-alike, longer\n");
    m_tree.file(u"demo/Users/demo/Documents/Meeting:notes.txt"_qs, "agenda\n");
    QFile::setPermissions(m_runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void App::cleanup()
{
    // Quit as a user would, so that what a run mounted is released; kill what does not end.
    for (const auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning)
            process->terminate();
    }
    for (const auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(20'000)) {
            process->kill();
            process->waitForFinished(5'000);
        }
    }
    m_processes.clear();
}

QProcess *App::launch(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    environment.insert(u"YESTERCOPY_SYSTEM_ROOT"_qs, m_root);
    environment.insert(u"HOME"_qs, m_root + u"/Users/demo"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, m_runtime.path());
    for (const QString &name : {u"XDG_CONFIG_HOME"_qs, u"XDG_DATA_HOME"_qs, u"XDG_CACHE_HOME"_qs})
        environment.remove(name);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(appProgram, arguments);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

void App::laterLaunchHandsOver()
{
    QProcess *first = launch();
    QVERIFY(first->waitForStarted());
    QVERIFY(waitForInstance());

    // A later launch with an item hands it over and ends; so does one without.
    QProcess *second = launch({m_root + u"/Users/demo/Documents/Notes.txt"_qs});
    QVERIFY(second->waitForFinished(20'000));
    QCOMPARE(second->exitCode(), 0);
    QProcess *plain = launch();
    QVERIFY(plain->waitForFinished(20'000));
    QCOMPARE(plain->exitCode(), 0);

    // The file manager's action with nothing usable is answered with the service's text.
    QProcess *service = launch({u"--service"_qs, u""_qs});
    QVERIFY(service->waitForFinished(20'000));
    QCOMPARE(service->exitCode(), 1);
    QVERIFY(first->state() == QProcess::Running);

    // A quit by signal ends the first one cleanly.
    ::kill(pid_t(first->processId()), SIGTERM);
    QVERIFY(first->waitForFinished(20'000));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
}

void App::firstLaunchWithAnItemStays()
{
    QProcess *first = launch({m_root + u"/Users/demo/Recipes"_qs});
    QVERIFY(first->waitForStarted());
    QVERIFY(waitForInstance());
    QVERIFY(!first->waitForFinished(1'000));
    ::kill(pid_t(first->processId()), SIGINT);
    QVERIFY(first->waitForFinished(20'000));
    QCOMPARE(first->exitCode(), 0);
}

void App::relaunchSweepsAKilledRun()
{
    if (::geteuid() != 0)
        QSKIP("Mounting needs root");
    // What a killed run leaves: a snapshot still mounted, read-only, in a folder of the mount
    // base.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    const QString base = SystemMounter::defaultBase();
    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY(QDir().mkpath(base));
    QFile::setPermissions(base,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString leftover = base + u"/com.apple.TimeMachine.2026-12-15-120000.local-abc123"_qs;
    QVERIFY(QDir().mkpath(leftover));
    const QByteArray snapshot = QFile::encodeName(m_root + u"/.snapshots/Macintosh HD"_qs);
    QVERIFY2(::mount(snapshot.constData(), QFile::encodeName(leftover).constData(), nullptr,
                     MS_BIND, nullptr) == 0,
             qPrintable(qt_error_string(errno)));
    QVERIFY(mountPoints().contains(leftover));
    // Taken down again should the application not do it, so a failed run leaves nothing mounted.
    const auto takeDown = qScopeGuard(
        [&leftover] { ::umount2(QFile::encodeName(leftover).constData(), MNT_DETACH); });
    QVERIFY2(::mount(nullptr, QFile::encodeName(leftover).constData(), nullptr,
                     MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0,
             qPrintable(qt_error_string(errno)));

    QProcess *app = launch();
    QVERIFY(app->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!mountPoints().contains(leftover), 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftover), 20'000);
    ::kill(pid_t(app->processId()), SIGTERM);
    QVERIFY(app->waitForFinished(20'000));
    QCOMPARE(app->exitCode(), 0);
}

QProcess *App::launchBytes(const QString &program, const QList<QByteArray> &arguments,
                           const QString &runtime, const QProcessEnvironment &extra,
                           const QString &workingFolder, const std::function<void()> &childSetup)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    environment.insert(u"YESTERCOPY_SYSTEM_ROOT"_qs, m_root);
    environment.insert(u"HOME"_qs, m_root + u"/Users/demo"_qs);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
    for (const QString &name : {u"XDG_CONFIG_HOME"_qs, u"XDG_DATA_HOME"_qs, u"XDG_CACHE_HOME"_qs})
        environment.remove(name);
    environment.insert(extra);
    // QProcess would pass its arguments as UTF-8 text; the shell passes the bytes, which it
    // reads from the environment.
    QString script = u"exec \"$0\""_qs;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString name = u"YC_ARGUMENT_%1"_qs.arg(i);
        environment.insert(name, QString::fromLatin1(arguments.at(i).toHex()));
        script += u" \"$(printf %b \"$(echo \"$%1\" | sed 's/../\\\\x&/g')\")\""_qs.arg(name);
    }
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!workingFolder.isEmpty())
        process->setWorkingDirectory(workingFolder);
    if (childSetup)
        process->setChildProcessModifier(childSetup);
    process->start(u"/bin/bash"_qs, {u"-c"_qs, script, program});
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QByteArray App::nextReport(QProcess *driver, const QList<QByteArray> &kinds, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (driver->canReadLine()) {
            const QByteArray line = driver->readLine().trimmed();
            for (const QByteArray &kind : kinds) {
                if (line.startsWith(kind + ' ') || line == kind)
                    return line;
            }
        }
        if (driver->state() == QProcess::NotRunning)
            return {};
        driver->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
    return {};
}

QProcess *App::startDriver(const QList<QByteArray> &arguments, const QString &runtime,
                           const QProcessEnvironment &extra,
                           const std::function<void()> &childSetup)
{
    QProcess *driver = launchBytes(driverProgram, arguments, runtime, extra, {}, childSetup);
    if (!driver->waitForStarted() || !waitForInstance(runtime))
        return nullptr;
    return driver;
}

void App::launchesTogetherMakeOneInstance()
{
    const QString runtime = newRuntime();
    QList<QProcess *> launches;
    for (int i = 0; i < 4; ++i)
        launches.append(launchBytes(appProgram, {}, runtime));
    // All but one hand over and end well; the one stays.
    QTRY_COMPARE_WITH_TIMEOUT(std::count_if(launches.cbegin(), launches.cend(),
                                            [](const QProcess *process) {
                                                return process->state() == QProcess::NotRunning;
                                            }),
                              3, 40'000);
    QTest::qWait(500);
    QProcess *instance = nullptr;
    for (QProcess *launch : launches) {
        if (launch->state() != QProcess::NotRunning) {
            instance = launch;
            continue;
        }
        QCOMPARE(launch->exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch->exitCode(), 0);
    }
    QVERIFY(instance);
    ::kill(pid_t(instance->processId()), SIGTERM);
    QVERIFY(instance->waitForFinished(20'000));
    QCOMPARE(instance->exitCode(), 0);
}

void App::runningMountOutlivesLaterLaunchesAndHangUp()
{
    if (::geteuid() != 0)
        QSKIP("Mounting needs root");
    const QString runtime = newRuntime();
    QProcessEnvironment drive;
    drive.insert(u"YC_DRIVE_SNAPSHOT"_qs, u"1"_qs);
    QProcess *driver =
        startDriver({NativePath::encode(home(u"Documents/Notes.txt"_qs))}, runtime, drive);
    QVERIFY(driver);
    const QByteArray mounted = nextReport(driver, {"mounted"});
    QVERIFY2(!mounted.isEmpty(), "the snapshot was not mounted");
    const QString folder = QString::fromUtf8(mounted.mid(8));
    QVERIFY(mountPoints().contains(folder));
    const auto takeDown =
        qScopeGuard([&folder] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });

    // Idle connections hold the socket while later launches come: each hands over and ends,
    // and none sweeps the running instance's mount.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(runtime + u"/yestercopy.socket"_qs);
    }
    QList<QProcess *> later;
    for (const QList<QByteArray> &arguments :
         {QList<QByteArray>(), QList<QByteArray>{"-snapshot"}, QList<QByteArray>{""}}) {
        for (int i = 0; i < 2; ++i)
            later.append(launchBytes(appProgram, arguments, runtime));
    }
    for (QProcess *launch : later) {
        QVERIFY(launch->waitForFinished(40'000));
        QCOMPARE(launch->exitCode(), 0);
    }
    QVERIFY(driver->state() == QProcess::Running);
    QVERIFY(mountPoints().contains(folder));

    // A hang-up (a closed terminal) ends the run as a quit does: the mount is released.
    ::kill(pid_t(driver->processId()), SIGHUP);
    QVERIFY(driver->waitForFinished(30'000));
    QCOMPARE(driver->exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver->exitCode(), 0);
    QVERIFY(!mountPoints().contains(folder));
    QVERIFY(!QFileInfo::exists(folder));
}

void App::lostDisplayReleasesMounts()
{
    if (::geteuid() != 0)
        QSKIP("Mounting needs root");
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_qs);
    REQUIRE_INSTALLED(!xvfb.isEmpty(), "Xvfb is not installed");
    QProcess server;
    const auto stopServer = qScopeGuard([&server] { loseDisplay(server); });
    QProcessEnvironment drive = ownDisplay(server, xvfb);
    QVERIFY(!drive.isEmpty());
    drive.insert(u"YC_DRIVE_SNAPSHOT"_qs, u"1"_qs);
    QProcess *driver =
        startDriver({NativePath::encode(home(u"Documents/Notes.txt"_qs))}, newRuntime(), drive);
    QVERIFY(driver);
    const QByteArray mounted = nextReport(driver, {"mounted"});
    QVERIFY2(!mounted.isEmpty(), "the snapshot was not mounted");
    const QString folder = QString::fromUtf8(mounted.mid(8));
    const auto takeDown =
        qScopeGuard([&folder] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });

    loseDisplay(server);
    QVERIFY(driver->waitForFinished(30'000));
    // Ended by itself, not by a crash, and the mount went with it.
    QCOMPARE(driver->exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver->exitCode(), 1);
    QVERIFY(!mountPoints().contains(folder));
}

QString App::newestBackup() const
{
    QStringList backups;
    QDirIterator found(m_root + u"/Volumes"_qs, {u"Backups.backupdb"_qs}, QDir::Dirs,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString machine = found.next();
        for (const QFileInfo &machineFolder :
             QDir(machine).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QFileInfo &dated :
                 QDir(machineFolder.filePath())
                     .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                backups.append(dated.filePath());
        }
    }
    if (backups.isEmpty())
        return {};
    return QDir(backups.last())
        .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)
        .value(0)
        .filePath();
}

void App::cutOffRestoreLeavesNoHalfCopy_data()
{
    QTest::addColumn<QList<int>>("endings"); // signals sent one after the other
    QTest::addColumn<int>("gapMs");          // the time between them
    QTest::addColumn<bool>("displayLost");   // or the window's display taken away
    QTest::addColumn<bool>("fromSnapshot");  // the copy comes from a mounted snapshot
    QTest::newRow("hang-up, then terminate") << QList<int>{SIGHUP, SIGTERM} << 0 << false << false;
    QTest::newRow("hang-up, then terminate, from a snapshot")
        << QList<int>{SIGHUP, SIGTERM} << 500 << false << true;
    QTest::newRow("killed") << QList<int>{SIGKILL} << 0 << false << false;
    QTest::newRow("display lost") << QList<int>{} << 0 << true << false;
}

void App::cutOffRestoreLeavesNoHalfCopy()
{
    QFETCH(QList<int>, endings);
    QFETCH(int, gapMs);
    QFETCH(bool, displayLost);
    QFETCH(bool, fromSnapshot);
    if (fromSnapshot && ::geteuid() != 0)
        QSKIP("Mounting needs root");
    QProcess server;
    const auto stopServer = qScopeGuard([&server] { loseDisplay(server); });
    QProcessEnvironment drive;
    if (displayLost) {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_qs);
        REQUIRE_INSTALLED(!xvfb.isEmpty(), "Xvfb is not installed");
        drive = ownDisplay(server, xvfb);
        QVERIFY(!drive.isEmpty());
    }
    // A folder of 3,000 files in the newest backup, and the folder itself now.
    const QString documents = home(u"Documents"_qs);
    const QString archive = documents + u"/Archive"_qs;
    QVERIFY(QDir().mkpath(archive));
    const QString newest = newestBackup();
    QVERIFY(!newest.isEmpty());
    QStringList versions = {newest + u"/Users/demo/Documents/Archive"_qs};
    if (fromSnapshot) {
        for (const QString &snapshot : demoSnapshotFolders(m_root))
            versions.append(snapshot + u"/Users/demo/Documents/Archive"_qs);
    }
    for (const QString &version : std::as_const(versions)) {
        QVERIFY(QDir().mkpath(version));
        for (int i = 0; i < 3000; ++i) {
            QFile file(version + u"/%1.txt"_qs.arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::number(i));
        }
    }
    const auto removeArchive = qScopeGuard([&] {
        for (const QString &version : std::as_const(versions))
            TestSupport::removeTree(version);
        TestSupport::removeTree(archive);
        for (const QString &name : QDir(documents).entryList({u"Archive (*"_qs}, QDir::Dirs))
            TestSupport::removeTree(documents + u'/' + name);
    });
    const auto hidden = [&documents] {
        return QDir(documents).entryList({u".yestercopy-*"_qs},
                                         QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    const QString runtime = newRuntime();
    drive.insert(u"YC_DRIVE_RESTORE"_qs, u"1"_qs);
    if (fromSnapshot)
        drive.insert(u"YC_DRIVE_SNAPSHOT"_qs, u"1"_qs);
    QProcess *driver = startDriver({NativePath::encode(archive)}, runtime, drive);
    QVERIFY(driver);
    QString mount;
    if (fromSnapshot) {
        const QByteArray mounted = nextReport(driver, {"mounted"});
        QVERIFY2(!mounted.isEmpty(), "the snapshot was not mounted");
        mount = QString::fromUtf8(mounted.mid(8));
    }
    // Taken down should the run leave it, so that a failed test leaves nothing mounted.
    const auto takeDown = qScopeGuard([&mount] {
        if (!mount.isEmpty())
            ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
    });
    QCOMPARE(nextReport(driver, {"restoring"}), QByteArray("restoring"));
    // Cut off once the copy is under way (or, on a fast machine, done).
    QTRY_VERIFY_WITH_TIMEOUT(
        !hidden().isEmpty() || !QDir(documents).entryList({u"Archive (*"_qs}, QDir::Dirs).isEmpty(),
        30'000);
    for (qsizetype i = 0; i < endings.size(); ++i) {
        if (i > 0 && gapMs > 0)
            QThread::msleep(gapMs);
        ::kill(pid_t(driver->processId()), endings.at(i));
    }
    if (displayLost)
        loseDisplay(server);
    QVERIFY(driver->waitForFinished(30'000));
    // However it ended, the snapshot it read from went with it.
    if (fromSnapshot) {
        QVERIFY(!mountPoints().contains(mount));
        QVERIFY(!QFileInfo::exists(mount));
    }
    if (displayLost) {
        // Ended by itself, not by a crash.
        QCOMPARE(driver->exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver->exitCode(), 1);
    }

    // Under the copy's name: the whole copy, or nothing.
    const QStringList copies = QDir(documents).entryList({u"Archive (*"_qs}, QDir::Dirs);
    QVERIFY(copies.size() <= 1);
    if (!copies.isEmpty())
        QCOMPARE(QDir(documents + u'/' + copies.first()).entryList(QDir::Files).size(), 3000);
    // Nothing hidden once the next launch is done with its clean-up.
    if (!hidden().isEmpty()) {
        QProcess *next = startDriver({}, newRuntime());
        QVERIFY(next);
        QTRY_VERIFY_WITH_TIMEOUT(hidden().isEmpty(), 30'000);
    }
    QVERIFY(hidden().isEmpty());
}

void App::fileSizeLimitFailsTheRestore()
{
    // A file of 1 MiB in the newest backup, and the file now.
    const QString documents = home(u"Documents"_qs);
    const QString big = documents + u"/Big.bin"_qs;
    const QString newest = newestBackup();
    QVERIFY(!newest.isEmpty());
    const QString inBackup = newest + u"/Users/demo/Documents/Big.bin"_qs;
    QFile version(inBackup);
    QVERIFY(version.open(QIODevice::WriteOnly));
    version.write(QByteArray(1 << 20, 'x'));
    version.close();
    QFile current(big);
    QVERIFY(current.open(QIODevice::WriteOnly));
    current.write("now");
    current.close();
    const auto remove = qScopeGuard([&] {
        QFile::remove(inBackup);
        QFile::remove(big);
    });
    const auto left = [&documents] {
        return QDir(documents).entryList({u"Big (*"_qs, u".yestercopy-*"_qs},
                                         QDir::AllEntries | QDir::Hidden | QDir::System);
    };

    // Run under a file-size limit far below the file, its signal at the default action that
    // ends a process (this test's own process ignores it).
    QProcessEnvironment drive;
    drive.insert(u"YC_DRIVE_RESTORE"_qs, u"1"_qs);
    QProcess *driver = startDriver({NativePath::encode(big)}, newRuntime(), drive, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
            limit.rlim_cur = 256 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::signal(SIGXFSZ, SIG_DFL);
    });
    QVERIFY(driver);
    QCOMPARE(nextReport(driver, {"restoring"}), QByteArray("restoring"));

    // The write fails as on a full disk, and the restore says why; the run goes on.
    const QByteArray toast = nextReport(driver, {"toast"});
    QVERIFY2(toast.endsWith(": " + qt_error_string(EFBIG).toUtf8()), toast.constData());
    QVERIFY(driver->state() == QProcess::Running);
    QCOMPARE(left(), QStringList());
    ::kill(pid_t(driver->processId()), SIGTERM);
    QVERIFY(driver->waitForFinished(30'000));
    QCOMPARE(driver->exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver->exitCode(), 0);
}

void App::hiddenItemOutOfReachIsReported()
{
    // What a restore killed in a folder left, its record in the application's own data folder.
    const QString folder = home(u"Documents/Cut"_qs);
    const QString moved = home(u"Documents/Cut moved"_qs);
    const auto remove = qScopeGuard([&] {
        TestSupport::removeTree(folder);
        TestSupport::removeTree(moved);
    });
    const QString hidden = folder + u"/.yestercopy-1234abcd-report.txt"_qs;
    QVERIFY(QDir().mkpath(folder));
    QFile half(hidden);
    QVERIFY(half.open(QIODevice::WriteOnly) && half.write("half") == 4);
    half.close();
    RunningRestores::setRecordFolder(
        home(u".local/share/Brindlewharf/Yestercopy/running-restores"_qs));
    {
        const OpenedEntry left(hidden);
        const RunningRestores::Entry record(left.entry());
        QCOMPARE(record.error(), 0);
    }
    RunningRestores::setRecordFolder({});
    // The folder is renamed and another one takes its place.
    QVERIFY(QDir().rename(folder, moved));
    QVERIFY(QDir().mkpath(folder));

    // The launch says where the hidden item was left, in the window's message bar.
    QProcess *driver = startDriver({}, newRuntime());
    QVERIFY(driver);
    const QByteArray toast = nextReport(driver, {"toast"});
    QVERIFY2(toast.contains(NativePath::encode(hidden)), toast.constData());
    QVERIFY(QFileInfo::exists(moved + u"/.yestercopy-1234abcd-report.txt"_qs));
    // Once the user is told, the record goes.
    const QDir records(home(u".local/share/Brindlewharf/Yestercopy/running-restores"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(records.entryList(QDir::Files).isEmpty(), 30'000);
}

void App::namesKeepTheirBytes()
{
    const QString latin = home(NativePath::decode("Documents/Caf\xe9.txt"));
    const QString lookAlike = home(NativePath::decode("Documents/Caf\xef\xbf\xbd.txt"));
    const QString runtime = newRuntime();

    // The first launch's argument.
    QProcess *driver = startDriver({NativePath::encode(latin)}, runtime);
    QVERIFY(driver);
    QCOMPARE(nextReport(driver, {"item"}), itemReport(latin));

    // Handed over: a path, a file URL with its bytes percent-encoded, a relative name.
    const auto handOver = [&](const QByteArray &argument, const QString &workingFolder = {}) {
        QProcess *later = launchBytes(appProgram, {argument}, runtime, {}, workingFolder);
        return later->waitForFinished(40'000) && later->exitCode() == 0;
    };
    QVERIFY(handOver(NativePath::encode(lookAlike)));
    QCOMPARE(nextReport(driver, {"item"}), itemReport(lookAlike));
    QVERIFY(handOver("file://" + NativePath::encode(latin).toPercentEncoding("/")));
    QCOMPARE(nextReport(driver, {"item"}), itemReport(latin));
    QVERIFY(handOver("Caf\xef\xbf\xbd.txt", home(u"Documents"_qs)));
    QCOMPARE(nextReport(driver, {"item"}), itemReport(lookAlike));
}

void App::launchArguments_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    // The driver's report; empty when the launch opens nothing and says nothing.
    QTest::addColumn<QByteArray>("report");

    QTest::newRow("the application's own option") << QList<QByteArray>{"-snapshot"} << QByteArray();
    QTest::newRow("an empty argument") << QList<QByteArray>{""} << QByteArray();
    QTest::newRow("a relative name with a colon")
        << QList<QByteArray>{"Meeting:notes.txt"} << QByteArray("Meeting:notes.txt");
    QTest::newRow("the service, nothing chosen")
        << QList<QByteArray>{"--service"} << ("toast " + chooseText.toUtf8());
    QTest::newRow("another machine's file")
        << QList<QByteArray>{"file://elsewhere/Notes.txt"} << ("toast " + chooseText.toUtf8());
    // A place the file manager reaches by itself is answered as such, not taken for a name.
    QTest::newRow("an address of another kind")
        << QList<QByteArray>{"sftp://host/Documents/Notes.txt"} << ("toast " + onlyFilesText);
    QTest::newRow("the service, an address of another kind")
        << QList<QByteArray>{"--service", "smb://host/share/Notes.txt"}
        << ("toast " + onlyFilesText);
}

void App::launchArguments()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, report);
    const QString documents = home(u"Documents"_qs);
    const QByteArray expected = report.startsWith("toast ") || report.isEmpty()
                                    ? report
                                    : itemReport(documents + u'/' + QString::fromUtf8(report));
    // After the arguments, an item that shows what they did before it: nothing, or the report.
    const QString marker = home(u"Recipes"_qs);
    const QList<QByteArray> kinds = {"item", "toast"};

    // As the first launch's arguments, from the documents folder.
    const QString runtime = newRuntime();
    QProcess *driver = launchBytes(driverProgram, arguments, runtime, {}, documents);
    QVERIFY(driver->waitForStarted());
    QVERIFY(waitForInstance(runtime));
    const auto handOver = [&](const QList<QByteArray> &given, int exitCode) {
        QProcess *later = launchBytes(appProgram, given, runtime, {}, documents);
        return later->waitForFinished(40'000) && later->exitCode() == exitCode;
    };
    if (!expected.isEmpty())
        QCOMPARE(nextReport(driver, kinds), expected);
    QVERIFY(handOver({NativePath::encode(marker)}, 0));
    QCOMPARE(nextReport(driver, kinds), itemReport(marker));

    // Handed over to the running window; a launch whose items were all unusable says why on
    // its terminal too.
    QVERIFY(handOver(arguments, report.startsWith("toast ") ? 1 : 0));
    if (!expected.isEmpty())
        QCOMPARE(nextReport(driver, kinds), expected);
    QVERIFY(handOver({NativePath::encode(home(u"Documents/Notes.txt"_qs))}, 0));
    QCOMPARE(nextReport(driver, kinds), itemReport(home(u"Documents/Notes.txt"_qs)));
}

QTEST_GUILESS_MAIN(App)
#include "tst_app.moc"
