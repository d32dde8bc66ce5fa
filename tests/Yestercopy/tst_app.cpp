#include "ModelTestKit.h"

#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

using namespace ModelTestKit;

namespace {

const QString appProgram = QStringLiteral(YC_APP);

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

private:
    /// Starts the application with `arguments` in the demo's environment.
    QProcess *launch(const QStringList &arguments = {});
    /// Waits until the running instance answers on its socket (a file left by an earlier one
    /// answers nothing).
    [[nodiscard]] bool waitForInstance() const
    {
        return QTest::qWaitFor(
            [this] {
                QLocalSocket probe;
                probe.connectToServer(m_runtime.filePath(u"yestercopy.socket"_qs));
                return probe.waitForConnected(100);
            },
            20'000);
    }

    TestSupport::TempTree m_tree;
    QTemporaryDir m_runtime;
    QString m_root;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void App::initTestCase()
{
    m_root = makeDemoSystem(QStringLiteral(YC_DEMO), m_tree.path(u"demo"_qs));
    QVERIFY(!m_root.isEmpty());
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void App::cleanup()
{
    for (const auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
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
    QProcess *service = launch({u"--service"_qs, u"https://example.org/a.txt"_qs});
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
    // What a killed run leaves: a snapshot still mounted in a folder of the mount base.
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

    QProcess *app = launch();
    QVERIFY(app->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!mountPoints().contains(leftover), 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftover), 20'000);
    ::kill(pid_t(app->processId()), SIGTERM);
    QVERIFY(app->waitForFinished(20'000));
    QCOMPARE(app->exitCode(), 0);
}

QTEST_GUILESS_MAIN(App)
#include "tst_app.moc"
