#pragma once

#include "Locator.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

/// How a version relates to the current item.
enum class Change {
    unchanged,    ///< the version is the same as the current item
    changed,      ///< the version differs from the current item
    originalGone, ///< there is no current item to compare with
    unknown,      ///< not compared (a version that has not been measured)
};

/// The raw value of `change`: its name ("unchanged", "changed", "originalGone", "unknown").
[[nodiscard]] QString rawValue(Change change);
/// The case whose raw value is `raw`, or none.
[[nodiscard]] std::optional<Change> changeFromRawValue(const QString &raw);

inline size_t qHash(Change change, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(change), seed);
}

/// One entry of a folder's top level; `name` is its identity.
struct FolderEntry
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString displayName READ displayName)
    Q_PROPERTY(bool isDirectory MEMBER isDirectory)
    Q_PROPERTY(qint64 size MEMBER size)
    Q_PROPERTY(QVariant modified READ modifiedValue)

public:
    QString name; ///< last path component, its bytes kept (see NativePath); the identity
    bool isDirectory = false;
    qint64 size = 0;                   ///< 0 for folders and when the file system reports none
    std::optional<QDateTime> modified; ///< content modification date, when reported
    qint32 modifiedNanos = 0;          ///< nanoseconds past `modified`'s millisecond (see ItemStat)

    /// `modified` for QML: a date, or undefined.
    [[nodiscard]] QVariant modifiedValue() const
    {
        return modified ? QVariant(*modified) : QVariant();
    }
    /// `name` for showing: bytes that are not UTF-8 appear as U+FFFD.
    [[nodiscard]] QString displayName() const;

    bool operator==(const FolderEntry &) const = default;
};

size_t qHash(const FolderEntry &entry, size_t seed = 0) noexcept;

/// The top-level difference between an earlier copy of a folder and the current folder.
/// Each list is in the file manager's order of names: case-insensitive, digit runs by value.
struct FolderDiff
{
    Q_GADGET
    Q_PROPERTY(QList<FolderEntry> deleted MEMBER deleted)
    Q_PROPERTY(QList<FolderEntry> added MEMBER added)
    Q_PROPERTY(QList<FolderEntry> changed MEMBER changed)
    Q_PROPERTY(qsizetype unchangedCount MEMBER unchangedCount)
    Q_PROPERTY(bool isEmpty READ isEmpty)

public:
    QList<FolderEntry> deleted; ///< only in the earlier copy
    QList<FolderEntry> added;   ///< only in the current folder
    QList<FolderEntry> changed; ///< in both but not the same; the earlier copy's entries
    qsizetype unchangedCount = 0;

    /// Three empty lists and no unchanged entry.
    [[nodiscard]] static FolderDiff empty() { return {}; }
    /// No entry is deleted, added or changed.
    [[nodiscard]] bool isEmpty() const
    {
        return deleted.isEmpty() && added.isEmpty() && changed.isEmpty();
    }

    bool operator==(const FolderDiff &) const = default;
};

size_t qHash(const FolderDiff &diff, size_t seed = 0) noexcept;

/// Compares copies of items. Stateless, thread-safe, read-only and blocking; nothing here
/// throws or reports an error: failures to read fold into the results. Paths are absolute.
namespace Compare {

/// Files larger than this (256 MiB) are never compared byte by byte.
inline constexpr qint64 contentCompareLimit = 268'435'456;

/// The change rule: how the version at `versionPath` (measured `versionStat`) relates to the
/// current item at `currentPath` (measured `currentStat`, none when it is gone). Never `unknown`.
[[nodiscard]] Change change(const QString &versionPath, const ItemStat &versionStat,
                            const QString &currentPath, const std::optional<ItemStat> &currentStat);

/// The top level of `oldFolder` (the earlier copy) set against that of `newFolder` (the
/// current one). Reads no file contents and never descends into subfolders.
[[nodiscard]] FolderDiff folderDiff(const QString &oldFolder, const QString &newFolder);

/// The visible entries directly inside `folder` by name; empty when it cannot be listed.
/// Hidden entries (names starting with ".") are skipped; links are described, not followed.
[[nodiscard]] QHash<QString, FolderEntry> listing(const QString &folder);

/// Sorts `entries` in the file manager's order of names, the order of FolderDiff's lists.
void sortByName(QList<FolderEntry> &entries);

/// True when the comparison has no deleted, added or changed entry.
[[nodiscard]] bool isEmpty(const FolderDiff &diff);

/// True when both are regular files that can be opened and read to their ends and hold the
/// same bytes. Anything else (a FIFO, a device) is never opened for reading and is not the same.
[[nodiscard]] bool sameContents(const QString &pathA, const QString &pathB);

/// Same kind, size and item count, and both dates present and less than a second apart.
[[nodiscard]] bool sameStat(const ItemStat &a, const ItemStat &b);

} // namespace Compare
