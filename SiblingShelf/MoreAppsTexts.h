#pragma once

#include "MoreAppsLanguage.h"

#include <QString>

/// The catalogue's own texts, looked up in its English or Spanish table; a text missing from
/// the table is shown in English. Every function takes the language, the module's by default.
namespace MoreAppsTexts {

/// "More Mac Apps", the other-apps window's title.
[[nodiscard]] QString title(const QString &language = MoreAppsLanguage::current());
/// "More Mac Apps…", for a host's menu item or button.
[[nodiscard]] QString titleWithEllipsis(const QString &language = MoreAppsLanguage::current());
/// The list's footer: where the links open.
[[nodiscard]] QString footer(bool isDirect, const QString &language = MoreAppsLanguage::current());
/// The see-all row's text.
[[nodiscard]] QString seeAll(const QString &language = MoreAppsLanguage::current());
/// The spoken label of an entry row linking to the App Store.
[[nodiscard]] QString opensInAppStore(const QString &name,
                                      const QString &language = MoreAppsLanguage::current());
/// The spoken label of an entry row linking to the maker's site.
[[nodiscard]] QString opensOnMakerSite(const QString &name,
                                       const QString &language = MoreAppsLanguage::current());
/// The spoken label of any other entry row.
[[nodiscard]] QString opensInBrowser(const QString &name,
                                     const QString &language = MoreAppsLanguage::current());
/// A sentence naming the maker of `appName`, for a host's About panel.
[[nodiscard]] QString madeBy(const QString &appName,
                             const QString &language = MoreAppsLanguage::current());

} // namespace MoreAppsTexts

/// The localised title of the other-apps window.
[[nodiscard]] inline QString moreAppsTitle()
{
    return MoreAppsTexts::title();
}
