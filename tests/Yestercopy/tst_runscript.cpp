#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using TestSupport::contents;

// scripts/run.sh takes a path as the user typed it, from the folder the user is in. The
// script runs with stand-ins for the package check, the build, the demo maker and the
// application, so that only its own handling of the arguments is at work.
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

} // namespace

class RunScript : public QObject
{
    Q_OBJECT

private slots:
    void takesPathsFromTheCallersFolder_data();
    void takesPathsFromTheCallersFolder();
};

void RunScript::takesPathsFromTheCallersFolder_data()
{
    QTest::addColumn<QStringList>("typed");     // "@" stands for the test's folder
    QTest::addColumn<QStringList>("received");  // what the application gets
    QTest::addColumn<QString>("warning");       // on the terminal; empty: none

    QTest::newRow("relative path") << QStringList{"Documents/Notes.txt"}
                                   << QStringList{"@/caller/Documents/Notes.txt"} << QString();
    QTest::newRow("relative path with a space")
        << QStringList{"Mail Archive"} << QStringList{"@/caller/Mail Archive"} << QString();
    QTest::newRow("absolute path") << QStringList{"@/elsewhere/Recipes"}
                                   << QStringList{"@/elsewhere/Recipes"} << QString();
    QTest::newRow("no path") << QStringList{} << QStringList{} << QString();
    QTest::newRow("option and path")
        << QStringList{"-snapshot", "Documents/Notes.txt"}
        << QStringList{"-snapshot", "@/caller/Documents/Notes.txt"} << QString();
    QTest::newRow("nothing there")
        << QStringList{"Documents/Gone.txt"} << QStringList{"@/caller/Documents/Gone.txt"}
        << "There is nothing at @/caller/Documents/Gone.txt";
}

void RunScript::takesPathsFromTheCallersFolder()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, received);
    QFETCH(QString, warning);

    TestSupport::TempTree tree;
    const QString root = tree.path();
    tree.file(QStringLiteral("caller/Documents/Notes.txt"), "notes\n");
    tree.folder(QStringLiteral("caller/Mail Archive"));
    tree.folder(QStringLiteral("elsewhere/Recipes"));
    const QString tools = tree.folder(QStringLiteral("tools"));
    const QString build = tree.folder(QStringLiteral("build"));
    tree.folder(QStringLiteral("build/platform/demo"));
    tree.folder(QStringLiteral("build/Yestercopy"));
    const QString arguments = tree.path(QStringLiteral("arguments"));
    writeTool(tools + QStringLiteral("/dpkg-query"), "echo 'install ok installed'\n");
    writeTool(tools + QStringLiteral("/cmake"), "exit 0\n");
    writeTool(build + QStringLiteral("/platform/demo/yc-demo"), "exit 0\n");
    writeTool(build + QStringLiteral("/Yestercopy/yestercopy"),
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGUMENTS\"\n");

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), tools + u':' + qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("BUILD_DIR"), build);
    env.insert(QStringLiteral("ARGUMENTS"), arguments);
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QProcess script;
    script.setProcessEnvironment(env);
    script.setWorkingDirectory(tree.path(QStringLiteral("caller")));
    QStringList command{sourceDir + QStringLiteral("/scripts/run.sh")};
    for (const QString &argument : typed)
        command.append(QString(argument).replace(u'@', root));
    script.start(QStringLiteral("bash"), command);
    QVERIFY(script.waitForFinished(60'000));
    const QString errors = QString::fromUtf8(script.readAllStandardError());
    QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
             qPrintable(errors));

    QStringList expected;
    for (const QString &argument : received)
        expected.append(QString(argument).replace(u'@', root));
    const QString got = QString::fromUtf8(contents(arguments));
    QCOMPARE(got.isEmpty() ? QStringList() : got.chopped(1).split(u'\n'), expected);
    if (warning.isEmpty())
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    else
        QVERIFY2(errors.contains(QString(warning).replace(u'@', root)), qPrintable(errors));
}

QTEST_GUILESS_MAIN(RunScript)
#include "tst_runscript.moc"
