#include "ModelTestKit.h"

#include <QRandomGenerator>
#include <QTest>

using namespace ModelTestKit;

namespace {

const QString older = QStringLiteral("2024-04-01-090000");
const QString newest = QStringLiteral("2024-04-03-090000");

// 4 MiB of lines "a" and "b" at random: two such files take minutes to compare.
QByteArray twoLineKinds(quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray text(TextDiff::maxTextBytes, '\n');
    for (qsizetype i = 0; i < text.size(); i += 2)
        text[i] = random.bounded(2) ? 'a' : 'b';
    return text;
}

} // namespace

/// A comparison whose result would be dropped stops, so that the next one, which waits for it,
/// comes at once rather than minutes later.
class ComparisonStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void stopsWhenNoLongerWanted_data();
    void stopsWhenNoLongerWanted();

private:
    std::unique_ptr<IsolatedHome> m_home;
};

void ComparisonStop::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
}

void ComparisonStop::stopsWhenNoLongerWanted_data()
{
    QTest::addColumn<bool>("closeItem");
    QTest::newRow("another version selected") << false;
    QTest::newRow("item closed and another opened") << true;
}

void ComparisonStop::stopsWhenNoLongerWanted()
{
    QFETCH(bool, closeItem);

    World world;
    const QByteArray now = twoLineKinds(1);
    world.current(QStringLiteral("big.txt"), now);
    const QString slow = world.backup(newest, QStringLiteral("big.txt"), twoLineKinds(2));
    QByteArray oneLineChanged = now;
    oneLineChanged.replace(0, 1, "c");
    const QString quick = world.backup(older, QStringLiteral("big.txt"), oneLineChanged);
    world.current(QStringLiteral("small.txt"), "now\n");
    world.backup(older, QStringLiteral("small.txt"), "then\n");

    const auto model = world.model();
    QList<std::optional<DetailState>> details;
    connect(model.get(), &AppModel::detailChanged, model.get(),
            [&] { details.append(model->detail()); });
    model->openItem(world.onVolume(QStringLiteral("big.txt")));
    QVERIFY(waitForScan(*model));
    // The newest backup is selected and its comparison is under way.
    QCOMPARE(model->detail(), DetailState::placeholder(World::backupID(slow)));
    QTest::qWait(300);
    QVERIFY(model->detail()->loading);

    QString expectedID;
    if (closeItem) {
        model->closeItem();
        model->openItem(world.onVolume(QStringLiteral("small.txt")));
        QVERIFY(waitForScan(*model));
        expectedID = World::backupID(world.tree.path(QStringLiteral("backups/") + older));
    } else {
        model->setSelection(World::backupID(quick));
        expectedID = World::backupID(quick);
    }
    // Far less than the minutes the first comparison would take.
    QVERIFY(waitForDetail(*model, 30'000));
    QCOMPARE(model->detail()->versionID, expectedID);
    QCOMPARE(model->detail()->removed, 1);
    QCOMPARE(model->detail()->added, 1);
    settle();
    for (const auto &detail : std::as_const(details))
        QVERIFY(!detail || detail->loading || detail->versionID != World::backupID(slow));
}

QTEST_GUILESS_MAIN(ComparisonStop)
#include "tst_comparisonstop.moc"
