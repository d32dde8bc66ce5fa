/*
 * Keeps one cached set of link-check hosts, read from QSettings on first use. A mutex serialises
 * current, which copies the set out, and reload, which replaces it.
 */
#include "MoreAppsHosts.h"

#include <QMutex>
#include <QSettings>

namespace {

QMutex hostsMutex;

// Only plain DNS names are taken: an empty or odd value would widen what the link rules accept
// (an empty storefront host would let any host ending in "." through).
QString hostSetting(const QSettings &settings, const char *key, const QString &fallback)
{
    // The value is trimmed and lowercased first: " Maker.Example " becomes "maker.example", while
    // "shop_1.example" falls back because of the underscore.
    const QString value = settings.value(QLatin1String(key)).toString().trimmed().toLower();
    if (value.isEmpty() || value.startsWith(u'.') || value.endsWith(u'.') ||
        value.contains(QLatin1String("..")))
        return fallback;
    for (const QChar c : value) {
        const bool plain =
            (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
        if (!plain)
            return fallback;
    }
    return value;
}

MoreAppsHosts readHosts()
{
    const MoreAppsHosts fallback = MoreAppsHosts::defaults();
    QSettings settings;
    settings.beginGroup(QStringLiteral("SiblingShelf"));
    // Each key falls back on its own, so one bad setting leaves the other settings in effect.
    return {hostSetting(settings, "makerSiteHost", fallback.makerSite),
            hostSetting(settings, "appStoreHost", fallback.appStore),
            hostSetting(settings, "storefrontHost", fallback.storefront)};
}

MoreAppsHosts &cachedHosts()
{
    // First use happens under hostsMutex, so the initial read and a reload never interleave.
    static MoreAppsHosts hosts = readHosts();
    return hosts;
}

} // namespace

MoreAppsHosts MoreAppsHosts::defaults()
{
    return {QStringLiteral("maker.example"), QStringLiteral("apps.apple.com"),
            QStringLiteral("store.example")};
}

MoreAppsHosts MoreAppsHosts::current()
{
    QMutexLocker lock(&hostsMutex);
    return cachedHosts();
}

void MoreAppsHosts::reload()
{
    QMutexLocker lock(&hostsMutex);
    cachedHosts() = readHosts();
}
