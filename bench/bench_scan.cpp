// Times VersionScanner::scan of one file across 10, 100 and 1,000 backups on a simulated system,
// through the real simulated tmutil (yc-simtm) started by a SystemRunner, to show how the cost
// grows with the number of backups. No standard tool does the same, so there is no peer.
//
// Each system root has the demo's layout (platform/README.md): the volume table, the tool
// links, the current file below Users/, and one dated backup folder per backup on the backup
// disk. A revision of the file lasts ten backups, its copies hard links to one file as in Time
// Machine's own backups; the newest ten equal the current file, the rest differ from it, half
// of them in size and half only in contents, so that every way of telling a change is timed.

#include "BenchSupport.h"

#include "CommandRunner.h"
#include "Locator.h"
#include "Scanner.h"
#include "SystemRoot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

namespace {

constexpr int runs = 7;
const QString itemPath = QStringLiteral("Users/bench/Documents/Report.txt");
const QString machinePath = QStringLiteral("Volumes/Backup Disk/Backups.backupdb/Bench Mac");
const QDateTime newest(QDate(2025, 3, 14), QTime(9, 30), QTimeZone::utc());

void write(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush() ||
        (modified.isValid() && !file.setFileTime(modified, QFileDevice::FileModificationTime)))
        qFatal("cannot write %s", qPrintable(path));
}

// Revision 0 is the current file; even revisions have its size, odd ones are longer.
QByteArray revision(int number)
{
    QByteArray text = "Quarterly report\n\nRevenue and costs, revision " +
                      QByteArray::number(number).rightJustified(4, '0') + ".\n";
    if (number % 2 == 1)
        text += "An appendix with the regional figures.\n";
    return text;
}

QDateTime revisionTime(int number)
{
    return newest.addSecs(-qint64(number) * 10 * 3600 - 1800);
}

/// A simulated system root in `root` with `count` hourly backups of the file.
void buildSystem(const QString &root, int count)
{
    write(root + QStringLiteral("/.volumes"),
          "/\tMacintosh HD\tapfs\trw\n/Volumes/Backup Disk\tBackup Disk\thfs\trw\n");
    write(root + QStringLiteral("/.tmstate"), "state: ready\nkind: Local\n");
    QDir().mkpath(root + QString::fromUtf16(SystemRoot::privacyFolder));
    for (const QString &tool : SystemRoot::toolPaths()) {
        const QString link = root + tool;
        QDir().mkpath(QFileInfo(link).path());
        if (!QFile::link(QStringLiteral(YC_SIMTM_PATH), link))
            qFatal("cannot link %s", qPrintable(link));
    }
    write(root + u'/' + itemPath, revision(0), revisionTime(0));

    const QString machine = root + u'/' + machinePath;
    QString first; // the first copy of the current revision, for the links
    for (int i = 0; i < count; ++i) {
        const QDateTime taken = newest.addSecs(-qint64(i) * 3600);
        const QString backup = machine + u'/' + taken.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
        const QString copy = backup + QStringLiteral("/Macintosh HD/") + itemPath;
        const int number = i / 10;
        QDir().mkpath(QFileInfo(copy).path());
        if (i % 10 == 0) {
            write(copy, revision(number), revisionTime(number));
            first = copy;
        } else if (::link(QFile::encodeName(first).constData(),
                          QFile::encodeName(copy).constData()) != 0) {
            qFatal("cannot link %s", qPrintable(copy));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("cannot make a temporary folder");

    const VersionScanner scanner{std::make_shared<SystemRunner>(60), QTimeZone::utc()};
    double previousMs = 0;
    int previousCount = 0;
    for (const int count : {10, 100, 1000}) {
        const QString root = dir.filePath(QStringLiteral("system of %1").arg(count));
        Bench::progress("building a system with %d backups…", count);
        buildSystem(root, count);
        qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(root));

        const std::optional<ItemRef> item = Locator::locate(root + u'/' + itemPath);
        if (!item)
            qFatal("cannot locate the file in %s", qPrintable(root));
        // One untimed scan warms the page cache and the tool's program.
        Scan scan = scanner.scan(*item).result();
        if (scan.versions.size() != count || scan.backupsWithout != 0)
            qFatal("the scan found %lld versions of %d", qlonglong(scan.versions.size()), count);
        qsizetype unchanged = 0;
        for (const Version &version : std::as_const(scan.versions))
            unchanged += version.change == Change::unchanged;
        if (unchanged != 10)
            qFatal("the scan found %lld unchanged versions, not 10", qlonglong(unchanged));

        std::vector<double> times;
        for (int run = 0; run < runs; ++run)
            times.push_back(Bench::timeMs([&] { scan = scanner.scan(*item).result(); }));
        const double ms = Bench::median(times);
        QString notes = QStringLiteral("%1 ms per backup").arg(ms / count, 0, 'f', 3);
        if (previousCount > 0)
            notes += QStringLiteral(", %1 ms per backup added since %2")
                         .arg((ms - previousMs) / (count - previousCount), 0, 'f', 3)
                         .arg(previousCount);
        notes += QStringLiteral("; %1 runs").arg(runs);
        Bench::report({QStringLiteral("version scan, %1 backups").arg(count),
                       ms,
                       {},
                       NAN,
                       std::nullopt,
                       notes});
        previousMs = ms;
        previousCount = count;
    }
    return 0;
}
