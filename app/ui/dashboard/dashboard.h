#pragma once
// Page 0: the money tiles, the two charts and the latest transactions, then one card
// per project. Read from the store on a refresh when the store changed since (its
// change count), the month or the theme moved, or the page changed money itself; the
// sums come from the store's SQL. While the page keeps its shape
// (the same sections and cards) its widgets are updated in place, otherwise the
// body is built anew. A resize only moves cards.
#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QScrollArea>
#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QTableView>
#include "base/store/db.h"
#include "base/store/db_sums.h"
#include "base/store/tx_row.h"
#include <QPersistentModelIndex>
#include <QPixmap>
#include "ui/dashboard/project_card.h"
#include <QTimer>
#include <QVariantMap>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class Database;
class Hub;
class QBoxLayout;
class QFontMetrics;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The shown transactions as a model over the plain rows read: cells are made when
// painted, so all of a long list costs no widget per row. Every cell carries its
// transaction's id under Qt::UserRole.
class TxModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void set_rows(const TxRows &rows, const QColor &income, const QColor &expense);
    const TxRows &rows() const { return m_rows; }
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    qint64 id_at(int row) const;
    static QString cell_text(const TxRow &tx, int column);
    // The widths in `fm` of the characters of cell_text(tx, column), summed, without
    // making the text; `glyphs` keeps each character's width (-1 unmeasured, 65,536
    // entries, one per UTF-16 unit).
    static int summed_width(const TxRow &tx, int column, const QFontMetrics &fm, QList<int> &glyphs);
    // The row whose text in `column` is widest in `fm`; `advance` keeps the shaped texts'.
    int widest_row(int column, const QFontMetrics &fm, QList<int> &glyphs, QHash<QString, int> &advance) const;

private:
    TxRows m_rows;
    QColor m_income, m_expense;
};

class TxTable : public QTableView {
    Q_OBJECT
public:
    explicit TxTable(QWidget *parent = nullptr);
    qint64 row_id(int row) const;  // 0 outside the rows
    int rowCount() const { return m_model.rowCount(); }
    QString text(int row, int column) const;
    QModelIndex cell(int row, int column) const { return m_model.index(row, column); }
    void setCurrentCell(int row, int column) { setCurrentIndex(cell(row, column)); }
    TxModel &tx_model() { return m_model; }
    // A column fits its widest text: the font finds that row, the delegate measures only it.
    int sizeHintForColumn(int column) const override;
    int draws() const { return m_draws; }  // paints that drew the rows, not copied them
    QImage drawn();  // the rows painted now, never a kept painting
    bool keeps_painting() const { return m_keptLook.has_value(); }
signals:
    void editRequested(qint64 id);
    void deleteRequested(qint64 id);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void changeEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    bool viewportEvent(QEvent *e) override;

private:
    // What the rows' painting depends on beyond what bumps `m_looks`.
    struct Look {
        quint64 looks = 0;
        QSize size;
        qreal dpr = 1;
        int dx = 0, dy = 0;
        bool focus = false, active = false, enabled = false;
        int state = 0;
        bool operator==(const Look &) const = default;
    };
    Look look() const;
    void keep_painting();  // outside a paint: the rows as painted now, for the next paints
    QPixmap m_kept;
    std::optional<Look> m_keptLook;
    QTimer m_keep;
    quint64 m_looks = 0;  // moves with the rows, the selection, the current cell, hover, columns, style
    QPersistentModelIndex m_hover;
    bool m_drawing = false;
    int m_draws = 0;
    TxModel m_model;
    // Per column, the measured width while rows and font stay; -2 = not measured.
    mutable std::array<int, 6> m_fit{};
    mutable QHash<QString, int> m_advance;  // text → width in the table's font
    mutable QList<int> m_glyphs;            // character → width in that font; -1 unmeasured
    void forget_fit() const;
};

class Dashboard : public QScrollArea {
    Q_OBJECT
public:
    // Viewport width from which the four tiles stand in one row.
    static constexpr int KPI_WIDE = 900;
    // (minimum viewport width, project columns), tried in this order.
    static constexpr std::array<std::pair<int, int>, 3> PROJECT_COLS = {{{1100, 3}, {700, 2}, {0, 1}}};

    Dashboard(Database &db, Hub &hub, QWidget *parent = nullptr);
    ~Dashboard() override;
    // Shows the store's current state, keeping the scroll position.
    void refresh();
    // Until `end_hold`, a refresh reads nothing and the page says it is reading: the
    // window can stand before the sums of a large store are read.
    void hold_reads();
    void end_hold();
    bool holding() const { return m_held; }

    bool show_all_tx = false;  // all transactions instead of the 12 latest

    // Transaction flows; each refreshes the page and emits financeChanged when it changed money.
    void add_tx();
    void edit_tx(qint64 id);
    void delete_tx(qint64 id);
    void restore_tx(const QVariantMap &row);

    // What tests and screenshots look at.
    QWidget *body() const { return widget(); }
    const QList<QFrame *> &kpi_tiles() const { return m_tiles; }
    QGridLayout *kpi_grid() const { return m_kpiGrid; }
    const QList<ProjectCard *> &project_cards() const { return m_cards; }
    QGridLayout *project_grid() const { return m_projectGrid; }
    QBoxLayout *chart_box() const { return m_chartBox; }
    TxTable *tx_table() const { return m_table; }
    QPushButton *tx_toggle() const { return m_toggle; }
    QPair<int, int> layout_key() const { return m_layoutKey; }
    int reads() const { return m_reads; }  // how often the page read the store
    int list_reads() const { return m_listReads; }  // how often "전체 보기" read only the list
    int quest_reads() const { return m_questReads; }  // how often the projects' quests were read
    // A refresh keeps its scroll position while the new body still lays itself out.
    bool scroll_settling() const { return m_scrollSettle.isActive(); }

signals:
    void openQuests();
    void financeChanged();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    bool viewportEvent(QEvent *e) override;

private:
    struct View;  // what one refresh shows, read from the store
    View read_view() const;
    void read_list(View &v) const;  // the transactions the toggle asks for
    // What a shown page was read for; equal keys read the same.
    struct ReadKey {
        quint64 changes = 0;
        QString month;
        quint64 colours = 0;
        bool all = false;
        bool operator==(const ReadKey &) const = default;
    };
    ReadKey read_key() const;
    void forget_widgets();  // before a new body replaces the old one
    void show_failure(const QString &why);
    void show_note(const QString &text);  // one line of text in the page's place
    // With `anew` the body is always built again.
    void refresh_page(bool anew);
    // The toggle alone moved: the figures read last stand, only the list is read.
    void refresh_list(const ReadKey &key);
    void show_view(const View &v, bool anew);
    void rebuild(const View &v);
    void reflow(bool force = false);
    void build_finance(QVBoxLayout *col, const View &v);
    void build_projects(QVBoxLayout *col, const View &v);
    ProjectCard *project_card(int index);
    void announce();

    QWidget *section_heading(const QString &title, const QString &sub, QPushButton *button);
    QFrame *kpi_tile(const QString &title, const QString &value, const QString &hint, const QColor &accent);
    QPair<QFrame *, QVBoxLayout *> panel(const QString &title, const QList<QWidget *> &right = {});
    QLabel *legend_item(const QColor &colour, const QString &text);
    static QString legend_text(const QColor &colour, const QString &text);
    QPushButton *add_button(bool primary);

    Database &m_db;
    Hub &m_hub;
    QList<QFrame *> m_tiles;
    QGridLayout *m_kpiGrid = nullptr;
    QList<ProjectCard *> m_cards;
    QGridLayout *m_projectGrid = nullptr;
    QBoxLayout *m_chartBox = nullptr;
    TxTable *m_table = nullptr;
    QPushButton *m_toggle = nullptr;
    QPair<int, int> m_layoutKey{0, 0};
    QSize m_shownAt;  // the size the body was last laid out for: at the last show or hide
    std::optional<int> m_pendingScroll;
    QTimer m_scrollSettle;
    // Each sets the texts and colours of the widgets it was made with; the body's shape
    // they were made for.
    QList<std::function<void(const View &)>> m_updates;
    QList<int> m_shape;
    std::optional<ReadKey> m_readKey;
    std::unique_ptr<View> m_last;  // what the page shows now
    int m_listReads = 0;
    bool m_failed = false;
    bool m_held = false;
    mutable int m_reads = 0;
    // The quests' projects as read at the store's quest_version().
    mutable std::optional<std::pair<quint64, QList<QuestGroupTotals>>> m_questGroups;
    mutable int m_questReads = 0;
};
