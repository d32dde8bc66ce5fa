// Times text comparison (TextDiff::compare, collapse to 3 lines of context and the rows shown)
// against GNU `diff --minimal -U3` on the same pairs of texts, and compares their peak memory.
//
// Each case gives up to two result lines, both against the diff process:
//   diff + collapse          the texts already in memory;
//   load + diff + collapse   the same work as diff: both files read and decoded (TextDiff::text),
//                            compared and shortened in a process that is already running, which
//                            is what the application does when a version is picked.
// Both include freeing the rows. The notes add a fresh process of this program doing the
// second as diff does (started for one comparison), both programs' peak memory, and whether
// both found as many removed and added lines. A case that takes ours minutes runs once, in a
// fresh process, beside a diff stopped at a time limit. One more line times how soon a
// comparison stops once asked to.
//
//   bench_textdiff [WORD]           run every case, or those whose name holds WORD
//   bench_textdiff --once A B [OUT] (internal) load A and B, compare and shorten once, exit;
//                                   OUT receives "removed added"
//   bench_textdiff --idle           (internal) start and exit

#include "BenchSupport.h"

#include "TextDiff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <random>
#include <thread>

namespace {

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
        if (m_pool.size() != poolSize) {
            m_pool.clear();
            std::mt19937_64 poolRandom(7919);
            for (int i = 0; i < poolSize; ++i) {
                QString text;
                const int length = 20 + int(poolRandom() % 70);
                for (int k = 0; k < length; ++k)
                    text += QChar(u'a' + int(poolRandom() % 26));
                m_pool.append(text);
            }
        }
        return m_pool[qsizetype(m_random() % quint64(poolSize))];
    }

    // "a" or "b".
    QString coin() { return m_random() % 2 ? QStringLiteral("a") : QStringLiteral("b"); }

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
    QStringList m_pool;
};

// Just under the 4 MiB that TextDiff still shows.
constexpr qsizetype targetBytes = TextDiff::maxTextBytes - 4096;

QStringList fill(const std::function<QString()> &makeLine, qsizetype bytes = targetBytes)
{
    QStringList lines;
    qsizetype filled = 0;
    while (filled < bytes) {
        lines.append(makeLine());
        filled += lines.last().size() + 1;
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

struct Outcome
{
    TextDiff::Counts counts;
    qsizetype rowsShown = 0;
};

// What the application does with texts it has loaded: compare, count, shorten to 3 lines of
// context and make the rows shown.
Outcome diffCollapse(const QString &oldText, const QString &newText)
{
    const std::optional<TextDiff::Rows> rows = TextDiff::compare(oldText, newText);
    const QList<DiffLine> shown = TextDiff::collapse(*rows, 3).toList();
    return {rows->counts(), shown.size()};
}

// What the application does with a picked version: load, then as above.
std::optional<Outcome> loadDiffCollapse(const QString &oldPath, const QString &newPath)
{
    const std::optional<QString> oldText = TextDiff::text(oldPath);
    const std::optional<QString> newText = TextDiff::text(newPath);
    if (!oldText || !newText)
        return std::nullopt;
    return diffCollapse(*oldText, *newText);
}

// The removed and added lines of a unified diff: the lines after the two header lines that
// begin with '-' or '+'.
TextDiff::Counts countsOfUnifiedDiff(const QString &path)
{
    QFile file(path);
    TextDiff::Counts counts;
    if (!file.open(QIODevice::ReadOnly))
        return counts;
    for (int line = 0; !file.atEnd(); ++line) {
        const QByteArray text = file.readLine();
        if (line < 2)
            continue;
        if (text.startsWith('-'))
            ++counts.removed;
        else if (text.startsWith('+'))
            ++counts.added;
    }
    return counts;
}

QString countsNote(const TextDiff::Counts &ours, std::optional<TextDiff::Counts> peers)
{
    QString note = QStringLiteral("%1 removed, %2 added").arg(ours.removed).arg(ours.added);
    if (peers)
        note += *peers == ours ? QStringLiteral(", as diff found")
                               : QStringLiteral(", **diff found %1 removed, %2 added**")
                                     .arg(peers->removed)
                                     .arg(peers->added);
    return note;
}

struct Case
{
    QString name;
    QString oldPath;
    QString newPath;
    int runs;                       ///< of each side; 0: one fresh run of ours, diff stopped
    std::optional<double> goal;     ///< for load + diff + collapse
    std::optional<double> diffGoal; ///< for diff + collapse
    bool memoryGoal = false;        ///< our peak above an idle Qt process within twice diff's
    qsizetype lines = 0;            ///< of both texts, where a case's time scales another's
};

// What diff took on a case whose time another case's is scaled from: its search costs about
// (N + M) · D, N + M the lines of both texts and D the lines removed and added.
struct Reference
{
    double ms = 0;
    double cost = 0;
};
std::optional<Reference> reference;

const QString peerName = QStringLiteral("diff --minimal -U3");

// The memory of an idle Qt process, measured once.
long idlePeak(const QString &self)
{
    static const long peak = Bench::runMeasured({self, QStringLiteral("--idle")}).peakKiB;
    return peak;
}

void measure(const Case &c, const QString &self, const QString &scratch)
{
    Bench::progress("%s…", qPrintable(c.name));
    const QStringList gnuDiff = {QStringLiteral("diff"), QStringLiteral("--minimal"),
                                 QStringLiteral("-U3"), c.oldPath, c.newPath};
    const QStringList once = {self, QStringLiteral("--once"), c.oldPath, c.newPath};
    const QString diffOutput = scratch + QStringLiteral("/diff-output");

    std::vector<double> inProcess, diffOnly;
    Bench::Side fresh, peer;
    Outcome outcome;
    const auto inThisProcess = [&] {
        std::optional<QString> oldText, newText;
        const auto start = Bench::Clock::now();
        oldText = TextDiff::text(c.oldPath);
        newText = TextDiff::text(c.newPath);
        if (!oldText || !newText)
            qFatal("generated text did not load");
        const auto loaded = Bench::Clock::now();
        outcome = diffCollapse(*oldText, *newText);
        inProcess.push_back(Bench::msSince(start));
        diffOnly.push_back(Bench::msSince(loaded));
    };
    // Where one diff takes seconds, starting a process is lost in the noise: one fresh run, for
    // the memory, is enough.
    const auto inAFreshProcess = [&] {
        const bool slow = inProcess.front() > 500;
        if (fresh.ms.empty() || !slow)
            fresh.run(once, 1, slow);
    };
    // The first run of diff keeps its output, for its counts.
    const auto byDiff = [&] {
        peer.run(gnuDiff, 1, false, peer.ms.empty() ? diffOutput : QStringLiteral("/dev/null"));
    };
    Bench::alternate(c.runs, {inThisProcess, inAFreshProcess, byDiff});
    const long ourPeak = fresh.peak(once);
    const long peerPeak = peer.peak(gnuDiff);
    const long idle = idlePeak(self);
    const QString counts = countsNote(outcome.counts, countsOfUnifiedDiff(diffOutput));
    if (c.lines > 0)
        reference =
            Reference{Bench::median(peer.ms),
                      double(c.lines) * double(outcome.counts.removed + outcome.counts.added)};

    const double load = Bench::median(inProcess) - Bench::median(diffOnly);
    Bench::report({c.name + QStringLiteral(": diff + collapse"), Bench::median(diffOnly), peerName,
                   Bench::median(peer.ms), c.diffGoal,
                   QStringLiteral("%1, %2 rows shown; %3 runs")
                       .arg(counts)
                       .arg(outcome.rowsShown)
                       .arg(c.runs)});
    Bench::report(
        {c.name + QStringLiteral(": load + diff + collapse"), Bench::median(inProcess), peerName,
         Bench::median(peer.ms), c.goal,
         QStringLiteral("loading about %1 ms; a fresh process %2 ms (%3 run(s)); peak memory: "
                        "ours %4 (an idle Qt process: %5), diff %6")
             .arg(load, 0, 'f', 1)
             .arg(Bench::median(fresh.ms), 0, 'f', 1)
             .arg(fresh.ms.size())
             .arg(Bench::mebibytes(ourPeak), Bench::mebibytes(idle), Bench::mebibytes(peerPeak))});
    if (c.memoryGoal && ourPeak >= 0 && peerPeak >= 0) {
        Bench::report({c.name + QStringLiteral(": peak memory above an idle Qt process, in MiB"),
                       double(ourPeak - idle) / 1024, peerName + QStringLiteral(" (its peak)"),
                       double(peerPeak) / 1024, 2.0,
                       QStringLiteral("ours %1, an idle Qt process %2, diff %3")
                           .arg(Bench::mebibytes(ourPeak), Bench::mebibytes(idle),
                                Bench::mebibytes(peerPeak))});
    }
}

// A case that takes minutes: ours once in a fresh process, diff until a time limit.
void measureOnce(const Case &c, const QString &self, const QString &scratch, int peerLimitSeconds)
{
    Bench::progress("%s (minutes)…", qPrintable(c.name));
    const QString counts = scratch + QStringLiteral("/once-counts");
    const Bench::ToolRun ours =
        Bench::runMeasured({self, QStringLiteral("--once"), c.oldPath, c.newPath, counts});
    if (ours.status != 1)
        qFatal("%s: our comparison exited with %d", qPrintable(c.name), ours.status);
    QFile file(counts);
    const QList<QByteArray> numbers =
        file.open(QIODevice::ReadOnly) ? file.readAll().split(' ') : QList<QByteArray>();
    const TextDiff::Counts ourCounts{numbers.value(0).toLongLong(), numbers.value(1).toLongLong()};

    const QString diffOutput = scratch + QStringLiteral("/diff-output");
    const Bench::ToolRun peer = Bench::runMeasured(
        {QStringLiteral("timeout"), QString::number(peerLimitSeconds), QStringLiteral("diff"),
         QStringLiteral("--minimal"), QStringLiteral("-U3"), c.oldPath, c.newPath},
        diffOutput);
    const bool stopped = peer.status == 124;
    QString estimate;
    if (stopped && reference && c.lines > 0) {
        const double cost = double(c.lines) * double(ourCounts.removed + ourCounts.added);
        estimate = QStringLiteral(" (by its growth from the 200,000-line case, about %1 min)")
                       .arg(reference->ms * cost / reference->cost / 60'000, 0, 'f', 0);
    }
    Bench::report(
        {c.name + QStringLiteral(": load + diff + collapse"), ours.ms, peerName, peer.ms,
         std::nullopt,
         QStringLiteral("%1; ours in a fresh process, once; %2; peak memory: ours %3, "
                        "diff %4")
             .arg(countsNote(ourCounts, stopped ? std::nullopt
                                                : std::optional(countsOfUnifiedDiff(diffOutput))),
                  stopped ? QStringLiteral("diff stopped unfinished after %1 s%2")
                                .arg(peerLimitSeconds)
                                .arg(estimate)
                          : QStringLiteral("diff finished"),
                  Bench::mebibytes(ours.peakKiB), Bench::mebibytes(peer.peakKiB)),
         stopped});
}

// How long a comparison takes to end once asked to stop: early, while it reads the lines, and
// later, while it searches. A comparison the user has left should end within 100 ms.
void measureStopping(const QString &name, const QString &oldPath, const QString &newPath, int runs)
{
    Bench::progress("%s…", qPrintable(name));
    constexpr double goalMs = 100;
    const QString oldText = *TextDiff::text(oldPath);
    const QString newText = *TextDiff::text(newPath);
    using std::chrono::milliseconds;
    const milliseconds moments[] = {milliseconds(20), milliseconds(300), milliseconds(2000)};
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        for (const milliseconds into : moments) {
            std::stop_source stop;
            Bench::Clock::time_point asked, ended;
            bool stopped = false;
            {
                std::jthread comparison([&] {
                    stopped = !TextDiff::compare(oldText, newText, stop.get_token());
                    ended = Bench::Clock::now();
                });
                std::this_thread::sleep_for(into);
                asked = Bench::Clock::now();
                stop.request_stop();
            }
            if (!stopped)
                qFatal("the comparison ended before it was asked to stop");
            ms.push_back(std::chrono::duration<double, std::milli>(ended - asked).count());
        }
    }
    const double slowest = *std::max_element(ms.begin(), ms.end());
    Bench::report({name, Bench::median(ms), QString(), NAN, std::nullopt,
                   QStringLiteral("from the request to the return, asked 20, 300 and 2,000 ms "
                                  "into the comparison; slowest %1 ms (goal: within %2 ms, %3); "
                                  "%4 runs")
                       .arg(slowest, 0, 'f', 1)
                       .arg(goalMs)
                       .arg(slowest < goalMs ? QStringLiteral("met") : QStringLiteral("not met"))
                       .arg(ms.size())});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 4 || args.size() == 5) && args[1] == u"--once") {
        const std::optional<Outcome> outcome = loadDiffCollapse(args[2], args[3]);
        if (!outcome)
            return 2;
        if (args.size() == 5) {
            QFile counts(args[4]);
            if (counts.open(QIODevice::WriteOnly | QIODevice::Truncate))
                counts.write(QByteArray::number(outcome->counts.removed) + ' ' +
                             QByteArray::number(outcome->counts.added));
        }
        // Like diff: 1 when the texts differ.
        return outcome->counts.removed + outcome->counts.added > 0 ? 1 : 0;
    }
    if (args.size() == 2 && args[1] == u"--idle")
        return 0;
    const QString self = QCoreApplication::applicationFilePath();
    const QString only = args.value(1);

    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("cannot make a temporary folder");
    Bench::progress("making the texts…");
    TextMaker maker(42);

    // About 4 MiB of text, 100 lines replaced at scattered places.
    const QStringList base = fill([&] { return maker.line(); });
    QStringList edited = base;
    for (int i = 0; i < 100; ++i)
        edited[qsizetype(maker.next() % quint64(edited.size()))] = maker.line() + " (edited)";
    writeLines(dir.filePath("few-old.txt"), base);
    writeLines(dir.filePath("few-new.txt"), edited);

    // About 4 MiB of blank lines, one in the middle given a text.
    QStringList blank(targetBytes, QString());
    writeLines(dir.filePath("blank-old.txt"), blank);
    blank[blank.size() / 2] = QStringLiteral("x");
    writeLines(dir.filePath("blank-new.txt"), blank);

    // Every line rewritten: no line of one text occurs in the other.
    writeLines(dir.filePath("all-new.txt"), fill([&] { return maker.line() + " (rewritten)"; }));

    // The worst case for Myers' search: both texts drawn independently from one pool of 2,000
    // lines, so that nearly every line is an edit and still has partners all over the other.
    writeLines(dir.filePath("pool-old.txt"), fill([&] { return maker.poolLine(2000); }));
    writeLines(dir.filePath("pool-new.txt"), fill([&] { return maker.poolLine(2000); }));

    // Lines "a" and "b" at random: 200,000 of them, and as many as 4 MiB holds.
    QStringList coins;
    for (int i = 0; i < 200'000; ++i)
        coins.append(maker.coin());
    writeLines(dir.filePath("coins-old.txt"), coins);
    coins.clear();
    for (int i = 0; i < 200'000; ++i)
        coins.append(maker.coin());
    writeLines(dir.filePath("coins-new.txt"), coins);
    const QStringList coins4Old = fill([&] { return maker.coin(); });
    const QStringList coins4New = fill([&] { return maker.coin(); });
    writeLines(dir.filePath("coins4-old.txt"), coins4Old);
    writeLines(dir.filePath("coins4-new.txt"), coins4New);

    QStringList files;
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        files.append(dir.filePath(name));
    Bench::warmCache(files);

    const QList<Case> cases = {
        {QStringLiteral("text diff, 100 changed lines"), dir.filePath("few-old.txt"),
         dir.filePath("few-new.txt"), 21, 0.8, 1.0},
        {QStringLiteral("text diff, blank lines, one changed"), dir.filePath("blank-old.txt"),
         dir.filePath("blank-new.txt"), 11, 1.0, 1.0, true},
        {QStringLiteral("text diff, every line rewritten"), dir.filePath("few-old.txt"),
         dir.filePath("all-new.txt"), 2, 1.0, 1.0},
        {QStringLiteral("text diff, worst case for Myers (lines of a shared pool)"),
         dir.filePath("pool-old.txt"), dir.filePath("pool-new.txt"), 2, 0.1, 0.1},
        {QStringLiteral("text diff, 200,000 lines each \"a\" or \"b\""),
         dir.filePath("coins-old.txt"), dir.filePath("coins-new.txt"), 2, 0.1, 0.1, false, 400'000},
    };
    for (const Case &c : cases) {
        if (c.name.contains(only))
            measure(c, self, dir.path());
    }
    const Case huge{QStringLiteral("text diff, 4 MiB of lines each \"a\" or \"b\""),
                    dir.filePath("coins4-old.txt"),
                    dir.filePath("coins4-new.txt"),
                    0,
                    {},
                    {},
                    false,
                    coins4Old.size() + coins4New.size()};
    if (huge.name.contains(only))
        measureOnce(huge, self, dir.path(), 120);
    const QString stopping = QStringLiteral("text diff, stopping the 4 MiB comparison");
    if (stopping.contains(only))
        measureStopping(stopping, huge.oldPath, huge.newPath, 3);
    return 0;
}
