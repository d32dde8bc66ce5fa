#pragma once

#include "DiffRowsModel.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <functional>
#include <memory>

/// Views in a real, offscreen window, for the view tests.
namespace ViewTestKit {

/// Call once in initTestCase(): the style the application uses.
inline void setUp()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

/// The folder screenshots go to: screens/ beside the test program
/// (build/tests/Yestercopy/screens).
inline QString screensFolder()
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath("screens");
    QDir().mkpath(folder);
    return folder;
}

/// Every item below `root` (itself included) for which `test` holds, in tree order.
inline QList<QQuickItem *> itemsWhere(QQuickItem *root,
                                      const std::function<bool(QQuickItem *)> &test)
{
    QList<QQuickItem *> found;
    if (!root)
        return found;
    if (test(root))
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found.append(itemsWhere(child, test));
    return found;
}

/// Shown on screen: visible, with a size.
inline bool isShown(const QQuickItem *item)
{
    return item->isVisible() && item->width() > 0 && item->height() > 0;
}

/// A stand-in for the desktop's opener, `xdg-open`, first on PATH while it lives: it notes each
/// address it is given and ends with `status` (3 is how the real one says it found no handler).
class StandInOpener
{
public:
    explicit StandInOpener(int status)
        : m_path(qgetenv("PATH"))
    {
        QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                         QFile::encodeName(m_dir.filePath(QStringLiteral("opened"))) + "'\nexit " +
                         QByteArray::number(status) + "\n");
            script.setPermissions(script.permissions() | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_path);
    }
    ~StandInOpener() { qputenv("PATH", m_path); }
    StandInOpener(const StandInOpener &) = delete;
    StandInOpener &operator=(const StandInOpener &) = delete;

    /// The addresses it was asked to open, in order.
    [[nodiscard]] QStringList opened() const
    {
        QFile log(m_dir.filePath(QStringLiteral("opened")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

/// A window that shows one view. The view is made from a type of the Yestercopy module
/// (`loadView("DiffView", {{"lines", …}})`) or from inline QML whose root is an Item
/// (`load("Card { title: \"T\" }")`, with QtQuick, QtQuick.Controls, QtQuick.Layouts and
/// Yestercopy imported), and fills the window.
class ViewWindow
{
public:
    explicit ViewWindow(QSize size = {600, 400})
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window.resize(size);
        m_window.setColor(Qt::white);
    }

    ~ViewWindow() { delete m_view; }

    ViewWindow(const ViewWindow &) = delete;
    ViewWindow &operator=(const ViewWindow &) = delete;

    [[nodiscard]] QQmlEngine &engine() { return m_engine; }
    [[nodiscard]] QQuickWindow &window() { return m_window; }
    [[nodiscard]] QQuickItem *view() const { return m_view; }

    /// Makes a view from inline QML (see the class comment), with `properties` set as it is
    /// made (required ones included), and shows it. Null, with the errors printed, on failure.
    QQuickItem *load(const QString &qml, const QVariantMap &properties = {})
    {
        const QString source = QStringLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                              "import QtQuick.Layouts\nimport Yestercopy\n") +
                               qml;
        QQmlComponent component(&m_engine);
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/test/View.qml")));
        QObject *made = component.createWithInitialProperties(properties);
        if (!made) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        auto *item = qobject_cast<QQuickItem *>(made);
        if (!item) {
            qWarning() << "not an Item:" << made;
            delete made;
            return nullptr;
        }
        delete m_view;
        m_view = item;
        item->setParentItem(m_window.contentItem());
        item->setSize(m_window.size());
        QObject::connect(&m_window, &QWindow::widthChanged, item,
                         [item](int width) { item->setWidth(width); });
        QObject::connect(&m_window, &QWindow::heightChanged, item,
                         [item](int height) { item->setHeight(height); });
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            return nullptr;
        return item;
    }

    /// Makes the module's view `type` with `properties` and shows it.
    QQuickItem *loadView(const QString &type, const QVariantMap &properties = {})
    {
        return load(type + QStringLiteral(" {}"), properties);
    }

    /// The items whose objectName is `name`.
    [[nodiscard]] QList<QQuickItem *> findAll(const QString &name) const
    {
        return itemsWhere(m_window.contentItem(),
                          [&](QQuickItem *item) { return item->objectName() == name; });
    }
    /// The first item whose objectName is `name`, or null.
    [[nodiscard]] QQuickItem *find(const QString &name) const { return findAll(name).value(0); }
    /// The first shown item whose text property is `text`, or null.
    [[nodiscard]] QQuickItem *findText(const QString &text) const
    {
        return itemsWhere(m_window.contentItem(),
                          [&](QQuickItem *item) {
                              return isShown(item) && item->property("text").toString() == text;
                          })
            .value(0);
    }
    /// The texts of the shown text items (Text, Label, TextEdit), in tree order.
    [[nodiscard]] QStringList shownTexts() const
    {
        QStringList texts;
        for (QQuickItem *item : itemsWhere(m_window.contentItem(), [](QQuickItem *item) {
                 return isShown(item) &&
                        (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"));
             }))
            texts.append(item->property("text").toString());
        return texts;
    }

    /// `item`'s box in window coordinates.
    [[nodiscard]] static QRectF sceneBox(const QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    /// Clicks the middle of `item`.
    void click(const QQuickItem *item)
    {
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, sceneBox(item).center().toPoint());
    }

    /// Lets pending bindings, layouts, and asynchronous images settle, then grabs the window.
    [[nodiscard]] QImage grab()
    {
        QTest::qWait(50);
        return m_window.grabWindow();
    }

    /// Saves the window as screens/<state>.png and returns the path; empty on failure.
    QString saveScreenshot(const QString &state)
    {
        const QString path = QDir(screensFolder()).filePath(state + QStringLiteral(".png"));
        return grab().save(path) ? path : QString();
    }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem *m_view = nullptr;
};

/// A list model with the given roles whose rows are maps of role name to value; a role missing
/// from a row reads as undefined. Stands in for the model's lists.
class RowsModel : public QAbstractListModel
{
public:
    explicit RowsModel(QStringList roles, QObject *parent = nullptr)
        : QAbstractListModel(parent)
        , m_roles(std::move(roles))
    {}

    /// Replaces every row (a model reset).
    void setRows(QList<QVariantMap> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const int column = role - Qt::UserRole;
        if (column < 0 || column >= m_roles.size())
            return {};
        return m_rows[index.row()].value(m_roles[column]);
    }

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names;
        for (qsizetype i = 0; i < m_roles.size(); ++i)
            names.insert(Qt::UserRole + int(i), m_roles[i].toUtf8());
        return names;
    }

private:
    QStringList m_roles;
    QList<QVariantMap> m_rows;
};

/// The model's diff rows, filled from maps as a RowsModel is.
class DiffRows : public DiffRowsModel
{
public:
    using DiffRowsModel::DiffRowsModel;

    /// Replaces every row (a model reset); each row as `row()` makes it.
    void setRows(const QList<QVariantMap> &rows)
    {
        QList<DiffLine> lines;
        for (const QVariantMap &row : rows) {
            DiffLine line;
            line.id = row.value(QStringLiteral("lineId")).toLongLong();
            const QString kind = row.value(QStringLiteral("kind")).toString();
            for (auto k : {DiffLine::Kind::same, DiffLine::Kind::removed, DiffLine::Kind::added,
                           DiffLine::Kind::gap}) {
                if (rawValue(k) == kind)
                    line.kind = k;
            }
            line.text = row.value(QStringLiteral("text")).toString();
            if (row.contains(QStringLiteral("oldNumber")))
                line.oldNumber = row.value(QStringLiteral("oldNumber")).toLongLong();
            if (row.contains(QStringLiteral("newNumber")))
                line.newNumber = row.value(QStringLiteral("newNumber")).toLongLong();
            lines.append(line);
        }
        // Another comparison each time, as the model has it.
        DiffRowsModel::setRows(QString::number(++m_comparison), lines);
    }

    /// One row; a number of 0 stands for none.
    static QVariantMap row(int id, const QString &kind, const QString &text, qint64 oldNumber = 0,
                           qint64 newNumber = 0)
    {
        QVariantMap map{{QStringLiteral("lineId"), id},
                        {QStringLiteral("kind"), kind},
                        {QStringLiteral("text"), text}};
        if (oldNumber > 0)
            map.insert(QStringLiteral("oldNumber"), oldNumber);
        if (newNumber > 0)
            map.insert(QStringLiteral("newNumber"), newNumber);
        return map;
    }

private:
    int m_comparison = 0;
};

} // namespace ViewTestKit
