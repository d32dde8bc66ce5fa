#pragma once

#include "CommandRunner.h"
#include "FileDescriptor.h"
#include "Locator.h"
#include "TMParse.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

/// The mounter's own failures, each with a message for the user.
struct MountError
{
    enum class Kind { notPermitted, failed, stillMounted };

    Kind kind = Kind::failed;
    /// The tool's trimmed output (notPermitted, failed), a status text (failed) or the mount
    /// folder's path (stillMounted).
    QString payload;

    [[nodiscard]] static MountError notPermitted(QString output)
    {
        return {Kind::notPermitted, std::move(output)};
    }
    [[nodiscard]] static MountError failed(QString output)
    {
        return {Kind::failed, std::move(output)};
    }
    [[nodiscard]] static MountError stillMounted(QString folder)
    {
        return {Kind::stillMounted, std::move(folder)};
    }

    /// The user-facing message of this failure.
    [[nodiscard]] QString description() const;

    bool operator==(const MountError &) const = default;
};

/// The mount folder could not be made: the file system's own error, passed on as it came.
struct MountFolderError
{
    int code = 0; ///< the system's error number (errno)
    QString path; ///< the folder that could not be made

    /// The path followed by the system's own text for `code`.
    [[nodiscard]] QString description() const;

    bool operator==(const MountFolderError &) const = default;
};

/// Why a mount failed: one of the mounter's own failures, or the file system's error passed on
/// unchanged.
class MountFailure
{
public:
    MountFailure(MountError error)
        : m_error(std::move(error))
    {}
    MountFailure(MountFolderError error)
        : m_error(std::move(error))
    {}

    /// The mounter's own error, or null when the mount folder could not be made.
    [[nodiscard]] const MountError *mountError() const { return std::get_if<MountError>(&m_error); }
    /// The file system's error, or null when the mount itself failed.
    [[nodiscard]] const MountFolderError *folderError() const
    {
        return std::get_if<MountFolderError>(&m_error);
    }
    /// The error's own description, for the message bar.
    [[nodiscard]] QString description() const;

    bool operator==(const MountFailure &) const = default;

private:
    std::variant<MountError, MountFolderError> m_error;
};

/// The outcome of SnapshotMounting::mount: the mount folder, or why there is none.
struct MountResult
{
    QString folder;                    ///< absolute path of the mount folder; empty on failure
    std::optional<MountFailure> error; ///< present exactly when the mount failed

    [[nodiscard]] bool ok() const { return !error.has_value(); }

    [[nodiscard]] static MountResult mounted(QString folder) { return {std::move(folder), {}}; }
    [[nodiscard]] static MountResult failed(MountFailure failure)
    {
        return {{}, std::move(failure)};
    }

    bool operator==(const MountResult &) const = default;
};

/// The outcome of SnapshotMounting::unmount: nothing, or why the folder is still mounted.
using UnmountResult = std::optional<MountError>;

/// Mounts local snapshots read-only and unmounts them again. Both operations may be called
/// from any thread, several at a time; their futures never hold an exception.
class SnapshotMounting
{
public:
    virtual ~SnapshotMounting() = default;

    /// Mounts `snapshot` of `volume` read-only and gives the folder it is mounted in.
    [[nodiscard]] virtual QFuture<MountResult> mount(const LocalSnapshot &snapshot,
                                                     const VolumeInfo &volume) const = 0;

    /// Unmounts the mount folder at `folder` (an absolute path).
    [[nodiscard]] virtual QFuture<UnmountResult> unmount(const QString &folder) const = 0;
};

/// Mounts with the system tools, through a runner, in folders of their own below `base`.
/// Keeps no state: the system's mount table and the folders below `base` are the state.
class SystemMounter final : public SnapshotMounting
{
public:
    SystemMounter(std::shared_ptr<const CommandRunner> runner, QString base);

    [[nodiscard]] const std::shared_ptr<const CommandRunner> &runner() const { return m_runner; }
    [[nodiscard]] const QString &base() const { return m_base; }

    /// "Yestercopy-mounts" in the application's private folder (NativePath::privateFolder(),
    /// shared with the instance lock); empty when there is none.
    [[nodiscard]] static QString defaultBase();

    /// The arguments of the mount_apfs run that mounts `snapshot` of `volume` at `folder`.
    [[nodiscard]] static QStringList
    mountArguments(const LocalSnapshot &snapshot, const VolumeInfo &volume, const QString &folder);

    /// Makes a new folder below `base` (the snapshot name's first 80 characters, "-" and six
    /// characters of a new UUID; a "/" in the name becomes "_"), runs mount_apfs on it and
    /// gives the folder; on a failed run the empty folder is removed again. `base` is made 0700
    /// when missing; a base or mount folder that is a link, is not a folder, is another user's
    /// or may be written by others is refused, also when it changes before mount_apfs runs; so
    /// is a base below a link or below a folder that is not root's or this user's, or that
    /// others may write in without the sticky bit.
    /// A folder that cannot be made or is refused fails with the file system's error and runs
    /// nothing.
    [[nodiscard]] QFuture<MountResult> mount(const LocalSnapshot &snapshot,
                                             const VolumeInfo &volume) const override;

    /// Runs umount, then "diskutil unmount" when umount fails; removes the empty folder after
    /// either succeeds. When both fail the folder stays and the result is stillMounted.
    [[nodiscard]] QFuture<UnmountResult> unmount(const QString &folder) const override;

    /// The mount points in the system's mount table that lie below `base`, in table order.
    [[nodiscard]] QStringList leftoverMounts() const;

    /// The entries of `mountPoints` that lie strictly below `base` (a "/private" prefix on
    /// either side is ignored), in their order and as given.
    [[nodiscard]] static QStringList leftovers(const QStringList &mountPoints, const QString &base);

    /// Unmounts in turn every leftover mount that a mount made: a folder of `base` itself,
    /// named as mount() names them and mounted read-only (any other is the user's own); then
    /// removes the empty folders in `base`. Does nothing below a base that a mount would
    /// refuse. Failures are ignored.
    [[nodiscard]] QFuture<void> sweep() const;

    /// For each base of this user's own in the temporary folder (OwnMountBase, with its mark)
    /// whose run is gone, its lock being free: sweeps it, through `runner`, and removes it when
    /// that leaves nothing but its mark. A base whose run still holds it, and a folder without
    /// the mark, are not touched. Failures are ignored.
    [[nodiscard]] static QFuture<void>
    sweepAbandonedBases(const std::shared_ptr<const CommandRunner> &runner);

private:
    std::shared_ptr<const CommandRunner> m_runner;
    QString m_base;
};

/// A mount base of a run's own, for a run without the instance lock: a new folder
/// "Yestercopy-mounts-<uid>-XXXXXX" (mode 0700) in the temporary folder, its links resolved,
/// outside every other run's base, holding the file `markName`. The run holds a lock on the
/// folder (flock(2)) for as long as it keeps this object, and the system drops it however the
/// process ends: a marked base whose lock is free belongs to a run that is gone
/// (SystemMounter::sweepAbandonedBases()).
class OwnMountBase
{
public:
    /// The file in every run's own base that tells it from a folder of the user's named alike.
    static constexpr QStringView markName = u".yestercopy-mount-base";

    /// Makes and locks a new base; null when it cannot.
    [[nodiscard]] static std::unique_ptr<OwnMountBase> make();

    /// Removes the base when it is empty, and gives up the lock.
    ~OwnMountBase();
    OwnMountBase(const OwnMountBase &) = delete;
    OwnMountBase &operator=(const OwnMountBase &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }

private:
    OwnMountBase(QString path, FileDescriptor lock);

    QString m_path;
    FileDescriptor m_lock;
};

/// Hands out folders prepared beforehand, keyed by snapshot name, and mounts nothing.
/// Thread-safe: every access to its lists is serialised.
class FolderMounter final : public SnapshotMounting
{
public:
    explicit FolderMounter(QHash<QString, QString> folders);

    [[nodiscard]] QHash<QString, QString> folders() const { return m_folders; }

    /// Every folder handed out by mount() and not unmounted since, in the order handed out.
    [[nodiscard]] QStringList mounted() const;
    void setMounted(QStringList folders);

    /// Every folder passed to unmount(), in order, repeats included.
    [[nodiscard]] QStringList unmounted() const;
    void setUnmounted(QStringList folders);

    /// The folder stored for the snapshot's name; notPermitted ("Operation not permitted")
    /// when there is none. The volume is not used.
    [[nodiscard]] QFuture<MountResult> mount(const LocalSnapshot &snapshot,
                                             const VolumeInfo &volume) const override;

    /// Records `folder` as unmounted and drops it from mounted(). Never fails.
    [[nodiscard]] QFuture<UnmountResult> unmount(const QString &folder) const override;

private:
    const QHash<QString, QString> m_folders;
    mutable QMutex m_mutex;
    mutable QStringList m_mounted;
    mutable QStringList m_unmounted;
};
