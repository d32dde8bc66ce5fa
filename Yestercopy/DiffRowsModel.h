#pragma once

#include "TextDiff.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QtQml/qqmlregistration.h>

/// The rows of the loaded text comparison, for a lazily built listing.
class DiffRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns its comparison rows.")
    Q_PROPERTY(QString versionID READ versionID NOTIFY versionIDChanged)
    Q_PROPERTY(qint64 largestNumber READ largestNumber NOTIFY largestNumberChanged)

public:
    enum Role {
        LineIdRole = Qt::UserRole + 1,
        KindRole,
        TextRole,
        OldNumberRole,
        NewNumberRole,
        ShownTextRole,
        HiddenLengthRole,
    };
    Q_ENUM(Role)

    /// The most of a line a row lays out, in UTF-16 code units: laying out one line of a large
    /// file whole would hold the window for seconds and take gigabytes.
    static constexpr qsizetype shownLength = 2000;

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// The version whose comparison the rows are; empty without rows.
    [[nodiscard]] const QString &versionID() const { return m_versionID; }
    /// The largest line number of the rows, old or new; 0 without numbered rows.
    [[nodiscard]] qint64 largestNumber() const { return m_largestNumber; }

    /// Shows `rows`, the comparison of `versionID`; resets only when they differ.
    void setRows(const QString &versionID, const QList<DiffLine> &rows);

    /// The rows, shared with the comparison; a copy of the list is a snapshot for a worker.
    [[nodiscard]] const QList<DiffLine> &lines() const { return m_rows; }

    /// The text of the row at `row` as the listing shows it (its shownText role): a line's
    /// shownText(), or a gap row's "⋯ " and its text. Empty for a row that is not there.
    [[nodiscard]] QString rowText(qsizetype row) const { return rowText(m_rows, row); }
    /// rowText() of `row` of `rows`; callable on any thread.
    [[nodiscard]] static QString rowText(const QList<DiffLine> &rows, qsizetype row);
    /// The length of rowText(`row`), without making it.
    [[nodiscard]] qsizetype rowTextLength(qsizetype row) const;
    /// Whether the row at `row` stands for a hidden run of unchanged lines.
    [[nodiscard]] bool isGap(qsizetype row) const
    {
        return row >= 0 && row < m_rows.size() && m_rows.at(row).kind == DiffLine::Kind::gap;
    }

    /// What a row shows of `line`: at most its first `shownLength` code units, ending on a
    /// whole character, with every line break marked as names' are (NativePath::markLineBreaks)
    /// and the text document's frame marks as U+FFFD, so a row stays one line.
    [[nodiscard]] static QString shownText(const QString &line);
    /// `text` with line breaks and frame marks marked as shownText() marks them, a character
    /// for a character, so positions in the one are positions in the other.
    [[nodiscard]] static QString marked(QString text);
    /// Where shownText(`line`) ends in `line`: its length, or the cut.
    [[nodiscard]] static qsizetype shownEnd(const QString &line);
    /// How many characters of `line`, as the reader counts them (an accented letter or a flag is
    /// one, however many code points it takes), its row leaves out; 0 when it shows it whole.
    /// Takes time in proportion to the line: the rows count theirs on a worker thread, and a
    /// row's hiddenLength is undefined until its count arrives.
    [[nodiscard]] static qsizetype hiddenLength(const QString &line);

signals:
    void versionIDChanged();
    void largestNumberChanged();

private:
    QString m_versionID;
    /// Counts the left-out characters of the rows too long to show whole, off the GUI thread.
    void countHidden();

    QList<DiffLine> m_rows;
    QHash<int, qint64> m_hidden; ///< the counted hiddenLength of long rows, by row
    quint64 m_generation = 0;    ///< which setRows() a count belongs to
    qint64 m_largestNumber = 0;
};
