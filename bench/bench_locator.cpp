// Times Locator::stat on big folders next to `du -s --apparent-size` plus `find | wc -l`, the
// standard tools that give the same two figures (total size and number of entries).
//
//   bench_locator [--reps N] [folder…]
//
// Without folders it builds three in a temporary directory: 5,000, 50,000 and 200,000 entries.

#include "Locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// Builds `entries` entries below `root`: folders of 99 files each, files of 0 to 199 bytes.
bool buildTree(const QString &root, qint64 entries)
{
    static const QByteArray content(200, 'x');
    qint64 made = 0;
    for (int group = 0; made < entries; ++group) {
        const QString folder = root + QStringLiteral("/group %1").arg(group);
        if (!QDir().mkpath(folder))
            return false;
        ++made;
        for (int i = 0; i < 99 && made < entries; ++i, ++made) {
            const QByteArray name =
                QFile::encodeName(folder + QStringLiteral("/file %1.txt").arg(i));
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const qsizetype size = (made * 7) % content.size();
            const bool written = ::write(fd, content.constData(), size) == size;
            ::close(fd);
            if (!written)
                return false;
        }
    }
    return true;
}

struct PeerRun
{
    qint64 nanoseconds = 0;
    QString output;
};

PeerRun runPeer(const QString &folder)
{
    // The folder goes in as "$1", so no quoting of its name is needed.
    static const QString script =
        QStringLiteral("du -s --apparent-size -- \"$1\" | cut -f1; find \"$1\" | wc -l");
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), script, QStringLiteral("sh"), folder});
    process.waitForFinished(-1);
    PeerRun run;
    run.nanoseconds = timer.nsecsElapsed();
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput()).simplified();
    return run;
}

double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? double(values[n / 2]) : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int repetitions = 7;
    if (const qsizetype at = args.indexOf(QStringLiteral("--reps"));
        at >= 0 && at + 1 < args.size()) {
        repetitions = std::max(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }

    QTemporaryDir temporary;
    QStringList folders = args;
    if (folders.isEmpty()) {
        if (!temporary.isValid()) {
            std::fprintf(stderr, "cannot make a temporary directory\n");
            return 1;
        }
        for (const qint64 entries : {5'000, 50'000, 200'000}) {
            const QString folder = temporary.filePath(QStringLiteral("tree of %1").arg(entries));
            std::printf("building %s…\n", qPrintable(folder));
            std::fflush(stdout);
            if (!buildTree(folder, entries)) {
                std::fprintf(stderr, "cannot build %s\n", qPrintable(folder));
                return 1;
            }
            folders.append(folder);
        }
    }

    std::printf("\n%d repetitions, median wall time; the peer is one /bin/sh running "
                "`du -s --apparent-size` and `find | wc -l`\n\n",
                repetitions);
    std::printf("%-34s %12s %9s %12s %12s %8s\n", "folder", "entries", "stat ms", "du+find ms",
                "du KiB/find", "ratio");
    for (const QString &folder : std::as_const(folders)) {
        // The same warm-up for both sides: each walks the folder once untimed.
        runPeer(folder);
        if (!Locator::stat(folder, Locator::statLimit)) {
            std::fprintf(stderr, "cannot measure %s\n", qPrintable(folder));
            return 1;
        }

        QList<qint64> ours;
        QList<qint64> peer;
        std::optional<ItemStat> measured;
        PeerRun lastPeer;
        for (int i = 0; i < repetitions; ++i) {
            QElapsedTimer timer;
            timer.start();
            measured = Locator::stat(folder, Locator::statLimit);
            ours.append(timer.nsecsElapsed());
            lastPeer = runPeer(folder);
            peer.append(lastPeer.nanoseconds);
        }
        const double oursMs = median(ours) / 1e6;
        const double peerMs = median(peer) / 1e6;
        const QString entries = QStringLiteral("%1%2")
                                    .arg(measured->itemCount)
                                    .arg(measured->truncated ? QStringLiteral("+") : QString());
        std::printf("%-34s %12s %9.1f %12.1f %12s %7.1fx\n",
                    qPrintable(QDir(folder).dirName().left(34)), qPrintable(entries), oursMs,
                    peerMs, qPrintable(lastPeer.output.replace(u' ', u'/')), peerMs / oursMs);
    }
    std::printf("\nratio = du+find time / Locator::stat time; \"+\" marks a walk stopped at the "
                "limit of %lld entries.\n",
                static_cast<long long>(Locator::statLimit));
    return 0;
}
