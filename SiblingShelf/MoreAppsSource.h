#pragma once

#include <QString>

#include <optional>

/// Where the entries a list shows came from.
enum class MoreAppsSource { Network, Cache, Bundled, None };

/// The source's text value: "network", "cache", "bundled" or "none".
[[nodiscard]] QString toText(MoreAppsSource source);
/// The source named by `text`; nothing for an unrecognised text.
[[nodiscard]] std::optional<MoreAppsSource> moreAppsSourceFromText(const QString &text);
