/*
 * Tests MoreAppsLoader against a fake transport, a fixed clock and a fresh temporary folder for
 * each test, so every case controls what is cached, what is shipped and what the network answers.
 * Each test gets a new loader from loader(). That loader copies m_cache when it is built, but it
 * reads m_shipped and m_transport.answer only when it asks for them. The cases cover the offline
 * fallback order, when a refresh is due, the request that is sent, which responses replace the
 * cached body and validators, and the meta file format. Results are checked by reading the cache
 * folder straight from disk.
 */
#include "MoreAppsLoader.h"
#include "MoreAppsValidator.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

// Lets these types travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(MoreAppsTransportResult)
Q_DECLARE_METATYPE(std::optional<QString>)

using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Zero point of the meta file's checkedAt, which holds seconds since this UTC instant: metaFormat
// shows 60 500 ms after it stored as 60.5.
const QDateTime startOf2001(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
// Fixed clock given to every loader, so due checks and stored check times can be compared exactly.
const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
const QUrl feedURL(QStringLiteral("https://maker.example/mac/more-apps.json"));

// Builds a schema-1 feed with one entry per id, named after the uppercased id. An empty list gives
// a feed the loader rejects (the "invalid shipped copy" row), and so does the id "Bad" (the
// "invalid cache" row).
QByteArray feedWith(const QStringList &ids)
{
    QJsonArray apps;
    for (const QString &id : ids) {
        apps.append(QJsonObject{
            {"id", id},
            {"name", id.toUpper()},
            {"detail", "Does things."},
            {"symbol", "doc"},
            {"tint", "green"},
            {"url", "https://apps.apple.com/app/" + id},
        });
    }
    return QJsonDocument(QJsonObject{{"schema", 1}, {"apps", apps}}).toJson();
}

// The three copies start with different ids, so feed->apps.first().id shows which copy was loaded.
const QByteArray cachedFeed = feedWith({"cached"});
const QByteArray shippedFeed = feedWith({"shipped"});
const QByteArray downloadedFeed = feedWith({"downloaded-one", "downloaded-two"});

QByteArray metaJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

// Converts a time to the meta file's unit; for example, now.addSecs(-86'399) gives a value exactly
// 86 399 below secondsSince2001(now).
double secondsSince2001(const QDateTime &date)
{
    return static_cast<double>(startOf2001.msecsTo(date)) / 1000.0;
}

// With the default url, the final address equals the requested feed address, so no redirect is
// seen unless a row passes another one.
MoreAppsResponse response(int status, const QByteArray &body = {},
                          const QList<QPair<QByteArray, QByteArray>> &headers = {},
                          const QUrl &url = feedURL)
{
    MoreAppsResponse made;
    made.statusCode = status;
    made.body = body;
    made.headers = headers;
    made.url = url;
    return made;
}

// Answers every request with one canned result and remembers the requests.
struct FakeTransport
{
    // The default answer is a transport error, so a test that sets nothing sees a failed attempt
    // rather than a feed.
    MoreAppsTransportResult answer = MoreAppsTransportError{QStringLiteral("offline")};
    QList<QNetworkRequest> requests;

    // The lambda captures this, so the FakeTransport must outlive the loaders that use it. An
    // answer set after loader() is called still takes effect. Each call records the request and
    // returns a future that is already finished.
    MoreAppsTransport function()
    {
        return [this](const QNetworkRequest &request) {
            requests.append(request);
            return QtFuture::makeReadyFuture(answer);
        };
    }
};

} // namespace

class TestMoreAppsLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void offlineCopy_data();
    void offlineCopy();
    void isDue_data();
    void isDue();
    void notDueMakesNoRequest();
    void failedAttemptStoresOnlyItsTime();
    void request();
    void conditionalHeaders_data();
    void conditionalHeaders();
    void outcomes_data();
    void outcomes();
    void headerValues_data();
    void headerValues();
    void bodyThatCannotBeStored();
    void folderThatCannotBeMade();
    void metaFormat();
    void sourceTexts();
    void defaults();

private:
    MoreAppsLoader loader();
    void writeCache(const QByteArray &body);
    void writeMeta(const QByteArray &meta);
    [[nodiscard]] QByteArray readFile(const QString &name) const;
    [[nodiscard]] std::optional<MoreAppsLoader::Meta> storedMeta() const;

    // Rebuilt in init, so every test starts with an empty folder.
    std::unique_ptr<TestSupport::TempTree> m_tree;
    QString m_cache;
    // std::nullopt models a program with no shipped copy; the loader's lambda reads it at call
    // time.
    std::optional<QByteArray> m_shipped;
    FakeTransport m_transport;
};

// Runs before each test. Assigning {} to m_transport restores the default error answer and clears
// the recorded requests.
void TestMoreAppsLoader::init()
{
    m_tree = std::make_unique<TestSupport::TempTree>();
    QVERIFY(m_tree->isValid());
    m_cache = m_tree->path(QStringLiteral("Caches/MoreApps"));
    m_shipped = shippedFeed;
    m_transport = {};
}

// Wires the loader to the fixed clock and the fake transport; the shipped copy is read through
// this fixture on every request.
MoreAppsLoader TestMoreAppsLoader::loader()
{
    return {feedURL, m_cache, [this] { return m_shipped; }, [] { return now; },
            m_transport.function()};
}

void TestMoreAppsLoader::writeCache(const QByteArray &body)
{
    m_tree->file(QStringLiteral("Caches/MoreApps/more-apps.json"), body);
}

void TestMoreAppsLoader::writeMeta(const QByteArray &meta)
{
    m_tree->file(QStringLiteral("Caches/MoreApps/more-apps.meta.json"), meta);
}

// Returns "<missing>" for an absent file, so a single comparison can also check that a file does
// not exist.
QByteArray TestMoreAppsLoader::readFile(const QString &name) const
{
    QFile file(QDir(m_cache).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

std::optional<MoreAppsLoader::Meta> TestMoreAppsLoader::storedMeta() const
{
    return MoreAppsLoader::Meta::fromJson(readFile(QStringLiteral("more-apps.meta.json")));
}

// The rows set the fallback order: a cache copy that validates comes first, then the shipped copy,
// then nothing with source "none". The oversized row pads a valid feed with maxBytes spaces, so
// only its size makes it fail.
void TestMoreAppsLoader::offlineCopy_data()
{
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<std::optional<QByteArray>>("shipped");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("firstId");

    const QByteArray none = "<none>";
    QTest::newRow("cache first") << cachedFeed << std::optional(shippedFeed) << "cache"
                                 << "cached";
    QTest::newRow("damaged cache") << cachedFeed.left(20) << std::optional(shippedFeed) << "bundled"
                                   << "shipped";
    QTest::newRow("invalid cache") << feedWith({"Bad"}) << std::optional(shippedFeed) << "bundled"
                                   << "shipped";
    QTest::newRow("oversized cache") << cachedFeed + QByteArray(MoreAppsValidator::maxBytes, ' ')
                                     << std::optional(shippedFeed) << "bundled"
                                     << "shipped";
    QTest::newRow("no cache") << none << std::optional(shippedFeed) << "bundled"
                              << "shipped";
    QTest::newRow("nothing") << none << std::optional<QByteArray>() << "none"
                             << "";
    QTest::newRow("invalid shipped copy") << none << std::optional(feedWith({})) << "none"
                                          << "";
}

void TestMoreAppsLoader::offlineCopy()
{
    QFETCH(QByteArray, cache);
    QFETCH(std::optional<QByteArray>, shipped);
    QFETCH(QString, source);
    QFETCH(QString, firstId);

    if (cache != "<none>")
        writeCache(cache);
    m_shipped = shipped;
    // loadOffline returns the feed, if any, together with the source it came from.
    const auto [feed, from] = loader().loadOffline();
    QCOMPARE(toText(from), source);
    QCOMPARE(feed.has_value(), !firstId.isEmpty());
    if (feed)
        QCOMPARE(feed->apps.first().id, firstId);
    // A copy that does not validate is passed over, never deleted.
    if (cache != "<none>")
        QCOMPARE(readFile(QStringLiteral("more-apps.json")), cache);
}

// A refresh is due unless the meta file parses as an object with a numeric checkedAt under 86 400
// s old and not in the future. Exactly 86 400 s is due, 86 399 s is not. A wrong-typed etag makes
// the whole meta file unusable, so the refresh is due.
void TestMoreAppsLoader::isDue_data()
{
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<bool>("due");

    QTest::newRow("no meta file") << QByteArray("<none>") << true;
    QTest::newRow("not JSON") << QByteArray("{checkedAt") << true;
    QTest::newRow("an array") << QByteArray("[]") << true;
    QTest::newRow("no check time") << metaJson({{"etag", "\"a\""}}) << true;
    QTest::newRow("check time as text") << metaJson({{"checkedAt", "yesterday"}}) << true;
    QTest::newRow("etag as number")
        << metaJson({{"etag", 5}, {"checkedAt", secondsSince2001(now)}}) << true;
    QTest::newRow("checked just now") << metaJson({{"checkedAt", secondsSince2001(now)}}) << false;
    QTest::newRow("checked 86399 s ago")
        << metaJson({{"checkedAt", secondsSince2001(now.addSecs(-86'399))}}) << false;
    QTest::newRow("checked 86400 s ago")
        << metaJson({{"checkedAt", secondsSince2001(now.addSecs(-86'400))}}) << true;
    QTest::newRow("checked a second from now")
        << metaJson({{"checkedAt", secondsSince2001(now.addSecs(1))}}) << true;
    QTest::newRow("check time beyond any date") << metaJson({{"checkedAt", 1e300}}) << true;
}

void TestMoreAppsLoader::isDue()
{
    QFETCH(QByteArray, meta);
    QFETCH(bool, due);
    if (meta != "<none>")
        writeMeta(meta);
    QCOMPARE(loader().isDue(), due);
}

// The transport would hand over a new feed, yet refresh resolves empty, sends nothing, and leaves
// both files byte for byte unchanged.
void TestMoreAppsLoader::notDueMakesNoRequest()
{
    writeCache(cachedFeed);
    const QByteArray meta =
        metaJson({{"etag", "\"v1\""}, {"checkedAt", secondsSince2001(now.addSecs(-86'399))}});
    writeMeta(meta);
    m_transport.answer = response(200, downloadedFeed);

    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    QVERIFY(m_transport.requests.isEmpty());
    QCOMPARE(readFile(QStringLiteral("more-apps.json")), cachedFeed);
    QCOMPARE(readFile(QStringLiteral("more-apps.meta.json")), meta);
}

// Unparsable meta makes a refresh due. The default transport error then fails the attempt, and the
// meta file is rewritten with checkedAt alone, dropping anything else.
void TestMoreAppsLoader::failedAttemptStoresOnlyItsTime()
{
    writeMeta("not json");
    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    QCOMPARE(m_transport.requests.size(), 1);

    const QJsonObject stored =
        QJsonDocument::fromJson(readFile(QStringLiteral("more-apps.meta.json"))).object();
    QCOMPARE(stored.keys(), QStringList{"checkedAt"});
    QCOMPARE(stored.value("checkedAt").toDouble(), secondsSince2001(now));
    // The attempt counts for the day: the next one is not due.
    QVERIFY(!loader().isDue());
}

// With no meta and no cache, the request carries only Accept, a 5 000 ms transfer timeout,
// always-network loading, no cache saving, and manual cookie handling in both directions.
void TestMoreAppsLoader::request()
{
    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    QCOMPARE(m_transport.requests.size(), 1);
    const QNetworkRequest &sent = m_transport.requests.first();
    QCOMPARE(sent.url(), feedURL);
    QCOMPARE(sent.rawHeaderList(), QList<QByteArray>{"Accept"});
    QCOMPARE(sent.rawHeader("Accept"), QByteArray("application/json"));
    QCOMPARE(sent.transferTimeout(), 5'000);
    QCOMPARE(sent.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
             int(QNetworkRequest::AlwaysNetwork));
    QCOMPARE(sent.attribute(QNetworkRequest::CacheSaveControlAttribute).toBool(), false);
    QCOMPARE(sent.attribute(QNetworkRequest::CookieLoadControlAttribute).toInt(),
             int(QNetworkRequest::Manual));
    QCOMPARE(sent.attribute(QNetworkRequest::CookieSaveControlAttribute).toInt(),
             int(QNetworkRequest::Manual));
}

// Validators go out only while a cache copy that validates exists; otherwise a 304 would leave
// nothing usable on disk.
void TestMoreAppsLoader::conditionalHeaders_data()
{
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<bool>("validatorsSent");

    QTest::newRow("usable cache") << cachedFeed << true;
    QTest::newRow("damaged cache") << QByteArray("{") << false;
    QTest::newRow("cache deleted") << QByteArray("<none>") << false;
}

void TestMoreAppsLoader::conditionalHeaders()
{
    QFETCH(QByteArray, cache);
    QFETCH(bool, validatorsSent);
    if (cache != "<none>")
        writeCache(cache);
    // A check time two days back makes the refresh due, so a request is always sent.
    writeMeta(metaJson({{"etag", "W/\"v1\""},
                        {"lastModified", "Mon, 06 May 2024 07:00:00 GMT"},
                        {"checkedAt", secondsSince2001(now.addDays(-2))}}));

    QVERIFY(!TestSupport::waitFor(loader().refresh()));
    QCOMPARE(m_transport.requests.size(), 1);
    const QNetworkRequest &sent = m_transport.requests.first();
    QCOMPARE(sent.hasRawHeader("If-None-Match"), validatorsSent);
    QCOMPARE(sent.hasRawHeader("If-Modified-Since"), validatorsSent);
    if (validatorsSent) {
        QCOMPARE(sent.rawHeader("If-None-Match"), QByteArray("W/\"v1\""));
        QCOMPARE(sent.rawHeader("If-Modified-Since"), QByteArray("Mon, 06 May 2024 07:00:00 GMT"));
    }
}

// Only a 200 whose body validates and whose final address is https on the same host is accepted. A
// host that differs only in letter case counts as the same host, the path may change, and an empty
// final address is accepted. 203, 304 and a response without a status are all rejected, as are 61
// entries.
void TestMoreAppsLoader::outcomes_data()
{
    QTest::addColumn<MoreAppsTransportResult>("answer");
    QTest::addColumn<bool>("accepted");

    const QList<QPair<QByteArray, QByteArray>> validators{
        {"ETag", "\"v2\""}, {"Last-Modified", "Tue, 07 May 2024 08:00:00 GMT"}};

    QTest::newRow("transport error")
        << MoreAppsTransportResult(MoreAppsTransportError{"timed out"}) << false;
    MoreAppsResponse notHttp = response(200, downloadedFeed, validators);
    // Clearing statusCode models a reply that carried no HTTP status.
    notHttp.statusCode.reset();
    QTest::newRow("not an HTTP response") << MoreAppsTransportResult(notHttp) << false;
    QTest::newRow("304") << MoreAppsTransportResult(response(304, {}, validators)) << false;
    QTest::newRow("404") << MoreAppsTransportResult(response(404, downloadedFeed)) << false;
    QTest::newRow("500") << MoreAppsTransportResult(response(500, downloadedFeed)) << false;
    QTest::newRow("203") << MoreAppsTransportResult(response(203, downloadedFeed)) << false;
    QStringList many;
    for (int i = 0; i < 61; ++i)
        many.append(QStringLiteral("app-%1").arg(i));
    QTest::newRow("61 entries") << MoreAppsTransportResult(
                                       response(200, feedWith(many), validators))
                                << false;
    QTest::newRow("not JSON") << MoreAppsTransportResult(response(200, "<html>", validators))
                              << false;
    QTest::newRow("redirected to another host")
        << MoreAppsTransportResult(response(200, downloadedFeed, validators,
                                            QUrl("https://elsewhere.example/more-apps.json")))
        << false;
    QTest::newRow("redirected to plain http")
        << MoreAppsTransportResult(response(200, downloadedFeed, validators,
                                            QUrl("http://maker.example/mac/more-apps.json")))
        << false;
    QTest::newRow("redirected to a subdomain")
        << MoreAppsTransportResult(response(200, downloadedFeed, validators,
                                            QUrl("https://www.maker.example/more-apps.json")))
        << false;
    QTest::newRow("redirected on the same host")
        << MoreAppsTransportResult(response(200, downloadedFeed, validators,
                                            QUrl("https://MAKER.Example/v2/more-apps.json")))
        << true;
    QTest::newRow("no final address")
        << MoreAppsTransportResult(response(200, downloadedFeed, validators, QUrl())) << true;
    QTest::newRow("200") << MoreAppsTransportResult(response(200, downloadedFeed, validators))
                         << true;
}

// Every outcome stamps checkedAt with now. Only an accepted response replaces the cache body and
// both validators; any other outcome keeps the earlier ones.
void TestMoreAppsLoader::outcomes()
{
    QFETCH(MoreAppsTransportResult, answer);
    QFETCH(bool, accepted);

    writeCache(cachedFeed);
    MoreAppsLoader::Meta before{QStringLiteral("\"v1\""),
                                QStringLiteral("Mon, 06 May 2024 07:00:00 GMT"), now.addDays(-3)};
    loader().saveMeta(before);
    m_transport.answer = answer;

    const std::optional<MoreAppsFeed> feed = TestSupport::waitFor(loader().refresh());
    QCOMPARE(feed.has_value(), accepted);
    QCOMPARE(m_transport.requests.size(), 1);

    std::optional<MoreAppsLoader::Meta> after = storedMeta();
    QVERIFY(after);
    QCOMPARE(after->checkedAt, std::optional(now));
    if (accepted) {
        QCOMPARE(feed, MoreAppsValidator::decode(downloadedFeed));
        QCOMPARE(readFile(QStringLiteral("more-apps.json")), downloadedFeed);
        QCOMPARE(after->etag, std::optional<QString>("\"v2\""));
        QCOMPARE(after->lastModified, std::optional<QString>("Tue, 07 May 2024 08:00:00 GMT"));
    } else {
        QCOMPARE(readFile(QStringLiteral("more-apps.json")), cachedFeed);
        QCOMPARE(after->etag, before.etag);
        QCOMPARE(after->lastModified, before.lastModified);
    }
    // Written atomically: nothing else is left in the folder.
    QCOMPARE(QDir(m_cache).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"more-apps.json", "more-apps.meta.json"}));
}

// Header names match in any letter case. An ETag is kept as is when it is 1 to 200 characters
// long. Rows with an empty value, a non-ASCII byte, a tab or 201 characters store no ETag.
void TestMoreAppsLoader::headerValues_data()
{
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<std::optional<QString>>("etag");
    QTest::addColumn<std::optional<QString>>("lastModified");

    const std::optional<QString> absent;
    QTest::newRow("none") << Headers{} << absent << absent;
    QTest::newRow("weak tag kept as is")
        << Headers{{"etag", "W/\"abc\""}} << std::optional<QString>("W/\"abc\"") << absent;
    QTest::newRow("200 characters") << Headers{{"ETag", QByteArray(200, 'e')}}
                                    << std::optional<QString>(QString(200, 'e')) << absent;
    QTest::newRow("201 characters") << Headers{{"ETag", QByteArray(201, 'e')}} << absent << absent;
    QTest::newRow("empty") << Headers{{"ETag", ""}} << absent << absent;
    QTest::newRow("non-ASCII") << Headers{{"ETag", "\"caf\xc3\xa9\""}} << absent << absent;
    QTest::newRow("control character") << Headers{{"ETag", "\"a\tb\""}} << absent << absent;
    QTest::newRow("last modified only")
        << Headers{{"last-modified", "Tue, 07 May 2024 08:00:00 GMT"}} << absent
        << std::optional<QString>("Tue, 07 May 2024 08:00:00 GMT");
}

void TestMoreAppsLoader::headerValues()
{
    QFETCH(Headers, headers);
    QFETCH(std::optional<QString>, etag);
    QFETCH(std::optional<QString>, lastModified);

    // Old validators are saved first, so the "none" row shows that an accepted response replaces
    // them with absence instead of keeping them.
    loader().saveMeta({QStringLiteral("\"old\""), QStringLiteral("old"), now.addDays(-3)});
    m_transport.answer = response(200, downloadedFeed, headers);
    QVERIFY(TestSupport::waitFor(loader().refresh()));
    const std::optional<MoreAppsLoader::Meta> after = storedMeta();
    QVERIFY(after);
    QCOMPARE(after->etag, etag);
    QCOMPARE(after->lastModified, lastModified);
}

void TestMoreAppsLoader::bodyThatCannotBeStored()
{
    // A folder where the cached copy belongs: the body cannot replace it.
    m_tree->folder(QStringLiteral("Caches/MoreApps/more-apps.json"));
    // The feed is still returned and checkedAt is still stamped, but the stored ETag stays the old
    // one, so the validators never describe a body that is not on disk.
    const MoreAppsLoader::Meta before{QStringLiteral("\"v1\""), std::nullopt, now.addDays(-3)};
    loader().saveMeta(before);
    m_transport.answer = response(200, downloadedFeed, {{"ETag", "\"v2\""}});

    QCOMPARE(TestSupport::waitFor(loader().refresh()), MoreAppsValidator::decode(downloadedFeed));
    const std::optional<MoreAppsLoader::Meta> after = storedMeta();
    QVERIFY(after);
    QCOMPARE(after->etag, before.etag);
    QCOMPARE(after->checkedAt, std::optional(now));
}

// The cache path sits under a plain file, so its folder cannot be created. The refresh still
// returns the downloaded feed and leaves no folder behind.
void TestMoreAppsLoader::folderThatCannotBeMade()
{
    m_tree->file(QStringLiteral("Caches/plain-file"), "x");
    m_cache = m_tree->path(QStringLiteral("Caches/plain-file/MoreApps"));
    m_transport.answer = response(200, downloadedFeed, {{"ETag", "\"v2\""}});

    QCOMPARE(TestSupport::waitFor(loader().refresh()), MoreAppsValidator::decode(downloadedFeed));
    QVERIFY(!QFileInfo::exists(m_cache));
}

// An absent field is left out of the JSON, and check times may be fractional or negative. "{}"
// decodes to a default Meta. A field of the wrong type, or a top level that is not an object,
// rejects the whole file.
void TestMoreAppsLoader::metaFormat()
{
    const MoreAppsLoader::Meta meta{QStringLiteral("\"e\""), std::nullopt,
                                    startOf2001.addMSecs(60'500)};
    const QJsonObject encoded = QJsonDocument::fromJson(meta.toJson()).object();
    QCOMPARE(encoded, (QJsonObject{{"etag", "\"e\""}, {"checkedAt", 60.5}}));
    QCOMPARE(MoreAppsLoader::Meta::fromJson(meta.toJson()), meta);
    QCOMPARE(MoreAppsLoader::Meta::fromJson(metaJson({{"checkedAt", -1.25}}))->checkedAt,
             std::optional(startOf2001.addMSecs(-1'250)));
    QCOMPARE(MoreAppsLoader::Meta::fromJson("{}"), std::optional(MoreAppsLoader::Meta{}));
    QVERIFY(!MoreAppsLoader::Meta::fromJson(metaJson({{"lastModified", QJsonArray{}}})));
    QVERIFY(!MoreAppsLoader::Meta::fromJson("\"text\""));
}

// Each source's text form parses back to the same value, and parsing is case sensitive: "Cache" is
// refused.
void TestMoreAppsLoader::sourceTexts()
{
    for (const MoreAppsSource source : {MoreAppsSource::Network, MoreAppsSource::Cache,
                                        MoreAppsSource::Bundled, MoreAppsSource::None})
        QCOMPARE(moreAppsSourceFromText(toText(source)), std::optional(source));
    QCOMPARE(toText(MoreAppsSource::Bundled), QStringLiteral("bundled"));
    QVERIFY(!moreAppsSourceFromText(QStringLiteral("Cache")));
}

// Test mode keeps standard paths away from the real user cache. The cache folder is named after
// the desktop file name when one is set and accepted, otherwise after SiblingShelf, which is what
// "../escape" falls back to.
void TestMoreAppsLoader::defaults()
{
    QCOMPARE(MoreAppsLoader::defaultFeedURL(),
             QUrl(QStringLiteral("https://maker.example/mac/more-apps.json")));
    QVERIFY(MoreAppsLoader::defaultBundled());

    QStandardPaths::setTestModeEnabled(true);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QCOMPARE(MoreAppsLoader::defaultCacheDirectory(), base + "/SiblingShelf/MoreApps");
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Yestercopy"));
    QCOMPARE(MoreAppsLoader::defaultCacheDirectory(), base + "/org.example.Yestercopy/MoreApps");
    QGuiApplication::setDesktopFileName(QStringLiteral("../escape"));
    QCOMPARE(MoreAppsLoader::defaultCacheDirectory(), base + "/SiblingShelf/MoreApps");
    // Clears the name again so later code in this process sees the default.
    QGuiApplication::setDesktopFileName({});

    const MoreAppsLoader made = MoreAppsLoader::withDefaults();
    QCOMPARE(made.feedURL, MoreAppsLoader::defaultFeedURL());
    // withDefaults uses the real clock, so only closeness to the current time is checked.
    QVERIFY(qAbs(made.now().secsTo(QDateTime::currentDateTimeUtc())) < 5);
}

QTEST_GUILESS_MAIN(TestMoreAppsLoader)
#include "tst_moreappsloader.moc"
