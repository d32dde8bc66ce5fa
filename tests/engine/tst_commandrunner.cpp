/*
 * Tests SystemRunner, which runs a tool as a child process and resolves a future to a
 * CommandResult of exit status and combined output, and StaticRunner, which answers from a table.
 * Each test writes a small shell script into a TempTree as the tool and blocks on the run's future
 * through runTool. The cases cover merged output and its decoding, arguments and paths passed
 * untouched, tools that cannot start, time-outs that send TERM once and wait, the 16 MiB output
 * cap, and many runs at once. Most tests finish with noChildLeft, which fails if any started child
 * is still running or not reaped.
 */
#include "CommandRunner.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

using namespace Qt::StringLiterals;
using TestSupport::waitFor;

// Gives QCOMPARE a readable message for a CommandResult; QTest::toString returns a string that
// QTest frees itself.
char *toString(const CommandResult &result)
{
    return QTest::toString(u"status %1, output \"%2\""_s.arg(result.status).arg(result.output));
}

namespace {

// A small shell tool in `tree`, executable by everyone.
QString tool(TestSupport::TempTree &tree, const QString &name, const QByteArray &body)
{
    // The body follows a /bin/sh shebang, so the file runs as a script.
    const QString path = tree.file(name, "#!/bin/sh\n" + body + "\n");
    // Mode 755: the tool can be run and read by everyone, and written only by its owner.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther);
    return path;
}

// The time-out is in seconds; 30 is long enough that ordinary tests never reach it.
CommandResult runTool(const QString &path, const QStringList &arguments = {}, double timeout = 30)
{
    return waitFor(SystemRunner(timeout).run(path, arguments));
}

// Every child a run started has been reaped: none is left behind as a zombie.
bool noChildLeft()
{
    // waitpid gives 0 for a child still running and a pid for an unreaped one; only -1 with ECHILD
    // means no child of any kind remains.
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

} // namespace

class TestCommandRunner : public QObject
{
    Q_OBJECT

private slots:
    // Unset at the start so tools resolve at their real paths unless a test sets the root itself.
    void initTestCase() { qunsetenv("YESTERCOPY_SYSTEM_ROOT"); }

    void outputAndStatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<CommandResult>("expected");

        QTest::newRow("standard output")
            << QByteArray("printf 'hello\\n'") << CommandResult{0, "hello\n"};
        QTest::newRow("standard error only, real status")
            << QByteArray("echo oops >&2; exit 4") << CommandResult{4, "oops\n"};
        QTest::newRow("interleaved in order of writing")
            << QByteArray("echo one; echo two >&2; echo three")
            << CommandResult{0, "one\ntwo\nthree\n"};
        QTest::newRow("final line breaks kept")
            << QByteArray("printf ' a \\n\\n'") << CommandResult{0, " a \n\n"};
        QTest::newRow("no output") << QByteArray("exit 0") << CommandResult{0, ""};
        QTest::newRow("input is the null device")
            << QByteArray("cat; echo \"read $?\"") << CommandResult{0, "read 0\n"};
        QTest::newRow("death by signal gives the signal number")
            << QByteArray("echo before; kill -KILL $$") << CommandResult{9, "before\n"};
        QTest::newRow("valid UTF-8") << QByteArray("printf 'caf\\303\\251 \\342\\202\\254\\n'")
                                     << CommandResult{0, u"café €\n"_s};
    }

    void outputAndStatus()
    {
        QFETCH(QByteArray, body);
        QFETCH(CommandResult, expected);
        TestSupport::TempTree tree;
        QCOMPARE(runTool(tool(tree, "tool", body)), expected);
    }

    void decoding_data()
    {
        QTest::addColumn<QString>("printed"); // a printf format of octal escapes
        QTest::addColumn<QString>("expected");

        // Output that is not valid UTF-8 has bad bytes replaced by U+FFFD: a cut-off sequence
        // gives one replacement, while lone, overlong, surrogate and out-of-range bytes give one
        // each.
        QTest::newRow("invalid byte") << u"ok\\377done"_s << u"ok\uFFFDdone"_s;
        QTest::newRow("cut-off sequence is one replacement") << u"a\\342\\202b"_s << u"a\uFFFDb"_s;
        QTest::newRow("cut-off sequence at the end") << u"a\\360\\237\\230"_s << u"a\uFFFD"_s;
        QTest::newRow("lone continuation bytes") << u"\\200\\277x"_s << u"\uFFFD\uFFFDx"_s;
        QTest::newRow("overlong encoding") << u"\\300\\257x"_s << u"\uFFFD\uFFFDx"_s;
        QTest::newRow("encoded surrogate") << u"\\355\\240\\200x"_s << u"\uFFFD\uFFFD\uFFFDx"_s;
        QTest::newRow("beyond U+10FFFF")
            << u"\\364\\220\\200\\200"_s << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
        QTest::newRow("four-byte character") << u"\\360\\237\\230\\200!"_s << u"\U0001F600!"_s;
        QTest::newRow("byte-order mark kept") << u"\\357\\273\\277x"_s << u"\uFEFFx"_s;
        // The _s literal keeps the embedded NUL, so the expected string has three characters.
        QTest::newRow("NUL kept") << u"a\\000b"_s << QString(u"a\0b"_s);
    }

    void decoding()
    {
        QFETCH(QString, printed);
        QFETCH(QString, expected);
        TestSupport::TempTree tree;
        // The escapes are passed as $1 and used as printf's format, so the tool writes the raw
        // bytes they name.
        QCOMPARE(runTool(tool(tree, "tool", "printf \"$1\""), {printed}),
                 (CommandResult{0, expected}));
    }

    void largeOutputIsReadWhole()
    {
        TestSupport::TempTree tree;
        // 3,000,000 bytes stay under the 16 MiB cap, and "end" from standard error must still
        // follow them.
        const CommandResult result =
            runTool(tool(tree, "tool", "head -c 3000000 /dev/zero | tr '\\000' x; echo end >&2"));
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output, QString(3'000'000, u'x') + u"end\n"_s);
    }

    void argumentsPassUntouched_data()
    {
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("none") << QStringList{};
        QTest::newRow("spaces") << QStringList{u"a b"_s, u"  padded  "_s};
        QTest::newRow("quotes") << QStringList{u"it's"_s, u"\"quoted\""_s, u"\\"_s};
        QTest::newRow("line breaks") << QStringList{u"one\ntwo"_s, u"\r\n"_s};
        QTest::newRow("non-ASCII") << QStringList{u"Grüße"_s, u"日本語"_s, u"\U0001F600"_s};
        // Shell syntax must reach the tool literally, so arguments are not expanded by a shell on
        // the way.
        QTest::newRow("shell syntax")
            << QStringList{u"$HOME"_s, u"*"_s, u"`id`"_s, u"$(id)"_s, u"a;b|c&d>e"_s};
        QTest::newRow("empty and option-like") << QStringList{u""_s, u"-n"_s, u"--"_s, u""_s};
    }

    void argumentsPassUntouched()
    {
        QFETCH(QStringList, arguments);
        TestSupport::TempTree tree;
        const QString path =
            tool(tree, "tool", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo \"$#\"");
        QString expected;
        for (const QString &argument : arguments)
            expected += u'[' + argument + u']';
        // The tool ends with $#, so a dropped empty argument would show in the count as well as in
        // the brackets.
        expected += QString::number(arguments.size()) + u'\n';
        QCOMPARE(runTool(path, arguments), (CommandResult{0, expected}));
    }

    void toolPathPassesUntouched()
    {
        TestSupport::TempTree tree;
        // $0 is the path the tool was started with, so any change to spaces, quotes, line breaks
        // or non-ASCII characters shows in the output.
        const QString path =
            tool(tree, u"dir with spaces/it's \"ünïcode\" 😀/tool\nname"_s, "echo \"$0\"");
        QCOMPARE(runTool(path), (CommandResult{0, path + u'\n'}));
    }

    void cannotRun_data()
    {
        QTest::addColumn<QString>("relative"); // inside the tree; empty for a missing path
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("error");

        QTest::newRow("missing") << u"missing/tool"_s << QByteArray() << false << ENOENT;
        QTest::newRow("not executable")
            << u"tool"_s << QByteArray("#!/bin/sh\n") << false << EACCES;
        QTest::newRow("a folder") << u"folder"_s << QByteArray() << true << EACCES;
        QTest::newRow("no program format")
            << u"tool"_s << QByteArray("just text\n") << true << ENOEXEC;
        // A path with a NUL cannot be handed to the system and gives EINVAL; no file is made for
        // it.
        QTest::newRow("NUL in the path") << u"to\0ol"_s << QByteArray() << false << EINVAL;
    }

    void cannotRun()
    {
        QFETCH(QString, relative);
        QFETCH(QByteArray, contents);
        QFETCH(bool, executable);
        QFETCH(int, error);
        TestSupport::TempTree tree;
        QString path = tree.path(relative);
        // Only the folder and the non-empty rows create something, so the missing and NUL paths
        // stay absent.
        if (relative == u"folder")
            tree.folder(relative);
        else if (!contents.isEmpty())
            tree.file(relative, contents);
        if (executable)
            QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);

        const CommandResult result = runTool(path, {u"argument"_s});
        // A tool that cannot start gives status -1 and the message "<path> couldn't be run: "
        // followed by the system's text for the error.
        QCOMPARE(result,
                 (CommandResult{-1, path + u" couldn't be run: "_s + qt_error_string(error)}));
        // Guards against a row passing only because the error text is empty.
        QVERIFY(!qt_error_string(error).isEmpty());
        QVERIFY(noChildLeft());
    }

    void toolsResolveInTheSystemRoot()
    {
        TestSupport::TempTree root;
        // Only tmutil is made under the root; diskutil is absent, so its run must fail.
        tool(root, u"usr/bin/tmutil"_s, "echo \"simulated $*\"");
        qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(root.path()));
        const CommandResult listing = runTool(Tools::tmutil, {u"listbackups"_s});
        const CommandResult missing = runTool(Tools::diskutil, {u"unmount"_s});
        // Unset before the checks, because a failing QCOMPARE returns at once and would leave the
        // variable set for later tests.
        qunsetenv("YESTERCOPY_SYSTEM_ROOT");

        QCOMPARE(listing, (CommandResult{0, u"simulated listbackups\n"_s}));
        // The message names the tool as the caller knows it.
        QCOMPARE(missing.status, -1);
        QVERIFY2(missing.output.startsWith(u"/usr/sbin/diskutil couldn't be run: "_s),
                 qPrintable(missing.output));
    }

    void timeoutTerminates_data()
    {
        QTest::addColumn<QByteArray>("body");

        // With exec, sleep replaces the shell; the second row also closes the output, so the
        // time-out must end the run even with no pipe left open.
        QTest::newRow("tool still writing") << QByteArray("printf 'partial\\n'; exec sleep 30");
        QTest::newRow("tool that closed its output")
            << QByteArray("printf 'partial\\n'; exec sleep 30 >/dev/null 2>&1");
    }

    void timeoutTerminates()
    {
        QFETCH(QByteArray, body);
        TestSupport::TempTree tree;
        const QString path = tool(tree, "tool", body);
        QElapsedTimer clock;
        clock.start();
        // Time enough for the tool to start and write on a loaded machine.
        QFuture<CommandResult> future = SystemRunner(2).run(path, {});
        QVERIFY(!future.isFinished()); // the caller's thread does not wait
        const CommandResult result = waitFor(future);
        const qint64 elapsed = clock.elapsed();

        // The tool ends by TERM, so the status is 15, and the partial output written before it is
        // kept.
        QCOMPARE(result, (CommandResult{15, u"partial\n"_s}));
        // The run must last at least the two-second time-out.
        QVERIFY2(elapsed >= 2'000, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 20'000, qPrintable(QString::number(elapsed)));
        QVERIFY(noChildLeft());
    }

    void timeoutSignalsOnceAndNeverKills()
    {
        // The tool outlives the time-out by catching the signal: it hears it once, and it is
        // then waited for to its own end, a second later. It waits for the signal however long
        // it took to start.
        TestSupport::TempTree tree;
        const QString path = tool(tree, "tool",
                                  "trap 'echo term; heard=1' TERM\n"
                                  "while [ -z \"$heard\" ]; do sleep 0.1; done\n"
                                  "sleep 1\n"
                                  "exit 3");
        // A two-second time-out; status 3 shows the tool was waited for to its own exit, with no
        // later kill.
        const CommandResult result = runTool(path, {}, 2);
        QCOMPARE(result.status, 3);
        // The shell may also report the sleep it was waiting for, which the signal ended too.
        QCOMPARE(result.output.count(u"term\n"_s), 1);
        QVERIFY2(result.output.endsWith(u"term\n"_s), qPrintable(result.output));
    }

    void timeoutEndsWhatTheToolLeft_data()
    {
        QTest::addColumn<QByteArray>("body"); // prints the pid of a process it leaves running
        QTest::addColumn<bool>("leftoverEnded");

        // Each tool prints the pid of the sleep it leaves, so the test can check whether it ended
        // and can clean it up.
        QTest::newRow("tool ended, its background job holds the pipe")
            << QByteArray("sleep 30 & echo \"$!\"") << true;
        QTest::newRow("tool waits for its background job")
            << QByteArray("sleep 30 & echo \"$!\"; wait") << true;
        // Out of reach of the signal: the run still ends at its time-out.
        QTest::newRow("job in a session of its own")
            << QByteArray("setsid sleep 30 & echo \"$!\"") << false;
    }

    void timeoutEndsWhatTheToolLeft()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, leftoverEnded);
        TestSupport::TempTree tree;
        QElapsedTimer clock;
        clock.start();
        const CommandResult result = runTool(tool(tree, "tool", body), {}, 1);
        const qint64 elapsed = clock.elapsed();

        // The pid is the only output, so trimming and converting it gives the leftover process.
        const pid_t leftover = result.output.trimmed().toInt();
        // The leftover is killed when the test ends, whether it passes or fails, so no stray sleep
        // outlives the test.
        const auto cleanup = qScopeGuard([leftover] {
            if (leftover > 0)
                ::kill(leftover, SIGKILL);
        });
        QCOMPARE(result.status, 15);
        QVERIFY2(leftover > 0, qPrintable(result.output));
        QVERIFY2(elapsed < 20'000, qPrintable(QString::number(elapsed)));
        // QTRY_VERIFY polls, because the leftover may end a moment after the run returns.
        if (leftoverEnded)
            QTRY_VERIFY(TestSupport::hasEnded(leftover));
        QVERIFY(noChildLeft());
    }

    void outputLimit_data()
    {
        QTest::addColumn<QByteArray>("body");

        // 20,000,000 bytes exceed the 16 MiB cap, 16,777,216 bytes, even though the tool ends by
        // itself.
        QTest::newRow("tool that ends after writing too much")
            << QByteArray("head -c 20000000 /dev/zero");
        // yes never ends, so only the cap can stop this run.
        QTest::newRow("tool that never stops writing") << QByteArray("exec yes");
    }

    void outputLimit()
    {
        QFETCH(QByteArray, body);
        TestSupport::TempTree tree;
        const QString path = tool(tree, "tool", body);
        // No listing is parsed from a cut-off output: the run fails, saying why.
        QCOMPARE(runTool(path, {}, 60),
                 (CommandResult{-1, path + u" wrote more than 16 MiB of output, so its run was "
                                           u"stopped."_s}));
        QVERIFY(noChildLeft());
    }

    void fastToolLeavesNoTimer()
    {
        // The run ends only once its timer is gone; with an hour-long time-out, a prompt
        // return shows the timer was cancelled rather than left to run out.
        TestSupport::TempTree tree;
        const QString path = tool(tree, "tool", "echo done");
        QElapsedTimer clock;
        clock.start();
        // An hour-long time-out on a tool that ends at once.
        QCOMPARE(runTool(path, {}, 3600), (CommandResult{0, u"done\n"_s}));
        QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(noChildLeft());
    }

    void manyRunsAtOnce()
    {
        TestSupport::TempTree tree;
        // Each run sleeps 0.2 s so the 40 runs overlap, and each writes its own argument to both
        // streams.
        const QString path = tool(tree, "tool", "sleep 0.2; echo \"$1\"; echo \"$1\" >&2");
        const SystemRunner runner(30);
        QList<QFuture<CommandResult>> futures;
        for (int i = 0; i < 40; ++i)
            futures.append(runner.run(path, {QString::number(i)}));
        for (int i = 0; i < futures.size(); ++i) {
            const QString n = QString::number(i);
            // Every future must hold its own run's output, so results from concurrent runs must
            // not be crossed or merged.
            QCOMPARE(waitFor(futures[i]), (CommandResult{0, n + u'\n' + n + u'\n'}));
        }
        QVERIFY(noChildLeft());
    }

    void staticKey_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("key");

        // The key is the last path component followed by the arguments joined with spaces, and an
        // argument containing a space is not quoted.
        QTest::newRow("one argument")
            << Tools::tmutil << QStringList{u"listbackups"_s} << u"tmutil listbackups"_s;
        QTest::newRow("no arguments") << Tools::tmutil << QStringList{} << u"tmutil"_s;
        QTest::newRow("several arguments")
            << Tools::mountAPFS << QStringList{u"-o"_s, u"rdonly"_s, u"/a b"_s}
            << u"mount_apfs -o rdonly /a b"_s;
        // A trailing slash is ignored, so "/usr/sbin/" gives "sbin".
        QTest::newRow("trailing slash is no component")
            << u"/usr/sbin/"_s << QStringList{u"x"_s} << u"sbin x"_s;
    }

    void staticKey()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, arguments);
        QFETCH(QString, key);
        QCOMPARE(StaticRunner::key(path, arguments), key);
    }

    void staticAnswers()
    {
        const CommandResult stored{0, u"Name : Disk\n"_s};
        const StaticRunner runner({{u"tmutil destinationinfo"_s, stored}});

        QFuture<CommandResult> answered = runner.run(Tools::tmutil, {u"destinationinfo"_s});
        // A static answer is a future that is already finished when run returns.
        QVERIFY(answered.isFinished());
        QCOMPARE(answered.result(), stored);

        QFuture<CommandResult> unanswered = runner.run(Tools::tmutil, {u"listbackups"_s});
        QVERIFY(unanswered.isFinished());
        // A key with no answer gives status 1 and "no answer for " followed by the key.
        QCOMPARE(unanswered.result(), (CommandResult{1, u"no answer for tmutil listbackups"_s}));
    }
};

// A main without a GUI application, running every private slot as a test.
QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_commandrunner.moc"
