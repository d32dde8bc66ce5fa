// Times Restore a Copy (Restorer::restoreCopy, as the application calls it: the copy under a
// hidden name, on the disk before it takes its dated name, the running-restore record
// included) of a folder of 5,000 files shaped like the demo's Mail Archive and of a folder of
// 50,000 small files, next to `cp -a` of the same folder followed by `sync -f` of the copy.
// Both copy into the same folder of the same file system; between runs the copy is moved aside
// and that move synced, untimed, so that every run starts with nothing left to write.

#include "BenchSupport.h"

#include "Restore.h"
#include "RunningRestores.h"
#include "Trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimeZone>

#include <memory>

#include <sys/stat.h>

namespace {

/// The demo's Mail Archive: one folder of 5,000 short messages.
bool buildMailArchive(const QString &root, QStringList &files)
{
    if (!QDir().mkpath(root))
        return false;
    for (int n = 1; n <= 5'000; ++n) {
        const QByteArray message = "From: letters@example.org\nTo: demo@example.org\n"
                                   "Subject: Weekly letter no. " +
                                   QByteArray::number(n) + "\n\nHello,\nthis is letter number " +
                                   QByteArray::number(n) + " of the archive.\n";
        files.append(root + QStringLiteral("/Message %1.eml").arg(n, 4, 10, QChar(u'0')));
        if (!Bench::writeFile(files.last(), message))
            return false;
    }
    return true;
}

/// 50,000 small files of 1 byte to 4 KiB, in 50 folders of 1,000.
bool buildSmallFiles(const QString &root, QStringList &files)
{
    QByteArray content(4096, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char('a' + (i * 7919) % 26);
    for (int folder = 0; folder < 50; ++folder) {
        const QString path = root + QStringLiteral("/Folder %1").arg(folder, 2, 10, QChar(u'0'));
        if (!QDir().mkpath(path))
            return false;
        for (int i = 0; i < 1'000; ++i) {
            const int n = folder * 1'000 + i;
            files.append(path + QStringLiteral("/IMG_%1.jpg").arg(n, 5, 10, QChar(u'0')));
            if (!Bench::writeFile(files.last(),
                                  content.left(1 + (n * 2654435761u) % content.size())))
                return false;
        }
    }
    return true;
}

/// Writes what is pending on the file system of `path` to the disk.
void syncFileSystemOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

/// Moves the copy `path` out of the way under a new name in `kept`, and writes that move to the
/// disk: a copy removed instead would leave the disk busy freeing its blocks (discarding them,
/// on a file system mounted so) while the next run is timed.
void setAside(const QString &path, const QString &kept)
{
    static int count = 0;
    if (!QDir().rename(path, kept + QStringLiteral("/%1").arg(++count)))
        qFatal("cannot move %s aside", qPrintable(path));
    syncFileSystemOf(kept);
}

/// Files and folders below `root`, itself included.
qint64 entriesBelow(const QString &root)
{
    qint64 count = 1;
    for (const QFileInfo &entry : QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot))
        count += entry.isDir() && !entry.isSymLink() ? entriesBelow(entry.filePath()) : 1;
    return count;
}

void measure(const QString &name, const QString &source, const QStringList &files,
             const QString &home, const QString &kept, int runs, const QString &shape)
{
    Bench::progress("%s…", qPrintable(name));
    Bench::warmCache(files);
    qint64 bytes = 0;
    for (const QString &file : files)
        bytes += QFileInfo(file).size();
    const QDateTime versionDate(QDate(2025, 3, 5), QTime(14, 7), QTimeZone::utc());
    const Restorer restorer({}, std::make_shared<SystemTrash>(), [] {
        return QDateTime(QDate(2025, 6, 1), QTime(12, 0), QTimeZone::utc());
    });
    const QString current = home + u'/' + source.mid(source.lastIndexOf(u'/') + 1);
    const QString peerCopy = home + QStringLiteral("/copy by cp");
    const QStringList peerCommand = {QStringLiteral("/bin/sh"),
                                     QStringLiteral("-c"),
                                     QStringLiteral("cp -a -- \"$1\" \"$2\" && sync -f -- \"$2\""),
                                     QStringLiteral("sh"),
                                     source,
                                     peerCopy};

    QString restored;
    const auto ours = [&] {
        const auto record = restorer.restoreCopy(source, current, versionDate);
        if (!record)
            qFatal("Restore a Copy failed: %s", qPrintable(record.error().description()));
        restored = record.value().restored;
    };
    // Once each untimed, for the same warm caches of names and inodes on both sides.
    ours();
    const qint64 restoredEntries = entriesBelow(restored);
    setAside(restored, kept);
    Bench::Side peer;
    peer.run(peerCommand, 0);
    const qint64 peerEntries = entriesBelow(peerCopy);
    setAside(peerCopy, kept);
    peer.ms.clear();
    if (restoredEntries != peerEntries)
        qFatal("ours copied %lld entries, cp %lld", static_cast<long long>(restoredEntries),
               static_cast<long long>(peerEntries));

    std::vector<double> oursMs;
    Bench::alternate(runs, {[&] {
                                oursMs.push_back(Bench::timeMs(ours));
                                setAside(restored, kept);
                            },
                            [&] {
                                peer.run(peerCommand, 0);
                                setAside(peerCopy, kept);
                            }});
    const auto [fastest, slowest] = std::minmax_element(oursMs.begin(), oursMs.end());
    Bench::report({name, Bench::median(oursMs), QStringLiteral("cp -a + sync -f"),
                   Bench::median(peer.ms), 1.5,
                   QStringLiteral("%1, %2 KiB in all; %3 entries copied by each side; ours %4 "
                                  "to %5 ms; %6 runs")
                       .arg(shape)
                       .arg(bytes / 1024)
                       .arg(restoredEntries)
                       .arg(*fastest, 0, 'f', 1)
                       .arg(*slowest, 0, 'f', 1)
                       .arg(runs)});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList wanted = app.arguments().mid(1);
    QTemporaryDir temporary;
    if (!temporary.isValid())
        qFatal("cannot make a temporary folder");
    // As in the application: a restore notes its hidden copy while it runs.
    RunningRestores::setRecordFolder(temporary.filePath(QStringLiteral("records")));
    const QString home = temporary.filePath(QStringLiteral("home"));
    const QString kept = temporary.filePath(QStringLiteral("kept"));
    if (!QDir().mkpath(home) || !QDir().mkpath(kept))
        qFatal("cannot make %s", qPrintable(home));

    const auto picked = [&wanted](const QString &name) {
        return wanted.isEmpty() ||
               std::any_of(wanted.begin(), wanted.end(),
                           [&name](const QString &part) { return name.contains(part); });
    };
    struct Case
    {
        QString name;
        QString folder;
        bool (*build)(const QString &, QStringList &);
        int runs;
        QString shape;
    };
    const Case cases[] = {
        {QStringLiteral("restore a copy, 5,000-file folder (the demo's Mail Archive)"),
         QStringLiteral("Mail Archive"), buildMailArchive, 9,
         QStringLiteral("one folder of 5,000 short messages")},
        {QStringLiteral("restore a copy, 50,000 small files"), QStringLiteral("Photos"),
         buildSmallFiles, 5, QStringLiteral("50 folders of 1,000 files of 1 byte to 4 KiB")},
    };
    for (const Case &bench : cases) {
        if (!picked(bench.name))
            continue;
        QStringList files;
        const QString source = temporary.filePath(QStringLiteral("backup/") + bench.folder);
        Bench::progress("building %s…", qPrintable(bench.shape));
        if (!bench.build(source, files))
            qFatal("cannot build %s", qPrintable(source));
        measure(bench.name, source, files, home, kept, bench.runs, bench.shape);
    }
    // The copies go at the end, and their removal is on the disk before the next program's
    // timing begins.
    Bench::progress("removing the copies…");
    QDir(temporary.path()).removeRecursively();
    syncFileSystemOf(QDir::tempPath());
    return 0;
}
