#pragma once

#include "Compare.h"
#include "TextDiff.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

/// The comparison of one version with the current item, or the placeholder shown while it is
/// computed.
struct DetailState
{
    Q_GADGET
    Q_PROPERTY(QString versionID MEMBER versionID)
    Q_PROPERTY(QVariant textDiff READ textDiffValue)
    // Views test this rather than textDiff, which QML would turn into an array of every row.
    Q_PROPERTY(bool hasTextDiff READ hasTextDiff)
    Q_PROPERTY(qint64 removed READ removedValue)
    Q_PROPERTY(qint64 added READ addedValue)
    Q_PROPERTY(QVariant folderDiff READ folderDiffValue)
    Q_PROPERTY(bool loading MEMBER loading)

public:
    QString versionID;
    /// The line comparison collapsed to three lines of context; absent for a folder and for a
    /// file that cannot be read as text.
    std::optional<QList<DiffLine>> textDiff;
    /// Removed and added lines of the full comparison; 0 without a text comparison.
    qsizetype removed = 0;
    qsizetype added = 0;
    /// Present exactly when the version is a folder.
    std::optional<FolderDiff> folderDiff;
    bool loading = false;

    /// What shows while the comparison of `versionID` is computed.
    [[nodiscard]] static DetailState placeholder(QString versionID)
    {
        return {std::move(versionID), std::nullopt, 0, 0, std::nullopt, true};
    }

    [[nodiscard]] QVariant textDiffValue() const
    {
        return textDiff ? QVariant::fromValue(*textDiff) : QVariant();
    }
    [[nodiscard]] bool hasTextDiff() const { return textDiff.has_value(); }
    [[nodiscard]] qint64 removedValue() const { return removed; }
    [[nodiscard]] qint64 addedValue() const { return added; }
    [[nodiscard]] QVariant folderDiffValue() const
    {
        return folderDiff ? QVariant::fromValue(*folderDiff) : QVariant();
    }

    bool operator==(const DetailState &) const = default;
};
