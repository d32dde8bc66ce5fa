#pragma once

#include "MoreAppsConfig.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class MoreAppsList;

/// Makes the list of a QML view from its host's configuration, as `MoreAppsListView`'s
/// `config` does.
class MoreAppsLists : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// A configuration written in QML as an object with the fields of `MoreAppsConfig`:
    /// `thisApp`, `isDirect` and `allowsNetwork` required, `utmSource` and `bundleID` optional
    /// (null or undefined counts as absent). Absent when a field is missing, has the wrong type
    /// or is not one of these.
    [[nodiscard]] static std::optional<MoreAppsConfig> configFrom(const QVariantMap &fields);

    /// A list for `config` on a loader with every default, sharing what earlier lists obtained,
    /// owned by `parent`; null, with a warning, when `config` is not a configuration.
    [[nodiscard]] Q_INVOKABLE MoreAppsList *make(const QVariantMap &config, QObject *parent);
};
