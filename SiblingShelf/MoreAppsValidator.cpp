/*
 * Checks a downloaded catalogue feed before use. decode() rejects oversized input, parses the JSON
 * into a MoreAppsFeed with strict types (any wrong type fails the whole document), then hands it
 * to validate(), which checks the schema number, the entry count and each entry's id, bundle id,
 * texts, symbol, tint, link and per-language overrides, stopping at the first problem. Text
 * lengths are measured in grapheme clusters rather than UTF-16 units, and links must be plain
 * https addresses on one of the hosts MoreAppsHosts::current() names.
 */
#include "MoreAppsValidator.h"

#include "MoreAppsHosts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QTextBoundaryFinder>

#include <cmath>

namespace MoreAppsValidator {

namespace {

// Counts grapheme clusters, stopping early once `limit` is passed (the caller only needs to
// know that the text is too long).
qsizetype countCharacters(const QString &text, qsizetype limit)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary after the start closes one cluster, so a flag made of two scalars (four UTF-16
    // units) counts once. The loop stops at limit + 1, which is enough for a "> limit" test.
    while (finder.toNextBoundary() != -1) {
        if (++count > limit)
            break;
    }
    return count;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // Walks at most count cluster boundaries; a shorter text stops at its end and is returned
    // whole, and an empty text gives an empty string.
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

// Visits the Unicode scalars of `text`; a lone surrogate is passed as itself so that the
// category test sees it as a surrogate.
template<typename Visit> bool allScalars(const QString &text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text.at(i).unicode();
        // Only a high surrogate directly followed by a low one is combined and both units
        // consumed; a high surrogate at the end or before anything else is visited alone.
        if (QChar::isHighSurrogate(scalar) && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (!visit(scalar))
            return false;
    }
    return true;
}

bool isTrimmedSpace(char32_t scalar)
{
    // Tab plus the Zs category; isCleanText treats a text made only of these as blank.
    return scalar == U'\t' || QChar::category(scalar) == QChar::Separator_Space;
}

// The Unicode White_Space property.
bool isWhiteSpace(char32_t scalar)
{
    return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20 || scalar == 0x85 ||
           scalar == 0xA0 || scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) ||
           scalar == 0x2028 || scalar == 0x2029 || scalar == 0x202F || scalar == 0x205F ||
           scalar == 0x3000;
}

bool isRfc3986Character(QChar c)
{
    const char16_t u = c.unicode();
    // ASCII letters and digits, then the reserved, unreserved and percent characters. The test is
    // per UTF-16 unit, so any non-ASCII character, surrogate halves included, fails.
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    return QStringView(u"-._~:/?#[]@!$&'()*+,;=%").contains(c);
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// -- JSON reading: a missing key or null is absent; any other type than the one asked for is a
// failure of the whole document.

bool readString(const QJsonObject &object, QLatin1String key, QString &out)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readOptionalString(const QJsonObject &object, QLatin1String key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readInteger(const QJsonValue &value, qint64 &out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // toInteger gives 0 for a number that is not whole, and the comparison catches it: 2 passes,
    // while 2.5 becomes 0, differs from 2.5 and fails.
    const qint64 integer = value.toInteger();
    if (!std::isfinite(number) || static_cast<double>(integer) != number)
        return false;
    out = integer;
    return true;
}

bool readLocalized(const QJsonValue &value, MoreAppsEntry::Localized &out)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    return readOptionalString(object, QLatin1String("name"), out.name) &&
           readOptionalString(object, QLatin1String("detail"), out.detail);
}

bool readEntry(const QJsonValue &value, MoreAppsEntry &out)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    if (!readString(object, QLatin1String("id"), out.id) ||
        !readString(object, QLatin1String("name"), out.name) ||
        !readString(object, QLatin1String("detail"), out.detail) ||
        !readString(object, QLatin1String("symbol"), out.symbol) ||
        !readString(object, QLatin1String("tint"), out.tint) ||
        !readString(object, QLatin1String("url"), out.url) ||
        !readOptionalString(object, QLatin1String("bundleId"), out.bundleId))
        return false;

    // A missing or null "localized" means no overrides; otherwise it must be an object whose every
    // value is itself an object.
    const QJsonValue localized = object.value(QLatin1String("localized"));
    if (localized.isUndefined() || localized.isNull()) {
        out.localized.reset();
        return true;
    }
    if (!localized.isObject())
        return false;
    QMap<QString, MoreAppsEntry::Localized> overrides;
    const QJsonObject pairs = localized.toObject();
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        MoreAppsEntry::Localized one;
        if (!readLocalized(it.value(), one))
            return false;
        overrides.insert(it.key(), one);
    }
    out.localized = std::move(overrides);
    return true;
}

// Qt's JSON reader silently drops a U+FEFF written raw at the start of a string, which would
// let the character slip past the text rules. Written as an escape it is kept; outside strings
// either form is a syntax error. A byte order mark opening the document stays as it is.
QByteArray keepingInnerByteOrderMarks(const QByteArray &data)
{
    static const QByteArray mark("\xEF\xBB\xBF");
    // Searching from offset 1 leaves a mark that opens the document untouched. A mark written raw
    // inside a string becomes the six-character escape, which the reader keeps as the character,
    // so isCleanText can reject it.
    const qsizetype first = data.indexOf(mark, 1);
    if (first == -1)
        return data;
    QByteArray kept = data.left(first);
    kept.append(data.mid(first).replace(mark, QByteArrayLiteral("\\ufeff")));
    return kept;
}

std::optional<MoreAppsFeed> readFeed(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(keepingInnerByteOrderMarks(data), &parseError);
    // Malformed JSON and a top level that is not an object both end here; decode() reports either
    // as notJSON.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    MoreAppsFeed feed;
    if (!readInteger(object.value(QLatin1String("schema")), feed.schema))
        return std::nullopt;
    const QJsonValue apps = object.value(QLatin1String("apps"));
    if (!apps.isArray())
        return std::nullopt;
    const QJsonArray array = apps.toArray();
    // One entry that fails to read discards the whole feed rather than being skipped.
    feed.apps.reserve(array.size());
    for (const QJsonValue &value : array) {
        MoreAppsEntry entry;
        if (!readEntry(value, entry))
            return std::nullopt;
        feed.apps.append(std::move(entry));
    }
    return feed;
}

bool isBundleId(const QString &text)
{
    if (text.isEmpty() || text.size() > 100)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'.' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

bool isSymbolName(const QString &text)
{
    if (text.isEmpty() || text.size() > 60)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.'))
            return false;
    }
    return true;
}

bool isLanguageKey(const QString &key)
{
    // Exactly two lowercase ASCII letters: "es" passes, "ES" and "es-MX" fail.
    return key.size() == 2 && key.at(0) >= u'a' && key.at(0) <= u'z' && key.at(1) >= u'a' &&
           key.at(1) <= u'z';
}

std::optional<MoreAppsError> validateEntry(const MoreAppsEntry &entry, QSet<QString> &seen)
{
    const QString &id = entry.id;
    // The id is checked first so later messages can name it; a bad id is cut to 60 characters
    // because it may be of any length.
    if (!isSlug(id))
        return MoreAppsError::invalid(QStringLiteral("id ") + firstCharacters(id, 60));
    if (seen.contains(id))
        return MoreAppsError::invalid(QStringLiteral("duplicate id ") + id);
    // Inserted only after passing, so the second entry with a given id is the one reported.
    seen.insert(id);
    if (entry.bundleId && !isBundleId(*entry.bundleId))
        return MoreAppsError::invalid(QStringLiteral("bundleId of ") + id);
    if (!isCleanText(entry.name, 40))
        return MoreAppsError::invalid(QStringLiteral("name of ") + id);
    if (!isCleanText(entry.detail, 120))
        return MoreAppsError::invalid(QStringLiteral("detail of ") + id);
    if (!isSymbolName(entry.symbol))
        return MoreAppsError::invalid(QStringLiteral("symbol of ") + id);
    // Membership is exact and case-sensitive, so "Red" fails.
    if (!allowedTints().contains(entry.tint))
        return MoreAppsError::invalid(QStringLiteral("tint of ") + id);
    if (!isAllowedLinkURL(entry.url))
        return MoreAppsError::invalid(QStringLiteral("url of ") + id);
    if (entry.localized) {
        for (auto it = entry.localized->cbegin(); it != entry.localized->cend(); ++it) {
            const QString &key = it.key();
            if (!isLanguageKey(key))
                return MoreAppsError::invalid(QStringLiteral("language of ") + id);
            // Each override field is optional, but when present it meets the same limits as the
            // base name (40) and detail (120).
            if (it->name && !isCleanText(*it->name, 40))
                return MoreAppsError::invalid(key + QStringLiteral(" name of ") + id);
            if (it->detail && !isCleanText(*it->detail, 120))
                return MoreAppsError::invalid(key + QStringLiteral(" detail of ") + id);
        }
    }
    return std::nullopt;
}

} // namespace

const QSet<QString> &allowedTints()
{
    // "blue" is accepted here although tintColor has no row for it; it is drawn with that
    // function's fallback colour.
    static const QSet<QString> tints{
        QStringLiteral("red"),    QStringLiteral("orange"), QStringLiteral("yellow"),
        QStringLiteral("green"),  QStringLiteral("mint"),   QStringLiteral("teal"),
        QStringLiteral("cyan"),   QStringLiteral("blue"),   QStringLiteral("indigo"),
        QStringLiteral("purple"), QStringLiteral("pink"),   QStringLiteral("brown"),
        QStringLiteral("gray"),
    };
    return tints;
}

std::optional<MoreAppsFeed> decode(const QByteArray &data, MoreAppsError *error)
{
    const auto fail = [error](MoreAppsError reason) -> std::optional<MoreAppsFeed> {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };
    // Checked before parsing, so an oversized body never reaches the JSON reader.
    if (data.size() > maxBytes)
        return fail(MoreAppsError::tooLarge());
    std::optional<MoreAppsFeed> feed = readFeed(data);
    if (!feed)
        return fail(MoreAppsError::notJSON());
    if (std::optional<MoreAppsError> broken = validate(*feed))
        return fail(std::move(*broken));
    return feed;
}

std::optional<MoreAppsError> validate(const MoreAppsFeed &feed)
{
    if (feed.schema != supportedSchema)
        return MoreAppsError::schema(feed.schema);
    // An empty list fails as well as an overlong one; the error carries the actual count.
    if (feed.apps.size() < 1 || feed.apps.size() > maxApps)
        return MoreAppsError::count(feed.apps.size());
    QSet<QString> seen;
    for (const MoreAppsEntry &entry : feed.apps) {
        if (std::optional<MoreAppsError> broken = validateEntry(entry, seen))
            return broken;
    }
    return std::nullopt;
}

bool isCleanText(const QString &text, qsizetype maximum)
{
    // Length is decided before any character is inspected; an empty string passes this test but is
    // then blank.
    if (countCharacters(text, maximum) > maximum)
        return false;
    bool blank = true;
    const bool allowed = allScalars(text, [&blank](char32_t scalar) {
        switch (QChar::category(scalar)) {
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            return false;
        default:
            break;
        }
        if (!isTrimmedSpace(scalar))
            blank = false;
        return true;
    });
    // Example: " \t " holds only trimmed spaces, so blank stays true and the text is rejected, as
    // is the empty text; "a b" passes.
    return allowed && !blank;
}

bool isAllowedLinkURL(const QString &text)
{
    if (countCharacters(text, 200) > 200)
        return false;
    // Query and fragment markers are refused outright, wherever they stand in the text.
    if (text.contains(u'?') || text.contains(u'#'))
        return false;
    const bool plain =
        allScalars(text, [](char32_t scalar) { return scalar >= 0x20 && !isWhiteSpace(scalar); });
    if (!plain)
        return false;
    const std::optional<QUrl> url = urlComponents(text);
    if (!url)
        return false;
    // QUrl lower-cases the scheme; the rule wants it written in lower case.
    if (!text.startsWith(QLatin1String("https:")) || url->scheme() != QLatin1String("https"))
        return false;
    const QString host = url->host();
    if (host.isEmpty())
        return false;
    if (!url->userInfo().isEmpty() || url->port() != -1 || url->hasQuery() || url->hasFragment())
        return false;
    // QUrl forgives an empty user ("@host") or port ("host:") and decodes or converts unusual
    // hosts; the authority as written must be the bare host itself.
    if (!text.startsWith(QLatin1String("https://")))
        return false;
    const qsizetype authorityEnd = text.indexOf(u'/', 8);
    const QString authority = text.mid(8, authorityEnd == -1 ? -1 : authorityEnd - 8);
    if (authority.toLower() != host)
        return false;

    const MoreAppsHosts hosts = MoreAppsHosts::current();
    if (host == hosts.makerSite || host == QLatin1String("www.") + hosts.makerSite ||
        host == hosts.appStore || host == hosts.storefront)
        return true;
    const QString suffix = u'.' + hosts.storefront;
    // Any subdomain of the storefront host is accepted; the size test requires at least one
    // character before the dot, so the suffix alone does not count.
    return host.endsWith(suffix) && host.size() > suffix.size();
}

bool isSlug(const QString &text)
{
    if (text.isEmpty() || text.size() > 60 || text.startsWith(u'-'))
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-'))
            return false;
    }
    return true;
}

qsizetype characterCount(const QString &text)
{
    // Using the text's own length as the limit means counting never stops early, since a string
    // has no more clusters than UTF-16 units.
    return countCharacters(text, text.size());
}

std::optional<QUrl> urlComponents(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isRfc3986Character(c))
            return std::nullopt;
        // Each '%' needs two hex digits after it: a text ending in "%4" or holding "%zz" fails
        // before QUrl sees it.
        if (c == u'%' &&
            (i + 2 >= text.size() || !isHexDigit(text.at(i + 1)) || !isHexDigit(text.at(i + 2))))
            return std::nullopt;
    }
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace MoreAppsValidator
