/*
 * Opens a file or folder, scans it and fills in the home screen's status. openItem turns a path
 * into an ItemRef, clears everything tied to the previous item, queues the release of that item's
 * mounts and starts a scan. startScan gives each scan a task number in m_scanTask and ignores
 * results from an older scan or from another item. When a result is kept, it keeps the locations
 * of mounted snapshots, inspects the mounts again and picks a default selection. closeItem clears
 * the same state and queues a refresh of the home screen, which chains a backup listing with a
 * count of local snapshots.
 */
#include "AppModel.h"

#include "AppModelSupport.h"
#include "LocalPath.h"
#include "WindowSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>

// Opening an item, scanning it and the home screen's status.

using namespace AppModelSupport;

void AppModel::openItem(const QString &path, std::optional<bool> isDirectoryHint)
{
    std::optional<ItemRef> reference;
    // With a volume override, the path is made absolute and cleaned, and its relative path is
    // taken against the override's mount point. Whether it is a folder comes from the disk when
    // the path exists, and otherwise from the hint, which defaults to false.
    if (m_volumeOverride) {
        const QString standardized = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QFileInfo info(standardized);
        reference = ItemRef{standardized, *m_volumeOverride,
                            Locator::relativePath(standardized, m_volumeOverride->mountPoint),
                            info.exists() ? info.isDir() : isDirectoryHint.value_or(false)};
    } else {
        reference = Locator::locate(path, isDirectoryHint);
    }
    // When no volume can be found for the path, an error toast is shown and the item that is
    // already open stays open.
    if (!reference) {
        setToast(Toast::error(unreadableDriveMessage(path)));
        return;
    }

    // The previous item's mounts go once this action has returned.
    QMetaObject::invokeMethod(
        this, [this] { (void)releaseMounts(); }, Qt::QueuedConnection);
    setShowHelp(false);
    setItem(reference);
    setScan(std::nullopt);
    setSelection(std::nullopt);
    setDetail(std::nullopt);
    setToast(std::nullopt);
    // A confirmation asked about the previous item.
    setConfirmReplace(std::nullopt);
    // The scan comes after setItem, since startScan reads m_item and returns when it is empty.
    startScan();
    if (m_windowSystem)
        m_windowSystem->activate();
}

void AppModel::openItem(const QVariant &location, const QVariant &isDirectoryHint)
{
    std::optional<bool> hint;
    // A hint of any type other than bool leaves the hint empty rather than being converted.
    if (isDirectoryHint.typeId() == QMetaType::Bool)
        hint = isDirectoryHint.toBool();
    const QString path = localPath(location);
    // A location that gives no local path is ignored without a toast.
    if (path.isEmpty())
        return;
    openItem(path, hint);
}

void AppModel::startScan()
{
    if (!m_item)
        return;
    // A newer task number drops the result of every earlier scan.
    const quint64 task = m_scanTask + 1;
    setScanning(true);
    m_scanTask = task;
    emit scanTaskChanged();

    const ItemRef scanned = *m_item;
    whenReady(m_scanner.scan(scanned), [this, task, scanned](const Scan &result) {
        // For example, opening item A and then item B gives tasks 1 and 2; when A's result arrives
        // it carries 1 and is dropped.
        if (task != m_scanTask)
            return;
        if (!m_item || *m_item != scanned)
            return;
        // A mounted snapshot stays located while it is inspected again: it is still mounted.
        setScan(withMountedVersions(result));
        setScanning(false);
        // This runs after setScan because inspectMountsAgain returns when there is no scan, and it
        // captures the current m_scanTask.
        inspectMountsAgain();
        // A selection made while the scan ran is kept.
        if (m_selection)
            return;
        const QList<Version> shown = shownVersions();
        // The first shown version that is not a snapshot is preferred. Only when there is none is
        // the first shown snapshot selected.
        const auto backup = std::find_if(shown.cbegin(), shown.cend(), [](const Version &version) {
            return !version.isSnapshot();
        });
        if (backup != shown.cend())
            setSelection(backup->id());
        else if (!shown.isEmpty())
            setSelection(shown.first().id());
    });
}

void AppModel::closeItem()
{
    stopComparison();
    // The release is queued, as in openItem, so it runs after this call has cleared the item.
    QMetaObject::invokeMethod(
        this, [this] { (void)releaseMounts(); }, Qt::QueuedConnection);
    setItem(std::nullopt);
    setScan(std::nullopt);
    setSelection(std::nullopt);
    setDetail(std::nullopt);
    setConfirmReplace(std::nullopt);
    QMetaObject::invokeMethod(
        this, [this] { (void)refreshHome(); }, Qt::QueuedConnection);
}

void AppModel::chooseItem()
{
    if (!m_windowSystem)
        return;
    const QFuture<std::optional<QString>> chosen = m_windowSystem->chooseItem(
        tr("Show Versions"), tr("Choose a file or folder to see its earlier copies."));
    whenReady(chosen, [this](const std::optional<QString> &path) {
        // When the choice is cancelled there is no path, and nothing opens.
        if (path)
            openItem(*path);
    });
}

QFuture<void> AppModel::refreshHome()
{
    // The promise is finished on both branches below, so a caller's future resolves whether or not
    // the home volume is found.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenReady(m_scanner.backups(), [this, done](const BackupsResult &listed) {
        HomeStatus status;
        status.backups = listed.state;
        status.fullDiskAccess = FullDiskAccess::isGranted();
        status.destinations = listed.destinations;
        const std::optional<VolumeInfo> volume = Locator::volume(QDir::homePath());
        // Without a volume for the home folder, the status goes out with no snapshot count.
        if (!volume) {
            setHome(status);
            done->finish();
            return;
        }
        whenReady(m_scanner.localSnapshots(*volume),
                  [this, done, status](const QList<LocalSnapshot> &snapshots) mutable {
                      status.snapshots = int(snapshots.size());
                      setHome(status);
                      done->finish();
                  });
    });
    return done->future();
}
