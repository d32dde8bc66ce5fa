#include "MoreAppsHosts.h"
#include "MoreAppsLoader.h"
#include "MoreAppsValidator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <functional>

using Change = std::function<void(QJsonObject &)>;
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(std::optional<MoreAppsError>)

namespace {

QJsonObject entry(const QString &id = QStringLiteral("alpha"))
{
    return {
        {"id", id},
        {"name", "Alpha"},
        {"detail", "Does alpha things."},
        {"symbol", "doc.text"},
        {"tint", "blue"},
        {"url", "https://maker.example/mac/" + id},
    };
}

QByteArray document(const QJsonArray &apps, const QJsonValue &schema = 1)
{
    return QJsonDocument(QJsonObject{{"schema", schema}, {"apps", apps}}).toJson();
}

QByteArray withEntry(const Change &change)
{
    QJsonObject one = entry();
    change(one);
    return document({one});
}

QJsonArray entries(int count)
{
    QJsonArray apps;
    for (int i = 0; i < count; ++i)
        apps.append(entry(QStringLiteral("app-%1").arg(i)));
    return apps;
}

Change set(const QString &key, const QJsonValue &value)
{
    return [key, value](QJsonObject &object) { object.insert(key, value); };
}

Change localized(const QJsonObject &pairs)
{
    return set(QStringLiteral("localized"), pairs);
}

QString repeated(const QString &piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::optional<MoreAppsError> decodeError(const QByteArray &data)
{
    MoreAppsError error;
    if (MoreAppsValidator::decode(data, &error))
        return std::nullopt;
    return error;
}

const std::optional<MoreAppsError> passes;

std::optional<MoreAppsError> invalid(const QString &message)
{
    return MoreAppsError::invalid(message);
}

MoreAppsEntry entryWith(const QString &url)
{
    MoreAppsEntry made;
    made.id = QStringLiteral("alpha");
    made.url = url;
    return made;
}

} // namespace

class TestMoreAppsValidator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void documents_data();
    void documents();
    void entryRules_data();
    void entryRules();
    void firstBrokenRuleWins_data();
    void firstBrokenRuleWins();
    void links_data();
    void links();
    void slugs_data();
    void slugs();
    void linkKinds_data();
    void linkKinds();
    void linkWithTracking_data();
    void linkWithTracking();
    void localizedTexts();
    void encodesWithItsOwnKeys();
    void shippedCatalogueIsValid();
    void hostSettings();
};

void TestMoreAppsValidator::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("YestercopyTests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_moreappsvalidator"));
    QSettings().remove(QStringLiteral("SiblingShelf"));
    MoreAppsHosts::reload();
    QCOMPARE(MoreAppsHosts::current(), MoreAppsHosts::defaults());
}

void TestMoreAppsValidator::documents_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::optional<MoreAppsError>>("error");

    QTest::newRow("valid") << document({entry()}) << passes;
    QTest::newRow("sixty entries") << document(entries(60)) << passes;
    QTest::newRow("schema 2") << document({entry()}, 2) << std::optional(MoreAppsError::schema(2));
    QTest::newRow("schema -1") << document({entry()}, -1)
                               << std::optional(MoreAppsError::schema(-1));
    QTest::newRow("schema checked before count")
        << document({}, 7) << std::optional(MoreAppsError::schema(7));
    QTest::newRow("no entries") << document({}) << std::optional(MoreAppsError::count(0));
    QTest::newRow("61 entries") << document(entries(61)) << std::optional(MoreAppsError::count(61));
    QJsonArray brokenEntries = entries(61);
    brokenEntries.replace(0, entry("Broken"));
    QTest::newRow("count checked before entries")
        << document(brokenEntries) << std::optional(MoreAppsError::count(61));

    const auto notJSON = std::optional(MoreAppsError::notJSON());
    QTest::newRow("schema as text") << document({entry()}, "1") << notJSON;
    QTest::newRow("schema with fraction") << document({entry()}, 1.5) << notJSON;
    QTest::newRow("schema too large for 64 bits")
        << QByteArray(R"({"schema":1e30,"apps":[]})") << notJSON;
    QTest::newRow("schema missing") << QByteArray(R"({"apps":[]})") << notJSON;
    QTest::newRow("schema null") << document({entry()}, QJsonValue::Null) << notJSON;
    QTest::newRow("apps missing") << QByteArray(R"({"schema":1})") << notJSON;
    QTest::newRow("apps an object") << QByteArray(R"({"schema":1,"apps":{}})") << notJSON;
    QTest::newRow("entry null") << document({QJsonValue::Null}) << notJSON;
    QTest::newRow("entry a string") << document({"alpha"}) << notJSON;
    QTest::newRow("entry without tint")
        << withEntry([](QJsonObject &o) { o.remove("tint"); }) << notJSON;
    QTest::newRow("tint null") << withEntry(set("tint", QJsonValue::Null)) << notJSON;
    QTest::newRow("name a number") << withEntry(set("name", 5)) << notJSON;
    QTest::newRow("url an array") << withEntry(set("url", QJsonArray{"https://maker.example/"}))
                                  << notJSON;
    QTest::newRow("bundleId a bool") << withEntry(set("bundleId", true)) << notJSON;
    QTest::newRow("localized an array") << withEntry(set("localized", QJsonArray{})) << notJSON;
    QTest::newRow("localized pair null")
        << withEntry(localized({{"es", QJsonValue::Null}})) << notJSON;
    QTest::newRow("localized name a number")
        << withEntry(localized({{"es", QJsonObject{{"name", 3}}}})) << notJSON;
    QTest::newRow("top level array") << QByteArray("[1,2]") << notJSON;
    QTest::newRow("top level string") << QByteArray(R"("schema")") << notJSON;
    QTest::newRow("empty") << QByteArray() << notJSON;
    QTest::newRow("truncated") << document({entry()}).chopped(3) << notJSON;
    QTest::newRow("trailing garbage") << document({entry()}) + "}" << notJSON;
    QTest::newRow("invalid UTF-8")
        << QByteArray("{\"schema\":1,\"apps\":[{\"id\":\"a\xff\"}]}") << notJSON;
    QTest::newRow("deep nesting") << QByteArray(R"({"schema":1,"apps":[],"x":)") +
                                         QByteArray(5000, '[') + QByteArray(5000, ']') + "}"
                                  << notJSON;

    QTest::newRow("null optional keys are absent") << withEntry([](QJsonObject &o) {
        o.insert("bundleId", QJsonValue::Null);
        o.insert("localized", QJsonValue::Null);
    }) << passes;
    QTest::newRow("null localized fields are absent")
        << withEntry(localized({{"es", QJsonObject{{"name", QJsonValue::Null}}}})) << passes;
    QJsonObject extended = entry();
    extended.insert("rating", 5);
    extended.insert("localized", QJsonObject{{"es", QJsonObject{{"name", "Alfa"}, {"x", 1}}}});
    QTest::newRow("unknown keys at every level")
        << QJsonDocument(QJsonObject{
                             {"schema", 1},
                             {"extra", QJsonArray{1, "two", QJsonObject{{"deep", QJsonArray{}}}}},
                             {"apps", QJsonArray{extended}},
                         })
               .toJson()
        << passes;
    QTest::newRow("raw byte order mark opening a name")
        << QByteArray("{\"schema\":1,\"apps\":[{\"id\":\"alpha\",\"name\":\"\xEF\xBB\xBF"
                      "Alpha\",\"detail\":\"d\",\"symbol\":\"doc\",\"tint\":\"red\","
                      "\"url\":\"https://maker.example/\"}]}")
        << invalid("name of alpha");
    QTest::newRow("byte order mark opening the document")
        << QByteArray("\xEF\xBB\xBF") + document({entry()}) << passes;
    QTest::newRow("lone surrogate in a name")
        << QByteArray(R"({"schema":1,"apps":[{"id":"alpha","name":"A\ud800","detail":"d",)"
                      R"("symbol":"doc","tint":"red","url":"https://maker.example/"}]})")
        << invalid("name of alpha");

    // The byte limit holds exactly, and is checked before any parsing.
    QByteArray exact = document({entry()});
    exact.append(QByteArray(MoreAppsValidator::maxBytes - exact.size(), ' '));
    QTest::newRow("exactly the byte limit") << exact << passes;
    QTest::newRow("one byte over the limit")
        << exact + " " << std::optional(MoreAppsError::tooLarge());
    QTest::newRow("over the limit and not JSON") << QByteArray(4 * MoreAppsValidator::maxBytes, '{')
                                                 << std::optional(MoreAppsError::tooLarge());
}

void TestMoreAppsValidator::documents()
{
    QFETCH(QByteArray, data);
    QFETCH(std::optional<MoreAppsError>, error);
    const std::optional<MoreAppsError> found = decodeError(data);
    if (found != error)
        QFAIL(qPrintable(QStringLiteral("expected %1, got %2")
                             .arg(error ? error->description() : QStringLiteral("a feed"),
                                  found ? found->description() : QStringLiteral("a feed"))));
}

void TestMoreAppsValidator::entryRules_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<std::optional<MoreAppsError>>("error");

    // Identifiers.
    const QString sixty = repeated(QStringLiteral("a"), 60);
    QTest::newRow("id of 60") << set("id", sixty) << passes;
    QTest::newRow("id of 61") << set("id", sixty + "b") << invalid("id " + sixty);
    QTest::newRow("id empty") << set("id", "") << invalid("id ");
    QTest::newRow("id with leading hyphen") << set("id", "-alpha") << invalid("id -alpha");
    QTest::newRow("id with upper case") << set("id", "Alpha") << invalid("id Alpha");
    QTest::newRow("id with underscore") << set("id", "al_pha") << invalid("id al_pha");
    QTest::newRow("id with dot") << set("id", "al.pha") << invalid("id al.pha");
    QTest::newRow("id non-ASCII") << set("id", "álpha") << invalid("id álpha");
    QTest::newRow("id cut at characters, not scalars")
        << set("id", repeated(QStringLiteral("e\u0301"), 61))
        << invalid("id " + repeated(QStringLiteral("e\u0301"), 60));
    QTest::newRow("id with digits and inner hyphen") << set("id", "alpha-2x9") << passes;

    // Bundle identifiers.
    QTest::newRow("bundleId mixed") << set("bundleId", "Com.Example-Maker.App9") << passes;
    QTest::newRow("bundleId of 100") << set("bundleId", repeated("a", 100)) << passes;
    QTest::newRow("bundleId of 101")
        << set("bundleId", repeated("a", 101)) << invalid("bundleId of alpha");
    QTest::newRow("bundleId empty") << set("bundleId", "") << invalid("bundleId of alpha");
    QTest::newRow("bundleId underscore")
        << set("bundleId", "com.ex_ample") << invalid("bundleId of alpha");
    QTest::newRow("bundleId non-ASCII")
        << set("bundleId", "com.exämple") << invalid("bundleId of alpha");

    // Names: clean text of at most 40 characters.
    QTest::newRow("name of 40") << set("name", repeated("n", 40)) << passes;
    QTest::newRow("name of 41") << set("name", repeated("n", 41)) << invalid("name of alpha");
    QTest::newRow("name of 40 emoji") << set("name", repeated("😀", 40)) << passes;
    QTest::newRow("name of 41 emoji") << set("name", repeated("😀", 41)) << invalid("name of alpha");
    QTest::newRow("name of 40 combined letters") << set("name", repeated("e\u0301", 40)) << passes;
    QTest::newRow("name with inner and outer spaces") << set("name", "  Al pha  ") << passes;
    QTest::newRow("name of three spaces") << set("name", "   ") << invalid("name of alpha");
    QTest::newRow("name empty") << set("name", "") << invalid("name of alpha");
    QTest::newRow("name of a tab") << set("name", "\t") << invalid("name of alpha");
    QTest::newRow("name of no-break spaces")
        << set("name", "\u00a0\u3000") << invalid("name of alpha");
    QTest::newRow("name with line break") << set("name", "Al\npha") << invalid("name of alpha");
    QTest::newRow("name with tab") << set("name", "Al\tpha") << invalid("name of alpha");
    QTest::newRow("name with NUL")
        << set("name", QString(QChar(0)) + "x") << invalid("name of alpha");
    QTest::newRow("name with DEL") << set("name", "Al\u007fpha") << invalid("name of alpha");
    QTest::newRow("name with zero-width joiner")
        << set("name", "Al\u200dpha") << invalid("name of alpha");
    QTest::newRow("name with emoji joined by ZWJ")
        << set("name", "👩\u200d💻") << invalid("name of alpha");
    QTest::newRow("name with right-to-left mark")
        << set("name", "Al\u200fpha") << invalid("name of alpha");
    QTest::newRow("name with directional override")
        << set("name", "\u202eahpla") << invalid("name of alpha");
    QTest::newRow("name with soft hyphen")
        << set("name", "Al\u00adpha") << invalid("name of alpha");
    QTest::newRow("name with byte order mark")
        << set("name", QString(QChar(0xfeff)) + "Alpha") << invalid("name of alpha");
    QTest::newRow("name with line separator")
        << set("name", "Al\u2028pha") << invalid("name of alpha");
    QTest::newRow("name with paragraph separator")
        << set("name", "Al\u2029pha") << invalid("name of alpha");
    QTest::newRow("name with private use")
        << set("name", "Al\ue000pha") << invalid("name of alpha");
    QTest::newRow("name with unassigned") << set("name", "Al\u0378pha") << invalid("name of alpha");
    QTest::newRow("name with next line") << set("name", "Al\u0085pha") << invalid("name of alpha");

    // Details: clean text of at most 120 characters.
    QTest::newRow("detail of 120") << set("detail", repeated("d", 120)) << passes;
    QTest::newRow("detail of 121")
        << set("detail", repeated("d", 121)) << invalid("detail of alpha");
    QTest::newRow("detail blank") << set("detail", " \t ") << invalid("detail of alpha");
    QTest::newRow("detail with carriage return")
        << set("detail", "one\rtwo") << invalid("detail of alpha");

    // Symbols and tints.
    QTest::newRow("symbol with digits") << set("symbol", "square.grid.2x2.fill") << passes;
    QTest::newRow("symbol empty") << set("symbol", "") << invalid("symbol of alpha");
    QTest::newRow("symbol upper case") << set("symbol", "Doc") << invalid("symbol of alpha");
    QTest::newRow("symbol with hyphen") << set("symbol", "doc-text") << invalid("symbol of alpha");
    QTest::newRow("symbol of 61") << set("symbol", repeated("s", 61)) << invalid("symbol of alpha");
    QTest::newRow("tint blue") << set("tint", "blue") << passes;
    QTest::newRow("tint gray") << set("tint", "gray") << passes;
    QTest::newRow("tint Blue") << set("tint", "Blue") << invalid("tint of alpha");
    QTest::newRow("tint grey") << set("tint", "grey") << invalid("tint of alpha");
    QTest::newRow("tint empty") << set("tint", "") << invalid("tint of alpha");

    // Links (the full table is in links()).
    QTest::newRow("url plain http")
        << set("url", "http://maker.example/") << invalid("url of alpha");
    QTest::newRow("url storefront subdomain")
        << set("url", "https://brindlewharf.store.example/x") << passes;

    // Language overrides.
    QTest::newRow("localized empty") << localized({}) << passes;
    QTest::newRow("localized only a detail")
        << localized({{"es", QJsonObject{{"detail", "Hace cosas."}}}}) << passes;
    QTest::newRow("language upper case")
        << localized({{"ES", QJsonObject{{"name", "Alfa"}}}}) << invalid("language of alpha");
    QTest::newRow("language of three letters")
        << localized({{"spa", QJsonObject{}}}) << invalid("language of alpha");
    QTest::newRow("language with region")
        << localized({{"es-MX", QJsonObject{}}}) << invalid("language of alpha");
    QTest::newRow("language of one letter")
        << localized({{"e", QJsonObject{}}}) << invalid("language of alpha");
    QTest::newRow("language with digit")
        << localized({{"e1", QJsonObject{}}}) << invalid("language of alpha");
    QTest::newRow("override name blank")
        << localized({{"es", QJsonObject{{"name", "   "}}}}) << invalid("es name of alpha");
    QTest::newRow("override name too long")
        << localized({{"fr", QJsonObject{{"name", repeated("n", 41)}}}})
        << invalid("fr name of alpha");
    QTest::newRow("override detail with control")
        << localized({{"es", QJsonObject{{"name", "Alfa"}, {"detail", "a\u0007b"}}}})
        << invalid("es detail of alpha");
    QTest::newRow("override name checked before its detail")
        << localized({{"es", QJsonObject{{"name", ""}, {"detail", ""}}}})
        << invalid("es name of alpha");
}

void TestMoreAppsValidator::entryRules()
{
    QFETCH(Change, change);
    QFETCH(std::optional<MoreAppsError>, error);
    const std::optional<MoreAppsError> found = decodeError(withEntry(change));
    if (found != error)
        QFAIL(qPrintable(QStringLiteral("expected %1, got %2")
                             .arg(error ? error->description() : QStringLiteral("a feed"),
                                  found ? found->description() : QStringLiteral("a feed"))));
}

void TestMoreAppsValidator::firstBrokenRuleWins_data()
{
    QTest::addColumn<QJsonArray>("apps");
    QTest::addColumn<QString>("message");

    QJsonObject badId = entry();
    badId.insert("id", "Bad");
    badId.insert("name", "");
    QTest::newRow("id before name") << QJsonArray{badId} << "id Bad";

    QJsonObject badName = entry();
    badName.insert("name", "");
    badName.insert("tint", "Blue");
    badName.insert("bundleId", "ok.id");
    QTest::newRow("name before tint") << QJsonArray{badName} << "name of alpha";

    QJsonObject badBundle = entry();
    badBundle.insert("bundleId", "");
    badBundle.insert("url", "http://x.test/");
    QTest::newRow("bundleId before url") << QJsonArray{badBundle} << "bundleId of alpha";

    QJsonObject badUrl = entry();
    badUrl.insert("url", "https://maker.example/?q");
    badUrl.insert("localized", QJsonObject{{"XX", QJsonObject{}}});
    QTest::newRow("url before language") << QJsonArray{badUrl} << "url of alpha";

    QJsonObject badTint = entry("beta");
    badTint.insert("tint", "Blue");
    QJsonObject badName2 = entry("gamma");
    badName2.insert("name", "");
    QTest::newRow("earlier entry first")
        << QJsonArray{entry(), badTint, badName2} << "tint of beta";

    QJsonObject duplicate = entry();
    duplicate.insert("tint", "Blue");
    QTest::newRow("duplicate names the second")
        << QJsonArray{entry(), entry("beta"), duplicate} << "duplicate id alpha";
}

void TestMoreAppsValidator::firstBrokenRuleWins()
{
    QFETCH(QJsonArray, apps);
    QFETCH(QString, message);
    QCOMPARE(decodeError(document(apps)), std::optional(MoreAppsError::invalid(message)));
}

void TestMoreAppsValidator::links_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("maker site") << "https://maker.example/mac/alpha" << true;
    QTest::newRow("maker site bare") << "https://maker.example" << true;
    QTest::newRow("maker site www") << "https://www.maker.example/alpha" << true;
    QTest::newRow("app store") << "https://apps.apple.com/app/alpha/id123" << true;
    QTest::newRow("storefront") << "https://store.example/alpha" << true;
    QTest::newRow("storefront subdomain") << "https://brindlewharf.store.example/a" << true;
    QTest::newRow("storefront deep subdomain") << "https://a.b.store.example/" << true;
    QTest::newRow("upper-case host") << "https://MAKER.Example/alpha" << true;
    QTest::newRow("percent-encoded path") << "https://maker.example/a%20b" << true;
    QString longest = QStringLiteral("https://maker.example/");
    longest += repeated("p", 200 - longest.size());
    QTest::newRow("200 characters") << longest << true;

    QTest::newRow("201 characters") << longest + "p" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("plain http") << "http://maker.example/" << false;
    QTest::newRow("upper-case scheme") << "HTTPS://maker.example/" << false;
    QTest::newRow("mixed-case scheme") << "Https://maker.example/" << false;
    QTest::newRow("other scheme") << "ftp://maker.example/" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("no scheme") << "//maker.example/" << false;
    QTest::newRow("bare host") << "maker.example" << false;
    QTest::newRow("no authority") << "https:maker.example/alpha" << false;
    QTest::newRow("empty host") << "https:///alpha" << false;
    QTest::newRow("port 443") << "https://maker.example:443/" << false;
    QTest::newRow("other port") << "https://maker.example:8443/" << false;
    QTest::newRow("empty port") << "https://maker.example:/" << false;
    QTest::newRow("user") << "https://someone@maker.example/" << false;
    QTest::newRow("user and password") << "https://someone:secret@maker.example/" << false;
    QTest::newRow("empty user") << "https://@maker.example/" << false;
    QTest::newRow("user naming the host") << "https://maker.example@evil.test/" << false;
    QTest::newRow("query") << "https://maker.example/?a=1" << false;
    QTest::newRow("empty query") << "https://maker.example/?" << false;
    QTest::newRow("fragment") << "https://maker.example/#top" << false;
    QTest::newRow("only a dot before storefront") << "https://.store.example/" << false;
    QTest::newRow("storefront name without dot") << "https://evilstore.example/" << false;
    QTest::newRow("storefront as prefix") << "https://store.example.evil.test/" << false;
    QTest::newRow("maker as prefix") << "https://maker.example.evil.test/" << false;
    QTest::newRow("app store as prefix") << "https://apps.apple.com.evil.test/" << false;
    QTest::newRow("maker subdomain") << "https://shop.maker.example/" << false;
    QTest::newRow("www look-alike") << "https://wwww.maker.example/" << false;
    QTest::newRow("Cyrillic look-alike") << "https://m\u0430ker.example/" << false;
    QTest::newRow("punycode look-alike") << "https://xn--mker-5cd.example/" << false;
    QTest::newRow("encoded dot in host") << "https://maker%2Eexample/" << false;
    QTest::newRow("trailing dot in host") << "https://maker.example./" << false;
    QTest::newRow("IPv6 host") << "https://[::1]/" << false;
    QTest::newRow("IPv4 host") << "https://127.0.0.1/" << false;
    QTest::newRow("backslash trick") << "https://evil.test\\.maker.example/" << false;
    QTest::newRow("leading space") << " https://maker.example/" << false;
    QTest::newRow("inner space") << "https://maker.example/a b" << false;
    QTest::newRow("tab") << "https://maker.example/\t" << false;
    QTest::newRow("newline") << "https://maker.example/\n" << false;
    QTest::newRow("no-break space") << "https://maker.example/\u00a0" << false;
    QTest::newRow("line separator") << "https://maker.example/\u2028" << false;
    QTest::newRow("escape") << "https://maker.example/\u001b" << false;
    QTest::newRow("non-ASCII path") << "https://maker.example/caf\u00e9" << false;
    QTest::newRow("angle brackets") << "https://maker.example/<script>" << false;
    QTest::newRow("broken escape") << "https://maker.example/%zz" << false;
}

void TestMoreAppsValidator::links()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(MoreAppsValidator::isAllowedLinkURL(url), allowed);
}

void TestMoreAppsValidator::slugs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("slug");

    QTest::newRow("word") << "yestercopy" << true;
    QTest::newRow("one letter") << "a" << true;
    QTest::newRow("digits and hyphens") << "a-b-9" << true;
    QTest::newRow("trailing hyphen") << "ab-" << true;
    QTest::newRow("60") << repeated("s", 60) << true;
    QTest::newRow("61") << repeated("s", 61) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading hyphen") << "-ab" << false;
    QTest::newRow("upper case") << "Ab" << false;
    QTest::newRow("underscore") << "a_b" << false;
    QTest::newRow("dot") << "a.b" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("non-ASCII") << "añb" << false;
    QTest::newRow("ampersand") << "a&b=c" << false;
}

void TestMoreAppsValidator::slugs()
{
    QFETCH(QString, text);
    QFETCH(bool, slug);
    QCOMPARE(MoreAppsValidator::isSlug(text), slug);
}

void TestMoreAppsValidator::linkKinds_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("appStore");
    QTest::addColumn<bool>("makerSite");

    QTest::newRow("maker site") << "https://maker.example/a" << false << true;
    QTest::newRow("maker site www") << "https://www.maker.example/a" << false << true;
    QTest::newRow("maker site, any scheme") << "http://maker.example/a" << false << true;
    QTest::newRow("app store") << "https://apps.apple.com/app/a/id1" << true << false;
    QTest::newRow("app store upper case") << "https://APPS.apple.com/app/a" << true << false;
    QTest::newRow("storefront") << "https://a.store.example/x" << false << false;
    QTest::newRow("no host") << "https:/a" << false << false;
    QTest::newRow("does not parse") << "https://maker.example/a b" << false << false;
}

void TestMoreAppsValidator::linkKinds()
{
    QFETCH(QString, url);
    QFETCH(bool, appStore);
    QFETCH(bool, makerSite);
    const MoreAppsEntry app = entryWith(url);
    QCOMPARE(app.isAppStore(), appStore);
    QCOMPARE(app.isMakerSite(), makerSite);
}

void TestMoreAppsValidator::linkWithTracking_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    const QString maker = QStringLiteral("https://maker.example/mac/alpha");
    QTest::newRow("maker site") << maker << "yestercopy"
                                << maker + "?utm_source=yestercopy&utm_medium=mac-app"
                                           "&utm_campaign=more-apps";
    QTest::newRow("maker site www")
        << "https://www.maker.example/a"
        << "s-1"
        << "https://www.maker.example/a?utm_source=s-1&utm_medium=mac-app&utm_campaign=more-apps";
    QTest::newRow("empty source") << maker << "" << maker;
    QTest::newRow("source with leading hyphen") << maker << "-yc" << maker;
    QTest::newRow("source with upper case") << maker << "Yestercopy" << maker;
    QTest::newRow("source needing encoding") << maker << "a&b" << maker;
    QTest::newRow("app store") << "https://apps.apple.com/app/a/id1"
                               << "yestercopy"
                               << "https://apps.apple.com/app/a/id1";
    QTest::newRow("storefront") << "https://shop.store.example/a"
                                << "yestercopy"
                                << "https://shop.store.example/a";
    QTest::newRow("does not parse") << "https://maker.example/a b"
                                    << "yestercopy"
                                    << "";
}

void TestMoreAppsValidator::linkWithTracking()
{
    QFETCH(QString, url);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const std::optional<QUrl> link = entryWith(url).linkURL(source);
    if (expected.isEmpty()) {
        QVERIFY(!link);
        return;
    }
    QVERIFY(link);
    QCOMPARE(link->toString(QUrl::FullyEncoded), expected);
}

void TestMoreAppsValidator::localizedTexts()
{
    MoreAppsEntry app = entryWith(QStringLiteral("https://maker.example/"));
    app.name = QStringLiteral("Alpha");
    app.detail = QStringLiteral("Does alpha things.");
    QCOMPARE(app.localizedName(QStringLiteral("es")), QStringLiteral("Alpha"));

    app.localized = QMap<QString, MoreAppsEntry::Localized>{};
    QCOMPARE(app.localizedName(QStringLiteral("es")), QStringLiteral("Alpha"));

    app.localized = QMap<QString, MoreAppsEntry::Localized>{
        {QStringLiteral("es"), {QStringLiteral("Alfa"), QStringLiteral("Hace cosas alfa.")}},
        {QStringLiteral("fr"), {std::nullopt, QStringLiteral("Fait des choses alpha.")}},
    };
    QCOMPARE(app.localizedName(QStringLiteral("es")), QStringLiteral("Alfa"));
    QCOMPARE(app.localizedDetail(QStringLiteral("es")), QStringLiteral("Hace cosas alfa."));
    QCOMPARE(app.localizedName(QStringLiteral("fr")), QStringLiteral("Alpha"));
    QCOMPARE(app.localizedDetail(QStringLiteral("fr")), QStringLiteral("Fait des choses alpha."));
    QCOMPARE(app.localizedName(QStringLiteral("de")), QStringLiteral("Alpha"));
    QCOMPARE(app.localizedDetail(QStringLiteral("de")), QStringLiteral("Does alpha things."));
}

void TestMoreAppsValidator::encodesWithItsOwnKeys()
{
    QJsonObject full = entry();
    full.insert("bundleId", "com.example.alpha");
    full.insert("localized", QJsonObject{{"es", QJsonObject{{"name", "Alfa"}}}});
    const std::optional<MoreAppsFeed> feed =
        MoreAppsValidator::decode(document({full, entry("beta")}));
    QVERIFY(feed);

    const QJsonObject encoded = feed->toJson();
    QCOMPARE(encoded.value("apps").toArray().at(0).toObject(), full);
    const QJsonObject minimal = encoded.value("apps").toArray().at(1).toObject();
    QVERIFY(!minimal.contains("bundleId"));
    QVERIFY(!minimal.contains("localized"));
    QCOMPARE(MoreAppsValidator::decode(QJsonDocument(encoded).toJson()), feed);
}

void TestMoreAppsValidator::shippedCatalogueIsValid()
{
    const std::optional<QByteArray> shipped = MoreAppsLoader::defaultBundled();
    QVERIFY(shipped);
    MoreAppsError error;
    const std::optional<MoreAppsFeed> feed = MoreAppsValidator::decode(*shipped, &error);
    QVERIFY2(feed, qPrintable(error.description()));
    QVERIFY(feed->apps.size() >= 3);
    QCOMPARE(feed->apps.first().id, QStringLiteral("yestercopy"));
}

void TestMoreAppsValidator::hostSettings()
{
    const QString link = QStringLiteral("https://www.other.test/a");
    QVERIFY(!MoreAppsValidator::isAllowedLinkURL(link));
    {
        QSettings settings;
        settings.setValue("SiblingShelf/makerSiteHost", "Other.Test");
        settings.setValue("SiblingShelf/storefrontHost", "");
        settings.setValue("SiblingShelf/appStoreHost", "evil.test/x");
    }
    MoreAppsHosts::reload();
    QCOMPARE(makerSiteHost(), QStringLiteral("other.test"));
    QVERIFY(MoreAppsValidator::isAllowedLinkURL(link));
    QVERIFY(!MoreAppsValidator::isAllowedLinkURL(QStringLiteral("https://maker.example/a")));
    // Unusable values fall back to the defaults rather than widening the rules.
    QCOMPARE(storefrontHost(), MoreAppsHosts::defaults().storefront);
    QCOMPARE(appStoreHost(), MoreAppsHosts::defaults().appStore);
    QVERIFY(!MoreAppsValidator::isAllowedLinkURL(QStringLiteral("https://evil.test./")));

    QSettings().remove(QStringLiteral("SiblingShelf"));
    MoreAppsHosts::reload();
    QCOMPARE(MoreAppsHosts::current(), MoreAppsHosts::defaults());
}

QTEST_GUILESS_MAIN(TestMoreAppsValidator)
#include "tst_moreappsvalidator.moc"
