#pragma once

#include "Restore.h"

#include "NativePath.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/// What the restorer, the Trash and the file-operation tests share: a fake home whose Trash they
/// may fill, a restorer with a fixed clock, and file operations and trashers that fail on cue.
namespace RestoreTestKit {

inline const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), QTimeZone::utc());
inline const QDateTime versionDate(QDate(2025, 3, 5), QTime(14, 7), QTimeZone::utc());
inline const QString versionStamp = QStringLiteral("Mar 5 2.07pm");

inline QByteArray read(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    QFile file;
    const QByteArray contents = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)
                                    ? file.readAll()
                                    : "<unreadable>";
    return contents;
}

inline struct stat lstatOf(const QString &path)
{
    struct stat st = {};
    ::lstat(NativePath::encode(path).constData(), &st);
    return st;
}

inline QByteArray linkText(const QString &path)
{
    QByteArray text(4096, '\0');
    const ssize_t length =
        ::readlink(QFile::encodeName(path).constData(), text.data(), text.size());
    text.truncate(length < 0 ? 0 : length);
    return text;
}

inline bool present(const QString &path)
{
    struct stat st;
    return ::lstat(NativePath::encode(path).constData(), &st) == 0;
}

/// Adds the contents of every regular file at or below `path` to `found`, links not followed,
/// whatever the bytes of the names.
inline void collectContents(const QByteArray &path, QList<QByteArray> &found)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode))
        found.append(read(NativePath::decode(path)));
    if (!S_ISDIR(st.st_mode))
        return;
    DIR *folder = ::opendir(path.constData());
    if (!folder)
        return;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            collectContents(path + '/' + name, found);
    }
    ::closedir(folder);
}

/// The contents of every regular file below each of `roots` (or the root itself).
inline QList<QByteArray> contentsBelow(const QStringList &roots)
{
    QList<QByteArray> found;
    for (const QString &root : roots)
        collectContents(NativePath::encode(root), found);
    return found;
}

/// Names in `folder` that belong to a replace's hidden temporary copy.
inline QStringList temporaries(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".yestercopy-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

/// A trasher that does what it is told.
class ScriptedTrasher final : public Trasher
{
public:
    explicit ScriptedTrasher(std::function<Expected<QString, FileError>(const QString &)> action)
        : m_action(std::move(action))
    {}
    Expected<QString, FileError> trash(const QString &path) override { return m_action(path); }

private:
    std::function<Expected<QString, FileError>(const QString &)> m_action;
};

/// File operations that fail where a test says.
class FaultyFiles final : public FileOperations
{
public:
    int failingFile = 0; ///< the n-th regular file copied breaks off half-way (0: none)
    std::function<bool(const QString &source, const QString &target)> moveFails;
    bool syncAfterMoveFails = false; ///< every sync after a move that worked fails (EIO)
    bool removeFails = false;
    bool exchangeRefused = false; ///< the file system cannot swap two entries (EINVAL)

    Expected<void, FileError> move(const EntryRef &source, const EntryRef &target,
                                   const QString &item) override
    {
        if (moveFails && moveFails(source.path, target.path))
            return FileError{QStringLiteral("Injected move failure")};
        auto moved = FileOperations::move(source, target, item);
        m_moved = m_moved || moved;
        return moved;
    }
    int exchange(const EntryRef &a, const EntryRef &b) override
    {
        return exchangeRefused ? EINVAL : FileOperations::exchange(a, b);
    }
    bool remove(const EntryRef &entry) override
    {
        return !removeFails && FileOperations::remove(entry);
    }
    int sync(int fd) override
    {
        return syncAfterMoveFails && m_moved ? EIO : FileOperations::sync(fd);
    }

protected:
    Expected<void, FileError> copyContents(int from, int to, const QString &source,
                                           const QString &item, StopTest stopped) override
    {
        if (++m_files != failingFile)
            return FileOperations::copyContents(from, to, source, item, stopped);
        QByteArray half(QFileInfo(source).size() / 2, '\0');
        if (::read(from, half.data(), half.size()) != half.size() ||
            ::write(to, half.constData(), half.size()) != half.size())
            qFatal("could not write the half copy");
        return FileError{QStringLiteral("Input/output error")};
    }

private:
    int m_files = 0;
    bool m_moved = false;
};

/// A fake home, so that the real user's Trash stays out of reach, and what tests of it use.
class RestoreHome
{
protected:
    QTemporaryDir m_home;
    bool m_trashHere = false; ///< temporary items share the fake home's file system

    [[nodiscard]] QString trashFiles() const
    {
        return m_home.filePath(QStringLiteral("data/Trash/files"));
    }
    [[nodiscard]] QString trashInfo() const
    {
        return m_home.filePath(QStringLiteral("data/Trash/info"));
    }

    static Restorer restorer(QStringList roots = {}, std::shared_ptr<Trasher> trasher = {},
                             std::shared_ptr<FileOperations> files = {})
    {
        return Restorer(
            std::move(roots), trasher ? trasher : std::make_shared<SystemTrash>(),
            [] { return now; }, std::move(files));
    }

    /// Every content in `kept` is still at `place` or in the Trash.
    void verifyKept(const QList<QByteArray> &kept, const QStringList &places)
    {
        const QList<QByteArray> there = contentsBelow(places + QStringList{trashFiles()});
        for (const QByteArray &content : kept)
            QVERIFY2(there.contains(content), content.constData());
    }

    /// Points the home and the data folder at the fake home; for initTestCase().
    void setUpHome()
    {
        QVERIFY(m_home.isValid());
        // Keep the real user's Trash out of reach: Qt puts trashed items of the home's file
        // system in $XDG_DATA_HOME/Trash and compares volumes with $HOME.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("TZ", "UTC");
        QDir().mkpath(m_home.filePath(QStringLiteral("data")));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                 m_home.filePath(QStringLiteral("data")));

        TestSupport::TempTree probe;
        m_trashHere = lstatOf(probe.path()).st_dev == lstatOf(m_home.path()).st_dev;
    }
};

} // namespace RestoreTestKit
