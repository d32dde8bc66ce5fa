#pragma once

#include "EditScript.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stop_token>

/// One row of a line-by-line comparison.
struct DiffLine
{
    Q_GADGET
    Q_PROPERTY(qsizetype id MEMBER id)
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QVariant oldNumber READ oldNumberValue)
    Q_PROPERTY(QVariant newNumber READ newNumberValue)

public:
    enum class Kind {
        same,    ///< a line present in both texts
        removed, ///< a line of the earlier text only
        added,   ///< a line of the current text only
        gap,     ///< stands for a run of unchanged lines left out
    };

    qsizetype id = 0; ///< position in the list the row belongs to
    Kind kind = Kind::same;
    QString text;                       ///< the line without its ending, or the gap text
    std::optional<qsizetype> oldNumber; ///< 1-based, for same and removed rows
    std::optional<qsizetype> newNumber; ///< 1-based, for same and added rows

    /// The kind's name: "same", "removed", "added" or "gap".
    [[nodiscard]] QString kindName() const;
    /// The line numbers for QML: a number, or undefined.
    [[nodiscard]] QVariant oldNumberValue() const
    {
        return oldNumber ? QVariant(qint64(*oldNumber)) : QVariant();
    }
    [[nodiscard]] QVariant newNumberValue() const
    {
        return newNumber ? QVariant(qint64(*newNumber)) : QVariant();
    }

    bool operator==(const DiffLine &) const = default;
};

/// The raw value of `kind`: its name ("same", "removed", "added", "gap").
[[nodiscard]] QString rawValue(DiffLine::Kind kind);

inline size_t qHash(DiffLine::Kind kind, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(kind), seed);
}

size_t qHash(const DiffLine &line, size_t seed = 0) noexcept;

/// Line-by-line text comparison. Stateless and synchronous; nothing here fails: a file that
/// cannot be used as text simply has no text. A comparison can be stopped from another thread.
namespace TextDiff {

/// Files larger than this (4 MiB) are not shown as text.
inline constexpr qint64 maxTextBytes = 4'194'304;

/// The rows of kind removed and added in a list.
struct Counts
{
    qsizetype removed = 0;
    qsizetype added = 0;

    bool operator==(const Counts &) const = default;
};

class RowsBuilder;

/// A list of rows kept as runs of lines of the two texts compared, which it shares: a row costs
/// nothing until its fields are asked for. Cheap to copy, immutable, safe to read from any
/// thread. The empty list by default.
class Rows
{
public:
    Rows();

    [[nodiscard]] qsizetype size() const;
    [[nodiscard]] bool isEmpty() const { return size() == 0; }
    /// The row at `index` (0 ≤ index < size()), with `index` as its id.
    [[nodiscard]] DiffLine at(qsizetype index) const;
    /// How many rows are removed and added, without making them.
    [[nodiscard]] Counts counts() const;
    /// Every row, in order.
    [[nodiscard]] QList<DiffLine> toList() const;

    /// Equal when the rows are: the same kinds, texts and numbers in the same order.
    bool operator==(const Rows &other) const;

    struct Data;

private:
    friend class RowsBuilder;
    explicit Rows(std::shared_ptr<const Data> data);

    std::shared_ptr<const Data> m_data;
};

/// The regular file at `path` decoded as text: UTF-16 when it starts with a byte-order mark,
/// else UTF-8, else Latin-1 when more than 95% of its first 8,192 bytes are text bytes.
/// None for files over maxTextBytes, unreadable or binary files (a NUL in the first 8,192
/// bytes) and undecodable ones.
[[nodiscard]] std::optional<QString> text(const QString &path);

/// `data` decoded as text() decodes a file's bytes, whatever its size.
[[nodiscard]] std::optional<QString> decode(QByteArrayView data);

/// `text` split at line feeds, a CR LF counting as one line feed; a final empty piece is
/// dropped, so the empty text has no lines and a lone CR stays inside its line.
[[nodiscard]] QStringList lines(const QString &text);

/// The rows that turn the lines of `oldText` into those of `newText` with the fewest removed
/// and added lines. Every line of both texts appears once, in order; within a changed stretch
/// removed rows come before added ones. Texts of fewer than 2^31 lines. None only when `stop`
/// was requested before the end, which it notices within milliseconds.
[[nodiscard]] std::optional<Rows> compare(const QString &oldText, const QString &newText,
                                          const std::stop_token &stop = {});

/// compare() as a list of rows; ids count from 0.
[[nodiscard]] QList<DiffLine> diff(const QString &oldText, const QString &newText);

/// `rows` shortened to the changed rows with `context` unchanged rows around each; every
/// stretch left out becomes one gap row ("N unchanged lines"). Ids are renumbered from 0.
/// Empty when no row is removed or added. Makes no row: the result shares the texts of `rows`.
[[nodiscard]] Rows collapse(const Rows &rows, qsizetype context);
/// The same for a list of rows.
[[nodiscard]] QList<DiffLine> collapse(const QList<DiffLine> &rows, qsizetype context);

/// How many rows of `rows` are removed and added.
[[nodiscard]] Counts counts(const QList<DiffLine> &rows);

namespace detail {
/// text() reads a file in pieces of this many bytes.
inline constexpr qsizetype readPieceBytes = 65'536;
/// A line hash for compareWith().
using LineHash = quint64 (*)(QStringView line);
/// compare() searching with `method`, and with `hash` in place of its own unless null; lets
/// tests set the algorithms side by side and force hash collisions, which must never change
/// the result.
[[nodiscard]] std::optional<Rows> compareWith(const QString &oldText, const QString &newText,
                                              EditScript::Method method, LineHash hash = nullptr,
                                              const std::stop_token &stop = {});
} // namespace detail

} // namespace TextDiff
