/*
 * Holds AppModel's plain state: each setter goes through assign(), so storing an equal value emits
 * nothing, and the constructor ties each field's signal to the derived signals and list models
 * that read that field. Derived reads such as shownVersions(), repeatCount() and selectedVersion()
 * are computed from the stored scan on every call, not cached. The qml* functions translate
 * between std::optional fields and QVariant: an absent value reads as an invalid QVariant, and an
 * invalid or null QVariant written from QML clears the field. The hide-repeats preference is read
 * from QSettings at construction and written back on every set.
 */
#include "AppModel.h"

#include "AppModelSupport.h"
#include "DiffRowsModel.h"
#include "FolderChangesModel.h"
#include "LocalPath.h"
#include "Trash.h"
#include "VersionListModel.h"

#include <QDir>
#include <QSettings>

#include <algorithm>

namespace {

// Shared by readHideRepeats() and setHideRepeats() so both use the same settings entry.
const QString hideRepeatsKey = QStringLiteral("hideRepeats");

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
    // Any other stored type or text falls back to on, so an integer 0 or the text "0" still reads
    // as on.
    return true;
}

} // namespace

using namespace AppModelSupport;

QString AppModel::rawValue(DetailTab tab)
{
    switch (tab) {
    case DetailTab::changes:
        return QStringLiteral("changes");
    case DetailTab::preview:
        return QStringLiteral("preview");
    }
    // The switch covers both enumerators; an enum value outside them would be undefined behaviour
    // here.
    Q_UNREACHABLE();
}

std::optional<AppModel::DetailTab> AppModel::detailTabFromRawValue(const QString &raw)
{
    // Case-sensitive match against each tab's raw text, so "Changes" yields nothing.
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
    // Only checked in debug builds; every mount and inspection path relies on a non-null mounter.
    Q_ASSERT(m_mounter);
    // The selected version is looked up in the scan, so a new scan can change it while the
    // selection id stays the same.
    connect(this, &AppModel::scanChanged, this, &AppModel::selectedVersionChanged);
    connect(this, &AppModel::selectionValueChanged, this, &AppModel::selectedVersionChanged);
    connect(this, &AppModel::scanChanged, this, &AppModel::shownVersionsChanged);
    connect(this, &AppModel::scanChanged, this, &AppModel::repeatCountChanged);
    // Undo is offered only while the message's record equals the newest undo entry, so a change to
    // either may flip it.
    connect(this, &AppModel::toastChanged, this, &AppModel::toastOffersUndoChanged);
    connect(this, &AppModel::undoStackChanged, this, &AppModel::toastOffersUndoChanged);
    // The lists follow the fields they show: the versions their rows and flags, the comparison's
    // lists the loaded comparison alone.
    for (const auto changed : {&AppModel::shownVersionsChanged, &AppModel::selectionValueChanged,
                               &AppModel::openingChanged, &AppModel::mountsChanged})
        connect(this, changed, m_versions, &VersionListModel::sync);
    // The comparison lists are rebuilt only from the loaded detail, never from the selection
    // directly.
    connect(this, &AppModel::detailChanged, this, &AppModel::syncComparisonLists);
}

void AppModel::syncComparisonLists()
{
    // A missing detail or a missing diff empties the list, so no list ever keeps rows of an
    // earlier comparison. Example: a detail with only a folder diff clears the text rows and fills
    // the folder changes.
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
    // Stopping before the members are destroyed tells a comparison still running that its result
    // is no longer wanted.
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
    // Only a different id runs selectionChanged(), so writing the same selection again does not
    // remount or reload anything.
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
    // Bypasses assign(): recording the same folder again still notifies.
    m_mounts.insert(versionID, folder);
    emit mountsChanged();
}

void AppModel::removeMount(const QString &versionID)
{
    // Notifies even when no mount was recorded for the id.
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
    // Notifies even when the stack was already empty, in which case nothing is returned.
    emit undoStackChanged();
    return last;
}

void AppModel::setHideRepeats(bool hideRepeats)
{
    const bool changed = m_hideRepeats != hideRepeats;
    m_hideRepeats = hideRepeats;
    // Written before the change check, so the stored setting always ends up Boolean.
    QSettings().setValue(hideRepeatsKey, hideRepeats);
    if (!changed)
        return;
    emit hideRepeatsChanged();
    // Without a scan the shown list is empty whatever the flag, so there is nothing to refresh.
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
    // Goes through version(), so a selected repeat stays selected while hidden from the shown
    // list.
    return m_selection ? version(*m_selection) : std::nullopt;
}

QList<Version> AppModel::shownVersions() const
{
    if (!m_scan)
        return {};
    if (!m_hideRepeats)
        return m_scan->versions;
    QList<Version> shown;
    // Example: versions A, B, C where only B is the same as its newer one give A and C here, and
    // repeatCount() gives 1.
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
    QString shown = localPath(location);
    const QString prefix = root.isValid() && !root.isNull() ? root.toString() : QString();
    // A plain prefix test with no separator check. Example: root "/Volumes/Snap", location
    // "/Volumes/Snap/Users/me/a.txt" and home "/Users/me" give "~/a.txt".
    if (!prefix.isEmpty() && shown.startsWith(prefix))
        shown.remove(0, prefix.size());
    // Home must match exactly or be followed by "/", so "/Users/meg" stays as it is when home is
    // "/Users/me".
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
    // Searches every version, repeats included, and returns the first with a matching id.
    for (const Version &version : m_scan->versions) {
        if (version.id() == id)
            return version;
    }
    return std::nullopt;
}

void AppModel::showError(const QString &text)
{
    // Replaces any current message, including one that offered Undo.
    setToast(Toast::error(text));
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
    // Kept as a path and handed to QML as a file URL.
    return m_quickLookURL ? QVariant(fileUrl(*m_quickLookURL)) : QVariant();
}

void AppModel::qmlSetQuickLookURL(const QVariant &url)
{
    const QString path = localPath(url);
    // Whatever localPath() turns into empty text clears the field.
    setQuickLookURL(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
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
    // Unknown text leaves the tab unchanged and emits nothing.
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
    // Each read converts the filtered list afresh.
    for (const Version &version : shownVersions())
        versions.append(QVariant::fromValue(version));
    return versions;
}
