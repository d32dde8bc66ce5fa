// Times Locator::stat on folders of 5,000, 50,000 and 200,000 entries next to
// `du -s --apparent-size` plus `find | wc -l`, the standard tools that give the same two figures
// (total size and number of entries). Each side walks the whole folder; one more line shows the
// largest folder measured as the application does, stopping at Locator::statLimit entries.

#include "BenchSupport.h"

#include "Locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <limits>

namespace {

constexpr int runs = 7;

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

// The folder goes in as "$1", so no quoting of its name is needed.
QStringList peerCommand(const QString &folder)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("du -s --apparent-size -- \"$1\" | cut -f1; find \"$1\" | wc -l"),
            QStringLiteral("sh"), folder};
}

// The peer's two figures, "<KiB> <entries including the folder itself>".
QString peerFigures(const QString &folder)
{
    const QStringList command = peerCommand(folder);
    QProcess process;
    process.start(command.first(), command.mid(1));
    process.waitForFinished(-1);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).simplified();
}

void measure(const QString &name, const QString &folder, qint64 limit, std::optional<double> goal)
{
    Bench::progress("%s…", qPrintable(name));
    // The same warm-up for both sides: each walks the folder once untimed.
    const QString figures = peerFigures(folder);
    if (!Locator::stat(folder, limit))
        qFatal("cannot measure %s", qPrintable(folder));

    std::vector<double> ours;
    Bench::Side peer;
    std::optional<ItemStat> measured;
    Bench::alternate(
        runs,
        {[&] { ours.push_back(Bench::timeMs([&] { measured = Locator::stat(folder, limit); })); },
         [&] { peer.run(peerCommand(folder), 0); }});
    const QStringList peerParts = figures.split(u' ');
    Bench::report(
        {name, Bench::median(ours), QStringLiteral("du -s --apparent-size + find | wc -l"),
         Bench::median(peer.ms), goal,
         QStringLiteral("ours %1 entries%2, %3 bytes in files; du %4 KiB, find %5 lines; %6 runs")
             .arg(measured->itemCount)
             .arg(measured->truncated ? QStringLiteral(" (stopped at the limit)") : QString())
             .arg(measured->size)
             .arg(peerParts.value(0), peerParts.value(1))
             .arg(runs)});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    if (!temporary.isValid())
        qFatal("cannot make a temporary folder");

    constexpr qint64 whole = std::numeric_limits<qint64>::max();
    QString largest;
    for (const qint64 entries : {5'000, 50'000, 200'000}) {
        const QString folder = temporary.filePath(QStringLiteral("tree of %1").arg(entries));
        Bench::progress("building a folder of %lld entries…", static_cast<long long>(entries));
        if (!buildTree(folder, entries))
            qFatal("cannot build %s", qPrintable(folder));
        const QString count = QLocale(QLocale::English).toString(entries);
        measure(QStringLiteral("folder measuring, %1 entries").arg(count), folder, whole, 1.2);
        largest = folder;
    }
    measure(QStringLiteral("folder measuring, 200,000 entries, the application's limit"), largest,
            Locator::statLimit, std::nullopt);
    return 0;
}
