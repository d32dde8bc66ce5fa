#pragma once

#include <QString>

/// Why a copy of the catalogue was refused. The texts are English and serve diagnosis only;
/// nothing shows them to the user.
struct MoreAppsError
{
    enum class Kind {
        Schema,   ///< `number` is the schema found
        Count,    ///< `number` is the number of entries
        Invalid,  ///< `message` names the rule and the entry
        TooLarge, ///< the data is over the byte limit
        NotJSON,  ///< the data is not a catalogue document
    };

    Kind kind = Kind::NotJSON;
    qint64 number = 0;
    QString message;

    bool operator==(const MoreAppsError &) const = default;

    [[nodiscard]] static MoreAppsError schema(qint64 found) { return {Kind::Schema, found, {}}; }
    [[nodiscard]] static MoreAppsError count(qint64 entries) { return {Kind::Count, entries, {}}; }
    [[nodiscard]] static MoreAppsError invalid(const QString &what)
    {
        return {Kind::Invalid, 0, what};
    }
    [[nodiscard]] static MoreAppsError tooLarge() { return {Kind::TooLarge, 0, {}}; }
    [[nodiscard]] static MoreAppsError notJSON() { return {Kind::NotJSON, 0, {}}; }

    /// A one-line English description, for logs and test output.
    [[nodiscard]] QString description() const;
};
