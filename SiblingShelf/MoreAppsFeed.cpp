/*
 * Serialises catalogue entries and the feed back to their JSON keys, and answers questions about
 * an entry's link and texts. Link checks compare the lowercased parsed host with the hosts from
 * MoreAppsHosts, and linkURL adds tracking only to links to the maker's site.
 */
#include "MoreAppsFeed.h"

#include "MoreAppsHosts.h"
#include "MoreAppsValidator.h"

#include <QJsonArray>

namespace {

QString linkHost(const QString &url)
{
    const std::optional<QUrl> components = MoreAppsValidator::urlComponents(url);
    // A link that does not parse gives an empty host, and the checks below treat an empty host as
    // no match.
    return components ? components->host().toLower() : QString();
}

} // namespace

QJsonObject MoreAppsEntry::Localized::toJson() const
{
    QJsonObject object;
    if (name)
        object.insert(QLatin1String("name"), *name);
    if (detail)
        object.insert(QLatin1String("detail"), *detail);
    return object;
}

QJsonObject MoreAppsEntry::toJson() const
{
    QJsonObject object{
        {QLatin1String("id"), id},         {QLatin1String("name"), name},
        {QLatin1String("detail"), detail}, {QLatin1String("symbol"), symbol},
        {QLatin1String("tint"), tint},     {QLatin1String("url"), url},
    };
    if (bundleId)
        object.insert(QLatin1String("bundleId"), *bundleId);
    if (localized) {
        QJsonObject pairs;
        for (auto it = localized->cbegin(); it != localized->cend(); ++it)
            pairs.insert(it.key(), it->toJson());
        object.insert(QLatin1String("localized"), pairs);
    }
    return object;
}

bool MoreAppsEntry::isAppStore() const
{
    const QString host = linkHost(url);
    return !host.isEmpty() && host == appStoreHost();
}

bool MoreAppsEntry::isMakerSite() const
{
    const QString host = linkHost(url);
    const QString maker = makerSiteHost();
    return !host.isEmpty() && (host == maker || host == QLatin1String("www.") + maker);
}

QString MoreAppsEntry::localizedName(const QString &language) const
{
    if (localized) {
        // The language key must match exactly, so an override stored under "es" is not found for
        // "es-MX". An override that lacks a name still falls back to the entry's own name.
        const auto it = localized->constFind(language);
        if (it != localized->cend() && it->name)
            return *it->name;
    }
    return name;
}

QString MoreAppsEntry::localizedDetail(const QString &language) const
{
    if (localized) {
        const auto it = localized->constFind(language);
        if (it != localized->cend() && it->detail)
            return *it->detail;
    }
    return detail;
}

std::optional<QUrl> MoreAppsEntry::linkURL(const QString &utmSource) const
{
    std::optional<QUrl> components = MoreAppsValidator::urlComponents(url);
    if (!components)
        return std::nullopt;
    if (isMakerSite() && MoreAppsValidator::isSlug(utmSource)) {
        // setQuery replaces any query the link already had. With utmSource "notes" the query
        // becomes "utm_source=notes&utm_medium=mac-app&utm_campaign=more-apps".
        components->setQuery(QLatin1String("utm_source=") + utmSource +
                                 QLatin1String("&utm_medium=mac-app&utm_campaign=more-apps"),
                             QUrl::StrictMode);
    }
    if (!components->isValid())
        return std::nullopt;
    return components;
}

QJsonObject MoreAppsFeed::toJson() const
{
    QJsonArray entries;
    for (const MoreAppsEntry &entry : apps)
        entries.append(entry.toJson());
    return {{QLatin1String("schema"), schema}, {QLatin1String("apps"), entries}};
}
