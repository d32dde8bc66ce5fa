#pragma once

#include <QString>
#include <QStringList>

/// The catalogue's own language, "en" or "es", chosen once per process: the language the host
/// application runs in when it is translated or is an installed application, else the first of
/// the user's languages that the catalogue speaks.
namespace MoreAppsLanguage {

/// What the catalogue knows of the application it runs in.
struct Host
{
    /// The languages the application is translated into, as its translation files name them.
    QStringList localizations;
    /// Whether the process is an installed application (it names its desktop entry) rather than
    /// a tool or a test.
    bool isApplication = false;
};

/// Where a host keeps its own translation files: `qt_add_translations`' default resource folder.
inline constexpr auto hostTranslationsFolder = ":/i18n";

/// The language the catalogue uses in this process, for this application and the user's
/// preferred languages (`QLocale::system().uiLanguages()`).
[[nodiscard]] QString current();

/// The catalogue's language for `host` and the user's `preferredLanguages`, most preferred first.
/// A translated or installed host gives the language it runs in: the first preferred language
/// it is translated into, else English. Any other host gives the first preferred language that
/// is English or Spanish. Either way the result is "en" or "es".
[[nodiscard]] QString choose(const Host &host, const QStringList &preferredLanguages);

/// The languages of the translation files (".qm") in `folder`; files that name no language are
/// passed over.
[[nodiscard]] QStringList localizationsIn(const QString &folder);

/// The language code of a locale identifier ("es-MX" gives "es"); the identifier itself when
/// it names no language.
[[nodiscard]] QString languageCode(const QString &identifier);

} // namespace MoreAppsLanguage
