#pragma once

#include "Expected.h"
#include "FileError.h"
#include "FileKit.h"

#include <QByteArray>
#include <QString>

/// Moves items to the Trash.
class Trasher
{
public:
    virtual ~Trasher() = default;

    /// Moves the item at `path` (a symbolic link itself, not what it points to) to the Trash and
    /// returns where it went; fails with the file system's error when it cannot.
    [[nodiscard]] virtual Expected<QString, FileError> trash(const QString &path) = 0;

    /// Moves the entry `name` of the open folder `folder` to the Trash as the item `as` of that
    /// folder (the name the Trash gives it and the place it would put it back), acting on that
    /// folder even if a folder on `path` (the item's path, for messages) was swapped meanwhile.
    /// A replace holds the current item under a hidden name while it trashes it. By default it
    /// calls trash() with the entry's path.
    [[nodiscard]] virtual Expected<QString, FileError>
    trashEntry(int folder, const QByteArray &name, const QByteArray &as, const QString &path);
};

/// The desktop's Trash (freedesktop.org Trash on Linux): the home Trash for items on its file
/// system, else the Trash at the top of the item's file system. Names keep their bytes.
class SystemTrash final : public Trasher
{
public:
    /// renameat2(2), through which items go into the Trash.
    using Rename = FileKit::Rename;

    /// A Trash that renames with `rename`: a test stands in a file system without its flags.
    explicit SystemTrash(Rename rename = ::renameat2)
        : m_rename(rename)
    {}

    [[nodiscard]] Expected<QString, FileError> trash(const QString &path) override;
    [[nodiscard]] Expected<QString, FileError> trashEntry(int folder, const QByteArray &name,
                                                          const QByteArray &as,
                                                          const QString &path) override;

    /// The original path that the Trash entry of the item at `pathInTrash` gives, as written
    /// there; empty for an item outside a Trash or without an entry.
    [[nodiscard]] static QString trashInfoPath(const QString &pathInTrash);
    /// Drops the Trash entry of an item moved back out of the Trash, so that the Trash does not
    /// list a ghost.
    static void forgetTrashInfo(const QString &pathInTrash);

private:
    Rename m_rename;
};
