#pragma once

#include "Expected.h"
#include "FileError.h"
#include "FileOperations.h"
#include "Trash.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

/// The restorer's own failures. Every kind but `sameItem` carries the path it is about.
struct RestoreError
{
    enum class Kind {
        intoReadOnly,
        sourceMissing,
        originalNotInTrash,
        restoredMissing,
        placeTaken,
        sameItem
    };

    Kind kind = Kind::sameItem;
    QString path; ///< empty for `sameItem`

    [[nodiscard]] static RestoreError intoReadOnly(QString path)
    {
        return {Kind::intoReadOnly, std::move(path)};
    }
    [[nodiscard]] static RestoreError sourceMissing(QString path)
    {
        return {Kind::sourceMissing, std::move(path)};
    }
    [[nodiscard]] static RestoreError originalNotInTrash(QString path)
    {
        return {Kind::originalNotInTrash, std::move(path)};
    }
    [[nodiscard]] static RestoreError restoredMissing(QString path)
    {
        return {Kind::restoredMissing, std::move(path)};
    }
    [[nodiscard]] static RestoreError placeTaken(QString path)
    {
        return {Kind::placeTaken, std::move(path)};
    }
    [[nodiscard]] static RestoreError sameItem() { return {Kind::sameItem, {}}; }

    /// The user-facing description, with the path inserted.
    [[nodiscard]] QString description() const;

    bool operator==(const RestoreError &) const = default;
};

/// Why a restore, a replace or an undo failed: one of the restorer's own checks, or the file
/// system's error passed on unchanged.
class RestoreFailure
{
public:
    RestoreFailure(RestoreError error)
        : m_error(std::move(error))
    {}
    RestoreFailure(FileError error)
        : m_error(std::move(error))
    {}

    /// The restorer's own error, or null when the file system failed.
    [[nodiscard]] const RestoreError *restoreError() const
    {
        return std::get_if<RestoreError>(&m_error);
    }
    /// The file system's error, or null when one of the restorer's checks failed.
    [[nodiscard]] const FileError *fileError() const { return std::get_if<FileError>(&m_error); }
    /// The error's own description, for the message bar.
    [[nodiscard]] QString description() const;

    bool operator==(const RestoreFailure &) const = default;

private:
    std::variant<RestoreError, FileError> m_error;
};

/// Which item a replace moved to the Trash, so that its undo puts back that item and no other.
struct TrashedIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    /// The original path that the item's Trash entry (its ".trashinfo" file) gave, as written
    /// there; empty when the Trash keeps no such entry.
    QString trashInfoPath;

    bool operator==(const TrashedIdentity &) const = default;
};

/// One restore that can be undone. Paths are absolute file-system paths.
struct RestoreRecord
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(QString restored MEMBER restored)
    Q_PROPERTY(QVariant trashedOriginal READ trashedOriginalValue)
    Q_PROPERTY(QString original MEMBER original)
    Q_PROPERTY(QDateTime versionDate MEMBER versionDate)
    Q_PROPERTY(QString title READ title)

public:
    enum class Kind { copy, replace };

    QUuid id; ///< new for each record
    Kind kind = Kind::copy;
    QString restored;                       ///< the new copy, or the current item's place
    std::optional<QString> trashedOriginal; ///< where the replaced item went in the Trash
    QString original;                       ///< the current item's place
    QDateTime versionDate;                  ///< the date of the version that was restored
    /// The identity of the item at `trashedOriginal` when it went there; present with it.
    std::optional<TrashedIdentity> trashedIdentity;

    /// "copy" or "replace".
    [[nodiscard]] static QString kindText(Kind kind);
    /// The Undo menu item's name for this record: "Replace “<name>”" or
    /// "Restore a Copy of “<name>”", with the last component of `original`.
    [[nodiscard]] QString title() const;
    /// kindText() of this record's kind.
    [[nodiscard]] QString kindName() const { return kindText(kind); }
    /// `trashedOriginal` for QML: a path, or undefined.
    [[nodiscard]] QVariant trashedOriginalValue() const
    {
        return trashedOriginal ? QVariant(*trashedOriginal) : QVariant();
    }

    bool operator==(const RestoreRecord &) const = default;
};

size_t qHash(const RestoreRecord &record, size_t seed = 0) noexcept;

/// How restored copies are named. Pure except where it asks the file system what exists.
namespace RestoreName {

/// The version's date as a copy's stamp, e.g. "Mar 5 2.07pm", "Dec 31 2023 12am": the year
/// only when it is not the year of `now`; English month names, 12-hour clock, minutes only
/// when not 0; all read in `zone`.
[[nodiscard]] QString stamp(const QDateTime &versionDate, const QDateTime &now,
                            const QTimeZone &zone);

/// The copy's name: "base (stamp).ext" when the extension is kept (never splitting a hidden
/// name such as ".profile"), else "name (stamp)".
[[nodiscard]] QString copyName(const QString &itemName, const QString &stamp, bool keepsExtension);

/// The extension copyName() gives the copy of `itemName`; empty when it gives none.
[[nodiscard]] QString copyExtension(const QString &itemName, bool keepsExtension);

/// Takes a name for a restored copy: true when it took it, false when something bears it
/// already, or the error that ends the search.
using NameClaim = std::function<Expected<bool, FileError>(const QString &name)>;

/// The name `claim` took: `copyName` if it is not taken in the open folder `folder` and
/// `claim` takes it, else the first "<copy name less extension> n[.extension]" for n = 2, 3, …
/// that is not taken and that `claim` takes.
[[nodiscard]] Expected<QString, FileError>
uniqueName(const QString &copyName, const QString &extension, int folder, const NameClaim &claim);

/// The claim of a restored copy: moves the finished `temporary` to the name in its own
/// folder, never over anything there (a dangling symbolic link included), so that two
/// restores never take one name.
[[nodiscard]] NameClaim movingInto(FileOperations &files, const EntryRef &temporary);

/// Something is at the entry `name` of the open folder `folder`, a dangling symbolic link
/// included.
[[nodiscard]] bool isTaken(const QString &name, int folder);

/// Whether a copy of the item at `path` keeps its extension after the stamp: always for a
/// file, and for a folder only when it is a package.
[[nodiscard]] bool keepsExtension(const QString &path, bool isFolder);

/// The folder at `path` is a document package or bundle: a folder that the desktop treats as
/// one document, recognised here by its extension ("app", "pages", "rtfd", …).
[[nodiscard]] bool isPackage(const QString &path);

} // namespace RestoreName

/// Restores an earlier copy of an item, as a dated copy beside it or in its place, and undoes
/// that. Never writes into a read-only root, a backup or a read-only volume; moves whatever
/// the user had to the Trash instead of deleting it. Every step acts through the item's folder
/// opened once, so a folder on its path swapped meanwhile cannot lead it elsewhere. Copies
/// are synced to the disk before anything is moved. Synchronous: every call blocks until the
/// file system is done.
class Restorer
{
public:
    /// `readOnlyRoots`: folders never to write into. `trasher` (required): where the user's items
    /// go. `now`: the clock for date stamps.
    /// `files`: the file operations; only tests pass their own.
    Restorer(QStringList readOnlyRoots, std::shared_ptr<Trasher> trasher,
             std::function<QDateTime()> now, std::shared_ptr<FileOperations> files = {});

    [[nodiscard]] const QStringList &readOnlyRoots() const { return m_readOnlyRoots; }

    /// Copies `source` next to `current` under a dated, unused name (see RestoreName). The copy
    /// is made under a hidden name in the same folder and takes its own name only when it is
    /// complete and on the disk; on any failure the hidden copy is removed.
    /// Neither this nor replace() starts when the record of the restore cannot be made (see
    /// RunningRestores::Entry::error()): then nothing is written.
    [[nodiscard]] Expected<RestoreRecord, RestoreFailure>
    restoreCopy(const QString &source, const QString &current, const QDateTime &versionDate) const;

    /// Puts a copy of `source` at `current` and moves whatever was there to the Trash. The
    /// copy is made beside it under a hidden name (cut to fit the name limit) and then swapped
    /// with the current item in one step, so that the place always holds one of the two, and
    /// a run killed at any moment leaves one of them there (see RunningRestores). On any
    /// failure the current item stays (or is moved back) and the hidden copy is removed. When
    /// the current item cannot be moved back, the failure says where it is.
    [[nodiscard]] Expected<RestoreRecord, RestoreFailure>
    replace(const QString &source, const QString &current, const QDateTime &versionDate) const;

    /// Moves the restored item to the Trash and, for a replace, moves the item it replaced back
    /// from the Trash; refuses (originalNotInTrash) when the item there now is not the one the
    /// replace put there.
    [[nodiscard]] Expected<void, RestoreFailure> undo(const RestoreRecord &record) const;

    /// `path` lies in a read-only root, a backup or a snapshot, or its folder is on a volume
    /// mounted read-only.
    [[nodiscard]] bool isReadOnly(const QString &path) const;

    /// Fails with `sourceMissing` when nothing is at `source` (following links), and with
    /// `sameItem` when `source` and `current` are the same place.
    [[nodiscard]] Expected<void, RestoreError> checkSource(const QString &source,
                                                           const QString &current) const;

    /// `path` made absolute and clean, with the symbolic links of its folder resolved; the
    /// last component itself is kept. A leading "/private" before "/var/" or "/tmp/" is dropped.
    [[nodiscard]] static QString canonicalPath(const QString &path);

private:
    /// The source test, then whether the item's folder and the version's folder are open.
    [[nodiscard]] std::optional<RestoreFailure> checkOpened(const QString &from,
                                                            const QString &place,
                                                            const OpenedEntry &here,
                                                            const OpenedEntry &version) const;
    /// The read-only test for the entry `name` of the folder `at` opened.
    [[nodiscard]] bool isReadOnly(const OpenedEntry &at, const QByteArray &name) const;
    /// Moves the entry `at` to the Trash, from the folder's entry `holder` that holds it for the
    /// moment when one is given, and records what went there.
    [[nodiscard]] Expected<std::pair<QString, std::optional<TrashedIdentity>>, FileError>
    trash(const OpenedEntry &at, const QByteArray &holder = {}) const;

    QStringList m_readOnlyRoots;
    std::shared_ptr<Trasher> m_trasher;
    std::function<QDateTime()> m_now;
    std::shared_ptr<FileOperations> m_files;
};
