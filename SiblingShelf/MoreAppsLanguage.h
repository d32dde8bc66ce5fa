#pragma once

#include <QString>
#include <QStringList>

/// The catalogue's own language, "en" or "es", chosen once per process.
namespace MoreAppsLanguage {

/// The language the catalogue uses in this process: that of the running application (its
/// default locale, which the application sets to the language it runs in), else English.
[[nodiscard]] QString current();

/// The catalogue's language for an application whose preferred languages are `uiLanguages`,
/// most preferred first: the first one reduced to its language code when that is "en" or "es",
/// else "en".
[[nodiscard]] QString choose(const QStringList &uiLanguages);

/// The language code of a locale identifier ("es-MX" gives "es"); the identifier itself when
/// it names no language.
[[nodiscard]] QString languageCode(const QString &identifier);

} // namespace MoreAppsLanguage
