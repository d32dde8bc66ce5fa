#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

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

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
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
        if (argument != u"%U")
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

} // namespace

class DesktopEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void install_data();
    void install();

private:
    QString m_xdgMime;
    QString m_validate;
};

void DesktopEntry::initTestCase()
{
    m_xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    m_validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!m_xdgMime.isEmpty() && !m_validate.isEmpty(),
             "xdg-utils and desktop-file-utils are missing: run scripts/setup.sh");
}

void DesktopEntry::install_data()
{
    QTest::addColumn<bool>("userDefault");

    QTest::newRow("the desktop names no default") << false;
    QTest::newRow("the user chose defaults") << true;
}

void DesktopEntry::install()
{
    QFETCH(bool, userDefault);

    TestSupport::TempTree tree;
    const QString home = tree.path(QStringLiteral("home"));
    const QString ran = tree.path(QStringLiteral("ran"));
    // A folder name that a shell would expand, run or split, and that the entry format escapes.
    const QString folder =
        tree.folder(QStringLiteral("yc $HOME `touch %1` & 'q' \"d\" %u \\back").arg(ran));
    const QString program = folder + QStringLiteral("/yestercopy");
    const QString record = tree.path(QStringLiteral("arguments"));
    tree.file(QStringLiteral("yc $HOME `touch %1` & 'q' \"d\" %u \\back/yestercopy").arg(ran),
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + "'\n");
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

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

    // Only the test's own folders: no system applications, no desktop session.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), tree.folder(QStringLiteral("system")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), tree.folder(QStringLiteral("system-config")));

    const Run installed =
        run(QStringLiteral("bash"),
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

    const QString data = home + QStringLiteral("/.local/share");
    const QString entry = data + QStringLiteral("/applications/yestercopy.desktop");
    const QString serviceMenu =
        data + QStringLiteral("/kio/servicemenus/yestercopy-previous-versions.desktop");
    const Run valid = run(m_validate, {entry}, env);
    QVERIFY2(valid.status == 0 && valid.output.isEmpty(), qPrintable(valid.output));
    // KDE's service menus are not applications; only what the validator says of Exec counts.
    const Run serviceValid = run(m_validate, {serviceMenu}, env);
    QVERIFY2(!serviceValid.output.contains(QStringLiteral("Exec")),
             qPrintable(serviceValid.output));

    // Read back, every Exec line names the program as one argument.
    QCOMPARE(values(entry, QStringLiteral("TryExec")), QStringList{program});
    const QStringList entryExecs = values(entry, QStringLiteral("Exec"));
    QCOMPARE(entryExecs.size(), 2);
    QCOMPARE(execArguments(entryExecs[0]), (QStringList{program, QStringLiteral("%U")}));
    QCOMPARE(execArguments(entryExecs[1]),
             (QStringList{program, QStringLiteral("--service"), QStringLiteral("%U")}));
    QCOMPARE(execArguments(values(serviceMenu, QStringLiteral("Exec")).value(0)),
             (QStringList{program, QStringLiteral("--service"), QStringLiteral("%U")}));
    QVERIFY(values(entry, QStringLiteral("MimeType")).isEmpty());

    // GNOME Files' script hands its files to the program and runs nothing of its path.
    const Run script = run(data + QStringLiteral("/nautilus/scripts/Previous Versions…"),
                           {QStringLiteral("a b"), QStringLiteral("$c")}, env);
    QVERIFY2(script.status == 0, qPrintable(script.output));
    QCOMPARE(contents(record), QByteArray("--service\na b\n$c\n"));
    QVERIFY(!QFile::exists(ran));
}

QTEST_GUILESS_MAIN(DesktopEntry)
#include "tst_desktopentry.moc"
