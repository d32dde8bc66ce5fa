#pragma once

#include "NativePath.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

/// Owns a POSIX file descriptor and closes it when it goes out of scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }

    /// The descriptor; negative when none is held.
    [[nodiscard]] int get() const { return m_fd; }

    /// Closes now and reports the close's own result (a write-back failure shows up here);
    /// 0 when nothing was held.
    int close()
    {
        const int result = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

/// Opens `path` for reading, close-on-exec, with `extraFlags` added and retried when a signal
/// interrupts it. Negative when it cannot be opened.
inline int openForReading(const QString &path, int extraFlags = 0)
{
    const QByteArray name = NativePath::encode(path);
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | extraFlags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

/// The open `fd` is a regular file (not a folder, FIFO, socket or device).
inline bool isRegularFile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/// The names in the open folder `fd` other than "." and ".."; none when it cannot be listed to
/// its end (errno says why).
inline std::optional<QList<QByteArray>> namesIn(int fd)
{
    DIR *dir = ::fdopendir(::dup(fd));
    if (!dir)
        return std::nullopt;
    QList<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    return names;
}

/// The names in the folder at `path` other than "." and "..", their bytes kept (see
/// NativePath); empty when it cannot be listed.
inline QStringList namesIn(const QString &path)
{
    QStringList names;
    const FileDescriptor folder(openForReading(path, O_DIRECTORY));
    if (folder.get() < 0)
        return names;
    for (const QByteArray &name : namesIn(folder.get()).value_or(QList<QByteArray>()))
        names.append(NativePath::decode(name));
    return names;
}
