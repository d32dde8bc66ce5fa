// yc-demo [--backups N] <folder>: builds the demo system root in <folder> (see
// platform/README.md).

#include "DemoBuilder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The mount points at or below `folder`, from the process's mount table.
QStringList mountsBelow(const QString &folder)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        // The table writes space, tab, newline and backslash as octal escapes.
        QByteArray point = fields[4];
        for (const char *escape : {"\\040", "\\011", "\\012", "\\134"}) {
            const char byte = char(QByteArray(escape + 1).toInt(nullptr, 8));
            point.replace(escape, QByteArray(1, byte));
        }
        const QString path = QFile::decodeName(point);
        if (path.startsWith(folder + u'/'))
            found.append(path);
    }
    return found;
}

// Makes `folder` an empty folder to build in: a new one, an empty one, or an earlier demo
// root whose contents go. Anything else is refused. Returns what is wrong, or empty.
QString prepare(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return QDir().mkpath(folder) ? QString() : QStringLiteral("cannot make %1").arg(folder);
    if (!info.isDir() || info.isSymLink())
        return QStringLiteral("%1 is not a folder").arg(folder);
    QDir dir(folder);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return {};
    if (!entries.contains(QStringLiteral(".volumes")) || !entries.contains(Demo::markerName))
        return QStringLiteral("%1 is not empty and is not a demo system made by yc-demo; "
                              "choose a new or empty folder")
            .arg(folder);
    // Removing the files of a mounted snapshot or disk would reach outside the demo.
    const QStringList mounts = mountsBelow(folder);
    if (!mounts.isEmpty())
        return QStringLiteral("%1 is still mounted; unmount it first").arg(mounts.join(u", "));
    for (const QString &entry : entries) {
        const QString path = dir.filePath(entry);
        const QFileInfo entryInfo(path);
        const bool removed = entryInfo.isDir() && !entryInfo.isSymLink()
                                 ? QDir(path).removeRecursively()
                                 : QFile::remove(path);
        if (!removed)
            return QStringLiteral("cannot remove %1 of the earlier demo system").arg(path);
    }
    return {};
}

// The simulated tools program: beside this one when installed together, else the one built
// with it.
QString simtmProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/yc-simtm");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral(YC_SIMTM_PATH);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    int backups = Demo::defaultBackups;
    bool usable = true;
    if (arguments.size() == 3 && arguments[0] == QLatin1String("--backups")) {
        backups = arguments[1].toInt(&usable);
        usable = usable && backups >= 1 && backups <= Demo::maximumBackups;
        arguments = arguments.mid(2);
    }
    if (!usable || arguments.size() != 1 || arguments[0].startsWith(u'-')) {
        err() << "usage: yc-demo [--backups N] <folder>\n"
                 "Builds a simulated Time Machine system in <folder> (new, empty, or an earlier "
                 "demo system, which is replaced).\n"
                 "--backups N spreads the home folder's history over N backups (1 to "
              << Demo::maximumBackups << "; 12 when not given).\n";
        return 64;
    }
    const QString root = QDir::cleanPath(QDir::current().absoluteFilePath(arguments[0]));
    const QString simtm = simtmProgram();
    if (!QFileInfo(simtm).isExecutable()) {
        err() << "yc-demo: the simulated tools program " << simtm << " is missing\n";
        return 1;
    }
    if (const QString problem = prepare(root); !problem.isEmpty()) {
        err() << "yc-demo: " << problem << '\n';
        return 1;
    }
    if (const QString problem = Demo::build(root, simtm, QDateTime::currentDateTime(), backups);
        !problem.isEmpty()) {
        err() << "yc-demo: " << problem << '\n';
        return 1;
    }
    QTextStream(stdout) << "Demo system made in " << root << "\nUse it with:\n"
                        << "  export YESTERCOPY_SYSTEM_ROOT='" << root << "'\n";
    return 0;
}
