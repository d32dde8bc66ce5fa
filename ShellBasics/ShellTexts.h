#pragma once

#include "ShellLanguage.h"

#include <QString>

/// The module's own texts, from its English or Spanish table; a text the table lacks is shown
/// in English. Each function takes the language, the module's by default, so that the menus
/// follow the module's language and not the application's.
namespace ShellTexts {

/// "Close Window".
[[nodiscard]] QString closeWindow(const QString &language = ShellLanguage::moduleLanguage());
/// `appName` followed by " Help".
[[nodiscard]] QString help(const QString &appName,
                           const QString &language = ShellLanguage::moduleLanguage());

} // namespace ShellTexts
