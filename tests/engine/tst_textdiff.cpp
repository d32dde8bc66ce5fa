/*
 * Checks TextDiff from end to end: loading a file as text (encoding detection, the size cap, paths
 * that are not regular files), splitting text into lines, the rows of a diff and their numbering,
 * lazy access to Rows, cancellation through a stop token, and collapsing unchanged stretches into
 * gap rows. The helpers in the anonymous namespace build expected rows and random texts.
 * verifyShortest checks any row list against a dynamic-programming longest common subsequence, so
 * the Myers method, the bit-parallel method and the choice between them can be judged against one
 * yardstick. The random inputs come from fixed seeds, so each run sees the same texts.
 * stoppingHash shares a stop_source pointer and two atomic counters with stopsWhileReadingLines,
 * which must set hashStop before its comparison and clear it afterwards.
 */
#include "TestSupport.h"
#include "TextDiff.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <limits>
#include <thread>

#include <sys/stat.h>

using TestSupport::TempTree;
using Kind = DiffLine::Kind;

namespace {

// Builds one expected row. A `{}` argument at a call site becomes std::nullopt, which marks the
// number that a removed or added row lacks.
DiffLine row(qsizetype id, Kind kind, const QString &text, std::optional<qsizetype> oldNumber,
             std::optional<qsizetype> newNumber)
{
    return DiffLine{id, kind, text, oldNumber, newNumber};
}

// A gap row carries only its summary text, such as "2 unchanged lines", and neither line number.
DiffLine gap(qsizetype id, const QString &text)
{
    return DiffLine{id, Kind::gap, text, std::nullopt, std::nullopt};
}

QString numberedLines(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

// A text of `count` lines drawn from a few distinct ones, so that edits pile up and many
// shortest scripts compete.
QStringList randomLines(QRandomGenerator &random, int count, int alphabet)
{
    // bounded(alphabet) yields 0 to alphabet-1, so an alphabet of 3 gives lines "a", "b" and "c".
    // No line is ever empty, and alphabet must be at least 1.
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QString(QChar(u'a' + random.bounded(alphabet))));
    return lines;
}

// Two-row dynamic programming over the LCS table takes O(|a|·|b|) time and O(|b|) memory. Column 0
// of both rows stays 0. For example, a = {x, y} and b = {y, x} give 1.
qsizetype longestCommonSubsequence(const QStringList &a, const QStringList &b)
{
    std::vector<qsizetype> previous(size_t(b.size()) + 1, 0), current(previous.size(), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[size_t(j)] = a[i - 1] == b[j - 1]
                                     ? previous[size_t(j - 1)] + 1
                                     : std::max(previous[size_t(j)], current[size_t(j - 1)]);
        // After the swap, previous holds the row just finished. current keeps stale values, but
        // each entry from column 1 onward is written before it is read.
        std::swap(previous, current);
    }
    // The swap leaves the last row in previous, not in current. When a is empty the loop never
    // runs, and the result is 0.
    return previous[size_t(b.size())];
}

// A few runs of one line each, some of a line or three, some longer than a machine word: the
// runs that carry a sum through whole words in the bit-parallel search.
QStringList runsOfLines(QRandomGenerator &random, int alphabet)
{
    QStringList lines;
    // There are 2 to 6 runs. A run is 60 to 159 lines long one time in three and 1 to 3 lines
    // otherwise. Two neighbouring runs may draw the same letter and so merge into one longer run.
    for (int run = 2 + random.bounded(5); run > 0; --run) {
        const int length =
            random.bounded(3) == 0 ? 60 + random.bounded(100) : 1 + random.bounded(3);
        const QString line(QChar(u'a' + random.bounded(alphabet)));
        for (int i = 0; i < length; ++i)
            lines.append(line);
    }
    return lines;
}

// Text of `count` lines, each "a" or "b" at random, as a file of them would hold.
// A line hash that asks the comparison under way to stop at its 1,000th line and counts the
// lines hashed after that.
std::stop_source *hashStop = nullptr;
// Counts every call to stoppingHash. Neither counter is reset anywhere in this file, so the checks
// in stopsWhileReadingLines count from the start of the process.
std::atomic<qint64> linesHashed = 0;
// Counts the calls that see the stop already requested, after the 1,000th call.
std::atomic<qint64> linesHashedAfterStop = 0;
// The 1,000th call requests the stop through hashStop, so hashStop must point at a live
// stop_source while a comparison uses this hash. The value returned is plain qHash, so line
// matching is not changed.
quint64 stoppingHash(QStringView line)
{
    if (++linesHashed == 1000)
        hashStop->request_stop();
    else if (hashStop->stop_requested())
        ++linesHashedAfterStop;
    return qHash(line);
}

QString twoLineKinds(QRandomGenerator &random, qsizetype count)
{
    // Allocates 2·count code units without initialising them. The loop writes every one, so the
    // text holds exactly count lines, each one letter followed by a feed.
    QString text(2 * count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        text[2 * i] = random.bounded(2) ? u'a' : u'b';
        text[2 * i + 1] = u'\n';
    }
    return text;
}

// Checks that `rows` turn `a` into `b` with as few removed and added rows as a longest common
// subsequence allows: they rebuild both texts, number them right and put removed rows before
// added ones in each changed stretch.
void verifyShortest(const QList<DiffLine> &rows, const QStringList &a, const QStringList &b)
{
    QStringList rebuiltOld, rebuiltNew;
    bool sawAdded = false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const DiffLine &r = rows[i];
        // Row ids must run 0, 1, 2, … in list order.
        QCOMPARE(r.id, i);
        // Every row that is not added belongs to the old text. Its oldNumber must equal the count
        // of old lines rebuilt so far, which makes the numbering 1-based and free of gaps.
        if (r.kind != Kind::added) {
            rebuiltOld.append(r.text);
            QCOMPARE(r.oldNumber, std::optional<qsizetype>(rebuiltOld.size()));
        } else {
            QVERIFY(!r.oldNumber);
        }
        // In the same way, every row that is not removed must carry the next 1-based newNumber.
        if (r.kind != Kind::removed) {
            rebuiltNew.append(r.text);
            QCOMPARE(r.newNumber, std::optional<qsizetype>(rebuiltNew.size()));
        } else {
            QVERIFY(!r.newNumber);
        }
        // sawAdded is true once an added row has appeared in the current changed stretch. A
        // removed row after that point fails.
        if (r.kind == Kind::removed)
            QVERIFY2(!sawAdded, "a removed row follows an added row in one stretch");
        // sawAdded stays true through further added rows and resets at the first same row. So
        // removed, added, same, removed passes, but added, removed fails.
        sawAdded = r.kind == Kind::added || (sawAdded && r.kind == Kind::removed);
    }
    QCOMPARE(rebuiltOld, a);
    QCOMPARE(rebuiltNew, b);
    // A script that kept fewer common lines would need more removals and additions. Matching |a| −
    // LCS removed rows and |b| − LCS added rows therefore proves the script is a shortest one.
    const TextDiff::Counts counts = TextDiff::counts(rows);
    const qsizetype common = longestCommonSubsequence(a, b);
    QCOMPARE(counts.removed, a.size() - common);
    QCOMPARE(counts.added, b.size() - common);
}

} // namespace

// QTest uses this toString overload to print DiffLine values when QCOMPARE fails, and it frees the
// qstrdup copy itself. A missing line number prints as "-", as in `#3 … "x" old=- new=2`.
char *toString(const DiffLine &line)
{
    const auto number = [](std::optional<qsizetype> n) {
        return n ? QString::number(*n) : QStringLiteral("-");
    };
    return qstrdup(
        QStringLiteral("#%1 %2 \"%3\" old=%4 new=%5")
            .arg(line.id)
            .arg(rawValue(line.kind), line.text, number(line.oldNumber), number(line.newNumber))
            .toUtf8()
            .constData());
}

// Each slot that has a _data partner runs once for every row that the partner adds.
class TestTextDiff : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void textSizeCap();
    void textOfWhatIsNoFile();

    void lines_data();
    void lines();

    void diff_data();
    void diff();
    void diffKeepsEveryLineInOrder_data();
    void diffKeepsEveryLineInOrder();
    void methodsAgreeOnLargeDifferences_data();
    void methodsAgreeOnLargeDifferences();
    void diffMatchesGnuDiff();
    void diffFindsEqualLinesWhateverTheirLength();
    void diffOfLargeTexts();

    void rowsAreMadeOnDemand();
    void stopping_data();
    void stopping();
    void stopsWhileReadingLines();

    void collapse_data();
    void collapse();
    void counts();
};

void TestTextDiff::text_data()
{
    // An empty `expected` means TextDiff::text must refuse the file as not text.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("expected");

    const auto none = std::optional<QString>();
    const auto text = [](const QString &s) { return std::optional<QString>(s); };
    const auto repeat = [](char c, int n) { return QByteArray(n, c); };

    QTest::newRow("empty") << QByteArray() << text("");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9\nna\xc3\xafve\n") << text("café\nnaïve\n");
    // The NUL lies past the first 8,192 bytes, so the check does not see it, and the NUL is kept
    // as a character.
    QTest::newRow("UTF-8 with NUL after the first 8,192 bytes")
        << repeat('a', 8192) + QByteArray("\0b", 2) << text(QString(8192, 'a') + QChar(0) + 'b');
    // The NUL sits inside the first 8,192 bytes, so the file is refused.
    QTest::newRow("NUL as the 8,192nd byte") << repeat('a', 8191) + QByteArray("\0", 1) << none;
    QTest::newRow("NUL first") << QByteArray("\0abc", 4) << none;

    // A leading byte-order mark selects UTF-16 in its byte order and is dropped from the text.
    QTest::newRow("UTF-16 LE with mark") << QByteArray("\xff\xfeh\0i\0\n\0", 8) << text("hi\n");
    QTest::newRow("UTF-16 BE with mark") << QByteArray("\xfe\xff\0h\0i", 6) << text("hi");
    QTest::newRow("UTF-16 LE with mark, surrogate pair")
        << QByteArray("\xff\xfe\x3d\xd8\x00\xde", 6) << text(QString::fromUtf8("\xf0\x9f\x98\x80"));
    // Only the first mark is consumed. The second one decodes as the character U+FEFF.
    QTest::newRow("UTF-16 with mark, a second mark is text")
        << QByteArray("\xff\xfe\xff\xfex\0", 6) << text(QString(QChar(0xfeff)) + 'x');
    QTest::newRow("UTF-16 with mark only") << QByteArray("\xff\xfe") << text("");
    // Without a mark, the NUL bytes of UTF-16 make the file count as binary.
    QTest::newRow("UTF-16 without mark has NULs") << QByteArray("h\0i\0\n\0", 6) << none;
    // An odd byte count or a lone surrogate cannot be UTF-16, and these files are refused rather
    // than read some other way.
    QTest::newRow("UTF-16 odd length") << QByteArray("\xff\xfeh\0i", 5) << none;
    QTest::newRow("UTF-16 lone surrogate") << QByteArray("\xff\xfeh\0\x3d\xd8", 6) << none;

    // These bytes are not valid UTF-8, so they are decoded as Latin-1.
    QTest::newRow("Latin-1 accents")
        << QByteArray("caf\xe9 cr\xe8me br\xfbl\xe9\x65\n") << text("café crème brûlée\n");
    QTest::newRow("Latin-1: bytes 127 and above count as text")
        << QByteArray("\x7f\x80\x81\xff") << text(QString::fromLatin1("\x7f\x80\x81\xff"));

    // 1,000 bytes, not UTF-8 (a lone 0xE9), with k control bytes: text only above 95%.
    const auto withControls = [&](int controls) {
        // Byte 0 is set to a lone 0xE9 so that the buffer fails as UTF-8. The control bytes go at
        // offsets 10, 13, 16, …, which stay inside the 1,000 bytes for up to 51 controls.
        QByteArray bytes = repeat('x', 1000);
        bytes[0] = char(0xe9);
        for (int i = 0; i < controls; ++i)
            bytes[10 + i * 3] = char(1 + i % 8); // 1..8, never tab, LF or CR
        return bytes;
    };
    // 951 text bytes in 1,000 is above 0.95, so the file is accepted. The next row, at exactly
    // 0.95, is refused, which shows the bound is strict.
    QTest::newRow("Latin-1: 49 of 1,000 control")
        << withControls(49) << text(QString::fromLatin1(withControls(49)));
    QTest::newRow("Latin-1: 50 of 1,000 control (exactly 0.95)") << withControls(50) << none;
    QTest::newRow("Latin-1: 51 of 1,000 control") << withControls(51) << none;
    // 200 tab, LF and CR bytes would make 20% control bytes if they counted. Accepting the file
    // shows they count as text.
    QByteArray whitespace = withControls(0);
    for (int i = 0; i < 200; ++i)
        whitespace[5 + i] = "\t\n\r"[i % 3];
    QTest::newRow("Latin-1: tab, LF and CR are text")
        << whitespace << text(QString::fromLatin1(whitespace));

    // Only the first 8,192 bytes are judged.
    const QByteArray cleanHead = QByteArray("\xe9") + repeat('a', 8191);
    // cleanHead is exactly 8,192 bytes: a lone 0xE9 followed by plain letters. The control bytes
    // and the NUL after it are never judged.
    const QByteArray dirtyTail = cleanHead + repeat('\x01', 2000) + QByteArray("\0z", 2);
    QTest::newRow("Latin-1 judged on the head only")
        << dirtyTail << text(QString::fromLatin1(dirtyTail));
    // 500 control bytes in the first 8,192 leave 7,692/8,192 ≈ 0.939 text bytes, which is below
    // 0.95. The file is refused even though its tail is clean.
    const QByteArray dirtyHead = repeat('\x02', 500) + QByteArray("\xe9") + repeat('a', 20000);
    QTest::newRow("control-heavy head, clean tail") << dirtyHead << none;

    // Files longer than one read: sequences cut by the ends of pieces, and what only shows
    // after the first piece.
    const qsizetype piece = TextDiff::detail::readPieceBytes;
    QByteArray straddling = repeat('a', 3 * piece + 100);
    const QByteArray sequences[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    // The k-th sequence is written starting k bytes before the end of piece k. Any sequence longer
    // than k bytes therefore crosses into the next piece.
    for (int k = 1; k <= 3; ++k)
        straddling.replace(k * piece - k, sequences[k - 1].size(), sequences[k - 1]);
    QTest::newRow("UTF-8 sequences across the pieces read")
        << straddling << text(QString::fromUtf8(straddling));
    // The mark bytes come after the first piece, so they are an ordinary character, not a
    // byte-order mark.
    const QByteArray markInside = repeat('a', piece) + "\xef\xbb\xbf" + "b";
    QTest::newRow("byte-order mark character at a piece boundary is text")
        << markInside << text(QString(piece, 'a') + QChar(0xfeff) + 'b');
    // The invalid byte appears only after the first piece has decoded as UTF-8. Even so, the whole
    // file falls back to Latin-1.
    const QByteArray lateInvalid = repeat('a', piece + 10) + "\xe9"
                                                             "b";
    QTest::newRow("invalid byte after the first piece: Latin-1")
        << lateInvalid << text(QString::fromLatin1(lateInvalid));
    // The file is 2·piece bytes and ends exactly at a piece end, in the middle of a sequence. It
    // must be read as Latin-1, not left waiting for more bytes.
    const QByteArray unfinished = repeat('a', 2 * piece - 2) + "\xf0\x9f";
    QTest::newRow("unfinished sequence ending the last piece: Latin-1")
        << unfinished << text(QString::fromLatin1(unfinished));
    const QByteArray unfinishedShort = repeat('a', piece + 7) + "\xc3";
    QTest::newRow("unfinished sequence ending a long file: Latin-1")
        << unfinishedShort << text(QString::fromLatin1(unfinishedShort));
}

void TestTextDiff::text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, expected);

    TempTree tree;
    const std::optional<QString> loaded = TextDiff::text(tree.file("f.txt", bytes));
    // Presence is compared first, so *loaded is dereferenced only when both optionals hold a
    // value.
    QCOMPARE(loaded.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*loaded, *expected);
}

void TestTextDiff::textSizeCap()
{
    TempTree tree;
    // A file of exactly maxTextBytes ASCII bytes, with a feed as every 100th byte, is accepted. It
    // decodes to the same number of code units. One byte more is refused.
    QByteArray bytes(TextDiff::maxTextBytes, 'a');
    for (qsizetype i = 99; i < bytes.size(); i += 100)
        bytes[i] = '\n';
    const std::optional<QString> atCap = TextDiff::text(tree.file("cap.txt", bytes));
    QVERIFY(atCap);
    QCOMPARE(atCap->size(), TextDiff::maxTextBytes);
    QVERIFY(!TextDiff::text(tree.file("over.txt", bytes + 'a')));
}

void TestTextDiff::textOfWhatIsNoFile()
{
    TempTree tree;
    // A folder and a path that does not exist both give no text.
    QVERIFY(!TextDiff::text(tree.folder("folder")));
    QVERIFY(!TextDiff::text(tree.path("missing.txt")));
    // A pipe reports no usable size; reading it would wait for a writer forever.
    const QString fifo = tree.path("pipe");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    QVERIFY(!TextDiff::text(fifo));
    // Through a link, the file it points to is read.
    tree.file("real.txt", "via link\n");
    QCOMPARE(TextDiff::text(tree.symlink("link.txt", tree.path("real.txt"))),
             std::optional<QString>("via link\n"));

    // Mode 0 grants no read permission. While the TestSupport::Unprivileged object is in scope,
    // loading this file must give no text.
    const QString locked = tree.file("locked.txt", "secret\n");
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
    TestSupport::Unprivileged user;
    QVERIFY(!TextDiff::text(locked));
}

void TestTextDiff::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // A final feed ends the last line rather than starting an empty one. CR LF counts as one
    // break, but a lone CR stays in the line. In "a\r\r\nb", only the second CR pairs with the LF.
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("no final feed") << "a" << QStringList{"a"};
    QTest::newRow("final feed") << "a\n" << QStringList{"a"};
    QTest::newRow("two final feeds") << "a\n\n" << QStringList{"a", ""};
    QTest::newRow("only a feed") << "\n" << QStringList{""};
    QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("lone CR stays") << "a\rb\nc\r" << QStringList{"a\rb", "c\r"};
    QTest::newRow("CR CR LF") << "a\r\r\nb" << QStringList{"a\r", "b"};
    QTest::newRow("blank lines inside") << "\n\nx\n" << QStringList{"", "", "x"};
}

void TestTextDiff::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(TextDiff::lines(text), expected);
}

void TestTextDiff::diff_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QList<DiffLine>>("expected");

    QTest::newRow("both empty") << ""
                                << "" << QList<DiffLine>{};
    // Ids count rows from 0, while line numbers count from 1 on each side.
    QTest::newRow("old empty") << ""
                               << "a\nb\n"
                               << QList<DiffLine>{row(0, Kind::added, "a", {}, 1),
                                                  row(1, Kind::added, "b", {}, 2)};
    QTest::newRow("new empty") << "a\nb"
                               << ""
                               << QList<DiffLine>{row(0, Kind::removed, "a", 1, {}),
                                                  row(1, Kind::removed, "b", 2, {})};
    QTest::newRow("identical") << "a\nb\n"
                               << "a\nb\n"
                               << QList<DiffLine>{row(0, Kind::same, "a", 1, 1),
                                                  row(1, Kind::same, "b", 2, 2)};
    QTest::newRow("one line replaced")
        << "a\nb\nc\n"
        << "a\nx\nc\n"
        << QList<DiffLine>{row(0, Kind::same, "a", 1, 1), row(1, Kind::removed, "b", 2, {}),
                           row(2, Kind::added, "x", {}, 2), row(3, Kind::same, "c", 3, 3)};
    // Within one changed stretch, every removed row comes before any added row.
    QTest::newRow("removed rows come before added rows")
        << "a\nb\nc\nd\n"
        << "a\nx\ny\nd\n"
        << QList<DiffLine>{row(0, Kind::same, "a", 1, 1),     row(1, Kind::removed, "b", 2, {}),
                           row(2, Kind::removed, "c", 3, {}), row(3, Kind::added, "x", {}, 2),
                           row(4, Kind::added, "y", {}, 3),   row(5, Kind::same, "d", 4, 4)};
    // The numbers drift apart: after "new" is added, new = old + 1. Removing "1" and "2" brings it
    // to new = old − 1 from "3" onward.
    QTest::newRow("numbers drift apart")
        << "h\n1\n2\n3\nt\n"
        << "new\nh\n3\nt\nend\n"
        << QList<DiffLine>{row(0, Kind::added, "new", {}, 1), row(1, Kind::same, "h", 1, 2),
                           row(2, Kind::removed, "1", 2, {}), row(3, Kind::removed, "2", 3, {}),
                           row(4, Kind::same, "3", 4, 3),     row(5, Kind::same, "t", 5, 4),
                           row(6, Kind::added, "end", {}, 5)};
    // CR LF and LF endings compare equal, and the row text carries no CR.
    QTest::newRow("CR LF against LF")
        << "a\r\nb\r\n"
        << "a\nb\n"
        << QList<DiffLine>{row(0, Kind::same, "a", 1, 1), row(1, Kind::same, "b", 2, 2)};
    QTest::newRow("final feed missing")
        << "a\nb\n"
        << "a\nb" << QList<DiffLine>{row(0, Kind::same, "a", 1, 1), row(1, Kind::same, "b", 2, 2)};
    // Only line endings are ignored. A trailing space still makes the lines differ.
    QTest::newRow("whitespace matters")
        << "a \n"
        << "a\n"
        << QList<DiffLine>{row(0, Kind::removed, "a ", 1, {}), row(1, Kind::added, "a", {}, 1)};
}

void TestTextDiff::diff()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QList<DiffLine>, expected);
    QCOMPARE(TextDiff::diff(oldText, newText), expected);
}

void TestTextDiff::diffKeepsEveryLineInOrder_data()
{
    using Method = EditScript::Method;
    QTest::addColumn<Method>("method");
    QTest::addColumn<TextDiff::detail::LineHash>("hash");
    // A hash that returns one value for every line forces each match to be confirmed on the text
    // itself.
    const auto everyLineCollides = [](QStringView) { return quint64(42); };
    const auto linesOfOneLengthCollide = [](QStringView line) { return quint64(line.size()); };
    // LineHash(nullptr) selects the comparison's default hash.
    QTest::newRow("own hash") << Method::automatic << TextDiff::detail::LineHash(nullptr);
    // Lines that share a hash must still never be taken for each other.
    QTest::newRow("every line collides")
        << Method::automatic << TextDiff::detail::LineHash(everyLineCollides);
    QTest::newRow("lines of one length collide")
        << Method::automatic << TextDiff::detail::LineHash(linesOfOneLengthCollide);
    QTest::newRow("Myers alone") << Method::myers << TextDiff::detail::LineHash(nullptr);
    QTest::newRow("bit-parallel alone")
        << Method::bitParallel << TextDiff::detail::LineHash(nullptr);
    QTest::newRow("bit-parallel, every line collides")
        << Method::bitParallel << TextDiff::detail::LineHash(everyLineCollides);
}

// Random texts over a tiny alphabet, many of them longer than a machine word of lines: every
// method must give rows that rebuild both texts and are as few as the longest common
// subsequence allows.
void TestTextDiff::diffKeepsEveryLineInOrder()
{
    QFETCH(EditScript::Method, method);
    QFETCH(TextDiff::detail::LineHash, hash);
    // The fixed seed replays the same 1,500 rounds on every run.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 1500; ++round) {
        const int alphabet = 1 + random.bounded(5);
        // Rounds 0–499 have up to 11 lines, rounds 500–999 up to 69, and rounds 1000–1499 up to
        // 199.
        const int longest = round < 500 ? 12 : round < 1000 ? 70 : 200;
        QStringList a = randomLines(random, random.bounded(longest), alphabet);
        QStringList b = a;
        // Only in the last third (longest is 200), every fourth round replaces both texts with
        // runs of lines.
        if (longest > 100 && round % 4 == 0) {
            a = runsOfLines(random, alphabet);
            b = runsOfLines(random, alphabet);
        } else if (round % 3 == 0) {
            b = randomLines(random, random.bounded(longest), alphabet);
        } else {
            // The remaining rounds apply up to 7 + longest/10 random edits to b. When the position
            // is past the end, an insertion is made instead of a removal.
            for (int edits = random.bounded(8 + longest / 10); edits > 0; --edits) {
                const qsizetype at = random.bounded(b.size() + 1);
                if (random.bounded(2) && at < b.size())
                    b.removeAt(at);
                else
                    b.insert(at, QString(QChar(u'a' + random.bounded(alphabet))));
            }
        }
        const QList<DiffLine> rows =
            TextDiff::detail::compareWith(a.join('\n'), b.join('\n'), method, hash)->toList();
        verifyShortest(rows, a, b);
        // The run stops at the first failing round and logs its number, so that round can be found
        // in the seeded sequence.
        if (QTest::currentTestFailed()) {
            qWarning("round %d", round);
            return;
        }
    }
}

void TestTextDiff::methodsAgreeOnLargeDifferences_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");

    QRandomGenerator random(5);
    // 3,000 feeds make 3,000 empty lines. Inserting 'x' at index 1,700 turns the 1,701st line into
    // "x", so every line equals nearly every other one.
    QString blank(3000, u'\n');
    QString blankChanged = blank;
    blankChanged.insert(1700, u'x');
    QTest::newRow("blank lines, one changed") << blank << blankChanged;

    QStringList pool;
    for (int i = 0; i < 40; ++i)
        pool.append(QStringLiteral("line %1 of the pool").arg(i));
    // Draws 1,500 lines from only 40 distinct ones.
    const auto fromPool = [&] {
        QStringList lines;
        for (int i = 0; i < 1500; ++i)
            lines.append(pool[random.bounded(pool.size())]);
        return lines.join('\n');
    };
    QTest::newRow("lines of a shared pool") << fromPool() << fromPool();
    QTest::newRow("each line a or b") << twoLineKinds(random, 2000) << twoLineKinds(random, 2000);

    // A sum carried through a whole word of the bit-parallel search and on into the next.
    const auto runs = [](std::initializer_list<std::pair<const char *, int>> list) {
        QString text;
        for (const auto &[line, count] : list)
            text += QString(QLatin1String(line) + '\n').repeated(count);
        return text;
    };
    QTest::newRow("runs longer than a word")
        << runs({{"b", 2}, {"a", 68}, {"c", 138}, {"d", 6}, {"a", 77}})
        << runs({{"d", 2}, {"b", 1}, {"a", 60}, {"c", 1}, {"b", 2}});

    QStringList base;
    for (int i = 0; i < 2000; ++i)
        base.append(QStringLiteral("line %1").arg(random.bounded(500)));
    QStringList edited = base;
    for (int i = 0; i < 100; ++i)
        edited[random.bounded(edited.size())] = QStringLiteral("edited %1").arg(i);
    QTest::newRow("100 changed lines") << base.join('\n') << edited.join('\n');
    QStringList rewritten = base;
    // Appending to every line leaves no common line, so the longest common subsequence is 0.
    for (QString &line : rewritten)
        line += QStringLiteral(" (rewritten)");
    QTest::newRow("every line rewritten") << base.join('\n') << rewritten.join('\n');
}

// The inputs whose differences are large, each side by side with a brute-force longest common
// subsequence: Myers, the bit-parallel search and the choice between them all find a shortest
// script.
void TestTextDiff::methodsAgreeOnLargeDifferences()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    const QStringList a = TextDiff::lines(oldText);
    const QStringList b = TextDiff::lines(newText);
    for (const EditScript::Method method :
         {EditScript::Method::myers, EditScript::Method::bitParallel,
          EditScript::Method::automatic}) {
        verifyShortest(TextDiff::detail::compareWith(oldText, newText, method)->toList(), a, b);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestTextDiff::diffMatchesGnuDiff()
{
    const QString diffTool = QStandardPaths::findExecutable("diff");
    // Without a diff executable the test cannot run, so it is skipped.
    REQUIRE_INSTALLED(!diffTool.isEmpty(), "GNU diff is not installed");

    TempTree tree;
    const QString oldPath = tree.path("old.txt");
    const QString newPath = tree.path("new.txt");
    QRandomGenerator random(7);
    for (int pair = 0; pair < 200; ++pair) {
        const int alphabet = 2 + random.bounded(6);
        const QStringList a = randomLines(random, random.bounded(80), alphabet);
        const QStringList b = randomLines(random, random.bounded(80), alphabet);
        // An empty list becomes an empty file. Otherwise the text ends in a feed, so diff sees a
        // complete last line.
        const QString oldText = a.isEmpty() ? QString() : a.join('\n') + '\n';
        const QString newText = b.isEmpty() ? QString() : b.join('\n') + '\n';
        tree.file("old.txt", oldText.toUtf8());
        tree.file("new.txt", newText.toUtf8());

        QProcess process;
        // --minimal makes GNU diff find a shortest script. Scripts of that length can differ in
        // detail, so only the counts are compared.
        process.start(diffTool, {"--minimal", oldPath, newPath});
        QVERIFY(process.waitForFinished(30'000));
        // diff exits with 0 when the files are equal and 1 when they differ. Any other code is an
        // error.
        QVERIFY(process.exitCode() == 0 || process.exitCode() == 1);
        TextDiff::Counts expected;
        // In diff's normal output, "<" marks an old-only line and ">" marks a new-only line.
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith('<'))
                ++expected.removed;
            else if (line.startsWith('>'))
                ++expected.added;
        }
        QCOMPARE(TextDiff::counts(TextDiff::diff(oldText, newText)), expected);
    }
}

// Lines of every length up to a few blocks of the hash, ending in LF, CR LF or nothing: equal
// lines must be found equal however they end, just as the exact search finds them.
void TestTextDiff::diffFindsEqualLinesWhateverTheirLength()
{
    QRandomGenerator random(31);
    // Each line has 0 to 39 copies of one letter from a, b or c. One line in four also has a CR at
    // a random position.
    const auto line = [&] {
        const int length = random.bounded(40);
        QString text(length, QChar(u'a' + random.bounded(3)));
        if (length > 0 && random.bounded(4) == 0)
            text[random.bounded(length)] = u'\r';
        return text;
    };
    for (int round = 0; round < 300; ++round) {
        QStringList pool;
        for (int i = 0; i < 6; ++i)
            pool.append(line());
        QString oldText, newText;
        for (int i = random.bounded(60); i > 0; --i)
            oldText += pool[random.bounded(pool.size())] + (random.bounded(2) ? "\r\n" : "\n");
        for (int i = random.bounded(60); i > 0; --i)
            newText += pool[random.bounded(pool.size())] + '\n';
        // One round in three adds a last old line with no feed. If that line ends in a lone CR,
        // the CR stays part of the line.
        if (random.bounded(3) == 0)
            oldText += pool[random.bounded(pool.size())] + (random.bounded(2) ? "\r" : "");
        // A constant hash makes every line match depend on the text alone, which serves as the
        // exact reference.
        const QList<DiffLine> exact =
            TextDiff::detail::compareWith(oldText, newText, EditScript::Method::automatic,
                                          [](QStringView) { return quint64(7); })
                ->toList();
        QCOMPARE(TextDiff::diff(oldText, newText), exact);
    }
}

// Texts large enough to be split side by side give the rows that the plain way gives.
void TestTextDiff::diffOfLargeTexts()
{
    QRandomGenerator random(11);
    QStringList oldLines;
    // 12,000 lines drawn from 3,000 values, with 300 edits of their own distinct text.
    for (int i = 0; i < 12'000; ++i)
        oldLines.append(QStringLiteral("line %1 of a longer text").arg(random.bounded(3'000)));
    QStringList newLines = oldLines;
    for (int edit = 0; edit < 300; ++edit)
        newLines[random.bounded(newLines.size())] = QStringLiteral("edit %1").arg(edit);
    // The old text uses CR LF with no final feed and the new text uses LF with one. The line
    // endings alone must produce no rows.
    const QString oldText = oldLines.join("\r\n");
    const QString newText = newLines.join('\n') + '\n';
    QVERIFY(oldText.size() > 200'000 && newText.size() > 200'000);
    const QList<DiffLine> rows = TextDiff::diff(oldText, newText);
    // The reference passes qHash as an explicit hash through compareWith.
    QCOMPARE(rows,
             TextDiff::detail::compareWith(oldText, newText, EditScript::Method::automatic,
                                           [](QStringView line) { return quint64(qHash(line)); })
                 ->toList());
    // Each edited index yields an added row. A few of the 300 edits may land on the same index, so
    // at least 250 are expected.
    QVERIFY(TextDiff::counts(rows).added >= 250);
}

// The rows of a comparison, read one by one, as a list, counted or shortened, are those of the
// list the plain way gives. The texts often share long starts and ends of short lines, found
// through the marks of more than one line in 256; some hold a few CR LF endings.
void TestTextDiff::rowsAreMadeOnDemand()
{
    QRandomGenerator random(17);
    QList<std::pair<QString, QString>> pairs;
    for (int round = 0; round < 100; ++round) {
        // Up to 1,499 lines from 4 letters. In odd rounds, about one line in 40 ends in CR LF.
        QStringList lines = randomLines(random, random.bounded(1500), 4);
        const bool someCrLf = round % 2 == 1;
        QString oldText;
        for (const QString &line : std::as_const(lines))
            oldText += line + (someCrLf && random.bounded(40) == 0 ? "\r\n" : "\n");
        for (int edits = random.bounded(6); edits > 0; --edits) {
            const qsizetype at = random.bounded(lines.size() + 1);
            if (random.bounded(2) && at < lines.size())
                lines.removeAt(at);
            else
                lines.insert(at, QStringLiteral("new %1").arg(edits));
        }
        // The new text ends in a feed or not at random, which lines() treats alike.
        pairs.append({oldText, lines.join('\n') + (random.bounded(2) ? "\n" : "")});
    }
    // The feed before line 256 among the last few code units of the common start.
    QString start = QStringLiteral("aaaaa\n");
    for (int line = 1; line <= 257; ++line)
        start += line % 2 ? "b\n" : "c\n";
    const QString end = QStringLiteral("b\n").repeated(10);
    pairs.append({start + "x\n" + end, start + "y\n" + end});

    for (const auto &[oldText, newText] : std::as_const(pairs)) {
        // compare returns an empty optional when it gives no result. These texts must always give
        // one.
        const std::optional<TextDiff::Rows> rows = TextDiff::compare(oldText, newText);
        QVERIFY(rows);
        const QList<DiffLine> list = rows->toList();
        verifyShortest(list, TextDiff::lines(oldText), TextDiff::lines(newText));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rows->size(), list.size());
        QCOMPARE(rows->counts(), TextDiff::counts(list));
        // at() is sampled with random steps of 1 to 5 rows, so rows are fetched out of their built
        // order.
        for (qsizetype i = 0; i < list.size(); i += 1 + random.bounded(5))
            QCOMPARE(rows->at(i), list[i]);
        // For each of the contexts 0, 1, 3 and 70, collapsing the lazy Rows and collapsing the
        // plain list must agree row by row and in their counts.
        for (const qsizetype context : {qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(70)}) {
            const TextDiff::Rows shortened = TextDiff::collapse(*rows, context);
            const QList<DiffLine> expected = TextDiff::collapse(list, context);
            QCOMPARE(shortened.toList(), expected);
            QCOMPARE(shortened.counts(), TextDiff::counts(expected));
            for (qsizetype i = 0; i < expected.size(); ++i)
                QCOMPARE(shortened.at(i), expected[i]);
        }
        QVERIFY(*rows == *TextDiff::compare(oldText, newText));
        // With at least one change, a context of list.size() keeps every row, so the collapse
        // equals the rows themselves. With no change, collapse gives no rows, so that case is
        // skipped.
        if (rows->counts() != TextDiff::Counts{})
            QVERIFY(*rows == TextDiff::collapse(*rows, list.size()));
        // A new text with one extra line must compare unequal.
        QVERIFY(!(*rows == *TextDiff::compare(oldText, newText + "tail\n")));
    }
}

void TestTextDiff::stopping_data()
{
    QTest::addColumn<EditScript::Method>("method");
    QTest::newRow("Myers") << EditScript::Method::myers;
    QTest::newRow("bit-parallel") << EditScript::Method::bitParallel;
    QTest::newRow("automatic") << EditScript::Method::automatic;
}

// Two 4 MiB texts of lines "a" and "b" at random would take each method minutes: asked to stop,
// the comparison ends soon with no result, whether asked before it starts or while it runs.
void TestTextDiff::stopping()
{
    QFETCH(EditScript::Method, method);
    QRandomGenerator random(3);
    // Each line is two code units, so both texts are about maxTextBytes long.
    const qsizetype count = TextDiff::maxTextBytes / 2;
    const QString oldText = twoLineKinds(random, count);
    const QString newText = twoLineKinds(random, count);

    std::stop_source stopped;
    // A stop requested before the call must give no result.
    stopped.request_stop();
    QVERIFY(!TextDiff::detail::compareWith(oldText, newText, method, nullptr, stopped.get_token()));

    std::stop_source stop;
    std::atomic<bool> done = false;
    std::optional<TextDiff::Rows> result;
    // std::jthread joins when it is destroyed, so the lambda's references to done, result and stop
    // stay valid.
    std::jthread comparison([&] {
        result = TextDiff::detail::compareWith(oldText, newText, method, nullptr, stop.get_token());
        done = true;
    });
    // After 200 ms the comparison must still be running, which shows the later stop reaches it in
    // the middle of its work.
    QTest::qWait(200);
    QVERIFY(!done);
    stop.request_stop();
    // A guard against a comparison that does not stop, far below the minutes it would take.
    QTRY_VERIFY_WITH_TIMEOUT(done, 30'000);
    // A comparison that was stopped gives no result, not a partial one.
    QVERIFY(!result);
}

// Asked to stop while it reads the lines of two 4 MiB texts, a comparison reads few more.
void TestTextDiff::stopsWhileReadingLines()
{
    QRandomGenerator random(5);
    const qsizetype count = TextDiff::maxTextBytes / 2;
    const QString oldText = twoLineKinds(random, count);
    const QString newText = twoLineKinds(random, count);
    std::stop_source stop;
    // stoppingHash reads hashStop, so hashStop must be set before the comparison and cleared after
    // it.
    hashStop = &stop;
    QVERIFY(!TextDiff::detail::compareWith(oldText, newText, EditScript::Method::automatic,
                                           stoppingHash, stop.get_token()));
    hashStop = nullptr;
    QVERIFY(linesHashed >= 1000);
    QVERIFY2(linesHashedAfterStop < count / 4, qPrintable(QString::number(linesHashedAfterStop)));
}

void TestTextDiff::collapse_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<qsizetype>("context");
    QTest::addColumn<QList<DiffLine>>("expected");

    const QString eleven = numberedLines(11);
    QString inserted = eleven;
    inserted.insert(inserted.indexOf("line 6"), "new\n");
    QTest::newRow("insertion in the middle")
        << eleven << inserted << qsizetype(3)
        << QList<DiffLine>{gap(0, "2 unchanged lines"),        row(1, Kind::same, "line 3", 3, 3),
                           row(2, Kind::same, "line 4", 4, 4), row(3, Kind::same, "line 5", 5, 5),
                           row(4, Kind::added, "new", {}, 6),  row(5, Kind::same, "line 6", 6, 7),
                           row(6, Kind::same, "line 7", 7, 8), row(7, Kind::same, "line 8", 8, 9),
                           gap(8, "3 unchanged lines")};

    QString firstChanged = numberedLines(5);
    firstChanged.replace("line 1\n", "first\n");
    QTest::newRow("change on the first line, one hidden line after")
        << numberedLines(5) << firstChanged << qsizetype(3)
        << QList<DiffLine>{
               row(0, Kind::removed, "line 1", 1, {}), row(1, Kind::added, "first", {}, 1),
               row(2, Kind::same, "line 2", 2, 2),     row(3, Kind::same, "line 3", 3, 3),
               row(4, Kind::same, "line 4", 4, 4),     gap(5, "1 unchanged line")};
    // Dropping the last line leaves no trailing gap after the removed row.
    QTest::newRow("change on the last line")
        << numberedLines(6) << numberedLines(5) << qsizetype(3)
        << QList<DiffLine>{gap(0, "2 unchanged lines"), row(1, Kind::same, "line 3", 3, 3),
                           row(2, Kind::same, "line 4", 4, 4), row(3, Kind::same, "line 5", 5, 5),
                           row(4, Kind::removed, "line 6", 6, {})};
    QString twoChanges = numberedLines(12);
    twoChanges.replace("line 2\n", "two\n").replace("line 11\n", "eleven\n");
    QTest::newRow("gap between two changes, context 1")
        << numberedLines(12) << twoChanges << qsizetype(1)
        << QList<DiffLine>{row(0, Kind::same, "line 1", 1, 1),
                           row(1, Kind::removed, "line 2", 2, {}),
                           row(2, Kind::added, "two", {}, 2),
                           row(3, Kind::same, "line 3", 3, 3),
                           gap(4, "6 unchanged lines"),
                           row(5, Kind::same, "line 10", 10, 10),
                           row(6, Kind::removed, "line 11", 11, {}),
                           row(7, Kind::added, "eleven", {}, 11),
                           row(8, Kind::same, "line 12", 12, 12)};
    // Context 4 reaches from each change to the other and to both ends: every row stays.
    QTest::newRow("contexts that touch leave no gap")
        << numberedLines(12) << twoChanges << qsizetype(4)
        << TextDiff::diff(numberedLines(12), twoChanges);
    // Context 0 keeps only the changed rows, with gaps on either side.
    QTest::newRow("context 0") << "a\nb\nc\n"
                               << "a\nX\nc\n"
                               << qsizetype(0)
                               << QList<DiffLine>{
                                      gap(0, "1 unchanged line"), row(1, Kind::removed, "b", 2, {}),
                                      row(2, Kind::added, "X", {}, 2), gap(3, "1 unchanged line")};
    // The largest context must behave like any context that reaches both ends and keep every row,
    // without overflowing when it is added to a position.
    QTest::newRow("context at the integer limit")
        << numberedLines(12) << twoChanges << std::numeric_limits<qsizetype>::max()
        << TextDiff::diff(numberedLines(12), twoChanges);
    // With no change, the collapse is empty rather than one gap covering everything.
    QTest::newRow("no changes") << numberedLines(20) << numberedLines(20) << qsizetype(3)
                                << QList<DiffLine>{};
    QTest::newRow("CR LF against LF") << "a\r\nb\r\n"
                                      << "a\nb" << qsizetype(3) << QList<DiffLine>{};
    QTest::newRow("both empty") << ""
                                << "" << qsizetype(3) << QList<DiffLine>{};
}

void TestTextDiff::collapse()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(qsizetype, context);
    QFETCH(QList<DiffLine>, expected);

    const QList<DiffLine> rows = TextDiff::diff(oldText, newText);
    const QList<DiffLine> shortened = TextDiff::collapse(rows, context);
    QCOMPARE(shortened, expected);
    // Collapsing the lazy Rows of the same texts must give the same list.
    QCOMPARE(TextDiff::collapse(*TextDiff::compare(oldText, newText), context).toList(), expected);
    // Collapsing hides only unchanged rows, so the added and removed counts stay the same whenever
    // any rows remain.
    if (!shortened.isEmpty())
        QCOMPARE(TextDiff::counts(shortened), TextDiff::counts(rows));
}

void TestTextDiff::counts()
{
    const QList<DiffLine> rows = {row(0, Kind::same, "a", 1, 1), row(1, Kind::removed, "b", 2, {}),
                                  row(2, Kind::removed, "c", 3, {}), gap(3, "4 unchanged lines"),
                                  row(4, Kind::added, "d", {}, 2)};
    // Counts{2, 1} means two removed rows and one added row, matching the removed/added order
    // checked in verifyShortest. Same rows and gap rows count toward neither.
    QCOMPARE(TextDiff::counts(rows), (TextDiff::Counts{2, 1}));
    QCOMPARE(TextDiff::counts({}), (TextDiff::Counts{0, 0}));
}

// Runs the slots under QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTextDiff)
#include "tst_textdiff.moc"
