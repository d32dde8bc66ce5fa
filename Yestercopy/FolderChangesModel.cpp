/*
 * Flattens a FolderDiff into one list model: rows run through the deleted entries, then the
 * changed ones, then the added ones. entry() maps a row back to its list and section name. setDiff
 * swaps the whole comparison under a model reset, then emits changed(), which notifies every count
 * property at once.
 */
#include "FolderChangesModel.h"

int FolderChangesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : deletedCount() + changedCount() + addedCount();
}

std::pair<const FolderEntry &, QString> FolderChangesModel::entry(int row) const
{
    // Example: with 2 deleted, 3 changed and 1 added, row 4 becomes changed.at(2) and row 5
    // becomes added.at(0).
    if (row < deletedCount())
        return {m_diff.deleted.at(row), QStringLiteral("deleted")};
    row -= deletedCount();
    if (row < changedCount())
        return {m_diff.changed.at(row), QStringLiteral("changed")};
    return {m_diff.added.at(row - changedCount()), QStringLiteral("added")};
}

QVariant FolderChangesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto [entry, section] = this->entry(index.row());
    switch (role) {
    case SectionRole:
        return section;
    case NameRole:
        return entry.name;
    case DisplayNameRole:
        return entry.displayName();
    case IsDirectoryRole:
        return entry.isDirectory;
    case SizeRole:
        return entry.size;
    case ModifiedRole:
        return entry.modifiedValue();
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderChangesModel::roleNames() const
{
    return {{SectionRole, "section"},         {NameRole, "name"}, {DisplayNameRole, "displayName"},
            {IsDirectoryRole, "isDirectory"}, {SizeRole, "size"}, {ModifiedRole, "modified"}};
}

void FolderChangesModel::setDiff(const QString &versionID, const FolderDiff &diff)
{
    // A new version ID or an unequal diff resets the model; only when both match are views left
    // untouched.
    if (versionID == m_versionID && diff == m_diff)
        return;
    beginResetModel();
    m_versionID = versionID;
    m_diff = diff;
    endResetModel();
    emit changed();
}
