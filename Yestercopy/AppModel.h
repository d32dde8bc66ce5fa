#pragma once

#include "DetailState.h"
#include "DiffRowsModel.h"
#include "Expected.h"
#include "FolderChangesModel.h"
#include "HomeStatus.h"
#include "Locator.h"
#include "Mounter.h"
#include "Restore.h"
#include "Scanner.h"
#include "Toast.h"
#include "Trash.h"
#include "VersionListModel.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

class WindowSystem;

/// The window's one model: the open item, its scan, the selected version and its comparison,
/// the snapshot mounts, the message, the undo stack and the home screen's status, with every
/// user action on them. Lives on the GUI thread; long work runs elsewhere and its results come
/// back here, where stale ones are dropped.
///
/// Change notification: a field set to a value equal to the one it holds stays silent; recording
/// or removing a mount and pushing or popping the undo stack always notify.
class AppModel final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one model.")

    // The observed fields, in order. Optional fields read as undefined in QML when absent.
    Q_PROPERTY(QVariant item READ qmlItem NOTIFY itemChanged)
    Q_PROPERTY(QVariant scan READ qmlScan NOTIFY scanChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    // The signal is not called selectionChanged: that name is the action the change runs.
    Q_PROPERTY(
        QVariant selection READ qmlSelection WRITE qmlSetSelection NOTIFY selectionValueChanged)
    Q_PROPERTY(QVariant detail READ qmlDetail NOTIFY detailChanged)
    Q_PROPERTY(QVariantMap mounts READ qmlMounts NOTIFY mountsChanged)
    Q_PROPERTY(QVariant opening READ qmlOpening NOTIFY openingChanged)
    Q_PROPERTY(QVariant toast READ qmlToast WRITE qmlSetToast NOTIFY toastChanged)
    Q_PROPERTY(bool showHelp READ showHelp WRITE setShowHelp NOTIFY showHelpChanged)
    // Written with a version's id, or undefined.
    Q_PROPERTY(QVariant confirmReplace READ qmlConfirmReplace WRITE qmlSetConfirmReplace NOTIFY
                   confirmReplaceChanged)
    Q_PROPERTY(QVariant quickLookURL READ qmlQuickLookURL WRITE qmlSetQuickLookURL NOTIFY
                   quickLookURLChanged)
    Q_PROPERTY(HomeStatus home READ home NOTIFY homeChanged)
    Q_PROPERTY(QVariantList undoStack READ qmlUndoStack NOTIFY undoStackChanged)
    Q_PROPERTY(bool hideRepeats READ hideRepeats WRITE setHideRepeats NOTIFY hideRepeatsChanged)
    // The tab's raw text, "changes" or "preview"; any other text is ignored.
    Q_PROPERTY(QString tab READ qmlTab WRITE qmlSetTab NOTIFY tabChanged)
    Q_PROPERTY(QVariant displayRoot READ qmlDisplayRoot NOTIFY displayRootChanged)
    Q_PROPERTY(QString displayHome READ displayHome NOTIFY displayHomeChanged)
    Q_PROPERTY(QVariant volumeOverride READ qmlVolumeOverride NOTIFY volumeOverrideChanged)
    Q_PROPERTY(quint64 scanTask READ scanTask NOTIFY scanTaskChanged)

    // Derived reads; each notifies when a field it reads changes.
    Q_PROPERTY(QVariant selectedVersion READ qmlSelectedVersion NOTIFY selectedVersionChanged)
    Q_PROPERTY(QVariantList shownVersions READ qmlShownVersions NOTIFY shownVersionsChanged)
    Q_PROPERTY(int repeatCount READ repeatCount NOTIFY repeatCountChanged)
    /// The Undo menu item's title: the newest record's title; empty when there is none.
    Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY undoStackChanged)
    /// The message reports the newest restore, so its Undo reverses that one.
    Q_PROPERTY(bool toastOffersUndo READ toastOffersUndo NOTIFY toastOffersUndoChanged)

    // Work on a worker thread that the restore actions wait for: a restore, a replace, a
    // put-back or an undo, with the refresh after it.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString busyText READ busyText NOTIFY busyChanged)

    // The lists that grow with the user's data.
    Q_PROPERTY(VersionListModel *versions READ versions CONSTANT)
    Q_PROPERTY(DiffRowsModel *diffRows READ diffRows CONSTANT)
    Q_PROPERTY(FolderChangesModel *folderChanges READ folderChanges CONSTANT)

public:
    /// The detail pane's tab.
    enum class DetailTab { changes, preview };
    Q_ENUM(DetailTab)

    /// The tab's raw text: "changes" or "preview".
    [[nodiscard]] static QString rawValue(DetailTab tab);
    /// The tab whose raw text is `raw`; none for any other text.
    [[nodiscard]] static std::optional<DetailTab> detailTabFromRawValue(const QString &raw);
    /// Every tab, in order.
    [[nodiscard]] static QList<DetailTab> allDetailTabs();

    /// The text of the failed-open message for the item at `path`.
    [[nodiscard]] static QString unreadableDriveMessage(const QString &path);

    /// A model that scans with `scanner`, mounts with `mounter` and moves items to the Trash
    /// with `trasher` (a SystemTrash when null). Reads "hideRepeats" from the settings and the
    /// home folder from the environment; starts no work.
    AppModel(VersionScanner scanner, std::shared_ptr<const SnapshotMounting> mounter,
             std::shared_ptr<Trasher> trasher = nullptr, QObject *parent = nullptr);
    ~AppModel() override;

    /// The window system that runs the open panel and activates the application; not owned.
    /// Without one, chooseItem() does nothing and opening an item activates nothing.
    void setWindowSystem(WindowSystem *windowSystem) { m_windowSystem = windowSystem; }

    // Fields.
    [[nodiscard]] const std::optional<ItemRef> &item() const { return m_item; }
    [[nodiscard]] const std::optional<Scan> &scan() const { return m_scan; }
    [[nodiscard]] bool scanning() const { return m_scanning; }
    [[nodiscard]] const std::optional<QString> &selection() const { return m_selection; }
    /// Selects the version with id `selection`; a different value runs selectionChanged().
    void setSelection(const std::optional<QString> &selection);
    [[nodiscard]] const std::optional<DetailState> &detail() const { return m_detail; }
    /// Snapshot version id → its mount folder.
    [[nodiscard]] const QMap<QString, QString> &mounts() const { return m_mounts; }
    [[nodiscard]] const std::optional<QString> &opening() const { return m_opening; }
    [[nodiscard]] const std::optional<Toast> &toast() const { return m_toast; }
    void setToast(const std::optional<Toast> &toast);
    [[nodiscard]] bool showHelp() const { return m_showHelp; }
    void setShowHelp(bool showHelp);
    [[nodiscard]] const std::optional<Version> &confirmReplace() const { return m_confirmReplace; }
    void setConfirmReplace(const std::optional<Version> &version);
    /// The path of the file shown in the Quick Look panel.
    [[nodiscard]] const std::optional<QString> &quickLookURL() const { return m_quickLookURL; }
    void setQuickLookURL(const std::optional<QString> &path);
    [[nodiscard]] const HomeStatus &home() const { return m_home; }
    /// Restores that can still be undone, newest last.
    [[nodiscard]] const QList<RestoreRecord> &undoStack() const { return m_undoStack; }
    [[nodiscard]] bool hideRepeats() const { return m_hideRepeats; }
    /// Stores the value and writes it to the settings, also when it does not change.
    void setHideRepeats(bool hideRepeats);
    [[nodiscard]] DetailTab tab() const { return m_tab; }
    void setTab(DetailTab tab);
    [[nodiscard]] const std::optional<QString> &displayRoot() const { return m_displayRoot; }
    void setDisplayRoot(const std::optional<QString> &root);
    [[nodiscard]] const QString &displayHome() const { return m_displayHome; }
    void setDisplayHome(const QString &home);
    [[nodiscard]] const std::optional<VolumeInfo> &volumeOverride() const
    {
        return m_volumeOverride;
    }
    void setVolumeOverride(const std::optional<VolumeInfo> &volume);
    /// The number of the newest scan task; 0 before the first scan.
    [[nodiscard]] quint64 scanTask() const { return m_scanTask; }

    [[nodiscard]] const VersionScanner &scanner() const { return m_scanner; }
    [[nodiscard]] const std::shared_ptr<const SnapshotMounting> &mounter() const
    {
        return m_mounter;
    }
    [[nodiscard]] const std::shared_ptr<Trasher> &trasher() const { return m_trasher; }

    // Derived reads.
    /// The version of the scan whose id is the selection, hidden repeats included.
    [[nodiscard]] std::optional<Version> selectedVersion() const;
    /// The scan's versions, without repeats while hideRepeats is on.
    [[nodiscard]] QList<Version> shownVersions() const;
    /// The scan's versions marked as repeats, shown or not.
    [[nodiscard]] int repeatCount() const;
    /// `path` without displayRoot, with the home folder written as "~".
    [[nodiscard]] QString displayPath(const QString &path) const;
    /// `location` (a path or a file URL) without `root`, with `home` written as "~". Views pass
    /// displayRoot and displayHome, so that a binding follows them.
    Q_INVOKABLE static QString displayPath(const QVariant &location, const QVariant &root,
                                           const QString &home);
    [[nodiscard]] QString undoTitle() const;
    [[nodiscard]] bool toastOffersUndo() const;
    [[nodiscard]] bool busy() const { return !m_busyText.isEmpty(); }
    [[nodiscard]] const QString &busyText() const { return m_busyText; }
    [[nodiscard]] VersionListModel *versions() const { return m_versions; }
    [[nodiscard]] DiffRowsModel *diffRows() const { return m_diffRows; }
    [[nodiscard]] FolderChangesModel *folderChanges() const { return m_folderChanges; }
    /// The scan's version with `id`, hidden repeats included.
    [[nodiscard]] std::optional<Version> version(const QString &id) const;

    // Opening, scanning and the home status.
    /// Opens the item at `path` (a folder or not, as `isDirectoryHint` says when it is gone):
    /// releases the previous item's mounts, resets the state and scans the new item.
    void openItem(const QString &path, std::optional<bool> isDirectoryHint = std::nullopt);
    /// openItem() for views: `location` is a path or a file URL, `isDirectoryHint` a Boolean or
    /// undefined.
    Q_INVOKABLE void openItem(const QVariant &location, const QVariant &isDirectoryHint);
    Q_INVOKABLE void openItem(const QVariant &location) { openItem(location, QVariant()); }
    /// Scans the open item again; the result of any earlier scan is dropped.
    Q_INVOKABLE void startScan();
    /// Closes the item, releases its mounts and refreshes the home status.
    Q_INVOKABLE void closeItem();
    /// Lets the user choose an item in the open panel and opens it.
    Q_INVOKABLE void chooseItem();
    /// Fills the home status; the future finishes once it is set.
    QFuture<void> refreshHome();

    // Selection and comparison.
    /// Reacts to a new selection: mounts the selected snapshot or loads the comparison.
    void selectionChanged();
    /// Shows the placeholder for `version` and computes its comparison off the GUI thread.
    void loadDetail(const Version &version);

    // Snapshot mounts.
    /// Mounts the snapshot of `version` and inspects the item inside it.
    void openSnapshot(const Version &version);
    /// openSnapshot() of the scan's version with `versionID`.
    Q_INVOKABLE void openSnapshot(const QString &versionID);
    /// Puts `version` in place of the scan's version with its id and marks the repeats again.
    void replaceScanVersion(const Version &version);
    /// Empties the mounts and unmounts what they held, one after the other; while a restore
    /// runs, they stay recorded and are released once it ends.
    QFuture<void> releaseMounts();
    /// Unmounts every recorded mount with the system tools, blocking, then empties the mounts;
    /// waits for mounts under way first and unmounts those too.
    void unmountAllNow();

    // Restore and undo.
    /// A restore run with a restorer: its record, or the error that stopped it.
    using RestoreOperation =
        std::function<Expected<RestoreRecord, RestoreFailure>(const Restorer &)>;

    /// A restorer that never writes into the scan's backups, the mounts or Time Machine's
    /// own folder.
    [[nodiscard]] Restorer makeRestorer() const;
    /// Copies `version` next to the current item under a dated name.
    void restoreCopy(const Version &version);
    /// Puts `version` in the current item's place, which goes to the Trash.
    void replaceCurrent(const Version &version);
    /// restoreCopy() and replaceCurrent() of the scan's version with `versionID`.
    Q_INVOKABLE void restoreCopy(const QString &versionID);
    Q_INVOKABLE void replaceCurrent(const QString &versionID);
    /// restoreCopy() or replaceCurrent() of `version` as the replace confirmation showed it for
    /// `item`: does nothing unless `item` is still the open item and `version` still a version
    /// of it, unchanged in the scan.
    void restoreConfirmed(const Version &version, const ItemRef &item, bool replace);
    /// restoreConfirmed() for the confirmation: `version` a Version, `item` an ItemRef.
    Q_INVOKABLE void restoreCopy(const QVariant &version, const QVariant &item);
    Q_INVOKABLE void replaceCurrent(const QVariant &version, const QVariant &item);
    /// Restores the entry `name` of the selected folder version, in place or as a copy.
    Q_INVOKABLE void restoreEntry(const QString &name, bool replace);
    /// Runs `operation` on a worker thread and shows its outcome; a success can be undone.
    /// Refused while another restore or undo runs.
    void performRestore(const RestoreOperation &operation);
    /// Measures the current item again on a worker thread, then re-marks the versions and
    /// reloads the comparison.
    void refreshAfterRestore();
    /// Reverses the newest restore on a worker thread; a failed undo is not offered again.
    /// Refused while a restore or another undo runs.
    Q_INVOKABLE void undoLastRestore();

    /// Shows `text` as an error message: a new message, without Undo. For a failure that a view
    /// meets itself, such as settings that cannot be opened.
    Q_INVOKABLE void showError(const QString &text);

signals:
    void itemChanged();
    void scanChanged();
    void scanningChanged();
    void selectionValueChanged();
    void detailChanged();
    void mountsChanged();
    void openingChanged();
    void toastChanged();
    void showHelpChanged();
    void confirmReplaceChanged();
    void quickLookURLChanged();
    void homeChanged();
    void undoStackChanged();
    void hideRepeatsChanged();
    void tabChanged();
    void displayRootChanged();
    void displayHomeChanged();
    void volumeOverrideChanged();
    void scanTaskChanged();
    void selectedVersionChanged();
    void shownVersionsChanged();
    void repeatCountChanged();
    void busyChanged();
    void toastOffersUndoChanged();

private:
    /// Stores `value` in `field` and emits `changed`, unless the two are equal already.
    template<typename T> bool assign(T &field, const T &value, void (AppModel::*changed)())
    {
        if (field == value)
            return false;
        field = value;
        emit(this->*changed)();
        return true;
    }

    void setItem(const std::optional<ItemRef> &item);
    void setScan(const std::optional<Scan> &scan);
    void setScanning(bool scanning);
    void setDetail(const std::optional<DetailState> &detail);
    void setMounts(const QMap<QString, QString> &mounts);
    void recordMount(const QString &versionID, const QString &folder);
    void removeMount(const QString &versionID);
    void setOpening(const std::optional<QString> &opening);
    void setHome(const HomeStatus &home);
    void pushUndo(const RestoreRecord &record);
    std::optional<RestoreRecord> popUndo();

    void restoreVersion(const Version &version, bool replace);
    /// Starts `work` on a worker thread unless other work runs; `busyText` says what it is.
    /// The GUI thread continues with `apply`.
    template<typename T, typename Work, typename Apply>
    void runBusy(const QString &busyText, Work work, Apply apply);
    void setBusyText(const QString &text);
    void finishRestore(const Expected<RestoreRecord, RestoreFailure> &result);
    void finishUndo(const RestoreRecord &record, const Expected<void, RestoreFailure> &undone);
    void syncComparisonLists();
    void finishMount(const Version &version, const ItemRef &item, const QString &folder);
    /// `scan` with each recorded mount's snapshot located as the current scan has it, as long
    /// as that location lies in the mount.
    [[nodiscard]] Scan withMountedVersions(Scan scan) const;
    /// Inspects the item again in every recorded mount, off the GUI thread, and puts what
    /// each inspection finds into the scan.
    void inspectMountsAgain();
    void unmountInTurn(QStringList folders, std::shared_ptr<QPromise<void>> done);
    /// Unmounts `folder`, which is no longer recorded; should it stay mounted, a quit tries
    /// again.
    QFuture<void> unmountUnrecorded(const QString &folder);
    /// Inspects the item in the mount `folder` off the GUI thread; the inspection counts as a
    /// use of the mount until `apply` has its result.
    template<typename Apply>
    void inspectInMount(const Version &version, const ItemRef &item, const QString &folder,
                        Apply apply);
    /// The open item uses the mount `folder`: a version of its scan lies in it, or the item is
    /// being inspected in it.
    [[nodiscard]] bool mountInUse(const QString &folder) const;

    /// Runs `continuation` with the result of `future` on this object's thread, always from the
    /// event loop (never inside the caller), and not at all once this object is gone. The future
    /// returned finishes once the continuation is queued.
    template<typename T, typename F> QFuture<void> whenReady(QFuture<T> future, F continuation)
    {
        if constexpr (std::is_void_v<T>) {
            return future.then(this, [this, continuation]() {
                QMetaObject::invokeMethod(this, continuation, Qt::QueuedConnection);
            });
        } else {
            return future.then(this, [this, continuation](const T &value) {
                QMetaObject::invokeMethod(
                    this, [continuation, value]() mutable { continuation(value); },
                    Qt::QueuedConnection);
            });
        }
    }

    /// Tells the comparison being computed, if any, that its result is no longer wanted.
    void stopComparison();

    [[nodiscard]] QVariant qmlItem() const;
    [[nodiscard]] QVariant qmlScan() const;
    [[nodiscard]] QVariant qmlSelection() const;
    void qmlSetSelection(const QVariant &selection);
    [[nodiscard]] QVariant qmlDetail() const;
    [[nodiscard]] QVariantMap qmlMounts() const;
    [[nodiscard]] QVariant qmlOpening() const;
    [[nodiscard]] QVariant qmlToast() const;
    void qmlSetToast(const QVariant &toast);
    [[nodiscard]] QVariant qmlConfirmReplace() const;
    void qmlSetConfirmReplace(const QVariant &version);
    [[nodiscard]] QVariant qmlQuickLookURL() const;
    void qmlSetQuickLookURL(const QVariant &url);
    [[nodiscard]] QVariantList qmlUndoStack() const;
    [[nodiscard]] QString qmlTab() const { return rawValue(m_tab); }
    void qmlSetTab(const QString &raw);
    [[nodiscard]] QVariant qmlDisplayRoot() const;
    [[nodiscard]] QVariant qmlVolumeOverride() const;
    [[nodiscard]] QVariant qmlSelectedVersion() const;
    [[nodiscard]] QVariantList qmlShownVersions() const;

    std::optional<ItemRef> m_item;
    std::optional<Scan> m_scan;
    bool m_scanning = false;
    std::optional<QString> m_selection;
    std::optional<DetailState> m_detail;
    QMap<QString, QString> m_mounts;
    /// Mounts asked for and not yet made or refused: a quit waits for them.
    QList<QFuture<MountResult>> m_mountsInFlight;
    /// Mount folders a quit unmounted before their mount was recorded.
    QStringList m_unmountedEarly;
    /// Mount folders that left the record and then failed to unmount: a quit tries again.
    QStringList m_stillMounted;
    /// An inspection under way: it walks the item in a mount, which cannot go meanwhile.
    struct Inspection
    {
        ItemRef item;
        QString folder;
        QFuture<Version> walk;
    };
    QList<Inspection> m_inspections;
    /// A restore runs, and may read from a mount: mounts are released after it, by this work.
    bool m_restoring = false;
    QList<std::function<void()>> m_afterRestore;
    std::optional<QString> m_opening;
    std::optional<Toast> m_toast;
    bool m_showHelp = false;
    std::optional<Version> m_confirmReplace;
    std::optional<QString> m_quickLookURL;
    HomeStatus m_home;
    QList<RestoreRecord> m_undoStack;
    bool m_hideRepeats = true;
    DetailTab m_tab = DetailTab::changes;
    const VersionScanner m_scanner;
    const std::shared_ptr<const SnapshotMounting> m_mounter;
    const std::shared_ptr<Trasher> m_trasher;
    std::optional<QString> m_displayRoot;
    QString m_displayHome;
    std::optional<VolumeInfo> m_volumeOverride;
    quint64 m_scanTask = 0;
    quint64 m_detailLoad = 0;
    QString m_busyText;

    VersionListModel *m_versions;
    DiffRowsModel *m_diffRows;
    FolderChangesModel *m_folderChanges;
    /// Stops the comparison being computed.
    std::stop_source m_comparisonStop;
    /// Finishes when the latest comparison has ended; the next one starts only then.
    QFuture<void> m_comparisonEnd = QtFuture::makeReadyFuture();

    WindowSystem *m_windowSystem = nullptr;
};
