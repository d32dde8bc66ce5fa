/*
 * Table-driven check of SystemRoot::resolve with YESTERCOPY_SYSTEM_ROOT set or unset. The rows
 * expect only the listed tool paths and the privacy folder, with anything below it, to move under
 * the root, while other paths come back unchanged.
 */
#include "SystemRoot.h"

#include <QTest>

class TestSystemRoot : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no root") << "" << "/usr/bin/tmutil" << "/usr/bin/tmutil";
        QTest::newRow("tool") << "/sim" << "/usr/bin/tmutil" << "/sim/usr/bin/tmutil";
        // A trailing slash on the root must not double the separator: "/sim/" plus "/sbin/umount"
        // must give "/sim/sbin/umount".
        QTest::newRow("umount") << "/sim/" << "/sbin/umount" << "/sim/sbin/umount";
        QTest::newRow("privacy folder") << "/sim"
                                        << "/Library/Application Support/com.apple.TCC"
                                        << "/sim/Library/Application Support/com.apple.TCC";
        QTest::newRow("below privacy folder")
            << "/sim" << "/Library/Application Support/com.apple.TCC/x"
            << "/sim/Library/Application Support/com.apple.TCC/x";
        QTest::newRow("other tool stays") << "/sim" << "/bin/chmod" << "/bin/chmod";
        // Matching is on whole paths, so "/usr/bin/tmutil2" is not rewritten even though it starts
        // with the "/usr/bin/tmutil" path.
        QTest::newRow("prefix is not enough") << "/sim" << "/usr/bin/tmutil2" << "/usr/bin/tmutil2";
    }

    void resolve()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // An empty root column means the variable is unset, not set to an empty value.
        if (root.isEmpty())
            qunsetenv("YESTERCOPY_SYSTEM_ROOT");
        else
            qputenv("YESTERCOPY_SYSTEM_ROOT", root.toUtf8());
        QCOMPARE(SystemRoot::resolve(path), expected);
        // Clearing the variable after each row keeps one row's root from reaching the next row or
        // later tests.
        qunsetenv("YESTERCOPY_SYSTEM_ROOT");
    }
};

QTEST_GUILESS_MAIN(TestSystemRoot)
#include "tst_systemroot.moc"
