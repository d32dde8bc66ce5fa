#pragma once

#include "Compare.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

/// The entries of the loaded folder comparison in three sections, in this order: deleted,
/// changed and added. A view shows each section's header from the `section` role.
class FolderChangesModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns its folder changes.")
    Q_PROPERTY(QString versionID READ versionID NOTIFY changed)
    Q_PROPERTY(int deletedCount READ deletedCount NOTIFY changed)
    Q_PROPERTY(int changedCount READ changedCount NOTIFY changed)
    Q_PROPERTY(int addedCount READ addedCount NOTIFY changed)
    Q_PROPERTY(qint64 unchangedCount READ unchangedCount NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)

public:
    enum Role {
        SectionRole = Qt::UserRole + 1,
        NameRole,
        DisplayNameRole,
        IsDirectoryRole,
        SizeRole,
        ModifiedRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QString &versionID() const { return m_versionID; }
    [[nodiscard]] int deletedCount() const { return int(m_diff.deleted.size()); }
    [[nodiscard]] int changedCount() const { return int(m_diff.changed.size()); }
    [[nodiscard]] int addedCount() const { return int(m_diff.added.size()); }
    [[nodiscard]] qint64 unchangedCount() const { return m_diff.unchangedCount; }
    [[nodiscard]] bool isEmpty() const { return m_diff.isEmpty(); }

    /// Shows `diff`, the comparison of `versionID`; resets only when it differs.
    void setDiff(const QString &versionID, const FolderDiff &diff);

signals:
    void changed();

private:
    /// The entry of `row` and the name of its section.
    [[nodiscard]] std::pair<const FolderEntry &, QString> entry(int row) const;

    QString m_versionID;
    FolderDiff m_diff;
};
