#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The text formats behind Volumes: the kernel's mount table (/proc/self/mountinfo) and the
/// simulated volume table (platform/README.md). Pure parsing and matching, no file access.
namespace MountTable {

/// One line of /proc/self/mountinfo.
struct Entry
{
    int id = -1;
    int parentId = -1;
    unsigned major = 0;
    unsigned minor = 0;
    QString mountPoint;  ///< decoded
    QStringList options; ///< per-mount options ("ro", "nosuid", …)
    QString fileSystem;  ///< decoded
    QString source;      ///< decoded mount source ("/dev/sda1", "tmpfs", …)
    QStringList superOptions;

    /// The mount or its file system is read-only.
    [[nodiscard]] bool isReadOnly() const;
};

/// One line of the simulated volume table.
struct Volume
{
    QString mountPoint; ///< absolute: the root followed by the table's mount point
    QString name;
    QString fileSystem;
    bool isReadOnly = false;
};

/// Undoes the kernel's octal escapes ("\040" for a space) in a mountinfo field.
[[nodiscard]] QByteArray unescape(QByteArrayView field);

/// The entries of a mountinfo text, in table order; malformed lines are left out.
[[nodiscard]] QList<Entry> parseMountInfo(const QByteArray &text);

/// The volumes of a volume table whose root folder is `root` (absolute, clean), in table
/// order; blank, comment and malformed lines are left out.
[[nodiscard]] QList<Volume> parseVolumeTable(const QByteArray &text, const QString &root);

/// `path` is `mountPoint` or lies below it ("/" covers every absolute path).
[[nodiscard]] bool covers(const QString &mountPoint, const QString &path);

/// The index of the entry that holds `path` (absolute, canonical): the longest covering mount
/// point, the later entry when two are equally long (it is mounted over the other).
[[nodiscard]] std::optional<qsizetype> mountFor(const QList<Entry> &entries, const QString &path);

/// The index of the volume that holds `path`: the longest covering mount point, the earlier
/// line when two are equally long.
[[nodiscard]] std::optional<qsizetype> volumeFor(const QList<Volume> &volumes, const QString &path);

} // namespace MountTable
