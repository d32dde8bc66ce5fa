#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::contents;

// The desktop entry and the file-manager actions that scripts/install-desktop.sh writes, read
// back by the desktop's own tools under a home folder of the test's own.
namespace {

const QString sourceDir = QStringLiteral(YC_SOURCE_DIR);

struct Run
{
    int status = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
        const QString &workingFolder = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// The value of an entry's string key as the format reads it: \s \n \t \r \\ are escapes.
QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        out += next == u's'   ? QChar(u' ')
               : next == u'n' ? QChar(u'\n')
               : next == u't' ? QChar(u'\t')
               : next == u'r' ? QChar(u'\r')
                              : next;
    }
    return out;
}

// The arguments of an Exec value after the string escapes: words split at spaces, double quotes
// around a word in which \ escapes " ` $ and \, and %% for a literal %.
QStringList execArguments(const QString &exec)
{
    QStringList arguments;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                word += exec[++i];
            } else {
                word += c;
            }
        } else if (c == u' ') {
            if (inWord)
                arguments.append(word);
            word.clear();
            inWord = false;
        } else {
            inWord = true;
            if (c == u'"')
                quoted = true;
            else
                word += c;
        }
    }
    if (inWord)
        arguments.append(word);
    for (QString &argument : arguments) {
        if (argument != u"%F")
            argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return arguments;
}

// Every value of `key` in the entry file, unescaped.
QStringList values(const QString &file, const QString &key)
{
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    const QString prefix = key + u'=';
    for (const QString &line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        if (line.startsWith(prefix))
            found.append(unescapeValue(line.mid(prefix.size())));
    }
    return found;
}

// A home folder of the test's own, with no system applications and no desktop session.
QProcessEnvironment isolated(const TestSupport::TempTree &tree, const QString &home)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), tree.path(QStringLiteral("system")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), tree.path(QStringLiteral("system-config")));
    return env;
}

// The three files the script installs under `home`.
QStringList installedFiles(const QString &home)
{
    const QString data = home + QStringLiteral("/.local/share");
    return {data + QStringLiteral("/applications/yestercopy.desktop"),
            data + QStringLiteral("/kio/servicemenus/yestercopy-previous-versions.desktop"),
            data + QStringLiteral("/nautilus/scripts/Previous Versions…")};
}

// A stand-in program at `file` (its path's bytes) that writes its arguments to `record`.
bool writeProgram(const QByteArray &file, const QString &record)
{
    const QByteArray script =
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + "'\n";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, script.constData(), size_t(script.size())) == script.size();
    return ::close(fd) == 0 && written;
}

} // namespace

class DesktopEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void install_data();
    void install();
    void refusals_data();
    void refusals();

private:
    QString m_xdgMime;
    QString m_validate;
    QString m_gio;
};

void DesktopEntry::initTestCase()
{
    m_xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    m_validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // GLib's own launcher, where installed, shows that the desktop can start the entry.
    m_gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    QVERIFY2(!m_xdgMime.isEmpty() && !m_validate.isEmpty(),
             "xdg-utils and desktop-file-utils are missing: run scripts/setup.sh");
}

void DesktopEntry::install_data()
{
    QTest::addColumn<bool>("userDefault");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("linked"); // the path given is a link to a program in "100%"

    QTest::newRow("the desktop names no default") << false << false << false;
    QTest::newRow("the user chose defaults, a path from the caller's folder")
        << true << true << false;
    // The way round a folder that no entry can name: the link's own path is kept.
    QTest::newRow("a link to a program at a path with a %") << false << true << true;
}

void DesktopEntry::install()
{
    QFETCH(bool, userDefault);
    QFETCH(bool, relative);
    QFETCH(bool, linked);

    TestSupport::TempTree tree;
    const QString home = tree.path(QStringLiteral("home"));
    const QString ran = tree.path(QStringLiteral("ran"));
    // A folder name that a shell would expand, run or split, and that the entry format escapes.
    const QString folder =
        tree.folder(QStringLiteral("yc $HOME `touch %1` & 'q' \"d\" \\back").arg(ran));
    const QString program = folder + QStringLiteral("/yestercopy");
    const QString record = tree.path(QStringLiteral("arguments"));
    if (linked) {
        const QString real = tree.folder(QStringLiteral("100%")) + QStringLiteral("/yestercopy");
        QVERIFY(writeProgram(QFile::encodeName(real), record));
        QVERIFY(QFile::link(real, program));
    } else {
        QVERIFY(writeProgram(QFile::encodeName(program), record));
    }

    QString mimeapps;
    if (userDefault) {
        tree.file(QStringLiteral("home/.local/share/applications/other.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Other\nExec=other %F\n"
                  "MimeType=text/plain;inode/directory;\n");
        mimeapps = tree.file(QStringLiteral("home/.config/mimeapps.list"),
                             "[Default Applications]\ntext/plain=other.desktop\n"
                             "inode/directory=other.desktop\n");
    }
    const QByteArray mimeappsBefore = contents(mimeapps);
    const QProcessEnvironment env = isolated(tree, home);

    const Run installed =
        relative ? run(QStringLiteral("bash"),
                       {sourceDir + QStringLiteral("/scripts/install-desktop.sh"),
                        QStringLiteral("./yestercopy")},
                       env, folder)
                 : run(QStringLiteral("bash"),
                       {sourceDir + QStringLiteral("/scripts/install-desktop.sh"), program}, env);
    QVERIFY2(installed.status == 0, qPrintable(installed.output));

    // No file type gets Yestercopy as its default, and the user's choices stay as they were.
    const QString other = userDefault ? QStringLiteral("other.desktop") : QString();
    for (const auto &[type, expected] :
         {std::pair{QStringLiteral("text/plain"), other},
          std::pair{QStringLiteral("inode/directory"), other},
          std::pair{QStringLiteral("application/octet-stream"), QString()}}) {
        const Run query =
            run(m_xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type}, env);
        QCOMPARE(query.status, 0);
        QCOMPARE(query.output.trimmed(), expected);
    }
    QCOMPARE(contents(mimeapps), mimeappsBefore);

    const QStringList files = installedFiles(home);
    const QString &entry = files[0];
    const QString &serviceMenu = files[1];
    const Run valid = run(m_validate, {entry}, env);
    QVERIFY2(valid.status == 0 && valid.output.isEmpty(), qPrintable(valid.output));
    // KDE's service menus are not applications; only what the validator says of Exec counts.
    const Run serviceValid = run(m_validate, {serviceMenu}, env);
    QVERIFY2(!serviceValid.output.contains(QStringLiteral("Exec")),
             qPrintable(serviceValid.output));

    // Read back, every Exec line names the program as one argument, and takes local paths: a
    // file manager mounts a remote place itself and hands over the path.
    QCOMPARE(values(entry, QStringLiteral("TryExec")), QStringList{program});
    const QStringList entryExecs = values(entry, QStringLiteral("Exec"));
    QCOMPARE(entryExecs.size(), 2);
    QCOMPARE(execArguments(entryExecs[0]), (QStringList{program, QStringLiteral("%F")}));
    QCOMPARE(execArguments(entryExecs[1]),
             (QStringList{program, QStringLiteral("--service"), QStringLiteral("%F")}));
    QCOMPARE(execArguments(values(serviceMenu, QStringLiteral("Exec")).value(0)),
             (QStringList{program, QStringLiteral("--service"), QStringLiteral("%F")}));
    QVERIFY(values(entry, QStringLiteral("MimeType")).isEmpty());
    QVERIFY(installed.output.contains(QStringLiteral("--remove")));

    // GLib loads the entry and starts the program with the file it is given.
    if (!m_gio.isEmpty()) {
        const Run launched =
            run(m_gio, {QStringLiteral("launch"), entry, QStringLiteral("/a b/c")}, env);
        QVERIFY2(launched.status == 0, qPrintable(launched.output));
        QTRY_COMPARE_WITH_TIMEOUT(contents(record), QByteArray("/a b/c\n"), 20'000);
        QVERIFY(QFile::remove(record));
    }

    // GNOME Files' script hands its files to the program and runs nothing of its path.
    const Run script = run(files[2], {QStringLiteral("a b"), QStringLiteral("$c")}, env);
    QVERIFY2(script.status == 0, qPrintable(script.output));
    QCOMPARE(contents(record), QByteArray("--service\na b\n$c\n"));
    QVERIFY(!QFile::exists(ran));

    // Removed again, it leaves none of its files and the user's choices as they were.
    const Run removed =
        run(QStringLiteral("bash"),
            {sourceDir + QStringLiteral("/scripts/install-desktop.sh"), QStringLiteral("--remove")},
            env);
    QVERIFY2(removed.status == 0, qPrintable(removed.output));
    for (const QString &file : files)
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    QCOMPARE(contents(mimeapps), mimeappsBefore);
}

void DesktopEntry::refusals_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QString>("reason");

    // Given from the caller's folder, which is `folder` inside the test's tree.
    QTest::newRow("a path that is not UTF-8")
        << QByteArray("caf\xe9") << QByteArray("./yestercopy") << QStringLiteral("not UTF-8");
    QTest::newRow("a path with a %")
        << QByteArray("100%") << QByteArray("yestercopy") << QStringLiteral("holds a %");
    QTest::newRow("a relative path with no program there, not this checkout's")
        << QByteArray("empty") << QByteArray("build/Yestercopy/yestercopy")
        << QStringLiteral("No Yestercopy program at");
}

void DesktopEntry::refusals()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, given);
    QFETCH(QString, reason);

    TestSupport::TempTree tree;
    const QString home = tree.path(QStringLiteral("home"));
    const QByteArray caller = QFile::encodeName(tree.path()) + '/' + folder;
    QVERIFY(::mkdir(caller.constData(), 0700) == 0);
    if (folder != "empty")
        QVERIFY(writeProgram(caller + "/yestercopy", tree.path(QStringLiteral("arguments"))));

    // A shell passes the folder's bytes as they are.
    const Run refused =
        run(QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("cd \"$(printf %b \"$1\")\" && exec bash \"$0\" \"$2\""),
             sourceDir + QStringLiteral("/scripts/install-desktop.sh"),
             QString::fromLatin1(caller.toPercentEncoding("/").replace('%', "\\x")),
             QString::fromUtf8(given)},
            isolated(tree, home));
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.output.contains(reason), qPrintable(refused.output));
    QVERIFY2(!refused.output.contains(QStringLiteral("Installed")), qPrintable(refused.output));
    for (const QString &file : installedFiles(home))
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
}

QTEST_GUILESS_MAIN(DesktopEntry)
#include "tst_desktopentry.moc"
