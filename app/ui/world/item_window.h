#pragma once
// The item panel: kind tabs, search, a grid of slots, attaching files and folders, and
// the cash strip at its foot.
#include "ui/world/path_scan.h"
#include "ui/world/world_panel.h"
#include <QVariantMap>

class CashBar;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class VirtualGrid;

class ItemWindow : public WorldPanel {
    Q_OBJECT
public:
    static constexpr int COLS = 4;
    static constexpr int MIN_SLOTS = 24;
    // Slots for k shown items: the smallest multiple of COLS above k, at least MIN_SLOTS.
    static int slot_count(int k);

    ItemWindow(Database &db, WindowManager *manager, Hub &hub, QWidget *parent);
    // Reads the selected kind's items again and shows them through the search.
    void refresh() override;
    // Applies the search text now instead of after the typing pause.
    void apply_search();
    QString kind() const;
    void add_paths(const QStringList &paths);
    void add_item();
    void edit_item(const QVariantMap &item);
    void delete_item(const QVariantMap &item);
    void _select_kind(const QString &kind);
    void open_attach_menu();

    CashBar *cash = nullptr;
    // What an attached path shows; tests hand in their own.
    PathDescriber describe = describe_path;
    QLineEdit *search() const { return m_search; }
    QScrollArea *scroll() const { return m_scroll; }
    QLabel *count_label() const { return m_count; }
    QLabel *hint_label() const { return m_hint; }
    QPushButton *attach_button() const { return m_attach; }
    QButtonGroup *tabs() const { return m_tabs; }
    VirtualGrid *grid() const { return m_grid; }
    // The items the search keeps, in slot order (read while the panel is open).
    int shown_count() const { return int(m_kept.size()); }
    const QVariantMap &shown_item(int i) const { return m_rows.at(m_kept.at(i)); }

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    int m_kindIndex = 0;
    QButtonGroup *m_tabs = nullptr;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_attach = nullptr;
    QLabel *m_hint = nullptr;
    QTimer *m_searchTimer = nullptr;
    VirtualGrid *m_grid = nullptr;
    // The selected kind's items as read, their search text, and the ones kept.
    QList<QVariantMap> m_rows;
    QStringList m_hay;
    QList<int> m_kept;
    qint64 m_total = 0;
    bool m_loaded = false;
};
