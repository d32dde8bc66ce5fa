#pragma once

#include <QString>
#include <QStringList>

/// The language of the module's own texts, "en" or "es", chosen once per process.
namespace ShellLanguage {

/// What the choice is made from.
struct Facts
{
    /// The languages the application itself ships texts in.
    QStringList localizations;
    /// The application's languages in the order it prefers them, the one it runs in first.
    QStringList preferredLocalizations;
    /// The user's languages, most preferred first.
    QStringList userLanguages;
    /// Whether the process is an application rather than a tool.
    bool isApplication = false;
};

/// The facts of this process. A GUI application runs in the language of its default locale
/// (`QLocale::setDefault`, the system's when it sets none); the user's languages are the
/// system locale's. Qt keeps no list of an application's translations, so `localizations`
/// stays empty.
[[nodiscard]] Facts currentFacts();

/// An application, or a process with localizations of its own, gets the language it runs in;
/// any other process the first of the user's languages that is English or Spanish. Anything
/// but English or Spanish gives English.
[[nodiscard]] QString choose(const Facts &facts);

/// The language code of a locale identifier ("es-MX" gives "es"); the identifier itself when it
/// names no language.
[[nodiscard]] QString languageCode(const QString &identifier);

/// `choose(currentFacts())`, made on first use and kept for the life of the process.
[[nodiscard]] QString moduleLanguage();

} // namespace ShellLanguage
