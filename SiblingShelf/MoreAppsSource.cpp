/*
 * Converts each list source to a fixed lowercase word and back; the reverse lookup reuses toText,
 * so both directions share one spelling.
 */
#include "MoreAppsSource.h"

QString toText(MoreAppsSource source)
{
    switch (source) {
    case MoreAppsSource::Network:
        return QStringLiteral("network");
    case MoreAppsSource::Cache:
        return QStringLiteral("cache");
    case MoreAppsSource::Bundled:
        return QStringLiteral("bundled");
    case MoreAppsSource::None:
        break;
    }
    // None, and any value outside the enum, both end here.
    return QStringLiteral("none");
}

std::optional<MoreAppsSource> moreAppsSourceFromText(const QString &text)
{
    for (const MoreAppsSource source : {MoreAppsSource::Network, MoreAppsSource::Cache,
                                        MoreAppsSource::Bundled, MoreAppsSource::None}) {
        // Case-sensitive: "Cache" gives nothing.
        if (toText(source) == text)
            return source;
    }
    return std::nullopt;
}
