// Times TextDiff::diff + collapse against GNU `diff --minimal -U3` on the same pair of texts,
// and compares their peak memory. Each side's peak is that of a fresh process, read by
// /usr/bin/time: a child spawned straight from this big process would inherit its high-water
// mark, since ru_maxrss survives exec.
//
//   bench_textdiff              run every case and print a table
//   bench_textdiff --once A B   (internal) load A and B, diff and collapse once, exit

#include "TextDiff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct ChildRun
{
    double seconds = 0;
    int exitCode = -1;
};

// Runs a program with its output sent to /dev/null and times it.
ChildRun runChild(const QStringList &arguments)
{
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

struct Measured
{
    double seconds = 0;
    long peakKiB = -1; ///< -1 when /usr/bin/time is missing
    int exitCode = -1;
};

// Runs `arguments` under /usr/bin/time when it is there, for the peak resident memory of a
// fresh process; times the run from here either way.
Measured measureRun(const QStringList &arguments)
{
    const QString time = QStringLiteral("/usr/bin/time");
    Measured measured;
    if (!QFile::exists(time)) {
        const ChildRun run = runChild(arguments);
        measured.seconds = run.seconds;
        measured.exitCode = run.exitCode;
        return measured;
    }
    QTemporaryDir dir;
    const QString report = dir.filePath("rss");
    const ChildRun run = runChild(QStringList{time, "-f", "%M", "-o", report} + arguments);
    measured.seconds = run.seconds;
    measured.exitCode = run.exitCode;
    QFile file(report);
    if (file.open(QIODevice::ReadOnly)) {
        // time writes a note first when the command exits with a status other than 0.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        measured.peakKiB = lines.last().trimmed().toLong();
    }
    return measured;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class TextMaker
{
public:
    explicit TextMaker(quint64 seed)
        : m_random(seed)
    {}

    // A line of source-like text; one in eight is a common short line, as in real files.
    QString line()
    {
        static const char *const common[] = {
            "", "}", "{", "    }", "        break;", "    return result;", "#endif", "*/"};
        if (m_random() % 8 == 0)
            return QString::fromLatin1(common[m_random() % 8]);
        return word(20 + int(m_random() % 70));
    }

    // A line picked from a fixed pool, so that every line has partners all over the other text.
    QString poolLine(int poolSize)
    {
        const quint64 pick = m_random() % quint64(poolSize);
        std::mt19937_64 poolRandom(pick * 7919 + 17);
        QString text;
        const int length = 20 + int(poolRandom() % 70);
        for (int i = 0; i < length; ++i)
            text += QChar(u'a' + int(poolRandom() % 26));
        return text;
    }

    quint64 next() { return m_random(); }

private:
    QString word(int length)
    {
        QString text;
        text.reserve(length);
        for (int i = 0; i < length; ++i)
            text += (m_random() % 6 == 0) ? QChar(u' ') : QChar(u'a' + int(m_random() % 26));
        return text;
    }

    std::mt19937_64 m_random;
};

constexpr qsizetype targetBytes = 4 * 1024 * 1024 - 4096;

QStringList fill(const std::function<QString()> &makeLine)
{
    QStringList lines;
    qsizetype bytes = 0;
    while (bytes < targetBytes) {
        lines.append(makeLine());
        bytes += lines.last().size() + 1;
    }
    return lines;
}

void writeLines(const QString &path, const QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write((lines.join('\n') + '\n').toUtf8());
}

struct Case
{
    const char *name;
    QString oldPath;
    QString newPath;
    int runs;
};

int runOnce(const QString &oldPath, const QString &newPath)
{
    const std::optional<QString> oldText = TextDiff::text(oldPath);
    const std::optional<QString> newText = TextDiff::text(newPath);
    if (!oldText || !newText)
        return 2;
    const QList<DiffLine> rows = TextDiff::diff(*oldText, *newText);
    const QList<DiffLine> shortened = TextDiff::collapse(rows, 3);
    const TextDiff::Counts counts = TextDiff::counts(rows);
    return counts.removed + counts.added > 0 && !shortened.isEmpty() ? 1 : 0;
}

void measure(const Case &c, const QString &self)
{
    const std::optional<QString> oldText = TextDiff::text(c.oldPath);
    const std::optional<QString> newText = TextDiff::text(c.newPath);
    if (!oldText || !newText)
        qFatal("generated text did not load");

    std::vector<double> ours, theirs;
    TextDiff::Counts counts;
    qsizetype shortRows = 0;
    for (int run = 0; run < c.runs; ++run) {
        const auto start = Clock::now();
        {
            const QList<DiffLine> rows = TextDiff::diff(*oldText, *newText);
            const QList<DiffLine> shortened = TextDiff::collapse(rows, 3);
            counts = TextDiff::counts(rows);
            shortRows = shortened.size();
        }
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const QStringList gnuDiff = {"diff", "--minimal", "-U3", c.oldPath, c.newPath};
    const QStringList mineOnce = {self, "--once", c.oldPath, c.newPath};
    std::vector<double> oursWhole;
    long oursRss = 0, theirsRss = 0;
    for (int run = 0; run < c.runs; ++run) {
        const Measured mine = measureRun(mineOnce);
        oursWhole.push_back(mine.seconds);
        oursRss = std::max(oursRss, mine.peakKiB);
        const Measured gnu = measureRun(gnuDiff);
        if (gnu.exitCode != 1)
            qFatal("diff failed (%d)", gnu.exitCode);
        theirs.push_back(gnu.seconds);
        theirsRss = std::max(theirsRss, gnu.peakKiB);
    }
    const long idleRss = measureRun({self, "--idle"}).peakKiB;

    const double a = median(ours), w = median(oursWhole), b = median(theirs);
    std::printf("%s: %lld old / %lld new lines, %lld removed, %lld added, %lld rows shown\n",
                c.name, qlonglong(TextDiff::lines(*oldText).size()),
                qlonglong(TextDiff::lines(*newText).size()), qlonglong(counts.removed),
                qlonglong(counts.added), qlonglong(shortRows));
    std::printf("  TextDiff::diff + collapse      %9.1f ms  (median of %d)\n", a * 1000, c.runs);
    std::printf("  whole process (load + diff)    %9.1f ms\n", w * 1000);
    std::printf("  diff --minimal -U3 process     %9.1f ms\n", b * 1000);
    std::printf("  ratio ours/diff                 in-process %.2f, whole process %.2f\n", a / b,
                w / b);
    std::printf("  peak memory: ours %ld KiB (idle process %ld KiB), diff %ld KiB\n\n", oursRss,
                idleRss, theirsRss);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--once")
        return runOnce(args[2], args[3]);
    if (args.size() == 2 && args[1] == "--idle")
        return 0;
    const QString self = QCoreApplication::applicationFilePath();

    QTemporaryDir dir;
    TextMaker maker(42);

    // 1. About 4 MiB of text, 100 lines replaced at scattered places.
    const QStringList base = fill([&] { return maker.line(); });
    QStringList edited = base;
    for (int i = 0; i < 100; ++i)
        edited[qsizetype(maker.next() % quint64(edited.size()))] = maker.line() + " (edited)";
    writeLines(dir.filePath("few-old.txt"), base);
    writeLines(dir.filePath("few-new.txt"), edited);

    // 2. Every line rewritten: no line of one text occurs in the other.
    const QStringList rewritten = fill([&] { return maker.line() + " (rewritten)"; });
    writeLines(dir.filePath("all-new.txt"), rewritten);

    // 3. The worst case: both texts drawn independently from one pool of 2,000 lines, so nearly
    // every line is an edit and every line still has partners everywhere in the other text.
    const QStringList poolA = fill([&] { return maker.poolLine(2000); });
    const QStringList poolB = fill([&] { return maker.poolLine(2000); });
    writeLines(dir.filePath("pool-old.txt"), poolA);
    writeLines(dir.filePath("pool-new.txt"), poolB);

    // Warm the page cache for both sides alike.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        runChild({"cat", dir.filePath(name)});

    measure({"100 changed lines", dir.filePath("few-old.txt"), dir.filePath("few-new.txt"), 7},
            self);
    measure({"every line rewritten", dir.filePath("few-old.txt"), dir.filePath("all-new.txt"), 5},
            self);
    measure({"worst case (shuffled pool)", dir.filePath("pool-old.txt"),
             dir.filePath("pool-new.txt"), 1},
            self);
    return 0;
}
