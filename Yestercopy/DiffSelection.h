#pragma once

#include "DiffRowsModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

/// A selection of text across the rows of a comparison listing, from an anchor to a cursor,
/// each a row and a position (UTF-16 code units, always on a character's boundary) in the text
/// the row shows (DiffRowsModel::rowText). It is kept apart from the rows' items, which are made
/// and reused as they scroll, so it survives scrolling and whatever takes the focus. Moving it
/// costs nothing whatever it spans: the text of its rows is put together only when it is read
/// or copied. New rows clear it.
class DiffSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // A DiffRowsModel; anything else is none. Typed loosely, as views hold the model in a var.
    Q_PROPERTY(QObject *rows READ rows WRITE setRows NOTIFY rowsChanged)
    // The selected span in order, or -1 in all four while nothing is selected; the end is
    // exclusive.
    Q_PROPERTY(int startRow READ startRow NOTIFY changed)
    Q_PROPERTY(int startColumn READ startColumn NOTIFY changed)
    Q_PROPERTY(int endRow READ endRow NOTIFY changed)
    Q_PROPERTY(int endColumn READ endColumn NOTIFY changed)
    // Where the selection ends that the keys move.
    Q_PROPERTY(int cursorRow READ cursorRow NOTIFY changed)
    // What a menu reads to enable Copy: cheap, and told only when it turns.
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY hasSelectionChanged)
    // Made in full when read, in proportion to what is selected: for tests and small reads.
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)

public:
    /// How the keys move the cursor.
    enum Move {
        PreviousCharacter,
        NextCharacter,
        PreviousRow,
        NextRow,
        RowStart,
        RowEnd,
        PreviousPage,
        NextPage,
        ListingStart,
        ListingEnd,
    };
    Q_ENUM(Move)

    using QObject::QObject;

    [[nodiscard]] DiffRowsModel *rows() const { return m_rows; }
    void setRows(QObject *rows);

    [[nodiscard]] bool isEmpty() const { return m_anchor == m_cursor; }
    [[nodiscard]] bool hasSelection() const { return !isEmpty(); }
    [[nodiscard]] int startRow() const { return isEmpty() ? -1 : first().row; }
    [[nodiscard]] int startColumn() const { return isEmpty() ? -1 : first().column; }
    [[nodiscard]] int endRow() const { return isEmpty() ? -1 : last().row; }
    [[nodiscard]] int endColumn() const { return isEmpty() ? -1 : last().column; }
    [[nodiscard]] int cursorRow() const { return m_cursor.row; }

    /// The selected texts, a line each, in the lines' own characters (where a row shows a mark
    /// for a line break, the break itself), but a long line cut in its row whole from where the
    /// selection starts in it when the selection reaches the row's end; a gap row as it shows.
    /// Empty with nothing selected.
    [[nodiscard]] QString selectedText() const;

    /// The length of the text the row at `row` shows.
    Q_INVOKABLE int rowLength(int row) const;
    /// The boundary between characters of `row` nearest `x`, in the coordinates of `text`, the
    /// text edit that lays out what the row shows.
    Q_INVOKABLE int columnAt(int row, QObject *text, qreal x) const;
    /// Puts the cursor at `column` of `row` (both kept within the rows), and the anchor there
    /// too unless `extend`.
    Q_INVOKABLE void place(int row, int column, bool extend);
    /// Moves the cursor as `move` says, `pageRows` rows for a page, and the anchor with it
    /// unless `extend`.
    Q_INVOKABLE void move(DiffSelection::Move move, int pageRows, bool extend);
    /// Selects the word (or the run of spaces or the mark) at `column` of `row`.
    Q_INVOKABLE void selectWord(int row, int column);
    /// Selects the text of `row`.
    Q_INVOKABLE void selectRow(int row);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clear();
    /// Puts the selected text on the clipboard at once (nothing with nothing selected); a
    /// large text is put together on a worker thread meanwhile, and a paste that comes before
    /// it is ready waits for it rather than taking what the clipboard held before.
    Q_INVOKABLE void copy() const;

signals:
    void rowsChanged();
    void changed();
    void hasSelectionChanged();

private:
    struct Position
    {
        int row = 0;
        int column = 0;
        auto operator<=>(const Position &) const = default;
    };

    [[nodiscard]] Position first() const { return std::min(m_anchor, m_cursor); }
    [[nodiscard]] Position last() const { return std::max(m_anchor, m_cursor); }
    [[nodiscard]] int rowCount() const { return m_rows ? m_rows->rowCount() : 0; }
    /// The text of `rows` from `from` to `to`, as selectedText() describes it; any thread.
    [[nodiscard]] static QString textBetween(const QList<DiffLine> &rows, Position from,
                                             Position to);
    /// `row` and `column` kept within the rows and on a character's boundary; a gap row is
    /// selected whole or not at all.
    [[nodiscard]] Position within(int row, int column) const;
    void set(Position anchor, Position cursor);

    QPointer<DiffRowsModel> m_rows;
    Position m_anchor;
    Position m_cursor;
    mutable std::optional<QString> m_text; // selectedText(), once asked for
};
