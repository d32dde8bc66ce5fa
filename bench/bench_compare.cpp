// Times Compare::sameContents against GNU cmp on two 256 MiB files (equal, and differing in the
// last byte), both read from a warm page cache, and Compare::folderDiff on two folders of
// 10,000 top-level entries.

#include "Compare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 fileBytes = Compare::contentCompareLimit; // 256 MiB, still compared
constexpr int runs = 5;

double seconds(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs a program with its output sent to /dev/null; returns its exit status.
int runTool(const QStringList &arguments)
{
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeRandomFile(const QString &path, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    std::vector<quint64> block(1 << 17); // 1 MiB
    quint64 state = seed;
    for (qint64 written = 0; written < fileBytes; written += qint64(block.size() * 8)) {
        for (quint64 &word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * 8));
    }
}

void compareFiles(const char *name, const QString &a, const QString &b, bool expectSame)
{
    std::vector<double> ours, cmpSilent, cmpPlain;
    for (int run = 0; run < runs; ++run) {
        bool same = false;
        ours.push_back(seconds([&] { same = Compare::sameContents(a, b); }));
        if (same != expectSame)
            qFatal("sameContents gave the wrong answer");
        int status = -1;
        cmpSilent.push_back(seconds([&] { status = runTool({"cmp", "-s", a, b}); }));
        if ((status == 0) != expectSame)
            qFatal("cmp -s gave an unexpected status %d", status);
        cmpPlain.push_back(seconds([&] { runTool({"cmp", a, b}); }));
    }
    const double mine = median(ours), silent = median(cmpSilent), plain = median(cmpPlain);
    std::printf("%s (256 MiB each, median of %d):\n", name, runs);
    std::printf("  Compare::sameContents  %8.1f ms\n", mine * 1000);
    std::printf("  cmp -s                 %8.1f ms   ratio ours/cmp -s %.2f\n", silent * 1000,
                mine / silent);
    std::printf("  cmp                    %8.1f ms   ratio ours/cmp    %.2f\n\n", plain * 1000,
                mine / plain);
    std::fflush(stdout);
}

void setTime(const QString &path, qint64 secondsSinceEpoch)
{
    const struct timeval times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    ::utimes(QFile::encodeName(path).constData(), times);
}

void makeFolder(const QString &path, int count, const QString &prefix,
                const std::function<void(int, QString &, qint64 &)> &tweak = {})
{
    QDir().mkpath(path);
    for (int i = 0; i < count; ++i) {
        QString name = QStringLiteral("%1 %2.txt").arg(prefix).arg(i);
        qint64 when = 1'700'000'000;
        if (tweak)
            tweak(i, name, when);
        const QString file = path + '/' + name;
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        f.write("x");
        f.close();
        setTime(file, when);
    }
}

void compareFolders(const char *name, const QString &oldFolder, const QString &newFolder)
{
    FolderDiff diff;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
        times.push_back(seconds([&] { diff = Compare::folderDiff(oldFolder, newFolder); }));
    std::printf("%s: %lld deleted, %lld added, %lld changed, %lld unchanged\n", name,
                qlonglong(diff.deleted.size()), qlonglong(diff.added.size()),
                qlonglong(diff.changed.size()), qlonglong(diff.unchangedCount));
    std::printf("  Compare::folderDiff    %8.1f ms  (median of %d)\n\n", median(times) * 1000,
                runs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.bin");
    const QString b = dir.filePath("b.bin");
    const QString c = dir.filePath("c.bin");
    writeRandomFile(a, 88172645463325252ull);
    writeRandomFile(b, 88172645463325252ull);
    writeRandomFile(c, 88172645463325252ull);
    {
        QFile last(c);
        if (!last.open(QIODevice::ReadWrite) || !last.seek(fileBytes - 1))
            qFatal("cannot edit %s", qPrintable(c));
        char byte = 0;
        last.getChar(&byte);
        last.seek(fileBytes - 1);
        last.putChar(char(byte ^ 0x5a));
    }
    // Warm the page cache the same way for both tools.
    for (const QString &path : {a, b, c}) {
        runTool({"cat", path});
        runTool({"cat", path});
    }

    compareFiles("equal files", a, b, true);
    compareFiles("files differing in the last byte", a, c, false);

    // Folders: 10,000 files each; the new one loses 100, gains 100 and has 100 touched later.
    makeFolder(dir.filePath("old"), 10'000, "Document");
    makeFolder(dir.filePath("new"), 10'000, "Document", [](int i, QString &name, qint64 &when) {
        if (i % 100 == 0)
            name = QStringLiteral("New document %1.txt").arg(i);
        else if (i % 100 == 50)
            when += 3600;
    });
    makeFolder(dir.filePath("other"), 10'000, "Picture");
    runTool({"ls", "-l", dir.filePath("old"), dir.filePath("new"), dir.filePath("other")});

    compareFolders("folders of 10,000 entries, 300 differences", dir.filePath("old"),
                   dir.filePath("new"));
    compareFolders("folders of 10,000 entries, no name in common", dir.filePath("old"),
                   dir.filePath("other"));
    return 0;
}
