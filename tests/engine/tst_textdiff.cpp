#include "TestSupport.h"
#include "TextDiff.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

using TestSupport::TempTree;
using Kind = DiffLine::Kind;

namespace {

DiffLine row(qsizetype id, Kind kind, const QString &text, std::optional<qsizetype> oldNumber,
             std::optional<qsizetype> newNumber)
{
    return DiffLine{id, kind, text, oldNumber, newNumber};
}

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
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QString(QChar(u'a' + random.bounded(alphabet))));
    return lines;
}

qsizetype longestCommonSubsequence(const QStringList &a, const QStringList &b)
{
    std::vector<qsizetype> previous(size_t(b.size()) + 1, 0), current(previous.size(), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[size_t(j)] = a[i - 1] == b[j - 1]
                                     ? previous[size_t(j - 1)] + 1
                                     : std::max(previous[size_t(j)], current[size_t(j - 1)]);
        std::swap(previous, current);
    }
    return previous[size_t(b.size())];
}

} // namespace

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
    void diffMatchesGnuDiff();

    void collapse_data();
    void collapse();
    void counts();
};

void TestTextDiff::text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QString>>("expected");

    const auto none = std::optional<QString>();
    const auto text = [](const QString &s) { return std::optional<QString>(s); };
    const auto repeat = [](char c, int n) { return QByteArray(n, c); };

    QTest::newRow("empty") << QByteArray() << text("");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9\nna\xc3\xafve\n") << text("café\nnaïve\n");
    QTest::newRow("UTF-8 with NUL after the first 8,192 bytes")
        << repeat('a', 8192) + QByteArray("\0b", 2) << text(QString(8192, 'a') + QChar(0) + 'b');
    QTest::newRow("NUL as the 8,192nd byte") << repeat('a', 8191) + QByteArray("\0", 1) << none;
    QTest::newRow("NUL first") << QByteArray("\0abc", 4) << none;

    QTest::newRow("UTF-16 LE with mark") << QByteArray("\xff\xfeh\0i\0\n\0", 8) << text("hi\n");
    QTest::newRow("UTF-16 BE with mark") << QByteArray("\xfe\xff\0h\0i", 6) << text("hi");
    QTest::newRow("UTF-16 LE with mark, surrogate pair")
        << QByteArray("\xff\xfe\x3d\xd8\x00\xde", 6) << text(QString::fromUtf8("\xf0\x9f\x98\x80"));
    QTest::newRow("UTF-16 with mark, a second mark is text")
        << QByteArray("\xff\xfe\xff\xfex\0", 6) << text(QString(QChar(0xfeff)) + 'x');
    QTest::newRow("UTF-16 with mark only") << QByteArray("\xff\xfe") << text("");
    QTest::newRow("UTF-16 without mark has NULs") << QByteArray("h\0i\0\n\0", 6) << none;
    QTest::newRow("UTF-16 odd length") << QByteArray("\xff\xfeh\0i", 5) << none;
    QTest::newRow("UTF-16 lone surrogate") << QByteArray("\xff\xfeh\0\x3d\xd8", 6) << none;

    QTest::newRow("Latin-1 accents")
        << QByteArray("caf\xe9 cr\xe8me br\xfbl\xe9\x65\n") << text("café crème brûlée\n");
    QTest::newRow("Latin-1: bytes 127 and above count as text")
        << QByteArray("\x7f\x80\x81\xff") << text(QString::fromLatin1("\x7f\x80\x81\xff"));

    // 1,000 bytes, not UTF-8 (a lone 0xE9), with k control bytes: text only above 95%.
    const auto withControls = [&](int controls) {
        QByteArray bytes = repeat('x', 1000);
        bytes[0] = char(0xe9);
        for (int i = 0; i < controls; ++i)
            bytes[10 + i * 3] = char(1 + i % 8); // 1..8, never tab, LF or CR
        return bytes;
    };
    QTest::newRow("Latin-1: 49 of 1,000 control")
        << withControls(49) << text(QString::fromLatin1(withControls(49)));
    QTest::newRow("Latin-1: 50 of 1,000 control (exactly 0.95)") << withControls(50) << none;
    QTest::newRow("Latin-1: 51 of 1,000 control") << withControls(51) << none;
    QByteArray whitespace = withControls(0);
    for (int i = 0; i < 200; ++i)
        whitespace[5 + i] = "\t\n\r"[i % 3];
    QTest::newRow("Latin-1: tab, LF and CR are text")
        << whitespace << text(QString::fromLatin1(whitespace));

    // Only the first 8,192 bytes are judged.
    const QByteArray cleanHead = QByteArray("\xe9") + repeat('a', 8191);
    const QByteArray dirtyTail = cleanHead + repeat('\x01', 2000) + QByteArray("\0z", 2);
    QTest::newRow("Latin-1 judged on the head only")
        << dirtyTail << text(QString::fromLatin1(dirtyTail));
    const QByteArray dirtyHead = repeat('\x02', 500) + QByteArray("\xe9") + repeat('a', 20000);
    QTest::newRow("control-heavy head, clean tail") << dirtyHead << none;
}

void TestTextDiff::text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QString>, expected);

    TempTree tree;
    const std::optional<QString> loaded = TextDiff::text(tree.file("f.txt", bytes));
    QCOMPARE(loaded.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*loaded, *expected);
}

void TestTextDiff::textSizeCap()
{
    TempTree tree;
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

    const QString locked = tree.file("locked.txt", "secret\n");
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
    TestSupport::Unprivileged user;
    QVERIFY(!TextDiff::text(locked));
}

void TestTextDiff::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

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
    QTest::newRow("removed rows come before added rows")
        << "a\nb\nc\nd\n"
        << "a\nx\ny\nd\n"
        << QList<DiffLine>{row(0, Kind::same, "a", 1, 1),     row(1, Kind::removed, "b", 2, {}),
                           row(2, Kind::removed, "c", 3, {}), row(3, Kind::added, "x", {}, 2),
                           row(4, Kind::added, "y", {}, 3),   row(5, Kind::same, "d", 4, 4)};
    QTest::newRow("numbers drift apart")
        << "h\n1\n2\n3\nt\n"
        << "new\nh\n3\nt\nend\n"
        << QList<DiffLine>{row(0, Kind::added, "new", {}, 1), row(1, Kind::same, "h", 1, 2),
                           row(2, Kind::removed, "1", 2, {}), row(3, Kind::removed, "2", 3, {}),
                           row(4, Kind::same, "3", 4, 3),     row(5, Kind::same, "t", 5, 4),
                           row(6, Kind::added, "end", {}, 5)};
    QTest::newRow("CR LF against LF")
        << "a\r\nb\r\n"
        << "a\nb\n"
        << QList<DiffLine>{row(0, Kind::same, "a", 1, 1), row(1, Kind::same, "b", 2, 2)};
    QTest::newRow("final feed missing")
        << "a\nb\n"
        << "a\nb" << QList<DiffLine>{row(0, Kind::same, "a", 1, 1), row(1, Kind::same, "b", 2, 2)};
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
    QTest::addColumn<TextDiff::detail::LineHash>("hash");
    QTest::newRow("own hash") << TextDiff::detail::LineHash(nullptr);
    // Lines that share a hash must still never be taken for each other.
    QTest::newRow("every line collides")
        << TextDiff::detail::LineHash([](QStringView) { return quint64(42); });
    QTest::newRow("lines of one length collide")
        << TextDiff::detail::LineHash([](QStringView line) { return quint64(line.size()); });
}

// Random texts over a tiny alphabet: the rows must rebuild both texts, number them right, put
// removed before added in each stretch and be as few as the longest common subsequence allows.
void TestTextDiff::diffKeepsEveryLineInOrder()
{
    QFETCH(TextDiff::detail::LineHash, hash);
    QRandomGenerator random(20240611);
    for (int round = 0; round < 600; ++round) {
        const int alphabet = 1 + random.bounded(5);
        const QStringList a = randomLines(random, random.bounded(round < 300 ? 12 : 60), alphabet);
        QStringList b = a;
        if (round % 3 == 0) {
            b = randomLines(random, random.bounded(60), alphabet);
        } else {
            for (int edits = random.bounded(8); edits > 0; --edits) {
                const qsizetype at = random.bounded(b.size() + 1);
                if (random.bounded(2) && at < b.size())
                    b.removeAt(at);
                else
                    b.insert(at, QString(QChar(u'a' + random.bounded(alphabet))));
            }
        }
        const QList<DiffLine> rows =
            hash ? TextDiff::detail::diffWithHash(a.join('\n'), b.join('\n'), hash)
                 : TextDiff::diff(a.join('\n'), b.join('\n'));

        QStringList rebuiltOld, rebuiltNew;
        bool sawAdded = false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const DiffLine &r = rows[i];
            QCOMPARE(r.id, i);
            if (r.kind != Kind::added) {
                rebuiltOld.append(r.text);
                QCOMPARE(r.oldNumber, std::optional<qsizetype>(rebuiltOld.size()));
            } else {
                QVERIFY(!r.oldNumber);
            }
            if (r.kind != Kind::removed) {
                rebuiltNew.append(r.text);
                QCOMPARE(r.newNumber, std::optional<qsizetype>(rebuiltNew.size()));
            } else {
                QVERIFY(!r.newNumber);
            }
            if (r.kind == Kind::removed)
                QVERIFY2(!sawAdded, "a removed row follows an added row in one stretch");
            sawAdded = r.kind == Kind::added || (sawAdded && r.kind == Kind::removed);
        }
        QCOMPARE(rebuiltOld, a);
        QCOMPARE(rebuiltNew, b);
        const TextDiff::Counts counts = TextDiff::counts(rows);
        const qsizetype common = longestCommonSubsequence(a, b);
        QCOMPARE(counts.removed, a.size() - common);
        QCOMPARE(counts.added, b.size() - common);
    }
}

void TestTextDiff::diffMatchesGnuDiff()
{
    const QString diffTool = QStandardPaths::findExecutable("diff");
    if (diffTool.isEmpty())
        QSKIP("GNU diff is not installed");

    TempTree tree;
    const QString oldPath = tree.path("old.txt");
    const QString newPath = tree.path("new.txt");
    QRandomGenerator random(7);
    for (int pair = 0; pair < 200; ++pair) {
        const int alphabet = 2 + random.bounded(6);
        const QStringList a = randomLines(random, random.bounded(80), alphabet);
        const QStringList b = randomLines(random, random.bounded(80), alphabet);
        const QString oldText = a.isEmpty() ? QString() : a.join('\n') + '\n';
        const QString newText = b.isEmpty() ? QString() : b.join('\n') + '\n';
        tree.file("old.txt", oldText.toUtf8());
        tree.file("new.txt", newText.toUtf8());

        QProcess process;
        process.start(diffTool, {"--minimal", oldPath, newPath});
        QVERIFY(process.waitForFinished(30'000));
        QVERIFY(process.exitCode() == 0 || process.exitCode() == 1);
        TextDiff::Counts expected;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith('<'))
                ++expected.removed;
            else if (line.startsWith('>'))
                ++expected.added;
        }
        QCOMPARE(TextDiff::counts(TextDiff::diff(oldText, newText)), expected);
    }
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
    QTest::newRow("context 0") << "a\nb\nc\n"
                               << "a\nX\nc\n"
                               << qsizetype(0)
                               << QList<DiffLine>{
                                      gap(0, "1 unchanged line"), row(1, Kind::removed, "b", 2, {}),
                                      row(2, Kind::added, "X", {}, 2), gap(3, "1 unchanged line")};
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
    if (!shortened.isEmpty())
        QCOMPARE(TextDiff::counts(shortened), TextDiff::counts(rows));
}

void TestTextDiff::counts()
{
    const QList<DiffLine> rows = {row(0, Kind::same, "a", 1, 1), row(1, Kind::removed, "b", 2, {}),
                                  row(2, Kind::removed, "c", 3, {}), gap(3, "4 unchanged lines"),
                                  row(4, Kind::added, "d", {}, 2)};
    QCOMPARE(TextDiff::counts(rows), (TextDiff::Counts{2, 1}));
    QCOMPARE(TextDiff::counts({}), (TextDiff::Counts{0, 0}));
}

QTEST_GUILESS_MAIN(TestTextDiff)
#include "tst_textdiff.moc"
