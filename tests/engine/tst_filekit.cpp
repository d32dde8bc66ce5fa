/*
 * Data-driven test of FileKit::lastComponent. Each row pairs a path with the name expected back,
 * covering trailing and doubled slashes, dot and dot-dot components, a bare relative name, the
 * root, empty input and bytes that are not UTF-8. The _data slot fills the table, and QtTest then
 * runs lastComponent once per row.
 */
#include "FileKit.h"
#include "NativePath.h"

#include <QTest>

/// The path helpers every part of the engine splits paths with.
class TestFileKit : public QObject
{
    Q_OBJECT

private slots:
    void lastComponent_data();
    void lastComponent();
};

void TestFileKit::lastComponent_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("file") << "/Users/demo/Notes.txt"
                          << "Notes.txt";
    QTest::newRow("trailing slashes") << "/Volumes/Backup Disk//"
                                      << "Backup Disk";
    QTest::newRow("doubled and dot components") << "/a//b/./c/."
                                                << "c";
    // Dot-dot folds away the component before it, so /a/b/.. names a, not b.
    QTest::newRow("parent folded") << "/a/b/.."
                                   << "a";
    QTest::newRow("relative") << "tmutil"
                              << "tmutil";
    // The root, a path of slashes only and the empty path all give an empty name rather than a
    // slash.
    QTest::newRow("root has no name") << "/"
                                      << "";
    QTest::newRow("slashes only") << "///"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    // A stray byte is kept, to be turned back into the same bytes.
    QTest::newRow("not UTF-8") << NativePath::decode("/tmp/caf\xe9")
                               << NativePath::decode("caf\xe9");
}

void TestFileKit::lastComponent()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(FileKit::lastComponent(path), name);
}

QTEST_GUILESS_MAIN(TestFileKit)
#include "tst_filekit.moc"
