/*
 * Builds the earlier versions of an item from Time Machine backups and local snapshots. scan()
 * starts both listings, then chains assemble() onto the global thread pool. assemble() finds and
 * measures the item in each readable backup, adds snapshots unmeasured, sorts newest first and
 * marks repeats. inspect() later measures one snapshot version once its mount folder is known.
 */
#include "Scanner.h"

#include "Async.h"

#include <algorithm>

QString Version::id() const
{
    // The prefix keeps a backup's id apart from a snapshot's id that has the same text.
    if (const auto *backup = std::get_if<Backup>(&source))
        return QStringLiteral("backup:") + backup->root;
    // Not a Backup, so the two-alternative variant holds a LocalSnapshot.
    return QStringLiteral("snapshot:") + std::get<LocalSnapshot>(source).name;
}

QDateTime Version::date() const
{
    // Backup and LocalSnapshot both have a `date` member, so one generic lambda serves either
    // alternative.
    return std::visit([](const auto &origin) { return origin.date; }, source);
}

bool Version::isSnapshot() const
{
    return std::holds_alternative<LocalSnapshot>(source);
}

std::optional<LocalSnapshot> Version::snapshot() const
{
    if (const auto *snapshot = std::get_if<LocalSnapshot>(&source))
        return *snapshot;
    return std::nullopt;
}

QString Version::snapshotName() const
{
    const auto *snapshot = std::get_if<LocalSnapshot>(&source);
    return snapshot ? snapshot->name : QString();
}

QString Version::backupRoot() const
{
    const auto *backup = std::get_if<Backup>(&source);
    return backup ? backup->root : QString();
}

QList<Version> Scan::backupVersions() const
{
    QList<Version> result;
    std::copy_if(versions.cbegin(), versions.cend(), std::back_inserter(result),
                 [](const Version &version) { return !version.isSnapshot(); });
    return result;
}

QList<Version> Scan::snapshotVersions() const
{
    QList<Version> result;
    std::copy_if(versions.cbegin(), versions.cend(), std::back_inserter(result),
                 [](const Version &version) { return version.isSnapshot(); });
    return result;
}

int Scan::backupVersionCount() const
{
    return int(std::count_if(versions.cbegin(), versions.cend(),
                             [](const Version &version) { return !version.isSnapshot(); }));
}

namespace {

/// Steps after both listings: find, measure and mark the item in each readable backup, add the
/// snapshots, sort and mark repeats. Blocks while it reads the disk.
Scan assemble(const ItemRef &item, const BackupsResult &listed,
              const QList<LocalSnapshot> &snapshots)
{
    Scan scan;
    scan.item = item;
    // The item is measured once here, so every backup's change is judged against the same current
    // measurement.
    scan.current = Locator::stat(item.url, Locator::statLimit);
    scan.backups = listed.state;
    scan.snapshotCount = int(snapshots.size());
    scan.backupsUnreadable = listed.unreadable;
    scan.destinations = listed.destinations;
    scan.versions.reserve(listed.readable.size() + snapshots.size());

    for (const Backup &backup : listed.readable) {
        const std::optional<QString> copy = Locator::findInBackup(item, backup.root);
        // A backup without the item, or whose copy cannot be measured, adds no version. For
        // example, five readable backups with one lacking the item and one unmeasurable give three
        // versions and backupsWithout 2.
        if (!copy) {
            ++scan.backupsWithout;
            continue;
        }
        std::optional<ItemStat> stat = Locator::stat(*copy, Locator::statLimit);
        if (!stat) {
            ++scan.backupsWithout;
            continue;
        }
        const Change change = Compare::change(*copy, *stat, item.url, scan.current);
        scan.versions.append(Version{backup, copy, std::move(stat), change});
    }
    for (const LocalSnapshot &snapshot : snapshots)
        scan.versions.append(Version{snapshot, std::nullopt, std::nullopt, Change::unknown});

    // Stable, so a backup stays ahead of a snapshot of the same instant.
    std::stable_sort(scan.versions.begin(), scan.versions.end(),
                     [](const Version &a, const Version &b) { return a.date() > b.date(); });
    // markRepeats() compares neighbours in newest-first order, so it must run after the sort.
    VersionScanner::markRepeats(scan.versions);
    return scan;
}

} // namespace

QFuture<Scan> VersionScanner::scan(const ItemRef &item) const
{
    // Both listings start before either is awaited. The work after them is chained rather than
    // waited for, so that no pool thread blocks on other pool work.
    QFuture<BackupsResult> backupsListed = backups();
    QFuture<QList<LocalSnapshot>> snapshotsListed = localSnapshots(item.volume);
    // The lambda is mutable because QFuture::then is not const. The nested future it returns is
    // flattened by unwrap().
    return backupsListed
        .then([item, snapshotsListed](const BackupsResult &listed) mutable {
            // Async launch runs assemble() on a pool thread rather than on whichever thread
            // finished the snapshot listing.
            return snapshotsListed.then(QtFuture::Launch::Async,
                                        [item, listed](const QList<LocalSnapshot> &snapshots) {
                                            return assemble(item, listed, snapshots);
                                        });
        })
        .unwrap();
}

Version VersionScanner::inspect(const Version &version, const ItemRef &item,
                                const QString &mountRoot) const
{
    Version inspected = version;
    // An absent location means the item is not inside this snapshot's mount.
    inspected.location = Locator::urlInRoot(item, mountRoot);
    if (inspected.location) {
        if (std::optional<ItemStat> stat = Locator::stat(*inspected.location, Locator::statLimit)) {
            // The item is re-measured now, so the change reflects the item at inspection time
            // rather than at scan time.
            const std::optional<ItemStat> current = Locator::stat(item.url, Locator::statLimit);
            inspected.change = Compare::change(*inspected.location, *stat, item.url, current);
            inspected.stat = std::move(stat);
            return inspected;
        }
    }
    // Clears any stat or change carried in from the passed version, so stale values never survive
    // a failed measurement.
    inspected.stat.reset();
    inspected.change = Change::unknown;
    return inspected;
}

void VersionScanner::markRepeats(QList<Version> &versions)
{
    // Holds the last measured version only; unmeasured ones are skipped without resetting it. If A
    // and C are measured with equal stats and snapshot B between them is not, C is marked
    // sameAsNewer.
    std::optional<ItemStat> previous;
    for (Version &version : versions) {
        if (!version.stat) {
            version.sameAsNewer = false;
            continue;
        }
        version.sameAsNewer = previous && Compare::sameStat(*previous, *version.stat);
        previous = version.stat;
    }
}
