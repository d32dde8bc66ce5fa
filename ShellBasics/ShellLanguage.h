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
    /// Whether the process is an installed application rather than a tool.
    bool isApplication = false;
};

/// Where an application keeps its own translation files: `qt_add_translations`' default
/// resource folder.
inline constexpr auto hostTranslationsFolder = ":/i18n";

/// The languages an application with translations into `localizations` prefers for a user who
/// prefers `userLanguages`: the first of the user's languages it is translated into, else its
/// own language, English.
[[nodiscard]] QStringList preferredLocalizations(const QStringList &localizations,
                                                 const QStringList &userLanguages);

/// The facts of an application translated into `localizations`, for a user who prefers
/// `userLanguages`.
[[nodiscard]] Facts hostFacts(const QStringList &localizations, const QStringList &userLanguages,
                              bool isApplication);

/// The facts of this process: the translation files in hostTranslationsFolder, the system
/// locale's languages, and whether it is an installed application (it names its desktop entry)
/// rather than a tool or a test.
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
