#pragma once

#include "NativePath.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>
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
