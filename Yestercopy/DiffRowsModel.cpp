/*
 * Serves the rows of a text comparison to a list view, and decides how much of each line a row
 * shows: at most shownLength code units, cut on a character boundary, with line breaks and frame
 * marks replaced so a row stays one line. setRows() resets the model only when the version or rows
 * differ, bumps m_generation and then calls countHidden(). countHidden() counts the characters
 * that long rows leave out on a worker thread and publishes them through dataChanged only if no
 * later setRows() has come since. Each reset also recomputes the largest line number for the
 * views.
 */
#include "DiffRowsModel.h"

#include "NativePath.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

/// The last character boundary at or before `shownLength` when the line is longer.
qsizetype DiffRowsModel::shownEnd(const QString &line)
{
    const qsizetype limit = DiffRowsModel::shownLength;
    if (line.size() <= limit)
        return line.size();
    // Only the text around the cut decides where a character ends; the finder would otherwise
    // analyse the whole line.
    const qsizetype context = std::min(line.size(), limit + 64);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line.constData(), context);
    characters.setPosition(limit);
    // A cut inside a character moves back to that character's start; when no boundary lies between
    // 0 and the cut, the row is cut at the limit itself.
    if (!characters.isAtBoundary() && characters.toPreviousBoundary() <= 0)
        return limit;
    return characters.position();
}

int DiffRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DiffRowsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DiffLine &line = m_rows.at(index.row());
    switch (role) {
    case LineIdRole:
        return qint64(line.id);
    case KindRole:
        return line.kindName();
    case TextRole:
        return line.text;
    case OldNumberRole:
        return line.oldNumberValue();
    case NewNumberRole:
        return line.newNumberValue();
    case ShownTextRole:
        return rowText(index.row());
    case HiddenLengthRole:
        // A short line hides nothing, so it answers 0 at once; a long row answers an invalid
        // QVariant until the worker's count arrives.
        if (line.text.size() <= shownLength)
            return qint64(0);
        return m_hidden.contains(index.row()) ? QVariant(m_hidden.value(index.row())) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> DiffRowsModel::roleNames() const
{
    return {{LineIdRole, "lineId"},
            {KindRole, "kind"},
            {TextRole, "text"},
            {OldNumberRole, "oldNumber"},
            {NewNumberRole, "newNumber"},
            {ShownTextRole, "shownText"},
            {HiddenLengthRole, "hiddenLength"}};
}

void DiffRowsModel::setRows(const QString &versionID, const QList<DiffLine> &rows)
{
    // The shared-storage check is cheap and runs before the element comparison; an unchanged
    // version and rows keep the views' state and the pending count.
    if (versionID == m_versionID && (rows.isSharedWith(m_rows) || rows == m_rows))
        return;
    beginResetModel();
    m_rows = rows;
    m_hidden.clear();
    // Bumped before countHidden() captures it, so a count still running for the old rows drops its
    // result when it finishes.
    ++m_generation;
    endResetModel();
    countHidden();
    if (versionID != m_versionID) {
        m_versionID = versionID;
        emit versionIDChanged();
    }
    qint64 largest = 0;
    // Read only: the rows share their storage with the comparison's, and a detach would copy
    // every line.
    for (const DiffLine &line : std::as_const(m_rows))
        largest = std::max(
            {largest, qint64(line.oldNumber.value_or(0)), qint64(line.newNumber.value_or(0))});
    if (largest != m_largestNumber) {
        m_largestNumber = largest;
        emit largestNumberChanged();
    }
}

QString DiffRowsModel::marked(QString text)
{
    QString shown = NativePath::markLineBreaks(text);
    // Noncharacters that a text document takes for the start and end of a frame.
    const auto frameMark = [](QChar c) { return c == QChar(0xFDD0) || c == QChar(0xFDD1); };
    // Replacing only when a frame mark is present keeps the non-const iterators from detaching a
    // string that is still shared.
    if (std::any_of(shown.cbegin(), shown.cend(), frameMark))
        std::replace_if(shown.begin(), shown.end(), frameMark, QChar(QChar::ReplacementCharacter));
    return shown;
}

QString DiffRowsModel::shownText(const QString &line)
{
    return marked(line.left(shownEnd(line)));
}

QString DiffRowsModel::rowText(const QList<DiffLine> &rows, qsizetype row)
{
    if (row < 0 || row >= rows.size())
        return {};
    const DiffLine &line = rows.at(row);
    if (line.kind == DiffLine::Kind::gap)
        return QCoreApplication::translate("DiffView", "⋯ %1").arg(shownText(line.text));
    return shownText(line.text);
}

qsizetype DiffRowsModel::rowTextLength(qsizetype row) const
{
    if (row < 0 || row >= m_rows.size())
        return 0;
    // Marks take the place of the characters they stand for.
    return m_rows.at(row).kind == DiffLine::Kind::gap ? rowText(row).size()
                                                      : shownEnd(m_rows.at(row).text);
}

qsizetype DiffRowsModel::hiddenLength(const QString &line)
{
    const qsizetype end = shownEnd(line);
    if (end == line.size())
        return 0;
    // The characters after the cut are counted by grapheme: an ASCII line of 2005 units cut at
    // 2000 gives 5.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line.constData() + end,
                                   line.size() - end);
    qsizetype count = 0;
    while (characters.toNextBoundary() > 0)
        ++count;
    return count;
}

void DiffRowsModel::countHidden()
{
    QList<int> longRows;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).text.size() > shownLength)
            longRows.append(row);
    }
    if (longRows.isEmpty())
        return;
    // Parented to the model and deleted once finished, whether or not its result is kept.
    auto *watcher = new QFutureWatcher<QHash<int, qint64>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation = m_generation] {
                watcher->deleteLater();
                if (generation != m_generation)
                    return;
                m_hidden = watcher->result();
                for (auto it = m_hidden.cbegin(); it != m_hidden.cend(); ++it)
                    emit dataChanged(index(it.key()), index(it.key()), {HiddenLengthRole});
            });
    // The lambda captures an implicitly shared copy of the rows, so the worker reads a snapshot
    // that a later setRows() cannot change, and hiddenLength() is static and reads no model state.
    watcher->setFuture(QtConcurrent::run([rows = m_rows, longRows] {
        QHash<int, qint64> counts;
        for (int row : longRows)
            counts.insert(row, qint64(hiddenLength(rows.at(row).text)));
        return counts;
    }));
}
