#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <ctime>
#include <optional>

/// One mounted volume as the file system reports it for a path.
struct VolumeInfo
{
    Q_GADGET
    Q_PROPERTY(QString mountPoint MEMBER mountPoint)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString fileSystem MEMBER fileSystem)
    Q_PROPERTY(bool isReadOnly MEMBER isReadOnly)

public:
    QString mountPoint; ///< exactly as the mount table gives it
    QString name;       ///< display name
    QString fileSystem; ///< type name, e.g. "apfs"
    bool isReadOnly = false;

    /// The mount point is exactly "/" or "/System/Volumes/Data".
    [[nodiscard]] bool isSystemVolume() const;
    /// The file-system type, lower-cased, is "apfs".
    [[nodiscard]] bool isAPFS() const;

    bool operator==(const VolumeInfo &) const = default;
};

/// The item the user opened.
struct ItemRef
{
    Q_GADGET
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(VolumeInfo volume MEMBER volume)
    Q_PROPERTY(QString relativePath MEMBER relativePath)
    Q_PROPERTY(bool isDirectory MEMBER isDirectory)

public:
    QString url;          ///< absolute, clean path with symbolic links resolved, no trailing "/"
    VolumeInfo volume;    ///< the volume holding the item (or its folder, when it is gone)
    QString relativePath; ///< below volume.mountPoint, no leading "/"; empty for the mount point
    bool isDirectory = false;

    /// The item's display name: the last component of `url`, bytes that are not UTF-8 shown
    /// as U+FFFD.
    [[nodiscard]] QString name() const;

    bool operator==(const ItemRef &) const = default;
};

/// The measurements of one copy of an item.
struct ItemStat
{
    Q_GADGET
    Q_PROPERTY(bool isDirectory MEMBER isDirectory)
    Q_PROPERTY(qint64 size MEMBER size)
    Q_PROPERTY(QVariant modified READ modifiedValue)
    Q_PROPERTY(qint64 itemCount MEMBER itemCount)
    Q_PROPERTY(bool truncated MEMBER truncated)

public:
    bool isDirectory = false; ///< a symbolic link is never a folder here
    qint64 size = 0;          ///< file size, or the sum of the regular files counted below a folder
    std::optional<QDateTime> modified; ///< content modification date, to the millisecond
    qint64 itemCount = 0;   ///< entries counted below a folder, at most the limit; 0 for a file
    bool truncated = false; ///< the folder holds more entries than the limit
    /// The nanoseconds of the modification time past `modified`'s millisecond (0 to 999,999):
    /// the file system's full precision, which comparisons of dates use.
    qint32 modifiedNanos = 0;

    /// `modified` for QML: a date, or undefined.
    [[nodiscard]] QVariant modifiedValue() const
    {
        return modified ? QVariant(*modified) : QVariant();
    }

    bool operator==(const ItemStat &) const = default;
};

/// Where items live and what they measure. Reads only; nothing here throws.
/// Paths are absolute file-system paths; a trailing "/" on an input marks a folder.
namespace Locator {

/// The limit every caller passes to stat().
inline constexpr qint64 statLimit = 50'000;

/// The volume that holds `path`, or none when the file system cannot say.
[[nodiscard]] std::optional<VolumeInfo> volume(const QString &path);

/// `path` below `mountPoint`, without a leading "/"; empty for the mount point itself.
[[nodiscard]] QString relativePath(const QString &path, const QString &mountPoint);

/// The item at `path` with its volume; a missing item is located through its folder.
[[nodiscard]] std::optional<ItemRef> locate(const QString &path,
                                            std::optional<bool> isDirectoryHint = std::nullopt);

/// Something exists at `path`, following symbolic links.
[[nodiscard]] bool exists(const QString &path);

/// Measures the copy at `path`, walking at most `limit` entries of a folder.
[[nodiscard]] std::optional<ItemStat> stat(const QString &path, qint64 limit);

/// The item's place inside one backup folder, if it is there (dangling links count).
[[nodiscard]] std::optional<QString> findInBackup(const ItemRef &item, const QString &backupRoot);

/// The item's place below a mounted snapshot's root, if it is there (dangling links count).
[[nodiscard]] std::optional<QString> urlInRoot(const ItemRef &item, const QString &root);

/// `path` itself is a symbolic link.
[[nodiscard]] bool isSymlink(const QString &path);

/// A modification time from the file system to the millisecond, as ItemStat::modified holds it.
[[nodiscard]] QDateTime modifiedDate(const timespec &time);
/// The nanoseconds of `time` past its millisecond, as ItemStat::modifiedNanos holds them.
[[nodiscard]] qint32 modifiedNanos(const timespec &time);

} // namespace Locator
