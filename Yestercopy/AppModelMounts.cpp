#include "AppModel.h"

#include "Async.h"
#include "SystemRoot.h"

#include <QDir>
#include <QProcess>
#include <QPromise>

#include <algorithm>

namespace {

/// Runs `tool` with `arguments`, output discarded, and waits for it without a time limit.
/// True when it ran and exited with status 0.
bool runToolNow(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(SystemRoot::resolve(tool));
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::NotOpen);
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// The snapshot mounts the model makes and releases.

void AppModel::openSnapshot(const Version &version)
{
    const std::optional<LocalSnapshot> snapshot = version.snapshot();
    if (!snapshot || !m_item)
        return;
    setOpening(version.id());
    const ItemRef item = *m_item;
    const QFuture<MountResult> mounting = m_mounter->mount(*snapshot, item.volume);
    m_mountsInFlight.append(mounting);
    whenReady(mounting, [this, version, item](const MountResult &result) {
        m_mountsInFlight.removeIf(
            [](const QFuture<MountResult> &future) { return future.isFinished(); });
        // A quit got here first and unmounted it.
        if (result.ok() && m_unmountedEarly.removeAll(result.folder) > 0) {
            setOpening(std::nullopt);
            return;
        }
        if (!result.ok()) {
            setOpening(std::nullopt);
            setToast(Toast::error(result.error->description()));
            return;
        }
        finishMount(version, item, result.folder);
    });
}

void AppModel::openSnapshot(const QString &versionID)
{
    if (const std::optional<Version> found = version(versionID))
        openSnapshot(*found);
}

void AppModel::finishMount(const Version &version, const ItemRef &item, const QString &folder)
{
    // Another item is open by now: this mount is of no use to it.
    if (!m_item || *m_item != item) {
        setOpening(std::nullopt);
        (void)unmountUnrecorded(folder);
        return;
    }
    const QString id = version.id();
    if (const auto earlier = m_mounts.constFind(id); earlier != m_mounts.cend()) {
        // Keep one mount per version: the earlier one goes first. The item and the record are
        // looked at again afterwards, since either may have changed while it went.
        const QString previous = *earlier;
        whenReady(unmountUnrecorded(previous), [this, version, item, folder, id, previous] {
            if (m_mounts.value(id) == previous)
                removeMount(id);
            finishMount(version, item, folder);
        });
        return;
    }
    recordMount(id, folder);
    inspectInMount(version, item, folder, [this, item, id](const Version &located) {
        // The scan is the item's: another item's scan has no place for this version.
        const bool sameItem = m_item && *m_item == item;
        if (sameItem)
            replaceScanVersion(located);
        setOpening(std::nullopt);
        if (sameItem && m_selection == id)
            loadDetail(located);
    });
}

template<typename Apply>
void AppModel::inspectInMount(const Version &version, const ItemRef &item, const QString &folder,
                              Apply apply)
{
    // Measuring inside the snapshot walks up to the locator's limit: not on the GUI thread.
    const VersionScanner scanner = m_scanner;
    const QFuture<Version> walk = Async::run(
        [scanner, version, item, folder] { return scanner.inspect(version, item, folder); });
    m_inspections.append({item, folder, walk});
    whenReady(walk, [this, item, folder, apply](const Version &inspected) {
        const auto found = std::find_if(
            m_inspections.cbegin(), m_inspections.cend(), [&](const Inspection &inspection) {
                return inspection.item == item && inspection.folder == folder;
            });
        if (found != m_inspections.cend())
            m_inspections.erase(found);
        apply(inspected);
    });
}

bool AppModel::mountInUse(const QString &folder) const
{
    if (!m_item)
        return false;
    for (const Inspection &inspection : m_inspections) {
        if (inspection.item == *m_item && inspection.folder == folder)
            return true;
    }
    if (!m_scan)
        return false;
    return std::any_of(
        m_scan->versions.cbegin(), m_scan->versions.cend(), [&folder](const Version &version) {
            return version.location &&
                   (*version.location == folder || version.location->startsWith(folder + u'/'));
        });
}

Scan AppModel::withMountedVersions(Scan scan) const
{
    if (!m_scan || m_mounts.isEmpty())
        return scan;
    bool located = false;
    for (Version &version : scan.versions) {
        const QString id = version.id();
        if (!version.isSnapshot() || !m_mounts.contains(id))
            continue;
        const std::optional<Version> known = this->version(id);
        // A location from an earlier mount of the snapshot leads nowhere now.
        const QString folder = m_mounts.value(id);
        if (!known || !known->location ||
            (*known->location != folder && !known->location->startsWith(folder + u'/')))
            continue;
        version.location = known->location;
        version.stat = known->stat;
        version.change = known->change;
        located = true;
    }
    if (located)
        VersionScanner::markRepeats(scan.versions);
    return scan;
}

void AppModel::inspectMountsAgain()
{
    if (!m_scan || !m_item)
        return;
    const ItemRef item = *m_item;
    const quint64 task = m_scanTask;
    for (auto mount = m_mounts.cbegin(); mount != m_mounts.cend(); ++mount) {
        const std::optional<Version> version = this->version(mount.key());
        if (!version)
            continue;
        const QString id = mount.key();
        const QString folder = mount.value();
        // The inspection a new mount gets: it walks the item, so not on the GUI thread.
        inspectInMount(
            *version, item, folder, [this, task, item, id, folder](const Version &inspected) {
                // Only for the scan and the mount it was made for.
                if (task != m_scanTask || !m_item || *m_item != item ||
                    m_mounts.value(id) != folder)
                    return;
                const std::optional<Version> shown = this->version(id);
                if (!shown || (shown->location == inspected.location &&
                               shown->stat == inspected.stat && shown->change == inspected.change))
                    return;
                replaceScanVersion(inspected);
                if (m_selection == id)
                    loadDetail(inspected);
            });
    }
}

void AppModel::replaceScanVersion(const Version &version)
{
    if (!m_scan)
        return;
    const QString id = version.id();
    const auto found =
        std::find_if(m_scan->versions.cbegin(), m_scan->versions.cend(),
                     [&id](const Version &candidate) { return candidate.id() == id; });
    if (found == m_scan->versions.cend())
        return;
    Scan changed = *m_scan;
    changed.versions[found - m_scan->versions.cbegin()] = version;
    VersionScanner::markRepeats(changed.versions);
    setScan(changed);
}

QFuture<void> AppModel::releaseMounts()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QMap<QString, QString> released = m_mounts;
    const auto release = [this, released, done](bool putOff) {
        QMap<QString, QString> kept = m_mounts;
        QStringList folders;
        for (auto mount = released.cbegin(); mount != released.cend(); ++mount) {
            if (kept.value(mount.key()) != mount.value())
                continue;
            // Put off, the release may find the mount taken up by the item open by then (the
            // same item opened again): it stays that item's.
            if (putOff && mountInUse(mount.value()))
                continue;
            kept.remove(mount.key());
            folders.append(mount.value());
        }
        setMounts(kept);
        unmountInTurn(folders, done);
    };
    // A restore may be reading from one of them: an unmount now would fail, and leave it.
    if (m_restoring)
        m_afterRestore.append([release] { release(true); });
    else
        release(false);
    return done->future();
}

void AppModel::unmountInTurn(QStringList folders, std::shared_ptr<QPromise<void>> done)
{
    if (folders.isEmpty()) {
        done->finish();
        return;
    }
    const QString folder = folders.takeFirst();
    whenReady(unmountUnrecorded(folder), [this, folders, done] { unmountInTurn(folders, done); });
}

QFuture<void> AppModel::unmountUnrecorded(const QString &folder)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenReady(m_mounter->unmount(folder), [this, folder, done](const UnmountResult &failed) {
        if (failed && !m_stillMounted.contains(folder))
            m_stillMounted.append(folder);
        done->finish();
    });
    return done->future();
}

void AppModel::unmountAllNow()
{
    // A mount whose tool still runs is made all the same: it goes too.
    QStringList folders = m_mounts.values();
    for (QFuture<MountResult> &mounting : m_mountsInFlight) {
        mounting.waitForFinished();
        if (const MountResult result = mounting.result();
            result.ok() && !folders.contains(result.folder)) {
            folders.append(result.folder);
            m_unmountedEarly.append(result.folder);
        }
    }
    m_mountsInFlight.clear();
    // A walk in a mount would make its unmount fail; it ends at the locator's limit.
    for (Inspection &inspection : m_inspections)
        inspection.walk.waitForFinished();
    // Released and still mounted: the tools get another try.
    for (const QString &folder : std::exchange(m_stillMounted, {})) {
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : std::as_const(folders)) {
        if (runToolNow(Tools::umount, {folder}) ||
            runToolNow(Tools::diskutil, {QStringLiteral("unmount"), folder}))
            QDir().rmdir(folder);
    }
    setMounts({});
}
