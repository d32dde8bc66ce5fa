/*
 * Restores a version, or one entry of it, next to the current item or in its place, and undoes the
 * last restore. Each operation builds a Restorer from the scan's backup roots, the folders of the
 * current mounts and the Time Machine folder. It then runs the work on a worker thread through
 * runBusy, with busy text set, and finishes on the GUI thread. performRestore and undoLastRestore
 * return at once while busy, so only one runs at a time. After a success, refreshAfterRestore
 * measures the current item again and updates the scan's change marks. m_restoring holds back
 * mount releases in m_afterRestore until the restore has finished.
 */
#include "AppModel.h"

#include "AppModelSupport.h"
#include "Async.h"

namespace {

// This folder is added to the Restorer's roots every time, next to the backup roots and the mount
// folders.
const QString timeMachineFolder = QStringLiteral("/Volumes/.timemachine");

/// `folder` joined with the entry `name`.
QString joined(const QString &folder, const QString &name)
{
    // This avoids a doubled slash: "/a/" with "b" and "/a" with "b" both give "/a/b".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

/// A name that stays inside the folder it is joined with.
bool isSingleComponent(const QString &name)
{
    // For example, "notes.txt" passes, while "", ".", ".." and "sub/notes.txt" are refused.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/');
}

/// The current item measured again and the change marks of the versions against it. Reads the
/// disk; runs on a worker thread.
struct Remark
{
    // Empty when the current item could not be measured within the locator's limit.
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

// Measures the current item once, then compares each version against that one measurement. A
// version with no location or no measurement gets no mark, so the GUI thread leaves its old mark
// alone.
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

// Restores, replaces, put-backs and their undo, run on a worker thread.

using namespace AppModelSupport;

Restorer AppModel::makeRestorer() const
{
    // Without a scan, the roots are only the mount folders and the Time Machine folder.
    QStringList roots;
    if (m_scan) {
        for (const Version &version : m_scan->backupVersions())
            roots.append(std::get<Backup>(version.source).root);
    }
    for (const QString &folder : m_mounts)
        roots.append(folder);
    roots.append(timeMachineFolder);
    // The clock is passed as a function, so the Restorer reads the time when it works rather than
    // when it is built.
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

void AppModel::restoreConfirmed(const Version &version, const ItemRef &item, bool replace)
{
    // The confirmation named this item and this version: after a hand-over, a drop or a rescan
    // the same version id may stand for another item's copy.
    if (!m_item || *m_item != item)
        return;
    // The version is looked up again by id. It must still have the same source and location, and
    // the restore uses the current record rather than the one the confirmation carried.
    const std::optional<Version> current = this->version(version.id());
    if (!current || current->source != version.source || current->location != version.location)
        return;
    restoreVersion(*current, replace);
}

void AppModel::restoreCopy(const QVariant &version, const QVariant &item)
{
    // Both values must hold exactly these types; anything else is ignored.
    if (version.metaType() == QMetaType::fromType<Version>() &&
        item.metaType() == QMetaType::fromType<ItemRef>())
        restoreConfirmed(version.value<Version>(), item.value<ItemRef>(), false);
}

void AppModel::replaceCurrent(const QVariant &version, const QVariant &item)
{
    if (version.metaType() == QMetaType::fromType<Version>() &&
        item.metaType() == QMetaType::fromType<ItemRef>())
        restoreConfirmed(version.value<Version>(), item.value<ItemRef>(), true);
}

template<typename T, typename Work, typename Apply>
void AppModel::runBusy(const QString &busyText, Work work, Apply apply)
{
    setBusyText(busyText);
    // The work runs on a worker thread, and apply runs once its future is ready.
    whenReady(Async::run(std::move(work)), std::move(apply));
}

void AppModel::setBusyText(const QString &text)
{
    if (m_busyText == text)
        return;
    const bool wasBusy = busy();
    m_busyText = text;
    // busyChanged is emitted when busy() changes, and also on each change of text while busy()
    // stays true, so that the new text is shown.
    if (wasBusy != busy() || busy())
        emit busyChanged();
}

void AppModel::restoreVersion(const Version &version, bool replace)
{
    // Without a location there is nothing on disk to restore from.
    if (!m_item || !version.location)
        return;
    // Plain values are captured, so the work on the worker thread never reads the model.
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
    // This is set before the work starts, so a releaseMounts call made meanwhile defers its
    // release into m_afterRestore instead of unmounting a folder that is being read.
    m_restoring = true;
    // The worker's result is wrapped in std::optional and unwrapped in the apply step.
    runBusy<Outcome>(
        tr("Restoring…"),
        [operation, restorer = makeRestorer()] { return Outcome(operation(restorer)); },
        [this](const Outcome &outcome) { finishRestore(*outcome); });
}

void AppModel::finishRestore(const Expected<RestoreRecord, RestoreFailure> &result)
{
    // It is cleared before the deferred work runs. std::exchange empties the list first, so
    // anything appended while the work runs waits for the next restore.
    m_restoring = false;
    for (const std::function<void()> &work : std::exchange(m_afterRestore, {}))
        work();
    // On failure, the busy text is cleared here because no refresh follows to clear it.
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
    // The busy text stays set until the new measurement is in.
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
    // Text that is still set is kept, such as "Undoing…" after an undo. "Checking the item…" is
    // used only when the text is empty.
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
                    // A mark is taken only when the id, location and measurement all still match,
                    // so a version measured again in the meantime keeps its newer mark.
                    if (mark.id == id && mark.location == *version.location &&
                        mark.stat == *version.stat)
                        version.change = mark.change;
                }
            }
            setScan(refreshed);
            // The selected version's detail is loaded again so it shows the new mark.
            if (const std::optional<Version> version = selectedVersion())
                loadDetail(*version);
        });
}

void AppModel::undoLastRestore()
{
    if (busy())
        return;
    // An empty undo stack does nothing.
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
        // The record has already been popped, so a failed undo cannot be tried again from the
        // stack.
        setBusyText({});
        setToast(Toast::error(undone.error().description()));
        return;
    }
    // Undoing a put-back only moves the restored item to the Trash: nothing original comes back.
    const QString text = record.kind == RestoreRecord::Kind::replace && record.trashedOriginal
                             ? tr("Put the original “%1” back.").arg(lastComponent(record.original))
                             : tr("Moved “%1” to the Trash.").arg(lastComponent(record.restored));
    setToast(Toast::message(text));
    refreshAfterRestore();
}
