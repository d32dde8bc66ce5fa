#include "DiffRowsModel.h"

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
            {NewNumberRole, "newNumber"}};
}

void DiffRowsModel::setRows(const QString &versionID, const QList<DiffLine> &rows)
{
    if (versionID == m_versionID && (rows.isSharedWith(m_rows) || rows == m_rows))
        return;
    beginResetModel();
    m_rows = rows;
    endResetModel();
    if (versionID != m_versionID) {
        m_versionID = versionID;
        emit versionIDChanged();
    }
}
