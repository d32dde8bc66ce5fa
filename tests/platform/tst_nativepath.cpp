/*
 * Checks NativePath::wholeCharacters, which cuts a byte array to at most a given number of bytes
 * without splitting a multi-byte UTF-8 sequence. The data function lists each input, a limit and
 * the prefix expected to be kept. The test turns the call's result back into a QByteArray and
 * compares it with that prefix.
 */
#include "NativePath.h"

#include <QTest>

/// Names and text cut to a byte limit keep whole characters.
class TestNativePath : public QObject
{
    Q_OBJECT

private slots:
    void wholeCharacters_data();
    void wholeCharacters();
};

// A limit at or below zero keeps nothing, and a limit past the end keeps everything. When the cut
// falls inside a multi-byte sequence, the whole sequence is dropped. For example, "ab" followed by
// a two-byte sequence, cut at 3, keeps only "ab".
void TestNativePath::wholeCharacters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("kept");

    QTest::newRow("ascii cut") << QByteArray("abcdef") << 4 << QByteArray("abcd");
    QTest::newRow("limit past the end") << QByteArray("ab") << 10 << QByteArray("ab");
    QTest::newRow("no room") << QByteArray("ab") << 0 << QByteArray();
    QTest::newRow("negative limit") << QByteArray("ab") << -3 << QByteArray();
    QTest::newRow("two-byte character whole at the limit")
        << QByteArray("ab\xc3\xa9z") << 4 << QByteArray("ab\xc3\xa9");
    QTest::newRow("two-byte character whole at the end")
        << QByteArray("ab\xc3\xa9") << 4 << QByteArray("ab\xc3\xa9");
    QTest::newRow("inside a two-byte character")
        << QByteArray("ab\xc3\xa9") << 3 << QByteArray("ab");
    QTest::newRow("inside a three-byte character")
        << QByteArray("a\xe6\x96\x87") << 3 << QByteArray("a");
    QTest::newRow("inside a four-byte character")
        << QByteArray("a\xf0\x9f\x98\x80") << 4 << QByteArray("a");
    // The lead byte here announces four bytes but only three follow. The partial sequence is
    // dropped even though the limit covers all of its bytes.
    QTest::newRow("unfinished at the end of the data")
        << QByteArray("a\xf0\x9f\x98") << 4 << QByteArray("a");
    // Bytes that are not UTF-8 count as whole: such a name is never cut to nothing.
    QTest::newRow("stray continuation bytes")
        << QByteArray(8, '\xa9') << 5 << QByteArray(5, '\xa9');
}

void TestNativePath::wholeCharacters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    QFETCH(QByteArray, kept);
    QCOMPARE(NativePath::wholeCharacters(bytes, limit).toByteArray(), kept);
}

QTEST_GUILESS_MAIN(TestNativePath)
#include "tst_nativepath.moc"
