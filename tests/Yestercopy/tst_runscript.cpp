#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::contents;

// scripts/run.sh runs with stand-ins for the package check, the build, the demo maker and the
// application, so that only its own handling of the arguments and of the demo is at work.
namespace {

const QString sourceDir = QStringLiteral(YC_SOURCE_DIR);

// An executable shell script at `path`.
void writeTool(const QString &path, const QByteArray &body)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

struct Run
{
    bool ended = false;
    int status = -1;
    QString output;
    QString errors;
};

/// The processes whose parent is `parent`, each with its command name.
QList<std::pair<qint64, QString>> childrenOf(qint64 parent)
{
    QList<std::pair<qint64, QString>> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        // "pid (comm) state ppid …"; the name may hold spaces and parentheses.
        const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (close > 0 && rest.size() > 1 && rest[1].toLongLong() == parent)
            found.append({pid, QString::fromUtf8(stat.mid(stat.indexOf('(') + 1,
                                                          close - stat.indexOf('(') - 1))});
    }
    return found;
}

/// Every path below `folder` with its kind, to tell whether anything there changed.
QStringList treeOf(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        found.append(info.filePath() + (info.isDir() ? QStringLiteral("/") : QString()));
    }
    found.sort();
    return found;
}

// A caller's folder with a few items, the stand-ins, the user's private runtime and temporary
// folders, and the demo folder the script uses. The demo maker notes each run and makes a demo
// with its mark and a file, in the empty folder it is given; with MAKE_HOLD set it first waits
// until the file MAKE_HOLD exists. The application notes its arguments; with HOLD set it takes
// the instance lock in the runtime folder as Yestercopy does, and stays until the file HOLD
// exists, after starting a program of its own that outlives it (as a file manager it opened
// would).
class Stage
{
public:
    Stage()
    {
        m_tree.file(QStringLiteral("caller/Documents/Notes.txt"), "notes\n");
        m_tree.folder(QStringLiteral("caller/Mail Archive"));
        m_tree.folder(QStringLiteral("elsewhere/Recipes"));
        const QString tools = m_tree.folder(QStringLiteral("tools"));
        const QString build = m_tree.folder(QStringLiteral("build"));
        m_tree.folder(QStringLiteral("build/platform/demo"));
        m_tree.folder(QStringLiteral("build/Yestercopy"));
        writeTool(tools + QStringLiteral("/dpkg-query"), "echo 'install ok installed'\n");
        writeTool(tools + QStringLiteral("/cmake"), "exit 0\n");
        writeTool(
            build + QStringLiteral("/platform/demo/yc-demo"),
            "[ \"$(dirname \"$1\")\" = \"$(dirname \"$DEMO_DIR\")\" ] || exit 1\n"
            "[ -d \"$1\" ] && [ -z \"$(ls -A \"$1\")\" ] || exit 1\n"
            "echo made >> \"$DEMO_RUNS\"\n"
            "if [ -n \"$MAKE_HOLD\" ]; then\n"
            "  : > \"$MAKE_HOLD.started\"\n"
            "  i=0\n"
            "  while [ ! -e \"$MAKE_HOLD\" ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i + 1)); done\n"
            "fi\n"
            "mkdir -p \"$1/Users/demo/Documents\" && echo notes > "
            "\"$1/Users/demo/Documents/Notes.txt\"\n"
            "echo demo > \"$1/.yestercopy-demo\"\n");
        writeTool(
            build + QStringLiteral("/Yestercopy/yestercopy"),
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGUMENTS\"\n"
            "[ -n \"$HOLD\" ] || exit 0\n"
            "sleep 600 </dev/null >/dev/null 2>&1 &\n"
            "echo $! > \"$HOLD.child\"\n"
            "exec 7>>\"$XDG_RUNTIME_DIR/yestercopy.lock\"\n"
            "flock -n 7 || exit 3\n"
            ": > \"$HOLD.started\"\n"
            "i=0\n"
            "while [ ! -e \"$HOLD\" ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i + 1)); done\n");

        const QString runtime = m_tree.folder(QStringLiteral("runtime"));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("TMPDIR"), m_tree.folder(QStringLiteral("tmp")));
        m_env.insert(QStringLiteral("PATH"), tools + u':' + qEnvironmentVariable("PATH"));
        m_env.insert(QStringLiteral("BUILD_DIR"), build);
        m_env.insert(QStringLiteral("DEMO_DIR"), demo());
        m_env.insert(QStringLiteral("DEMO_RUNS"), path(QStringLiteral("demo runs")));
        m_env.insert(QStringLiteral("ARGUMENTS"), path(QStringLiteral("arguments")));
        m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        m_env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    }

    ~Stage()
    {
        // The application's own program outlives it; the test ends it.
        if (const int child = contents(hold() + QStringLiteral(".child")).trimmed().toInt())
            ::kill(child, SIGTERM);
        QFile(hold()).open(QIODevice::WriteOnly);
    }

    [[nodiscard]] QString path(const QString &relative = {}) const { return m_tree.path(relative); }
    [[nodiscard]] QString demo() const { return path(QStringLiteral("demo")); }
    [[nodiscard]] QString hold() const { return path(QStringLiteral("hold")); }

    /// How often the demo maker ran.
    [[nodiscard]] qsizetype demoRuns() const
    {
        return contents(path(QStringLiteral("demo runs"))).count('\n');
    }
    /// The arguments the application got, as noted in `file`.
    [[nodiscard]] QStringList arguments(const QString &file = QStringLiteral("arguments")) const
    {
        const QString got = QString::fromUtf8(contents(path(file)));
        return got.isEmpty() ? QStringList() : got.chopped(1).split(u'\n');
    }

    /// The script started from the caller's folder, with `extra` in its environment, its
    /// application staying until hold() exists when `held`. `script` is run.sh where it is
    /// not the repository's own; `prefix` comes before bash on the command line.
    std::unique_ptr<QProcess> start(const QStringList &arguments, bool held = false,
                                    const QProcessEnvironment &extra = {},
                                    const QStringList &prefix = {},
                                    const QString &script = {}) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = m_env;
        if (held)
            env.insert(QStringLiteral("HOLD"), hold());
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(path(QStringLiteral("caller")));
        const QStringList command =
            prefix +
            QStringList{QStringLiteral("bash"),
                        script.isEmpty() ? sourceDir + QStringLiteral("/scripts/run.sh") : script} +
            arguments;
        process->start(command.first(), command.mid(1));
        return process;
    }

    /// The application started on the demo by hand, without the script, staying until hold()
    /// exists.
    std::unique_ptr<QProcess> startDirectly() const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("HOLD"), hold());
        env.insert(QStringLiteral("YESTERCOPY_SYSTEM_ROOT"), demo());
        env.insert(QStringLiteral("HOME"), demo() + QStringLiteral("/Users/demo"));
        process->setProcessEnvironment(env);
        process->start(path(QStringLiteral("build/Yestercopy/yestercopy")), {});
        return process;
    }

    /// What the script left beside the demo: a new demo or an earlier one, moved aside.
    [[nodiscard]] QStringList besideTheDemo() const
    {
        return QDir(path()).entryList({QStringLiteral(".demo.*")},
                                      QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    static Run finish(QProcess &script)
    {
        Run run;
        run.ended = script.waitForFinished(120'000) && script.exitStatus() == QProcess::NormalExit;
        run.status = script.exitCode();
        run.output = QString::fromUtf8(script.readAllStandardOutput());
        run.errors = QString::fromUtf8(script.readAllStandardError());
        return run;
    }

    Run run(const QStringList &arguments) const { return finish(*start(arguments)); }

private:
    TestSupport::TempTree m_tree;
    QProcessEnvironment m_env;
};

} // namespace

class RunScript : public QObject
{
    Q_OBJECT

private slots:
    void takesPathsFromTheCallersFolder_data();
    void takesPathsFromTheCallersFolder();
    void keepsTheDemoAndItsWork();
    void newDemoNeverRemovesADemoInUse_data();
    void newDemoNeverRemovesADemoInUse();
    void newDemoThatCannotRemoveTheDemoChangesNothing();
    void twoFirstRunsAtOnce();
};

void RunScript::takesPathsFromTheCallersFolder_data()
{
    QTest::addColumn<QStringList>("typed");    // "@" stands for the test's folder
    QTest::addColumn<QStringList>("received"); // what the application gets
    QTest::addColumn<QString>("warning");      // on the terminal; empty: none

    QTest::newRow("relative path") << QStringList{"Documents/Notes.txt"}
                                   << QStringList{"@/caller/Documents/Notes.txt"} << QString();
    QTest::newRow("relative path with a space")
        << QStringList{"Mail Archive"} << QStringList{"@/caller/Mail Archive"} << QString();
    QTest::newRow("absolute path")
        << QStringList{"@/elsewhere/Recipes"} << QStringList{"@/elsewhere/Recipes"} << QString();
    QTest::newRow("no path") << QStringList{} << QStringList{} << QString();
    QTest::newRow("option and path")
        << QStringList{"-snapshot", "Documents/Notes.txt"}
        << QStringList{"-snapshot", "@/caller/Documents/Notes.txt"} << QString();
    QTest::newRow("nothing there")
        << QStringList{"Documents/Gone.txt"} << QStringList{"@/caller/Documents/Gone.txt"}
        << "There is nothing at @/caller/Documents/Gone.txt";
    // Yestercopy reads addresses and skips empty arguments itself.
    QTest::newRow("file URLs and another machine's address")
        << QStringList{"file://@/caller/Mail%20Archive", "FILE:///x", "sftp://host/Notes.txt"}
        << QStringList{"file://@/caller/Mail%20Archive", "FILE:///x", "sftp://host/Notes.txt"}
        << QString();
    QTest::newRow("empty argument") << QStringList{"", "Documents/Notes.txt"}
                                    << QStringList{"", "@/caller/Documents/Notes.txt"} << QString();
    QTest::newRow("the script's own option")
        << QStringList{"--new-demo", "Documents/Notes.txt"}
        << QStringList{"@/caller/Documents/Notes.txt"} << QString();
}

void RunScript::takesPathsFromTheCallersFolder()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, received);
    QFETCH(QString, warning);

    Stage stage;
    const QString root = stage.path();
    for (QString &argument : typed)
        argument.replace(u'@', root);
    const Run run = stage.run(typed);
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));

    for (QString &argument : received)
        argument.replace(u'@', root);
    QCOMPARE(stage.arguments(), received);
    if (warning.isEmpty())
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors));
    else
        QVERIFY2(run.errors.contains(QString(warning).replace(u'@', root)), qPrintable(run.errors));
}

void RunScript::keepsTheDemoAndItsWork()
{
    Stage stage;
    const QString work = stage.demo() + QStringLiteral("/Users/demo/Notes (restored).txt");

    // The first run makes the demo; later ones use it with what was done in it, and say how
    // to make it anew.
    Run run = stage.run({});
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));
    QCOMPARE(stage.demoRuns(), 1);
    QVERIFY(QFile(work).open(QIODevice::WriteOnly));
    run = stage.run({QStringLiteral("Documents/Notes.txt")});
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));
    QCOMPARE(stage.demoRuns(), 1);
    QVERIFY(QFile::exists(work));
    QVERIFY2(run.output.contains(QStringLiteral("--new-demo")), qPrintable(run.output));

    // With no window on it, the demo is made anew, and nothing is left beside it.
    run = stage.run({QStringLiteral("--new-demo")});
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));
    QCOMPARE(stage.demoRuns(), 2);
    QVERIFY(!QFile::exists(work));
    QVERIFY(QFile::exists(stage.demo() + QStringLiteral("/.yestercopy-demo")));
    QCOMPARE(stage.besideTheDemo(), QStringList());
}

void RunScript::newDemoNeverRemovesADemoInUse_data()
{
    QTest::addColumn<QString>("window");

    QTest::newRow("started by the command") << QStringLiteral("command");
    // The helper that holds the demo for the command's window is gone; the window's own lock
    // is not.
    QTest::newRow("started by the command, its helper killed") << QStringLiteral("helper killed");
    QTest::newRow("started by hand") << QStringLiteral("by hand");
}

void RunScript::newDemoNeverRemovesADemoInUse()
{
    QFETCH(QString, window);
    Stage stage;
    const QString work = stage.demo() + QStringLiteral("/Users/demo/Notes (restored).txt");
    Run run = stage.run({});
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));
    QVERIFY(QFile(work).open(QIODevice::WriteOnly));

    const std::unique_ptr<QProcess> running =
        window == u"by hand" ? stage.startDirectly() : stage.start({}, true);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stage.hold() + QStringLiteral(".started")), 120'000);
    if (window == u"helper killed") {
        // The script became the application; the helper is its child.
        qint64 helper = 0;
        for (const auto &[pid, name] : childrenOf(running->processId())) {
            if (name == u"tail")
                helper = pid;
        }
        QVERIFY(helper > 0);
        QCOMPARE(::kill(pid_t(helper), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::hasEnded(helper), 120'000);
    }
    const QStringList before = treeOf(stage.demo());

    run = stage.run({QStringLiteral("--new-demo")});
    QVERIFY(run.ended);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("Yestercopy is running: quit it, then run this "
                                                "command again. The demo in ") +
                                 stage.demo() + QStringLiteral("/ stays as it is.")),
             qPrintable(run.errors));
    QCOMPARE(stage.demoRuns(), 1);
    QCOMPARE(treeOf(stage.demo()), before);
    QCOMPARE(stage.besideTheDemo(), QStringList());

    // Once it has quit, the demo is made anew, though a program it started still runs.
    QVERIFY(QFile(stage.hold()).open(QIODevice::WriteOnly));
    run = Stage::finish(*running);
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));
    // The command's helper lets go of the demo a moment after the window has ended: a run may
    // come too soon.
    const QDeadlineTimer patience(120'000);
    do {
        run = stage.run({QStringLiteral("--new-demo")});
    } while (run.ended && run.status != 0 && !patience.hasExpired());
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));
    QCOMPARE(stage.demoRuns(), 2);
    QVERIFY(!QFile::exists(work));
    QVERIFY(QFile::exists(stage.demo() + QStringLiteral("/.yestercopy-demo")));
}

void RunScript::newDemoThatCannotRemoveTheDemoChangesNothing()
{
    Stage stage;
    const Run made = stage.run({});
    QVERIFY2(made.ended && made.status == 0, qPrintable(made.errors));
    const QString work = stage.demo() + QStringLiteral("/Users/demo/Notes (restored).txt");
    QVERIFY(QFile(work).open(QIODevice::WriteOnly));

    // The demo's top folder is read-only to the caller, and all below it is theirs: the caller
    // could empty every folder but the top one. Root may write anywhere, so as root the
    // command runs as another user, from a copy of the scripts that user can read.
    const QByteArray demo = QFile::encodeName(stage.demo());
    QStringList prefix;
    QString script;
    const auto restore = qScopeGuard([&demo] { ::chmod(demo.constData(), 0755); });
    if (::geteuid() == 0) {
        const QString scripts = stage.path(QStringLiteral("repository/scripts"));
        QVERIFY(QDir().mkpath(scripts));
        for (const QString &name : {QStringLiteral("run.sh"), QStringLiteral("setup.sh")})
            QVERIFY(
                QFile::copy(sourceDir + QStringLiteral("/scripts/") + name, scripts + u'/' + name));
        script = scripts + QStringLiteral("/run.sh");
        QCOMPARE(
            QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"), QStringLiteral("65534:65534"), stage.path()}),
            0);
        QCOMPARE(::chmod(QFile::encodeName(stage.path()).constData(), 0755), 0);
        QCOMPARE(::chown(demo.constData(), 0, 0), 0);
        QCOMPARE(::chmod(demo.constData(), 0755), 0);
        prefix = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                             QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    } else {
        QCOMPARE(::chmod(demo.constData(), 0555), 0);
    }
    const QStringList before = treeOf(stage.demo());

    const Run run =
        Stage::finish(*stage.start({QStringLiteral("--new-demo")}, false, {}, prefix, script));
    QVERIFY(run.ended);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("The earlier demo in ") + stage.demo() +
                                 QStringLiteral("/ cannot be removed whole: ") + stage.demo() +
                                 QStringLiteral(" cannot be changed by you. The demo in ") +
                                 stage.demo() + QStringLiteral("/ stays as it is.")),
             qPrintable(run.errors));
    QCOMPARE(stage.demoRuns(), 1);
    QCOMPARE(treeOf(stage.demo()), before);
    QVERIFY(QFile::exists(work));
    QCOMPARE(stage.besideTheDemo(), QStringList());
}

void RunScript::twoFirstRunsAtOnce()
{
    Stage stage;
    // The first run is making the demo when the second comes.
    QProcessEnvironment making;
    making.insert(QStringLiteral("MAKE_HOLD"), stage.path(QStringLiteral("making")));
    const auto finishMaking = qScopeGuard(
        [&stage] { QFile(stage.path(QStringLiteral("making"))).open(QIODevice::WriteOnly); });
    const std::unique_ptr<QProcess> first = stage.start({}, false, making);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stage.path(QStringLiteral("making.started"))), 120'000);
    QProcessEnvironment noted;
    noted.insert(QStringLiteral("ARGUMENTS"), stage.path(QStringLiteral("second arguments")));
    const std::unique_ptr<QProcess> second =
        stage.start({QStringLiteral("Documents/Notes.txt")}, false, noted);
    const QByteArray waiting = "== Waiting for the other run of this command, which is making "
                               "the demo in " +
                               QFile::encodeName(stage.demo()) + "/";
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += second->readAllStandardOutput()).contains(waiting) ||
                                 second->state() == QProcess::NotRunning,
                             120'000);
    QVERIFY2(said.contains(waiting), second->readAllStandardError().constData());
    QVERIFY(QFile(stage.path(QStringLiteral("making"))).open(QIODevice::WriteOnly));

    const Run one = Stage::finish(*first);
    QVERIFY2(one.ended && one.status == 0, qPrintable(one.errors));
    // The second uses the demo the first made, and hands its item on (the application hands it
    // to the window that runs).
    const Run two = Stage::finish(*second);
    QVERIFY2(two.ended && two.status == 0, qPrintable(two.errors));
    QCOMPARE(stage.demoRuns(), 1);
    QCOMPARE(stage.arguments(QStringLiteral("second arguments")),
             QStringList{stage.path(QStringLiteral("caller/Documents/Notes.txt"))});
}

QTEST_GUILESS_MAIN(RunScript)
#include "tst_runscript.moc"
