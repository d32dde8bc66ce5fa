/*
 * Turns a refusal into a short English line, putting the stored number or message into the text
 * for the kinds that carry one.
 */
#include "MoreAppsError.h"

QString MoreAppsError::description() const
{
    switch (kind) {
    case Kind::Schema:
        return QStringLiteral("unsupported schema %1").arg(number);
    case Kind::Count:
        return QStringLiteral("unsupported number of apps %1").arg(number);
    case Kind::Invalid:
        return QStringLiteral("invalid %1").arg(message);
    case Kind::TooLarge:
        return QStringLiteral("too large");
    case Kind::NotJSON:
        return QStringLiteral("not a catalogue document");
    }
    return {};
}
