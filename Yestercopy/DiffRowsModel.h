#pragma once

#include "TextDiff.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

/// The rows of the loaded text comparison, for a lazily built listing.
class DiffRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns its comparison rows.")
    Q_PROPERTY(QString versionID READ versionID NOTIFY versionIDChanged)

public:
    enum Role { LineIdRole = Qt::UserRole + 1, KindRole, TextRole, OldNumberRole, NewNumberRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// The version whose comparison the rows are; empty without rows.
    [[nodiscard]] const QString &versionID() const { return m_versionID; }

    /// Shows `rows`, the comparison of `versionID`; resets only when they differ.
    void setRows(const QString &versionID, const QList<DiffLine> &rows);

signals:
    void versionIDChanged();

private:
    QString m_versionID;
    QList<DiffLine> m_rows;
};
