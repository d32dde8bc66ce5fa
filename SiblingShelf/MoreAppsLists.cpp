/*
 * Turns a configuration written in QML as a map into a MoreAppsConfig and builds a default,
 * sharing list from it. configFrom() rejects the whole map on any unknown key, missing required
 * field or wrong type. make() reports a rejection as a QML warning and returns null.
 */
#include "MoreAppsLists.h"

#include "MoreAppsList.h"

#include <QQmlInfo>
#include <QSet>

namespace {

// Both an undefined value (an invalid QVariant) and null count as absent.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

} // namespace

std::optional<MoreAppsConfig> MoreAppsLists::configFrom(const QVariantMap &fields)
{
    static const QSet<QString> known{"thisApp", "utmSource", "isDirect", "bundleID",
                                     "allowsNetwork"};
    // Any unknown key rejects the whole map: a misspelled "bundleId" makes the result empty
    // instead of being ignored.
    for (const QString &key : fields.keys()) {
        if (!known.contains(key))
            return std::nullopt;
    }
    const auto isText = [](const QVariant &value) { return value.typeId() == QMetaType::QString; };
    const auto isBool = [](const QVariant &value) { return value.typeId() == QMetaType::Bool; };
    // The outer optional means "well typed" and the inner one means "present". A null bundleID
    // gives an outer value holding no inner value; a bundleID of 5 gives no outer value.
    const auto optionalText = [&](const QString &key) -> std::optional<std::optional<QString>> {
        const QVariant value = fields.value(key);
        if (isAbsent(value))
            return std::optional<QString>();
        if (!isText(value))
            return std::nullopt;
        return std::optional<QString>(value.toString());
    };

    const QVariant thisApp = fields.value(QStringLiteral("thisApp"));
    const QVariant isDirect = fields.value(QStringLiteral("isDirect"));
    const QVariant allowsNetwork = fields.value(QStringLiteral("allowsNetwork"));
    const auto utmSource = optionalText(QStringLiteral("utmSource"));
    const auto bundleID = optionalText(QStringLiteral("bundleID"));
    // Required fields need the exact type and are never converted: an isDirect of "true" as a
    // string rejects the map.
    if (!isText(thisApp) || !isBool(isDirect) || !isBool(allowsNetwork) || !utmSource || !bundleID)
        return std::nullopt;
    return MoreAppsConfig(thisApp.toString(), *utmSource, isDirect.toBool(), *bundleID,
                          allowsNetwork.toBool());
}

MoreAppsList *MoreAppsLists::make(const QVariantMap &config, QObject *parent)
{
    const std::optional<MoreAppsConfig> made = configFrom(config);
    if (!made) {
        // Passing this ties the warning to the singleton's QML context.
        qmlWarning(this) << "not a catalogue configuration: " << config;
        return nullptr;
    }
    return MoreAppsList::withDefaults(*made, parent);
}
