#include "DiffSelection.h"

#include <QClipboard>
#include <QFuture>
#include <QGuiApplication>
#include <QMimeData>
#include <QRectF>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

const QString plainText = QStringLiteral("text/plain");

/// Plain text for the clipboard that a worker is still putting together: the clipboard is ours
/// at once, and whoever asks for the text first waits for it.
class PendingText : public QMimeData
{
public:
    explicit PendingText(QFuture<QString> text)
        : m_text(std::move(text))
    {}

    [[nodiscard]] QStringList formats() const override { return {plainText}; }
    [[nodiscard]] bool hasFormat(const QString &mimeType) const override
    {
        return mimeType == plainText;
    }

protected:
    [[nodiscard]] QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType != plainText)
            return {};
        const QString text = m_text.result();
        return type.id() == QMetaType::QByteArray ? QVariant(text.toUtf8()) : QVariant(text);
    }

private:
    QFuture<QString> m_text;
};

} // namespace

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
    if (!m_text)
        m_text = textBetween(m_rows->lines(), first(), last());
    return *m_text;
}

QString DiffSelection::textBetween(const QList<DiffLine> &rows, Position from, Position to)
{
    to.row = std::min(to.row, int(rows.size()) - 1);
    // Made once at its full size: a whole large comparison is megabytes.
    qsizetype size = 0;
    for (int row = from.row; row <= to.row; ++row)
        size += rows.at(row).text.size() + 3;
    QString text;
    text.reserve(size);
    for (int row = from.row; row <= to.row; ++row) {
        const DiffLine &line = rows.at(row);
        if (row > from.row)
            text += QLatin1Char('\n');
        const qsizetype start = row == from.row ? from.column : 0;
        if (line.kind == DiffLine::Kind::gap) {
            const QString shown = DiffRowsModel::rowText(rows, row);
            const qsizetype end = row == to.row ? to.column : shown.size();
            text += QStringView(shown).sliced(start, std::max<qsizetype>(0, end - start));
            continue;
        }
        // Selected up to the end of what a long line's row shows, the line goes with its rest.
        const qsizetype shownEnd = DiffRowsModel::shownEnd(line.text);
        const qsizetype end =
            row == to.row && to.column < shownEnd ? qsizetype(to.column) : line.text.size();
        // The row's marks stand in for characters one for one: the copy takes the characters.
        if (end > start)
            text += QStringView(line.text).sliced(start, end - start);
    }
    return text;
}

int DiffSelection::rowLength(int row) const
{
    return m_rows ? int(m_rows->rowTextLength(row)) : 0;
}

int DiffSelection::columnAt(int row, QObject *text, qreal x) const
{
    if (!m_rows || !text)
        return 0;
    const QString shown = m_rows->rowText(row);
    // A text edit finds the position at a point by the glyph there, and a character drawn as
    // several glyphs (joined emoji without a font that joins them, marks it cannot stack) can
    // send it to the end of the run. The edges of whole characters are reliable, so the
    // nearest one is looked for among them, in order along the line where it runs one way.
    const auto rightToLeft = [](char32_t c) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            return false;
        }
    };
    const QList<uint> codePoints = shown.toUcs4();
    if (std::any_of(codePoints.cbegin(), codePoints.cend(), rightToLeft)) {
        int at = 0;
        QMetaObject::invokeMethod(text, "positionAt", Q_RETURN_ARG(int, at), Q_ARG(qreal, x),
                                  Q_ARG(qreal, text->property("height").toReal() / 2));
        return within(row, at).column;
    }
    QList<int> edges{0};
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, shown);
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary())
        edges.append(int(next));
    const auto left = [text](int column) {
        QRectF box;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, box),
                                  Q_ARG(int, column));
        return box.x();
    };
    // The last edge at or before x, then whichever of it and the next is nearer.
    qsizetype low = 0;
    qsizetype high = edges.size() - 1;
    if (x >= left(edges.at(high)))
        return edges.at(high);
    while (high - low > 1) {
        const qsizetype middle = (low + high) / 2;
        (left(edges.at(middle)) <= x ? low : high) = middle;
    }
    return x - left(edges.at(low)) <= left(edges.at(high)) - x ? edges.at(low) : edges.at(high);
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
    // Never inside a character: between the halves of a surrogate pair, or a letter and its
    // accent, as the keys see characters.
    if (column > 0 && column < shown.size()) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, shown);
        characters.setPosition(column);
        if (!characters.isAtBoundary())
            column = int(std::max<qsizetype>(0, characters.toPreviousBoundary()));
    }
    return {row, column};
}

void DiffSelection::set(Position anchor, Position cursor)
{
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    const bool had = hasSelection();
    m_anchor = anchor;
    m_cursor = cursor;
    m_text.reset();
    emit changed();
    if (had != hasSelection())
        emit hasSelectionChanged();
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

void DiffSelection::selectWord(int row, int column)
{
    const Position at = within(row, column);
    if (rowCount() == 0)
        return;
    const QString shown = m_rows->rowText(at.row);
    if (m_rows->isGap(at.row) || shown.isEmpty()) {
        selectRow(at.row);
        return;
    }
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, shown);
    words.setPosition(at.column);
    // Past the end of the line, the word that ends it.
    if (at.column == shown.size())
        words.toPreviousBoundary();
    const qsizetype start = words.isAtBoundary() ? words.position() : words.toPreviousBoundary();
    const qsizetype end = words.toNextBoundary();
    set({at.row, int(std::max<qsizetype>(0, start))}, {at.row, int(end < 0 ? shown.size() : end)});
}

void DiffSelection::selectRow(int row)
{
    if (rowCount() == 0)
        return;
    const Position at = within(row, 0);
    set({at.row, 0}, {at.row, rowLength(at.row)});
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
    if (isEmpty() || !m_rows)
        return;
    if (m_text) {
        QGuiApplication::clipboard()->setText(*m_text);
        return;
    }
    // The rows are shared, not copied: the snapshot stays as it is whatever the model does.
    QGuiApplication::clipboard()->setMimeData(new PendingText(
        QtConcurrent::run(&DiffSelection::textBetween, m_rows->lines(), first(), last())));
}
