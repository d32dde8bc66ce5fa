#include "DiffSelection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

#include <algorithm>

void DiffSelection::setRows(QObject *object)
{
    auto *rows = qobject_cast<DiffRowsModel *>(object);
    if (rows == m_rows)
        return;
    if (m_rows)
        disconnect(m_rows, nullptr, this, nullptr);
    m_rows = rows;
    if (m_rows) {
        // DiffRowsModel only ever resets; any other change would leave positions meaningless too.
        connect(m_rows, &QAbstractItemModel::modelReset, this, &DiffSelection::clear);
        connect(m_rows, &QAbstractItemModel::layoutChanged, this, &DiffSelection::clear);
        connect(m_rows, &QAbstractItemModel::rowsInserted, this, &DiffSelection::clear);
        connect(m_rows, &QAbstractItemModel::rowsRemoved, this, &DiffSelection::clear);
    }
    set({}, {});
    emit rowsChanged();
}

QString DiffSelection::selectedText() const
{
    if (isEmpty() || !m_rows)
        return {};
    if (m_text)
        return *m_text;
    const Position from = first();
    const Position to = last();
    // Made once at its full size: a whole large comparison is megabytes.
    qsizetype size = to.row - from.row;
    for (int row = from.row; row <= to.row; ++row)
        size += m_rows->rowTextLength(row);
    QString text;
    text.reserve(size);
    for (int row = from.row; row <= to.row; ++row) {
        const QString shown = m_rows->rowText(row);
        const qsizetype start = row == from.row ? from.column : 0;
        const qsizetype end = row == to.row ? to.column : shown.size();
        if (row > from.row)
            text += QLatin1Char('\n');
        text += QStringView(shown).sliced(start, std::max<qsizetype>(0, end - start));
    }
    m_text = text;
    return text;
}

int DiffSelection::rowLength(int row) const
{
    return m_rows ? int(m_rows->rowTextLength(row)) : 0;
}

DiffSelection::Position DiffSelection::within(int row, int column) const
{
    const int count = rowCount();
    if (count == 0)
        return {};
    if (row < 0)
        return {0, 0};
    if (row >= count)
        return {count - 1, rowLength(count - 1)};
    const QString shown = m_rows->rowText(row);
    if (m_rows->isGap(row))
        return {row, column * 2 < shown.size() ? 0 : int(shown.size())};
    column = std::clamp(column, 0, int(shown.size()));
    // Never between the halves of a surrogate pair.
    if (column > 0 && column < shown.size() && shown.at(column).isLowSurrogate() &&
        shown.at(column - 1).isHighSurrogate())
        --column;
    return {row, column};
}

void DiffSelection::set(Position anchor, Position cursor)
{
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    m_text.reset();
    emit changed();
}

void DiffSelection::place(int row, int column, bool extend)
{
    const Position at = within(row, column);
    set(extend ? m_anchor : at, at);
}

void DiffSelection::move(DiffSelection::Move move, int pageRows, bool extend)
{
    const int count = rowCount();
    if (count == 0)
        return;
    Position at = m_cursor;
    const QString shown = m_rows->rowText(at.row);
    const bool gap = m_rows->isGap(at.row);
    switch (move) {
    case PreviousCharacter:
        if (at.column == 0) {
            if (at.row > 0)
                at = {at.row - 1, rowLength(at.row - 1)};
        } else if (gap) {
            at.column = 0;
        } else {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, shown);
            characters.setPosition(at.column);
            at.column = int(std::max<qsizetype>(0, characters.toPreviousBoundary()));
        }
        break;
    case NextCharacter:
        if (at.column >= shown.size()) {
            if (at.row + 1 < count)
                at = {at.row + 1, 0};
        } else if (gap) {
            at.column = int(shown.size());
        } else {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, shown);
            characters.setPosition(at.column);
            const qsizetype next = characters.toNextBoundary();
            at.column = next < 0 ? int(shown.size()) : int(next);
        }
        break;
    case PreviousRow:
        at = at.row == 0 ? Position{0, 0} : within(at.row - 1, at.column);
        break;
    case NextRow:
        at = at.row + 1 >= count ? within(count, 0) : within(at.row + 1, at.column);
        break;
    case RowStart:
        at.column = 0;
        break;
    case RowEnd:
        at.column = int(shown.size());
        break;
    case PreviousPage:
        at = within(std::max(0, at.row - std::max(1, pageRows)), at.column);
        break;
    case NextPage:
        at = within(std::min(count - 1, at.row + std::max(1, pageRows)), at.column);
        break;
    case ListingStart:
        at = {0, 0};
        break;
    case ListingEnd:
        at = within(count, 0);
        break;
    }
    set(extend ? m_anchor : at, at);
}

void DiffSelection::selectAll()
{
    const int count = rowCount();
    if (count > 0)
        set({0, 0}, within(count, 0));
}

void DiffSelection::clear()
{
    set({}, {});
}

void DiffSelection::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}
