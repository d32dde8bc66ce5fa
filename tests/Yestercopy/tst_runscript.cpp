#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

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

// A caller's folder with a few items, the stand-ins, and the demo folder the script uses. The
// demo maker notes each run and makes a demo with nothing in it but its mark. The application
// notes its arguments; with HOLD set it stays until the file HOLD exists, after starting a
// program of its own that outlives it (as a file manager it opened would).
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
        writeTool(build + QStringLiteral("/platform/demo/yc-demo"),
                  "[ \"$1\" = \"$DEMO_DIR\" ] || exit 1\n"
                  "echo made >> \"$DEMO_RUNS\"\n"
                  "find \"$1\" -mindepth 1 -delete && echo demo > \"$1/.yestercopy-demo\"\n");
        writeTool(
            build + QStringLiteral("/Yestercopy/yestercopy"),
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGUMENTS\"\n"
            "[ -n \"$HOLD\" ] || exit 0\n"
            "sleep 600 </dev/null >/dev/null 2>&1 &\n"
            "echo $! > \"$HOLD.child\"\n"
            ": > \"$HOLD.started\"\n"
            "i=0\n"
            "while [ ! -e \"$HOLD\" ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i + 1)); done\n");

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
    /// The arguments the application got.
    [[nodiscard]] QStringList arguments() const
    {
        const QString got = QString::fromUtf8(contents(path(QStringLiteral("arguments"))));
        return got.isEmpty() ? QStringList() : got.chopped(1).split(u'\n');
    }

    /// The script started from the caller's folder, its application staying until hold()
    /// exists when `held`.
    std::unique_ptr<QProcess> start(const QStringList &arguments, bool held = false) const
    {
        auto script = std::make_unique<QProcess>();
        QProcessEnvironment env = m_env;
        if (held)
            env.insert(QStringLiteral("HOLD"), hold());
        script->setProcessEnvironment(env);
        script->setWorkingDirectory(path(QStringLiteral("caller")));
        script->start(QStringLiteral("bash"),
                      QStringList{sourceDir + QStringLiteral("/scripts/run.sh")} + arguments);
        return script;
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
    QVERIFY(QDir().mkpath(QFileInfo(work).path()));
    QVERIFY(QFile(work).open(QIODevice::WriteOnly));
    run = stage.run({QStringLiteral("Documents/Notes.txt")});
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));
    QCOMPARE(stage.demoRuns(), 1);
    QVERIFY(QFile::exists(work));
    QVERIFY2(run.output.contains(QStringLiteral("--new-demo")), qPrintable(run.output));

    // While a Yestercopy it started runs on the demo, no run makes it anew.
    const std::unique_ptr<QProcess> window = stage.start({}, true);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stage.hold() + QStringLiteral(".started")), 120'000);
    run = stage.run({QStringLiteral("--new-demo")});
    QVERIFY(run.ended);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("Yestercopy is running on the demo in ") +
                                 stage.demo() + QStringLiteral("/: quit it")),
             qPrintable(run.errors));
    QCOMPARE(stage.demoRuns(), 1);
    QVERIFY(QFile::exists(work));

    // Once it has quit, the demo is made anew, though a program it started still runs.
    QVERIFY(QFile(stage.hold()).open(QIODevice::WriteOnly));
    run = Stage::finish(*window);
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));
    // It lets go of the demo a moment after it has ended: a run may come too soon.
    const QDeadlineTimer patience(120'000);
    do {
        run = stage.run({QStringLiteral("--new-demo")});
    } while (run.ended && run.status != 0 && !patience.hasExpired());
    QVERIFY2(run.ended && run.status == 0, qPrintable(run.errors));
    QCOMPARE(stage.demoRuns(), 2);
    QVERIFY(!QFile::exists(work));
    QVERIFY(QFile::exists(stage.demo() + QStringLiteral("/.yestercopy-demo")));
}

QTEST_GUILESS_MAIN(RunScript)
#include "tst_runscript.moc"
