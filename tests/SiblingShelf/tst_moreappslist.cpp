/*
 * Tests MoreAppsList, the item model of sibling apps a host shows, with its helpers for texts,
 * styles, config parsing and links. Lists are built through loader(), which puts the cache in a
 * fresh temporary tree, serves the shipped feed from m_shipped while counting reads, and downloads
 * through FakeTransport, whose canned answer or held future replaces the network. init() resets
 * all of this before every test, and track() attaches a model tester to each list. sharedSnapshot
 * is declared first because the shared snapshot outlives each test, and its first list expects to
 * find it empty.
 */
#include "MoreAppsLanguage.h"
#include "MoreAppsList.h"
#include "MoreAppsLists.h"
#include "MoreAppsStyle.h"
#include "MoreAppsTexts.h"
#include "MoreAppsValidator.h"

#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>

namespace {

// One feed entry for feedOf; url and bundleId default to empty, and symbol and tint default to
// values the validator accepts, as decoding the catalogue shows.
struct App
{
    QString id;
    QString url = {};
    QString bundleId = {};
    QString symbol = QStringLiteral("doc");
    QString tint = QStringLiteral("green");
};

// Builds a schema-1 feed: the name is the id with its first letter upper-cased ("alpha" gives
// "Alpha"), detail is "About alpha.", and each entry carries a Spanish detail and a French name so
// localisation has something to replace.
QByteArray feedOf(const QList<App> &apps)
{
    QJsonArray entries;
    for (const App &app : apps) {
        QJsonObject entry{
            {"id", app.id},
            {"name", app.id.left(1).toUpper() + app.id.mid(1)},
            {"detail", "About " + app.id + "."},
            {"symbol", app.symbol},
            {"tint", app.tint},
            {"url", app.url},
            {"localized", QJsonObject{{"es", QJsonObject{{"detail", "Sobre " + app.id + "."}}},
                                      {"fr", QJsonObject{{"name", "Le " + app.id}}}}},
        };
        // An empty bundleId leaves the key out rather than writing an empty string.
        if (!app.bundleId.isEmpty())
            entry.insert("bundleId", app.bundleId);
        entries.append(entry);
    }
    return QJsonDocument(QJsonObject{{"schema", 1}, {"apps", entries}}).toJson();
}

// Runs test bytes through the real validator and aborts the whole run if they fail, since every
// later comparison would rest on a bad feed.
MoreAppsFeed decoded(const QByteArray &data)
{
    const std::optional<MoreAppsFeed> feed = MoreAppsValidator::decode(data);
    if (!feed)
        qFatal("test feed does not validate");
    return *feed;
}

// The catalogue every filter case starts from.
const QByteArray catalogue = feedOf({
    {"yestercopy", "https://maker.example/mac/yestercopy", "org.example.Yestercopy"},
    {"twin", "https://apps.apple.com/app/twin/id1", "org.example.Yestercopy"},
    {"alpha", "https://apps.apple.com/app/alpha/id2", "org.example.Alpha"},
    {"beta", "https://www.maker.example/mac/beta", ""},
    {"gamma", "https://shop.store.example/gamma", ""},
});

// The list's rows as ids, in row order, for comparing with expected orders.
QStringList ids(const MoreAppsList &list)
{
    QStringList found;
    for (const MoreAppsEntry &entry : list.apps())
        found.append(entry.id);
    return found;
}

// Stands in for the network: each request raises calls and gets pending if the test set one,
// otherwise a ready future holding answer, which defaults to an offline error.
struct FakeTransport
{
    MoreAppsTransportResult answer = MoreAppsTransportError{QStringLiteral("offline")};
    std::optional<QFuture<MoreAppsTransportResult>> pending;
    QAtomicInt calls = 0;

    MoreAppsTransport function()
    {
        // The lambda captures this, so the fixture member must outlive every loader made from it.
        return [this](const QNetworkRequest &) {
            calls.fetchAndAddOrdered(1);
            return pending ? *pending : QtFuture::makeReadyFuture(answer);
        };
    }
};

// A 200 response carrying the body, other fields left at their defaults.
MoreAppsResponse ok(const QByteArray &body)
{
    MoreAppsResponse response;
    response.statusCode = 200;
    response.body = body;
    return response;
}

// Host config in the field order thisApp, utmSource, isDirect, bundleID, allowsNetwork, as
// configFromQml's rows show; the bundle id equals that of the catalogue's yestercopy and twin
// entries, so both are hidden.
MoreAppsConfig yestercopy(bool isDirect = true, bool allowsNetwork = true)
{
    return {QStringLiteral("yestercopy"), std::nullopt, isDirect,
            QStringLiteral("org.example.Yestercopy"), allowsNetwork};
}

} // namespace

class TestMoreAppsList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // First: every successful download in this process feeds the shared snapshot.
    void sharedSnapshot();
    void startsFromDisk_data();
    void startsFromDisk();
    void filter_data();
    void filter();
    void notifiesOnlyRealChanges();
    void rows();
    void refreshShowsDownload();
    void refreshKeepsEntriesOnFailure();
    void refreshWithoutNetworkMakesNoRequest();
    void seeAllLink_data();
    void seeAllLink();
    void configFromQml_data();
    void configFromQml();
    void texts_data();
    void texts();
    void tints();
    void symbolsHaveGlyphs();

private:
    MoreAppsLoader loader();
    MoreAppsList *track(MoreAppsList *list);

    // Replaced per test; replacing it mid-test gives later lists an empty cache folder.
    std::unique_ptr<TestSupport::TempTree> m_tree;
    // What the shipped-copy callback returns; nullopt means there is no shipped feed.
    std::optional<QByteArray> m_shipped;
    // Lets sharedSnapshot prove that a shared list skipped the shipped copy.
    int m_shippedReads = 0;
    FakeTransport m_transport;
    // Keeps each tracked list's tester until the next init() clears them.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

// Texts and rows below expect English; a failure here ends the suite before any test runs.
void TestMoreAppsList::initTestCase()
{
    // CTest runs this in an English session.
    QCOMPARE(MoreAppsLanguage::current(), QStringLiteral("en"));
}

// Runs before each test, so each starts with an empty cache folder, the catalogue as shipped copy,
// an offline transport, no held download and a zero request count.
void TestMoreAppsList::init()
{
    m_testers.clear();
    m_tree = std::make_unique<TestSupport::TempTree>();
    m_shipped = catalogue;
    m_shippedReads = 0;
    m_transport.answer = MoreAppsTransportError{QStringLiteral("offline")};
    m_transport.pending.reset();
    m_transport.calls = 0;
}

MoreAppsLoader TestMoreAppsList::loader()
{
    // Arguments are a URL, the cache folder inside the temp tree, the shipped-copy callback, a
    // clock returning the current UTC time, and the fake transport.
    return {QUrl(QStringLiteral("https://maker.example/mac/more-apps.json")),
            m_tree->path(QStringLiteral("MoreApps")),
            [this] {
                ++m_shippedReads;
                return m_shipped;
            },
            [] { return QDateTime::currentDateTimeUtc(); }, m_transport.function()};
}

MoreAppsList *TestMoreAppsList::track(MoreAppsList *list)
{
    // QtTest reporting turns any breach of the model contract into a test failure.
    m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
        list, QAbstractItemModelTester::FailureReportingMode::QtTest));
    return list;
}

void TestMoreAppsList::startsFromDisk_data()
{
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<bool>("shipped");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("shown");

    const QByteArray cached = feedOf({{"cached", "https://apps.apple.com/app/c"}});
    // A valid cache wins over the shipped copy.
    QTest::newRow("cache and shipped copy") << cached << true << "cache" << QStringList{"cached"};
    // A cache cut to 30 bytes does not decode, so the shipped catalogue is used, with yestercopy
    // and twin hidden by bundle id.
    QTest::newRow("damaged cache")
        << cached.left(30) << true << "bundled" << QStringList{"alpha", "beta", "gamma"};
    // With neither copy usable, the list is empty and reports "none".
    QTest::newRow("nothing usable") << cached.left(30) << false << "none" << QStringList{};
}

void TestMoreAppsList::startsFromDisk()
{
    QFETCH(QByteArray, cache);
    QFETCH(bool, shipped);
    QFETCH(QString, source);
    QFETCH(QStringList, shown);

    // The cache is written before the list exists because the list reads disk while being
    // constructed; false keeps it off the shared snapshot, so each case reads disk itself.
    m_tree->file(QStringLiteral("MoreApps/more-apps.json"), cache);
    if (!shipped)
        m_shipped.reset();
    MoreAppsList list(yestercopy(), loader(), false);
    track(&list);
    QCOMPARE(list.sourceText(), source);
    QCOMPARE(ids(list), shown);
    QCOMPARE(list.rowCount(), shown.size());
}

void TestMoreAppsList::filter_data()
{
    QTest::addColumn<MoreAppsConfig>("config");
    QTest::addColumn<QStringList>("shown");

    // A direct host hides the entries sharing its bundle id and shows the rest.
    QTest::newRow("direct host") << yestercopy() << QStringList{"alpha", "beta", "gamma"};
    // With isDirect false only entries with store links remain: alpha, since twin, also a store
    // link, shares the host's bundle id.
    QTest::newRow("App Store host") << yestercopy(false) << QStringList{"alpha"};
    // Without a bundle id only the entry whose id equals thisApp is hidden, so twin shows.
    QTest::newRow("host without identifier")
        << MoreAppsConfig("yestercopy", std::nullopt, true, std::nullopt, true)
        << QStringList{"twin", "alpha", "beta", "gamma"};
    QTest::newRow("another host") << MoreAppsConfig("alpha", "alpha", true, std::nullopt, true)
                                  << QStringList{"yestercopy", "twin", "beta", "gamma"};
    // Bundle ids must match exactly, case included, so the lower-case id hides nothing.
    QTest::newRow("identifier matches only exactly")
        << MoreAppsConfig("none", std::nullopt, true, "org.example.yestercopy", true)
        << QStringList{"yestercopy", "twin", "alpha", "beta", "gamma"};
}

void TestMoreAppsList::filter()
{
    QFETCH(MoreAppsConfig, config);
    QFETCH(QStringList, shown);
    MoreAppsList list(config, loader(), false);
    track(&list);
    QCOMPARE(ids(list), shown);
    // The static filter on the decoded catalogue must give exactly the list's rows.
    QCOMPARE(list.visibleApps(decoded(catalogue).apps), list.apps());
}

void TestMoreAppsList::notifiesOnlyRealChanges()
{
    // No shipped copy, so the list starts empty with source None and the first apply is a real
    // change.
    m_shipped.reset();
    MoreAppsList list(yestercopy(), loader(), false);
    track(&list);
    QCOMPARE(list.source(), MoreAppsSource::None);
    QSignalSpy apps(&list, &MoreAppsList::appsChanged);
    QSignalSpy source(&list, &MoreAppsList::sourceChanged);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

    const MoreAppsFeed feed = decoded(catalogue);
    // Rows and source both change: one of each signal, plus a model reset.
    list.apply(feed, MoreAppsSource::Cache);
    QCOMPARE(apps.size(), 1);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(source.size(), 1);

    // The same feed from the same source emits nothing.
    list.apply(feed, MoreAppsSource::Cache);
    QCOMPARE(apps.size(), 1);
    QCOMPARE(source.size(), 1);

    // Only the source changes, so sourceChanged fires without appsChanged.
    list.apply(feed, MoreAppsSource::Network);
    QCOMPARE(apps.size(), 1);
    QCOMPARE(source.size(), 2);

    // Only the entries shown count: a change to a hidden one is no change.
    MoreAppsFeed hiddenChanged = feed;
    // The first entry is yestercopy, which this host hides, so renaming it leaves the shown rows
    // equal.
    hiddenChanged.apps.first().name = QStringLiteral("Renamed");
    list.apply(hiddenChanged, MoreAppsSource::Network);
    QCOMPARE(apps.size(), 1);

    MoreAppsFeed visibleChanged = feed;
    // The last entry, gamma, is shown, so its new detail resets the model while the source stays
    // Network.
    visibleChanged.apps.last().detail = QStringLiteral("Changed.");
    list.apply(visibleChanged, MoreAppsSource::Network);
    QCOMPARE(apps.size(), 2);
    QCOMPARE(reset.size(), 2);
    QCOMPARE(source.size(), 2);
}

void TestMoreAppsList::rows()
{
    // One link of each kind: a store link, one on the maker's site and another shop; the second
    // also names a symbol that has no glyph.
    m_shipped = feedOf({
        {"store", "https://apps.apple.com/app/store/id3", "", "doc.on.doc", "blue"},
        {"site", "https://maker.example/mac/site", "", "no.such.symbol", "purple"},
        {"shop", "https://shop.store.example/x", "", "timer", "teal"},
    });
    // utmSource yc and no bundle id, so none is hidden and maker-site links get tracking
    // parameters.
    MoreAppsList list(MoreAppsConfig("host", "yc", true, std::nullopt, true), loader(), false);
    track(&list);
    QCOMPARE(list.rowCount(), 3);

    const auto at = [&list](int row, MoreAppsList::Role role) {
        return list.data(list.index(row), role);
    };
    QCOMPARE(at(0, MoreAppsList::NameRole).toString(), QStringLiteral("Store"));
    QCOMPARE(list.data(list.index(0), Qt::DisplayRole).toString(), QStringLiteral("Store"));
    QCOMPARE(at(0, MoreAppsList::DetailRole).toString(), QStringLiteral("About store."));
    // The accessible name depends on the link kind; for the maker's site it names the host.
    QCOMPARE(at(0, MoreAppsList::AccessibleNameRole).toString(),
             QStringLiteral("Opens Store in the App Store"));
    QCOMPARE(at(1, MoreAppsList::AccessibleNameRole).toString(),
             QStringLiteral("Opens Site on maker.example"));
    QCOMPARE(at(2, MoreAppsList::AccessibleNameRole).toString(),
             QStringLiteral("Opens Shop in your browser"));

    QCOMPARE(at(0, MoreAppsList::LinkRole).toUrl(),
             QUrl(QStringLiteral("https://apps.apple.com/app/store/id3")));
    // Only the maker-site link gains utm parameters, with utm_source taken from the config.
    QCOMPARE(at(1, MoreAppsList::LinkRole).toUrl(),
             QUrl(QStringLiteral("https://maker.example/mac/site?utm_source=yc&utm_medium=mac-app"
                                 "&utm_campaign=more-apps")));
    QVERIFY(at(1, MoreAppsList::HasLinkRole).toBool());

    QCOMPARE(at(0, MoreAppsList::GlyphRole).toString(), *MoreAppsStyle::glyph("doc.on.doc"));
    // An unknown symbol falls back to the app.fill glyph.
    QCOMPARE(at(1, MoreAppsList::GlyphRole).toString(), *MoreAppsStyle::glyph("app.fill"));
    QCOMPARE(at(0, MoreAppsList::TintRole).value<QColor>(), tintColor("blue"));
    QCOMPARE(at(1, MoreAppsList::TintRole).value<QColor>(), tintColor("purple"));
    QCOMPARE(at(2, MoreAppsList::TintRole).value<QColor>(), tintColor("teal"));

    // A feed the list is handed directly may hold an entry without a usable link.
    MoreAppsFeed broken = decoded(*m_shipped);
    // The space in the path is what makes this link unusable.
    broken.apps[0].url = QStringLiteral("https://apps.apple.com/a b");
    list.apply(broken, MoreAppsSource::Network);
    QVERIFY(!at(0, MoreAppsList::HasLinkRole).toBool());
    QCOMPARE(at(0, MoreAppsList::LinkRole).toUrl(), QUrl());
}

void TestMoreAppsList::refreshShowsDownload()
{
    // The list starts from the shipped catalogue, so its source is Bundled.
    MoreAppsList list(yestercopy(), loader(), false);
    track(&list);
    QCOMPARE(list.source(), MoreAppsSource::Bundled);
    // The downloaded yestercopy entry has no bundle id but is still hidden because its id equals
    // thisApp.
    m_transport.answer = ok(feedOf(
        {{"fresh", "https://apps.apple.com/app/fresh"}, {"yestercopy", "https://maker.example/"}}));

    TestSupport::waitFor(list.refresh());
    QCOMPARE(m_transport.calls.loadAcquire(), 1);
    QCOMPARE(list.source(), MoreAppsSource::Network);
    QCOMPARE(ids(list), QStringList{"fresh"});

    // Once a day: a second refresh asks nothing.
    TestSupport::waitFor(list.refresh());
    QCOMPARE(m_transport.calls.loadAcquire(), 1);
}

void TestMoreAppsList::refreshKeepsEntriesOnFailure()
{
    MoreAppsList list(yestercopy(), loader(), false);
    track(&list);
    const QList<MoreAppsEntry> before = list.apps();
    QSignalSpy apps(&list, &MoreAppsList::appsChanged);
    // A feed with no apps, though served with status 200, leaves the rows, the source and the
    // signals untouched.
    m_transport.answer = ok(feedOf({}));
    TestSupport::waitFor(list.refresh());
    QCOMPARE(m_transport.calls.loadAcquire(), 1);
    QCOMPARE(list.apps(), before);
    QCOMPARE(list.source(), MoreAppsSource::Bundled);
    QCOMPARE(apps.size(), 0);
}

void TestMoreAppsList::refreshWithoutNetworkMakesNoRequest()
{
    // allowsNetwork is false here.
    MoreAppsList list(yestercopy(true, false), loader(), false);
    track(&list);
    m_transport.answer = ok(feedOf({{"fresh", "https://apps.apple.com/app/fresh"}}));
    TestSupport::waitFor(list.refresh());
    // appear() is tried as well, and the short wait lets any request it might start happen before
    // the count is read.
    list.appear();
    QTest::qWait(50);
    QCOMPARE(m_transport.calls.loadAcquire(), 0);
    QCOMPARE(list.source(), MoreAppsSource::Bundled);
    // The meta file beside the cache must not appear either.
    QVERIFY(!QFileInfo::exists(m_tree->path(QStringLiteral("MoreApps/more-apps.meta.json"))));
}

void TestMoreAppsList::sharedSnapshot()
{
    // The first shared list reads the disk and leaves what it read for later lists.
    m_tree->file(QStringLiteral("MoreApps/more-apps.json"),
                 feedOf({{"cached", "https://apps.apple.com/app/cached"}}));
    MoreAppsList first(yestercopy(), loader(), true);
    track(&first);
    QCOMPARE(ids(first), QStringList{"cached"});
    QCOMPARE(first.source(), MoreAppsSource::Cache);

    // A later one reads nothing: not the (now empty) cache folder, not the shipped copy.
    m_tree = std::make_unique<TestSupport::TempTree>();
    m_shippedReads = 0;
    MoreAppsList second(yestercopy(), loader(), true);
    track(&second);
    QCOMPARE(ids(second), QStringList{"cached"});
    QCOMPARE(second.source(), MoreAppsSource::Cache);
    QCOMPARE(m_shippedReads, 0);

    // An unshared list ignores the snapshot and, finding an empty cache folder, uses the shipped
    // copy.
    MoreAppsList unshared(yestercopy(), loader(), false);
    QCOMPARE(unshared.source(), MoreAppsSource::Bundled);

    // A download is shared as the cached copy.
    m_transport.answer = ok(feedOf({{"fresh", "https://apps.apple.com/app/fresh"}}));
    // The download replaces second's rows and the snapshot but is not pushed into first, which
    // keeps showing cached.
    TestSupport::waitFor(second.refresh());
    QCOMPARE(ids(second), QStringList{"fresh"});
    QCOMPARE(second.source(), MoreAppsSource::Network);
    QCOMPARE(ids(first), QStringList{"cached"});
    MoreAppsList third(yestercopy(), loader(), true);
    track(&third);
    QCOMPARE(ids(third), QStringList{"fresh"});
    // A list built afterwards starts from the download and reports it as Cache.
    QCOMPARE(third.source(), MoreAppsSource::Cache);

    // A list that goes away before its download ends still shares the result.
    m_tree = std::make_unique<TestSupport::TempTree>();
    // A promise holds the download open: the transport hands out its future, and start() marks it
    // running.
    QPromise<MoreAppsTransportResult> answer;
    m_transport.pending = answer.future();
    answer.start();
    auto *leaving = new MoreAppsList(yestercopy(), loader(), true);
    const QFuture<void> done = leaving->refresh();
    // Waits until the request is issued, so the download is in flight when its list is deleted.
    QVERIFY(QTest::qWaitFor([this] { return m_transport.calls.loadAcquire() == 1; }));
    delete leaving;
    answer.addResult(ok(feedOf({{"late", "https://apps.apple.com/app/late"}})));
    answer.finish();
    // Waiting on done lets the late result reach the snapshot before fourth is built.
    TestSupport::waitFor(done);
    MoreAppsList fourth(yestercopy(), loader(), true);
    QCOMPARE(ids(fourth), QStringList{"late"});
    QCOMPARE(fourth.source(), MoreAppsSource::Cache);
}

void TestMoreAppsList::seeAllLink_data()
{
    QTest::addColumn<QString>("utmSource");
    QTest::addColumn<QString>("expected");

    // Every see-all link ends with these parameters; only utm_source varies.
    const QString tail =
        QStringLiteral("&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all");
    QTest::newRow("slug") << "yestercopy"
                          << "https://maker.example/mac?utm_source=yestercopy" + tail;
    // Upper-case letters make this no slug, so the fallback source mac-app is used.
    QTest::newRow("not a slug") << "Yestercopy"
                                << "https://maker.example/mac?utm_source=mac-app" + tail;
    // Query characters are no slug either and get the same fallback.
    QTest::newRow("query characters") << "a&b=c"
                                      << "https://maker.example/mac?utm_source=mac-app" + tail;
}

void TestMoreAppsList::seeAllLink()
{
    QFETCH(QString, utmSource);
    QFETCH(QString, expected);
    // FullyEncoded makes the comparison see the exact encoded query.
    QCOMPARE(MoreAppsList::seeAllURL(utmSource).toString(QUrl::FullyEncoded), expected);

    // A link to the maker's site carries the same source only when it is a slug.
    MoreAppsEntry site;
    site.url = QStringLiteral("https://maker.example/mac/site");
    const bool slug = MoreAppsValidator::isSlug(utmSource);
    // Unlike seeAllURL there is no mac-app fallback: a non-slug source leaves the maker-site link
    // without a query.
    QCOMPARE(site.linkURL(utmSource)->hasQuery(), slug);
}

void TestMoreAppsList::configFromQml_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<std::optional<MoreAppsConfig>>("config");

    // thisApp, isDirect and allowsNetwork are required; with and without build each row from this
    // valid base.
    const QVariantMap plain{{"thisApp", "alpha"}, {"isDirect", true}, {"allowsNetwork", false}};
    const auto with = [&plain](const QString &key, const QVariant &value) {
        QVariantMap fields = plain;
        fields.insert(key, value);
        return fields;
    };
    const auto without = [&plain](const QString &key) {
        QVariantMap fields = plain;
        fields.remove(key);
        return fields;
    };
    using Config = std::optional<MoreAppsConfig>;

    // A missing utmSource is filled from thisApp.
    QTest::newRow("required fields; the source is the identifier")
        << plain << Config(MoreAppsConfig("alpha", "alpha", true, std::nullopt, false));
    QTest::newRow("every field") << QVariantMap{{"thisApp", "alpha"},
                                                {"utmSource", "alpha-beta"},
                                                {"isDirect", false},
                                                {"bundleID", "org.example.Alpha"},
                                                {"allowsNetwork", true}}
                                 << Config(MoreAppsConfig("alpha", "alpha-beta", false,
                                                          "org.example.Alpha", true));
    // A null optional field counts as unset, and a null utmSource, unlike a missing one, is not
    // filled from thisApp.
    QTest::newRow("null optional fields")
        << QVariantMap{{"thisApp", "alpha"},
                       {"utmSource", QVariant::fromValue(nullptr)},
                       {"isDirect", true},
                       {"bundleID", QVariant()},
                       {"allowsNetwork", false}}
        << Config(MoreAppsConfig("alpha", std::nullopt, true, std::nullopt, false));
    // An empty thisApp is accepted and also copied into utmSource.
    QTest::newRow("empty identifier is kept")
        << with("thisApp", "") << Config(MoreAppsConfig("", "", true, {}, false));
    // A missing required field, a null identifier or a value of the wrong type rejects the map;
    // types are not converted, so "true" or 1 is no bool.
    QTest::newRow("no identifier") << without("thisApp") << Config();
    QTest::newRow("no isDirect") << without("isDirect") << Config();
    QTest::newRow("no allowsNetwork") << without("allowsNetwork") << Config();
    QTest::newRow("null identifier") << with("thisApp", QVariant::fromValue(nullptr)) << Config();
    QTest::newRow("number as identifier") << with("thisApp", 7) << Config();
    QTest::newRow("text as isDirect") << with("isDirect", "true") << Config();
    QTest::newRow("number as allowsNetwork") << with("allowsNetwork", 1) << Config();
    QTest::newRow("list as bundleID") << with("bundleID", QStringList{"a"}) << Config();
    // Even with every required field present, an unknown key rejects the whole map.
    QTest::newRow("misspelt field") << with("isdirect", false) << Config();
}

void TestMoreAppsList::configFromQml()
{
    QFETCH(QVariantMap, fields);
    QFETCH(std::optional<MoreAppsConfig>, config);
    QCOMPARE(MoreAppsLists::configFrom(fields), config);
}

void TestMoreAppsList::texts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts");

    // Texts come in the order texts() asks for them: two titles, the direct and store footers,
    // see-all, the three link descriptions and made-by.
    QTest::newRow("en") << "en"
                        << QStringList{
                               "More Mac Apps",
                               "More Mac Apps…",
                               "App Store apps open in the App Store; the others open on "
                               "maker.example.",
                               "Each one opens in the App Store.",
                               "See all Mac apps on maker.example",
                               "Opens Alpha in the App Store",
                               "Opens Alpha on maker.example",
                               "Opens Alpha in your browser",
                               "Alpha is made by Brindlewharf, who also make other small Mac apps.",
                           };
    QTest::newRow("es") << "es"
                        << QStringList{
                               "Más apps para Mac",
                               "Más apps para Mac…",
                               "Las apps de la App Store se abren en la App Store; las demás, en "
                               "maker.example.",
                               "Cada una se abre en la App Store.",
                               "Ver todas las apps para Mac en maker.example",
                               "Abre Alpha en la App Store",
                               "Abre Alpha en maker.example",
                               "Abre Alpha en tu navegador",
                               "Alpha es obra de Brindlewharf, que también hace otras pequeñas "
                               "apps para Mac.",
                           };
}

void TestMoreAppsList::texts()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    const QString name = QStringLiteral("Alpha");
    // footer(true) is the direct host's text, which mentions both kinds of link; footer(false) is
    // the store host's.
    const QStringList found{
        MoreAppsTexts::title(language),
        MoreAppsTexts::titleWithEllipsis(language),
        MoreAppsTexts::footer(true, language),
        MoreAppsTexts::footer(false, language),
        MoreAppsTexts::seeAll(language),
        MoreAppsTexts::opensInAppStore(name, language),
        MoreAppsTexts::opensOnMakerSite(name, language),
        MoreAppsTexts::opensInBrowser(name, language),
        MoreAppsTexts::madeBy(name, language),
    };
    QCOMPARE(found, texts);
}

void TestMoreAppsList::tints()
{
    QCOMPARE(tintColor(QStringLiteral("red")), QColor(0xFF, 0x3B, 0x30));
    QCOMPARE(tintColor(QStringLiteral("gray")), QColor(0x8E, 0x8E, 0x93));
    QCOMPARE(tintColor(QStringLiteral("blue")), QColor(0x00, 0x7A, 0xFF));
    // Names ignore case, and an empty name falls back to blue.
    QCOMPARE(tintColor(QStringLiteral("Blue")), tintColor(QStringLiteral("blue")));
    QCOMPARE(tintColor(QString()), tintColor(QStringLiteral("blue")));
    // Each allowed tint must map to its own colour; fewer distinct RGB values than names means two
    // share one.
    QSet<QRgb> distinct;
    for (const QString &name : MoreAppsValidator::allowedTints())
        distinct.insert(tintColor(name).rgb());
    QCOMPARE(distinct.size(), MoreAppsValidator::allowedTints().size());
}

void TestMoreAppsList::symbolsHaveGlyphs()
{
    // A valid raw font whose family matches shows the icon font is present, not a substitute.
    const QRawFont font = QRawFont::fromFont(QFont(MoreAppsStyle::iconFontFamily()));
    QVERIFY(font.isValid());
    QCOMPARE(font.familyName(), MoreAppsStyle::iconFontFamily());
    for (const QString &symbol : MoreAppsStyle::symbolNames())
        QVERIFY2(font.supportsCharacter(MoreAppsStyle::glyph(symbol)->at(0)), qPrintable(symbol));

    // Every symbol the shipped feed uses must have a glyph of its own, so none falls back at run
    // time.
    const std::optional<MoreAppsFeed> shipped =
        MoreAppsValidator::decode(*MoreAppsLoader::defaultBundled());
    for (const MoreAppsEntry &entry : shipped->apps)
        QVERIFY2(MoreAppsStyle::glyph(entry.symbol), qPrintable(entry.symbol));
}

// The full main provides a GUI application, which the raw-font checks need.
QTEST_MAIN(TestMoreAppsList)
#include "tst_moreappslist.moc"
