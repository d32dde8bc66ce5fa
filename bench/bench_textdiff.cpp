// Times TextDiff::diff + collapse against GNU `diff --minimal -U3` on the same pairs of 4 MiB
// texts, and compares their peak memory.
//
// Each case gives two result lines, both against the diff process:
//   diff + collapse          the texts already in memory, as the issue names it;
//   load + diff + collapse   the same work as diff: both files read and decoded (TextDiff::text),
//                            diffed and collapsed in a process that is already running, which is
//                            what the application does when a version is picked.
// Both include freeing the rows. The notes add a fresh process of this program doing the
// second as diff does (started for one comparison), and both programs' peak memory.
//
//   bench_textdiff [WORD]       run every case, or those whose name holds WORD
//   bench_textdiff --once A B   (internal) load A and B, diff and collapse once, exit

#include "BenchSupport.h"

#include "TextDiff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <random>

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

struct Outcome
{
    TextDiff::Counts counts;
    qsizetype rowsShown = 0;
};

// What the application does with a picked version: load, diff, collapse to 3 lines of context.
std::optional<Outcome> loadDiffCollapse(const QString &oldPath, const QString &newPath)
{
    const std::optional<QString> oldText = TextDiff::text(oldPath);
    const std::optional<QString> newText = TextDiff::text(newPath);
    if (!oldText || !newText)
        return std::nullopt;
    const QList<DiffLine> rows = TextDiff::diff(*oldText, *newText);
    const QList<DiffLine> shortened = TextDiff::collapse(rows, 3);
    return Outcome{TextDiff::counts(rows), shortened.size()};
}

struct Case
{
    QString name;
    QString oldPath;
    QString newPath;
    int runs;
};

void measure(const Case &c, const QString &self)
{
    Bench::progress("%s…", qPrintable(c.name));
    const QStringList gnuDiff = {QStringLiteral("diff"), QStringLiteral("--minimal"),
                                 QStringLiteral("-U3"), c.oldPath, c.newPath};
    const QStringList once = {self, QStringLiteral("--once"), c.oldPath, c.newPath};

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
        {
            const QList<DiffLine> rows = TextDiff::diff(*oldText, *newText);
            const QList<DiffLine> shortened = TextDiff::collapse(rows, 3);
            outcome = {TextDiff::counts(rows), shortened.size()};
        }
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
    Bench::inRounds(c.runs, {inThisProcess, inAFreshProcess, [&] { peer.run(gnuDiff, 1); }});
    const long ourPeak = fresh.peak(once);
    const long peerPeak = peer.peak(gnuDiff);
    const long idlePeak = Bench::runMeasured({self, QStringLiteral("--idle")}).peakKiB;

    const QString peerName = QStringLiteral("diff --minimal -U3");
    const double load = Bench::median(inProcess) - Bench::median(diffOnly);
    Bench::report({c.name + QStringLiteral(": diff + collapse"), Bench::median(diffOnly), peerName,
                   Bench::median(peer.ms), 1.0,
                   QStringLiteral("%1 removed, %2 added, %3 rows shown; %4 runs")
                       .arg(outcome.counts.removed)
                       .arg(outcome.counts.added)
                       .arg(outcome.rowsShown)
                       .arg(c.runs)});
    Bench::report(
        {c.name + QStringLiteral(": load + diff + collapse"), Bench::median(inProcess), peerName,
         Bench::median(peer.ms), 1.0,
         QStringLiteral("loading about %1 ms; a fresh process %2 ms (%3 run(s)); peak memory: "
                        "ours %4 (an idle Qt process: %5), diff %6")
             .arg(load, 0, 'f', 1)
             .arg(Bench::median(fresh.ms), 0, 'f', 1)
             .arg(fresh.ms.size())
             .arg(Bench::mebibytes(ourPeak), Bench::mebibytes(idlePeak),
                  Bench::mebibytes(peerPeak))});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--once") {
        const std::optional<Outcome> outcome = loadDiffCollapse(args[2], args[3]);
        if (!outcome)
            return 2;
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

    // Every line rewritten: no line of one text occurs in the other.
    writeLines(dir.filePath("all-new.txt"), fill([&] { return maker.line() + " (rewritten)"; }));

    // The worst case for the search: both texts drawn independently from one pool of 2,000
    // lines, so that nearly every line is an edit and still has partners all over the other.
    writeLines(dir.filePath("pool-old.txt"), fill([&] { return maker.poolLine(2000); }));
    writeLines(dir.filePath("pool-new.txt"), fill([&] { return maker.poolLine(2000); }));

    QStringList files;
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        files.append(dir.filePath(name));
    Bench::warmCache(files);

    const QList<Case> cases = {
        {QStringLiteral("text diff, 100 changed lines"), dir.filePath("few-old.txt"),
         dir.filePath("few-new.txt"), 21},
        {QStringLiteral("text diff, every line rewritten"), dir.filePath("few-old.txt"),
         dir.filePath("all-new.txt"), 3},
        {QStringLiteral("text diff, worst case (lines of a shared pool)"),
         dir.filePath("pool-old.txt"), dir.filePath("pool-new.txt"), 3},
    };
    for (const Case &c : cases) {
        if (c.name.contains(only))
            measure(c, self);
    }
    return 0;
}
