#pragma once

#include "MoreAppsError.h"
#include "MoreAppsFeed.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

/// The one gate every copy of the catalogue passes before it is used, whatever its source.
/// Everything here is pure and may run on any thread.
namespace MoreAppsValidator {

inline constexpr qint64 supportedSchema = 1;
inline constexpr qsizetype maxApps = 60;
inline constexpr qsizetype maxBytes = 262'144;

/// The 13 tint names an entry may use, built once.
[[nodiscard]] const QSet<QString> &allowedTints();

/// Decodes and validates a catalogue document. On failure returns nothing and, when `error` is
/// given, stores why. The size limit is checked before any parsing.
[[nodiscard]] std::optional<MoreAppsFeed> decode(const QByteArray &data,
                                                 MoreAppsError *error = nullptr);

/// The first rule the feed breaks, or nothing when it is valid.
[[nodiscard]] std::optional<MoreAppsError> validate(const MoreAppsFeed &feed);

/// Whether `text` is at most `maximum` user-perceived characters long, not blank, and free of
/// line and paragraph separators, control, format, surrogate, private-use and unassigned
/// characters.
[[nodiscard]] bool isCleanText(const QString &text, qsizetype maximum);

/// Whether `text` is a link the catalogue may open: https, no user, port, query or fragment, on
/// the maker's site, the App Store or the storefront service (or one of its subdomains).
[[nodiscard]] bool isAllowedLinkURL(const QString &text);

/// Whether `text` is 1 to 60 characters of a-z, 0-9 and "-", not starting with "-".
[[nodiscard]] bool isSlug(const QString &text);

/// The number of user-perceived characters (grapheme clusters) in `text`.
[[nodiscard]] qsizetype characterCount(const QString &text);

/// `text` parsed strictly as an RFC 3986 reference (ASCII only, no stray characters); nothing
/// when it does not parse.
[[nodiscard]] std::optional<QUrl> urlComponents(const QString &text);

} // namespace MoreAppsValidator
