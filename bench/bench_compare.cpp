// Times Compare::sameContents against GNU cmp on two 256 MiB files (equal, and differing in the
// last byte), both read from a warm page cache, and Compare::folderDiff on two folders of
// 10,000 top-level entries, next to `ls -l` of the same two folders for scale.

#include "BenchSupport.h"

#include "Compare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

// Writes three 256 MiB files from one seed so that they match, then flips the last byte of the
// third and warms the cache once for all three. Each file case takes turns between
// Compare::sameContents, cmp and cmp -s, and reports medians. The folder cases build folders of
// one-byte files with fixed times, warm them with one listing, then take turns between
// Compare::folderDiff and ls -l. The last diff's counts go into the notes.
constexpr qint64 fileBytes = Compare::contentCompareLimit; // 256 MiB, the most still compared
// An odd count, so the median is a single run: with 11 runs it is the sixth fastest.
constexpr int runs = 11;

void writeRandomFile(const QString &path, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    // Each pass writes one 1 MiB block, so the file grows in 1 MiB steps until it reaches
    // fileBytes.
    std::vector<quint64> block(1 << 17); // 1 MiB
    quint64 state = seed;
    for (qint64 written = 0; written < fileBytes; written += qint64(block.size() * 8)) {
        for (quint64 &word : block) {
            // A xorshift step: the same seed always gives the same bytes. A state of zero would
            // stay zero.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        if (file.write(reinterpret_cast<const char *>(block.data()), qint64(block.size() * 8)) !=
            qint64(block.size() * 8))
            qFatal("cannot write %s", qPrintable(path));
    }
}

void compareFiles(const QString &name, const QString &a, const QString &b, bool expectSame)
{
    Bench::progress("%s…", qPrintable(name));
    std::vector<double> ours;
    Bench::Side cmp, cmpSilent;
    // GNU cmp exits 0 for equal files and 1 when they differ. Side::run stops the program on any
    // other status.
    const int expectedStatus = expectSame ? 0 : 1;
    Bench::alternate(
        runs,
        {[&] {
             bool same = false;
             ours.push_back(Bench::timeMs([&] { same = Compare::sameContents(a, b); }));
             // A wrong answer stops the program, so a timing is never reported for a wrong result.
             if (same != expectSame)
                 qFatal("sameContents gave the wrong answer");
         },
         [&] {
             cmp.run({QStringLiteral("cmp"), a, b}, expectedStatus);
         },
         [&] {
             cmpSilent.run({QStringLiteral("cmp"), QStringLiteral("-s"), a, b}, expectedStatus);
         }});
    // A goal of 1.1 means our median may be at most 1.1 times cmp's. The cmp -s median is noted
    // only.
    Bench::report({name, Bench::median(ours), QStringLiteral("cmp"), Bench::median(cmp.ms), 1.1,
                   QStringLiteral("cmp -s %1 ms; %2 runs")
                       .arg(Bench::median(cmpSilent.ms), 0, 'f', 1)
                       .arg(runs)});
}

void setTime(const QString &path, qint64 secondsSinceEpoch)
{
    // Access and modification time both get the same whole second, so two entries of one name
    // differ only when the tweak moves their time.
    const struct timeval times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    if (::utimes(QFile::encodeName(path).constData(), times) != 0)
        qFatal("cannot set the time of %s", qPrintable(path));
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
        if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
            qFatal("cannot write %s", qPrintable(file));
        f.close();
        setTime(file, when);
    }
}

void compareFolders(const QString &name, const QString &oldFolder, const QString &newFolder)
{
    Bench::progress("%s…", qPrintable(name));
    const QStringList ls = {QStringLiteral("ls"), QStringLiteral("-l"), oldFolder, newFolder};
    Bench::runTool(ls); // the same warm-up for both sides: one listing of each folder
    // Kept outside the runs so that the last run's counts can go into the notes.
    FolderDiff diff;
    std::vector<double> ours;
    Bench::Side peer;
    Bench::alternate(runs, {[&] {
                                ours.push_back(Bench::timeMs(
                                    [&] { diff = Compare::folderDiff(oldFolder, newFolder); }));
                            },
                            [&] { peer.run(ls, 0); }});
    // There is no goal: ls -l only gives a sense of scale, as it does not compare.
    Bench::report({name, Bench::median(ours), QStringLiteral("ls -l (both folders)"),
                   Bench::median(peer.ms), std::nullopt,
                   QStringLiteral("%1 deleted, %2 added, %3 changed, %4 unchanged; %5 runs")
                       .arg(diff.deleted.size())
                       .arg(diff.added.size())
                       .arg(diff.changed.size())
                       .arg(diff.unchangedCount)
                       .arg(runs)});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("cannot make a temporary folder");

    Bench::progress("writing three files of 256 MiB…");
    const QString a = dir.filePath("a.bin");
    const QString b = dir.filePath("b.bin");
    const QString c = dir.filePath("c.bin");
    for (const QString &path : {a, b, c})
        writeRandomFile(path, 88172645463325252ull);
    {
        QFile last(c);
        char byte = 0;
        // getChar moves past the byte, so the second seek returns to it. XOR with a nonzero value
        // always changes the byte.
        if (!last.open(QIODevice::ReadWrite) || !last.seek(fileBytes - 1) || !last.getChar(&byte) ||
            !last.seek(fileBytes - 1) || !last.putChar(char(byte ^ 0x5a)))
            qFatal("cannot edit %s", qPrintable(c));
    }
    Bench::warmCache({a, b, c});

    compareFiles(QStringLiteral("byte comparison, equal 256 MiB files"), a, b, true);
    compareFiles(QStringLiteral("byte comparison, 256 MiB files differing in the last byte"), a, c,
                 false);

    // Folders: 10,000 files each; the new one loses 100, gains 100 and has 100 touched later.
    Bench::progress("making folders of 10,000 files…");
    makeFolder(dir.filePath("old"), 10'000, "Document");
    // Every 100th file is renamed, giving 100 deleted and 100 added. Index 50 of each hundred is
    // an hour later, giving 100 changed. That makes 300 differences, as the case's name says.
    makeFolder(dir.filePath("new"), 10'000, "Document", [](int i, QString &name, qint64 &when) {
        if (i % 100 == 0)
            name = QStringLiteral("New document %1.txt").arg(i);
        else if (i % 100 == 50)
            when += 3600;
    });
    // The prefix differs, so no name matches old: for example "Picture 5.txt" against "Document
    // 5.txt".
    makeFolder(dir.filePath("other"), 10'000, "Picture");

    compareFolders(QStringLiteral("folder comparison, 10,000 entries, 300 differences"),
                   dir.filePath("old"), dir.filePath("new"));
    compareFolders(QStringLiteral("folder comparison, 10,000 entries, no name in common"),
                   dir.filePath("old"), dir.filePath("other"));
    return 0;
}
