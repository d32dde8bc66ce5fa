/*
 * Mirrors AppModel::shownVersions as a list of rows, each a Version with its id and the selected,
 * opening and open flags taken from the model. sync() builds the wanted rows and removes rows
 * whose ids vanished. It then either inserts and updates in place, when the remaining rows keep
 * their order, or resets the model, and last recomputes selectedRow. Removal must come first:
 * keepsOrderOf and insertAndUpdate both assume every current row's id is still wanted.
 */
#include "VersionListModel.h"

#include "AppModel.h"

#include <QSet>

VersionListModel::VersionListModel(const AppModel *model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
{}

int VersionListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant VersionListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes, rows out of range and indexes with a parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    const Version &version = row.version;
    switch (role) {
    case VersionIdRole:
        return row.id;
    case DateRole:
        return version.date();
    case IsSnapshotRole:
        return version.isSnapshot();
    case LocationRole:
        return version.locationValue();
    case StatRole:
        return version.statValue();
    case HasStatRole:
        return version.stat.has_value();
    case IsDirectoryRole:
        // Stat-derived roles answer false or 0 when there is no stat, so QML always gets a plain
        // value; HasStatRole tells the cases apart.
        return version.stat && version.stat->isDirectory;
    case SizeRole:
        return version.stat ? version.stat->size : 0;
    case ItemCountRole:
        return version.stat ? version.stat->itemCount : 0;
    case TruncatedRole:
        return version.stat && version.stat->truncated;
    case ChangeRole:
        return version.changeName();
    case SameAsNewerRole:
        return version.sameAsNewer;
    case SelectedRole:
        return row.selected;
    case OpeningRole:
        return row.opening;
    case OpenRole:
        return row.open;
    case VersionRole:
        return QVariant::fromValue(version);
    default:
        return {};
    }
}

QHash<int, QByteArray> VersionListModel::roleNames() const
{
    return {
        {VersionIdRole, "versionId"},
        {DateRole, "date"},
        {IsSnapshotRole, "isSnapshot"},
        {LocationRole, "location"},
        {StatRole, "stat"},
        {HasStatRole, "hasStat"},
        {IsDirectoryRole, "isDirectory"},
        {SizeRole, "size"},
        {ItemCountRole, "itemCount"},
        {TruncatedRole, "truncated"},
        {ChangeRole, "change"},
        {SameAsNewerRole, "sameAsNewer"},
        {SelectedRole, "selected"},
        {OpeningRole, "opening"},
        {OpenRole, "open"},
        {VersionRole, "version"},
    };
}

VersionListModel::Row VersionListModel::rowFor(const Version &version) const
{
    // The flags come from the model's current state, so a change of selection, opening or mounts
    // makes the Row unequal and brings a dataChanged for it.
    Row row{version, version.id()};
    row.selected = m_model->selection() == row.id;
    row.opening = m_model->opening() == row.id;
    row.open = m_model->mounts().contains(row.id);
    return row;
}

void VersionListModel::sync()
{
    QList<Row> rows;
    QSet<QString> ids;
    for (const Version &version : m_model->shownVersions()) {
        rows.append(rowFor(version));
        ids.insert(rows.constLast().id);
    }

    removeRowsNotIn(ids);
    if (keepsOrderOf(rows)) {
        insertAndUpdate(rows);
    } else {
        // Rows that swapped places: no in-place update can say that.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }

    // The first row flagged selected, or -1; the signal fires only when the row number actually
    // changes.
    const auto selected =
        std::find_if(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return row.selected; });
    const int selectedRow = selected == m_rows.cend() ? -1 : int(selected - m_rows.cbegin());
    if (selectedRow != m_selectedRow) {
        m_selectedRow = selectedRow;
        emit selectedRowChanged();
    }
}

// Example: ids A B C D with {A, D} kept: D is skipped, C and B form one run, and rows 1 to 2 are
// removed in one signal, then A is kept. Going back to front leaves unvisited indexes valid.
void VersionListModel::removeRowsNotIn(const QSet<QString> &ids)
{
    // Back to front, one signal per run of neighbouring rows.
    for (qsizetype last = m_rows.size() - 1; last >= 0;) {
        if (ids.contains(m_rows.at(last).id)) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !ids.contains(m_rows.at(first - 1).id))
            --first;
        beginRemoveRows({}, int(first), int(last));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
}

bool VersionListModel::keepsOrderOf(const QList<Row> &rows) const
{
    // The kept rows must appear in `rows` in the order they have here.
    qsizetype kept = 0;
    // Greedy subsequence match. Example: current A C against new A B C counts 2 of 2, giving true;
    // current C A against new A C counts only 1, so sync resets.
    for (const Row &row : rows) {
        if (kept < m_rows.size() && m_rows.at(kept).id == row.id)
            ++kept;
    }
    return kept == m_rows.size();
}

// Precondition: m_rows is an in-order subsequence of `rows`. Example: m_rows A C with rows A B X
// C: A matches, B and X form one run inserted at row 1, then C matches at row 3.
void VersionListModel::insertAndUpdate(const QList<Row> &rows)
{
    qsizetype at = 0;
    for (qsizetype next = 0; next < rows.size();) {
        if (at < m_rows.size() && m_rows.at(at).id == rows.at(next).id) {
            // Rows equal in every field send no signal, so an unchanged sync stays silent.
            if (!(m_rows.at(at) == rows.at(next))) {
                m_rows[at] = rows.at(next);
                const QModelIndex changed = index(int(at));
                emit dataChanged(changed, changed);
            }
            ++at;
            ++next;
            continue;
        }
        // A run of new rows goes in before the next kept one.
        qsizetype end = next;
        while (end < rows.size() && !(at < m_rows.size() && m_rows.at(at).id == rows.at(end).id))
            ++end;
        // The run holds end - next rows, so the last new row is at at + end - next - 1.
        beginInsertRows({}, int(at), int(at + end - next - 1));
        for (qsizetype i = next; i < end; ++i)
            m_rows.insert(at + (i - next), rows.at(i));
        endInsertRows();
        at += end - next;
        next = end;
    }
}
