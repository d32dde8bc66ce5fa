#pragma once

#include "Scanner.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class AppModel;

/// The versions the list shows (AppModel::shownVersions), newest first, with the flags each row
/// needs. Follows the model: a change that keeps a row updates it in place, so a bound view
/// keeps its delegates and its scroll position.
class VersionListModel final : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns its version list.")
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)

public:
    enum Role {
        VersionIdRole = Qt::UserRole + 1,
        DateRole,
        IsSnapshotRole,
        LocationRole,
        StatRole,
        HasStatRole,
        IsDirectoryRole,
        SizeRole,
        ItemCountRole,
        TruncatedRole,
        ChangeRole,
        SameAsNewerRole,
        SelectedRole,
        OpeningRole,
        OpenRole,
        VersionRole,
    };
    Q_ENUM(Role)

    explicit VersionListModel(const AppModel *model, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// The row of the selected version; -1 when it is not shown.
    [[nodiscard]] int selectedRow() const { return m_selectedRow; }

    /// Brings the rows up to date with the model.
    void sync();

signals:
    void selectedRowChanged();

private:
    struct Row
    {
        Version version;
        QString id;
        bool selected = false;
        bool opening = false;
        bool open = false;

        bool operator==(const Row &) const = default;
    };

    [[nodiscard]] Row rowFor(const Version &version) const;
    void removeRowsNotIn(const QSet<QString> &ids);
    [[nodiscard]] bool keepsOrderOf(const QList<Row> &rows) const;
    void insertAndUpdate(const QList<Row> &rows);

    const AppModel *m_model;
    QList<Row> m_rows;
    int m_selectedRow = -1;
};
