#include "AppModel.h"

#include "Async.h"
#include "DiffRowsModel.h"
#include "FolderChangesModel.h"
#include "NativePath.h"
#include "SystemRoot.h"
#include "VersionListModel.h"
#include "WindowSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace {

const QString hideRepeatsKey = QStringLiteral("hideRepeats");
const QString timeMachineFolder = QStringLiteral("/Volumes/.timemachine");
constexpr qsizetype contextLines = 3;

/// The stored preference when it is a Boolean, else on. Settings files keep Booleans as the
/// texts "true" and "false", so those two texts count as Booleans too.
bool readHideRepeats()
{
    const QVariant stored = QSettings().value(hideRepeatsKey);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        if (text == u"true")
            return true;
        if (text == u"false")
            return false;
    }
    return true;
}

/// The last component of `path` for a message, a trailing "/" aside; "/" for the root itself.
/// Bytes of a name that are not text show as U+FFFD.
QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/")
        return trimmed;
    return NativePath::display(trimmed.mid(trimmed.lastIndexOf(u'/') + 1));
}

/// `folder` joined with the entry `name`.
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

/// A name that stays inside the folder it is joined with.
bool isSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/');
}

/// The comparison of the version copy at `location` with the current item at `current`, or
/// none when `stop` ended it first. Blocks while it reads both; runs on a pool thread.
std::optional<DetailState> compare(const QString &versionID, const QString &location,
                                   const QString &current, bool isFolder,
                                   const std::stop_token &stop)
{
    if (stop.stop_requested())
        return std::nullopt;
    DetailState result;
    result.versionID = versionID;
    if (isFolder) {
        if (Locator::exists(current)) {
            result.folderDiff = Compare::folderDiff(location, current);
        } else {
            // Nothing to compare with: every entry of the earlier folder is gone now.
            FolderDiff diff = FolderDiff::empty();
            diff.deleted = Compare::listing(location).values();
            Compare::sortByName(diff.deleted);
            result.folderDiff = std::move(diff);
        }
        return result;
    }
    const std::optional<QString> earlier = TextDiff::text(location);
    if (!earlier)
        return result;
    const QString now = TextDiff::text(current).value_or(QString());
    const std::optional<TextDiff::Rows> rows = TextDiff::compare(*earlier, now, stop);
    if (!rows)
        return std::nullopt;
    const TextDiff::Counts counts = rows->counts();
    result.removed = counts.removed;
    result.added = counts.added;
    result.textDiff = TextDiff::collapse(*rows, contextLines).toList();
    return result;
}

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

template<typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

/// A path from QML: a file URL or a plain path. Empty for anything else.
QString pathFrom(const QVariant &location)
{
    if (location.typeId() == QMetaType::QUrl) {
        const QUrl url = location.toUrl();
        return url.isLocalFile() ? url.toLocalFile() : QString();
    }
    const QString text = location.toString();
    if (text.startsWith(u"file:"))
        return QUrl(text).toLocalFile();
    return text;
}

/// The current item measured again and the change marks of the versions against it. Reads the
/// disk; runs on a worker thread.
struct Remark
{
    std::optional<ItemStat> current;
    /// For each measured version: its id, what it was measured at, and its new mark.
    struct Mark
    {
        QString id;
        QString location;
        ItemStat stat;
        Change change;
    };
    QList<Mark> marks;
};

Remark remark(const QString &current, const QList<Version> &versions)
{
    Remark result;
    result.current = Locator::stat(current, Locator::statLimit);
    for (const Version &version : versions) {
        if (version.location && version.stat)
            result.marks.append(
                {version.id(), *version.location, *version.stat,
                 Compare::change(*version.location, *version.stat, current, result.current)});
    }
    return result;
}

} // namespace

QString AppModel::rawValue(DetailTab tab)
{
    switch (tab) {
    case DetailTab::changes:
        return QStringLiteral("changes");
    case DetailTab::preview:
        return QStringLiteral("preview");
    }
    Q_UNREACHABLE();
}

std::optional<AppModel::DetailTab> AppModel::detailTabFromRawValue(const QString &raw)
{
    for (const DetailTab tab : allDetailTabs()) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QList<AppModel::DetailTab> AppModel::allDetailTabs()
{
    return {DetailTab::changes, DetailTab::preview};
}

QString AppModel::unreadableDriveMessage(const QString &path)
{
    return tr("Yestercopy can't read the drive “%1” is on.").arg(lastComponent(path));
}

AppModel::AppModel(VersionScanner scanner, std::shared_ptr<const SnapshotMounting> mounter,
                   std::shared_ptr<Trasher> trasher, QObject *parent)
    : QObject(parent)
    , m_hideRepeats(readHideRepeats())
    , m_scanner(std::move(scanner))
    , m_mounter(std::move(mounter))
    , m_trasher(trasher ? std::move(trasher) : std::make_shared<SystemTrash>())
    , m_displayHome(QDir::homePath())
    , m_versions(new VersionListModel(this, this))
    , m_diffRows(new DiffRowsModel(this))
    , m_folderChanges(new FolderChangesModel(this))
{
    Q_ASSERT(m_mounter);
    connect(this, &AppModel::scanChanged, this, &AppModel::selectedVersionChanged);
    connect(this, &AppModel::selectionValueChanged, this, &AppModel::selectedVersionChanged);
    connect(this, &AppModel::scanChanged, this, &AppModel::shownVersionsChanged);
    connect(this, &AppModel::scanChanged, this, &AppModel::repeatCountChanged);
    // The lists follow every field they show.
    connect(this, &AppModel::toastChanged, this, &AppModel::toastOffersUndoChanged);
    connect(this, &AppModel::undoStackChanged, this, &AppModel::toastOffersUndoChanged);
    for (const auto changed :
         {&AppModel::shownVersionsChanged, &AppModel::selectionValueChanged,
          &AppModel::openingChanged, &AppModel::mountsChanged, &AppModel::detailChanged})
        connect(this, changed, this, &AppModel::syncLists);
}

void AppModel::syncLists()
{
    m_versions->sync();
    if (m_detail && m_detail->textDiff)
        m_diffRows->setRows(m_detail->versionID, *m_detail->textDiff);
    else
        m_diffRows->setRows({}, {});
    if (m_detail && m_detail->folderDiff)
        m_folderChanges->setDiff(m_detail->versionID, *m_detail->folderDiff);
    else
        m_folderChanges->setDiff({}, {});
}

AppModel::~AppModel()
{
    stopComparison();
}

// ---- Fields ----

void AppModel::setItem(const std::optional<ItemRef> &item)
{
    assign(m_item, item, &AppModel::itemChanged);
}

void AppModel::setScan(const std::optional<Scan> &scan)
{
    assign(m_scan, scan, &AppModel::scanChanged);
}

void AppModel::setScanning(bool scanning)
{
    assign(m_scanning, scanning, &AppModel::scanningChanged);
}

void AppModel::setSelection(const std::optional<QString> &selection)
{
    if (assign(m_selection, selection, &AppModel::selectionValueChanged))
        selectionChanged();
}

void AppModel::setDetail(const std::optional<DetailState> &detail)
{
    assign(m_detail, detail, &AppModel::detailChanged);
}

void AppModel::setMounts(const QMap<QString, QString> &mounts)
{
    assign(m_mounts, mounts, &AppModel::mountsChanged);
}

void AppModel::recordMount(const QString &versionID, const QString &folder)
{
    m_mounts.insert(versionID, folder);
    emit mountsChanged();
}

void AppModel::removeMount(const QString &versionID)
{
    m_mounts.remove(versionID);
    emit mountsChanged();
}

void AppModel::setOpening(const std::optional<QString> &opening)
{
    assign(m_opening, opening, &AppModel::openingChanged);
}

void AppModel::setToast(const std::optional<Toast> &toast)
{
    assign(m_toast, toast, &AppModel::toastChanged);
}

void AppModel::setShowHelp(bool showHelp)
{
    assign(m_showHelp, showHelp, &AppModel::showHelpChanged);
}

void AppModel::setConfirmReplace(const std::optional<Version> &version)
{
    assign(m_confirmReplace, version, &AppModel::confirmReplaceChanged);
}

void AppModel::setQuickLookURL(const std::optional<QString> &path)
{
    assign(m_quickLookURL, path, &AppModel::quickLookURLChanged);
}

void AppModel::setHome(const HomeStatus &home)
{
    assign(m_home, home, &AppModel::homeChanged);
}

void AppModel::pushUndo(const RestoreRecord &record)
{
    m_undoStack.append(record);
    emit undoStackChanged();
}

std::optional<RestoreRecord> AppModel::popUndo()
{
    std::optional<RestoreRecord> last;
    if (!m_undoStack.isEmpty())
        last = m_undoStack.takeLast();
    emit undoStackChanged();
    return last;
}

void AppModel::setHideRepeats(bool hideRepeats)
{
    const bool changed = m_hideRepeats != hideRepeats;
    m_hideRepeats = hideRepeats;
    QSettings().setValue(hideRepeatsKey, hideRepeats);
    if (!changed)
        return;
    emit hideRepeatsChanged();
    if (m_scan)
        emit shownVersionsChanged();
}

void AppModel::setTab(DetailTab tab)
{
    assign(m_tab, tab, &AppModel::tabChanged);
}

void AppModel::setDisplayRoot(const std::optional<QString> &root)
{
    assign(m_displayRoot, root, &AppModel::displayRootChanged);
}

void AppModel::setDisplayHome(const QString &home)
{
    assign(m_displayHome, home, &AppModel::displayHomeChanged);
}

void AppModel::setVolumeOverride(const std::optional<VolumeInfo> &volume)
{
    assign(m_volumeOverride, volume, &AppModel::volumeOverrideChanged);
}

// ---- Derived reads ----

std::optional<Version> AppModel::selectedVersion() const
{
    return m_selection ? version(*m_selection) : std::nullopt;
}

QList<Version> AppModel::shownVersions() const
{
    if (!m_scan)
        return {};
    if (!m_hideRepeats)
        return m_scan->versions;
    QList<Version> shown;
    std::copy_if(m_scan->versions.cbegin(), m_scan->versions.cend(), std::back_inserter(shown),
                 [](const Version &version) { return !version.sameAsNewer; });
    return shown;
}

int AppModel::repeatCount() const
{
    if (!m_scan)
        return 0;
    return int(std::count_if(m_scan->versions.cbegin(), m_scan->versions.cend(),
                             [](const Version &version) { return version.sameAsNewer; }));
}

QString AppModel::displayPath(const QString &path) const
{
    return displayPath(path, optionalValue(m_displayRoot), m_displayHome);
}

QString AppModel::displayPath(const QVariant &location, const QVariant &root, const QString &home)
{
    QString shown = pathFrom(location);
    const QString prefix = root.isValid() && !root.isNull() ? root.toString() : QString();
    if (!prefix.isEmpty() && shown.startsWith(prefix))
        shown.remove(0, prefix.size());
    if (!home.isEmpty() && (shown == home || shown.startsWith(home + u'/')))
        return u'~' + shown.mid(home.size());
    return shown;
}

bool AppModel::toastOffersUndo() const
{
    return m_toast && m_toast->record && !m_undoStack.isEmpty() &&
           m_undoStack.constLast() == *m_toast->record;
}

QString AppModel::undoTitle() const
{
    return m_undoStack.isEmpty() ? QString() : m_undoStack.constLast().title();
}

std::optional<Version> AppModel::version(const QString &id) const
{
    if (!m_scan)
        return std::nullopt;
    for (const Version &version : m_scan->versions) {
        if (version.id() == id)
            return version;
    }
    return std::nullopt;
}

// ---- Opening, scanning and the home status ----

void AppModel::openItem(const QString &path, std::optional<bool> isDirectoryHint)
{
    std::optional<ItemRef> reference;
    if (m_volumeOverride) {
        const QString standardized = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QFileInfo info(standardized);
        reference = ItemRef{standardized, *m_volumeOverride,
                            Locator::relativePath(standardized, m_volumeOverride->mountPoint),
                            info.exists() ? info.isDir() : isDirectoryHint.value_or(false)};
    } else {
        reference = Locator::locate(path, isDirectoryHint);
    }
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
    startScan();
    if (m_windowSystem)
        m_windowSystem->activate();
}

void AppModel::openItem(const QVariant &location, const QVariant &isDirectoryHint)
{
    std::optional<bool> hint;
    if (isDirectoryHint.typeId() == QMetaType::Bool)
        hint = isDirectoryHint.toBool();
    const QString path = pathFrom(location);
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
        if (task != m_scanTask)
            return;
        if (!m_item || *m_item != scanned)
            return;
        setScan(result);
        setScanning(false);
        if (m_selection)
            return;
        const QList<Version> shown = shownVersions();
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
    QMetaObject::invokeMethod(
        this, [this] { (void)releaseMounts(); }, Qt::QueuedConnection);
    setItem(std::nullopt);
    setScan(std::nullopt);
    setSelection(std::nullopt);
    setDetail(std::nullopt);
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
        if (path)
            openItem(*path);
    });
}

QFuture<void> AppModel::refreshHome()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenReady(m_scanner.backups(), [this, done](const BackupsResult &listed) {
        HomeStatus status;
        status.backups = listed.state;
        status.fullDiskAccess = FullDiskAccess::isGranted();
        status.destinations = listed.destinations;
        const std::optional<VolumeInfo> volume = Locator::volume(QDir::homePath());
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

// ---- Selection and comparison ----

void AppModel::selectionChanged()
{
    stopComparison();
    setDetail(std::nullopt);
    const std::optional<Version> version = selectedVersion();
    if (!version)
        return;
    if (version->isSnapshot() && !m_mounts.contains(version->id()))
        openSnapshot(*version);
    else
        loadDetail(*version);
}

void AppModel::loadDetail(const Version &version)
{
    // Whatever comparison runs now would be replaced or dropped.
    stopComparison();
    if (!m_item || !version.location) {
        setDetail(std::nullopt);
        return;
    }
    const QString id = version.id();
    // Only the newest load may publish: an older one of the same version (before a restore)
    // may finish later and would show the item as it was.
    const quint64 load = ++m_detailLoad;
    setDetail(DetailState::placeholder(id));
    const bool isFolder = version.stat && version.stat->isDirectory;
    const QString location = *version.location;
    const QString current = m_item->url;
    const std::stop_token stop = m_comparisonStop.get_token();
    // One comparison at a time: this one starts once the one before, told to stop, has ended.
    // Taking the future runs it even when the one before failed with an exception.
    const QFuture<std::optional<DetailState>> comparison = m_comparisonEnd.then(
        QtFuture::Launch::Async, [id, location, current, isFolder, stop](const QFuture<void> &) {
            return compare(id, location, current, isFolder, stop);
        });
    m_comparisonEnd =
        whenReady(comparison, [this, id, isFolder, load](const std::optional<DetailState> &result) {
            if (!result || m_selection != id || load != m_detailLoad)
                return;
            setDetail(*result);
            if (!result->textDiff && !result->folderDiff)
                setTab(DetailTab::preview);
            else if (!isFolder)
                setTab(DetailTab::changes);
        });
}

void AppModel::stopComparison()
{
    m_comparisonStop.request_stop();
    m_comparisonStop = std::stop_source();
}

// ---- Snapshot mounts ----

void AppModel::openSnapshot(const Version &version)
{
    const std::optional<LocalSnapshot> snapshot = version.snapshot();
    if (!snapshot || !m_item)
        return;
    setOpening(version.id());
    const ItemRef item = *m_item;
    whenReady(m_mounter->mount(*snapshot, item.volume),
              [this, version, item](const MountResult &result) {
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
        (void)m_mounter->unmount(folder);
        return;
    }
    const QString id = version.id();
    if (const auto earlier = m_mounts.constFind(id); earlier != m_mounts.cend()) {
        // Keep one mount per version: the earlier one goes first. The item and the record are
        // looked at again afterwards, since either may have changed while it went.
        const QString previous = *earlier;
        whenReady(m_mounter->unmount(previous),
                  [this, version, item, folder, id, previous](const UnmountResult &) {
                      if (m_mounts.value(id) == previous)
                          removeMount(id);
                      finishMount(version, item, folder);
                  });
        return;
    }
    recordMount(id, folder);
    // Measuring inside the snapshot walks up to the locator's limit: not on the GUI thread.
    const VersionScanner scanner = m_scanner;
    whenReady(Async::run([scanner, version, item, folder] {
                  return scanner.inspect(version, item, folder);
              }),
              [this, item, id](const Version &located) {
                  // The scan is the item's: another item's scan has no place for this version.
                  const bool sameItem = m_item && *m_item == item;
                  if (sameItem)
                      replaceScanVersion(located);
                  setOpening(std::nullopt);
                  if (sameItem && m_selection == id)
                      loadDetail(located);
              });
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
    const QStringList folders = m_mounts.values();
    setMounts({});
    unmountInTurn(folders, done);
    return done->future();
}

void AppModel::unmountInTurn(QStringList folders, std::shared_ptr<QPromise<void>> done)
{
    if (folders.isEmpty()) {
        done->finish();
        return;
    }
    const QString folder = folders.takeFirst();
    whenReady(m_mounter->unmount(folder),
              [this, folders, done](const UnmountResult &) { unmountInTurn(folders, done); });
}

void AppModel::unmountAllNow()
{
    for (const QString &folder : std::as_const(m_mounts)) {
        if (runToolNow(Tools::umount, {folder}) ||
            runToolNow(Tools::diskutil, {QStringLiteral("unmount"), folder}))
            QDir().rmdir(folder);
    }
    setMounts({});
}

// ---- Restore and undo ----

Restorer AppModel::makeRestorer() const
{
    QStringList roots;
    if (m_scan) {
        for (const Version &version : m_scan->backupVersions())
            roots.append(std::get<Backup>(version.source).root);
    }
    for (const QString &folder : m_mounts)
        roots.append(folder);
    roots.append(timeMachineFolder);
    return Restorer{roots, m_trasher, [] { return QDateTime::currentDateTime(); }};
}

void AppModel::restoreCopy(const Version &version)
{
    restoreVersion(version, false);
}

void AppModel::replaceCurrent(const Version &version)
{
    restoreVersion(version, true);
}

void AppModel::restoreCopy(const QString &versionID)
{
    if (const std::optional<Version> found = version(versionID))
        restoreCopy(*found);
}

void AppModel::replaceCurrent(const QString &versionID)
{
    if (const std::optional<Version> found = version(versionID))
        replaceCurrent(*found);
}

template<typename T, typename Work, typename Apply>
void AppModel::runBusy(const QString &busyText, Work work, Apply apply)
{
    setBusyText(busyText);
    whenReady(Async::run(std::move(work)), std::move(apply));
}

void AppModel::setBusyText(const QString &text)
{
    if (m_busyText == text)
        return;
    const bool wasBusy = busy();
    m_busyText = text;
    if (wasBusy != busy() || busy())
        emit busyChanged();
}

void AppModel::restoreVersion(const Version &version, bool replace)
{
    if (!m_item || !version.location)
        return;
    const QString source = *version.location;
    const QString target = m_item->url;
    const QDateTime date = version.date();
    performRestore([source, target, date, replace](const Restorer &restorer) {
        return replace ? restorer.replace(source, target, date)
                       : restorer.restoreCopy(source, target, date);
    });
}

void AppModel::restoreEntry(const QString &name, bool replace)
{
    if (!m_item)
        return;
    const std::optional<Version> version = selectedVersion();
    if (!version || !version->location)
        return;
    // Entry names come from a listing of the version; one that is not a single name would
    // write outside the current folder.
    if (!isSingleComponent(name))
        return;
    const QString source = joined(*version->location, name);
    const QString target = joined(m_item->url, name);
    const QDateTime date = version->date();
    performRestore([source, target, date, replace](const Restorer &restorer) {
        return replace ? restorer.replace(source, target, date)
                       : restorer.restoreCopy(source, target, date);
    });
}

void AppModel::performRestore(const RestoreOperation &operation)
{
    // One at a time: a second restore would race the first for the same place.
    if (busy())
        return;
    using Outcome = std::optional<Expected<RestoreRecord, RestoreFailure>>;
    runBusy<Outcome>(
        tr("Restoring…"),
        [operation, restorer = makeRestorer()] { return Outcome(operation(restorer)); },
        [this](const Outcome &outcome) { finishRestore(*outcome); });
}

void AppModel::finishRestore(const Expected<RestoreRecord, RestoreFailure> &result)
{
    if (!result) {
        setBusyText({});
        setToast(Toast::error(result.error().description()));
        return;
    }
    const RestoreRecord record = result.value();
    pushUndo(record);
    QString text;
    if (record.kind == RestoreRecord::Kind::copy)
        text = tr("Restored “%1” next to the original.").arg(lastComponent(record.restored));
    else if (!record.trashedOriginal)
        text = tr("Put “%1” back.").arg(lastComponent(record.restored));
    else
        text = tr("Replaced “%1”. The one it replaced is in the Trash.")
                   .arg(lastComponent(record.original));
    setToast(Toast::message(text, record));
    refreshAfterRestore();
}

void AppModel::refreshAfterRestore()
{
    if (!m_scan || !m_item) {
        setBusyText({});
        return;
    }
    const ItemRef item = *m_item;
    const QList<Version> versions = m_scan->versions;
    runBusy<Remark>(
        m_busyText.isEmpty() ? tr("Checking the item…") : m_busyText,
        [item, versions] { return remark(item.url, versions); },
        [this, item](const Remark &remarked) {
            setBusyText({});
            // Marks measured for another item, or a scan that is gone, have no place here.
            if (!m_scan || !m_item || *m_item != item)
                return;
            Scan refreshed = *m_scan;
            refreshed.current = remarked.current;
            for (Version &version : refreshed.versions) {
                if (!version.location || !version.stat)
                    continue;
                const QString id = version.id();
                for (const Remark::Mark &mark : remarked.marks) {
                    if (mark.id == id && mark.location == *version.location &&
                        mark.stat == *version.stat)
                        version.change = mark.change;
                }
            }
            setScan(refreshed);
            if (const std::optional<Version> version = selectedVersion())
                loadDetail(*version);
        });
}

void AppModel::undoLastRestore()
{
    if (busy())
        return;
    const std::optional<RestoreRecord> record = popUndo();
    if (!record)
        return;
    using Outcome = std::optional<Expected<void, RestoreFailure>>;
    runBusy<Outcome>(
        tr("Undoing…"),
        [record = *record, restorer = makeRestorer()] { return Outcome(restorer.undo(record)); },
        [this, record = *record](const Outcome &outcome) { finishUndo(record, *outcome); });
}

void AppModel::finishUndo(const RestoreRecord &record, const Expected<void, RestoreFailure> &undone)
{
    if (!undone) {
        setBusyText({});
        setToast(Toast::error(undone.error().description()));
        return;
    }
    const QString text = record.kind == RestoreRecord::Kind::replace
                             ? tr("Put the original “%1” back.").arg(lastComponent(record.original))
                             : tr("Moved “%1” to the Trash.").arg(lastComponent(record.restored));
    setToast(Toast::message(text));
    refreshAfterRestore();
}

void AppModel::showError(const QString &text)
{
    const Toast error = Toast::error(text);
    m_viewErrorID = error.id;
    setToast(error);
}

bool AppModel::toastIsViewError() const
{
    return m_toast && m_toast->id == m_viewErrorID;
}

// ---- QML ----

QVariant AppModel::qmlItem() const
{
    return optionalValue(m_item);
}

QVariant AppModel::qmlScan() const
{
    return optionalValue(m_scan);
}

QVariant AppModel::qmlSelection() const
{
    return optionalValue(m_selection);
}

void AppModel::qmlSetSelection(const QVariant &selection)
{
    if (!selection.isValid() || selection.isNull())
        setSelection(std::nullopt);
    else
        setSelection(selection.toString());
}

QVariant AppModel::qmlDetail() const
{
    return optionalValue(m_detail);
}

QVariantMap AppModel::qmlMounts() const
{
    QVariantMap mounts;
    for (auto it = m_mounts.cbegin(); it != m_mounts.cend(); ++it)
        mounts.insert(it.key(), it.value());
    return mounts;
}

QVariant AppModel::qmlOpening() const
{
    return optionalValue(m_opening);
}

QVariant AppModel::qmlToast() const
{
    return optionalValue(m_toast);
}

void AppModel::qmlSetToast(const QVariant &toast)
{
    if (!toast.isValid() || toast.isNull())
        setToast(std::nullopt);
    else if (toast.canConvert<Toast>())
        setToast(toast.value<Toast>());
}

QVariant AppModel::qmlConfirmReplace() const
{
    return optionalValue(m_confirmReplace);
}

void AppModel::qmlSetConfirmReplace(const QVariant &version)
{
    if (!version.isValid() || version.isNull())
        setConfirmReplace(std::nullopt);
    else if (version.metaType() == QMetaType::fromType<Version>())
        setConfirmReplace(version.value<Version>());
    else
        setConfirmReplace(this->version(version.toString()));
}

QVariant AppModel::qmlQuickLookURL() const
{
    return m_quickLookURL ? QVariant(QUrl::fromLocalFile(*m_quickLookURL)) : QVariant();
}

void AppModel::qmlSetQuickLookURL(const QVariant &url)
{
    if (!url.isValid() || url.isNull()) {
        setQuickLookURL(std::nullopt);
        return;
    }
    const QUrl asURL = url.toUrl();
    if (asURL.isLocalFile())
        setQuickLookURL(asURL.toLocalFile());
    else if (asURL.isEmpty())
        setQuickLookURL(std::nullopt);
    else
        setQuickLookURL(url.toString());
}

QVariantList AppModel::qmlUndoStack() const
{
    QVariantList records;
    for (const RestoreRecord &record : m_undoStack)
        records.append(QVariant::fromValue(record));
    return records;
}

void AppModel::qmlSetTab(const QString &raw)
{
    if (const std::optional<DetailTab> tab = detailTabFromRawValue(raw))
        setTab(*tab);
}

QVariant AppModel::qmlDisplayRoot() const
{
    return optionalValue(m_displayRoot);
}

QVariant AppModel::qmlVolumeOverride() const
{
    return optionalValue(m_volumeOverride);
}

QVariant AppModel::qmlSelectedVersion() const
{
    return optionalValue(selectedVersion());
}

QVariantList AppModel::qmlShownVersions() const
{
    QVariantList versions;
    for (const Version &version : shownVersions())
        versions.append(QVariant::fromValue(version));
    return versions;
}
