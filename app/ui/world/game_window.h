#pragma once
// Floating game-style panels inside the main window, their manager, the hover card and the
// celebration banner.
#include <QFrame>
#include <QPointer>
#include <QMap>
#include <QSet>
#include <QList>
#include <optional>
#include <functional>

class QLabel;
class QVBoxLayout;
class QPushButton;
class WindowManager;

class GameWindow : public QFrame {
    Q_OBJECT
public:
    GameWindow(const QString &title, const QString &hotkey, WindowManager *manager, QWidget *parent);
    ~GameWindow() override;
    void fit_to_host();
    void move_clamped(QPoint p);
    virtual void refresh() {}

    WindowManager *manager() const { return m_manager; }
    QFrame *title_bar = nullptr;
    QFrame *body = nullptr;
    QVBoxLayout *body_layout = nullptr;
    QPushButton *close_button = nullptr;

    // The widget under the panel that casts its shadow (none for a panel without a host).
    QWidget *shadow() const { return m_shadow; }

    // The control the panel's key puts the focus on: by default its first Tab stop.
    virtual QWidget *focus_target() const;
    // Whether `w` is a Tab stop now: shown, enabled, taking focus by Tab.
    static bool tab_stop(const QWidget *w);

protected:
    bool event(QEvent *e) override;
    // Tab and Shift+Tab go round the panel's own controls, in the order they stand.
    bool focusNextPrevChild(bool next) override;
    // Esc that no control inside took (a search field's) closes the panel.
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    void sync_shadow();
    WindowManager *m_manager = nullptr;
    QPointer<QWidget> m_shadow;
    std::optional<QPoint> m_dragOffset;
    std::optional<QSize> m_preferred;
};

class WindowManager : public QObject {
    Q_OBJECT
public:
    using DefaultPos = std::function<QPoint(QWidget *host)>;
    explicit WindowManager(QWidget *host);

    using Factory = std::function<GameWindow *()>;
    void register_window(const QString &name, GameWindow *panel, DefaultPos pos);
    void register_window(const QString &name, GameWindow *panel, QPoint pos);
    // A panel built when it is first asked for (hidden panels cost nothing at start-up).
    void register_window(const QString &name, Factory make, DefaultPos pos);
    // By its key: opening puts the focus into the panel, closing gives it back.
    void toggle(const QString &name);
    void open(const QString &name);
    // Opens the panel and puts the focus into it; its closing gives the focus back to
    // where it was.
    void open_focused(const QString &name);
    void front(GameWindow *panel);
    void close(GameWindow *panel);
    bool close_front();
    static GameWindow *window_of(QWidget *w);

    QWidget *host() const { return m_host; }
    // The panel, built now if it was registered by a factory.
    GameWindow *window(const QString &name);
    // The panel if it exists already; for refreshing what is on screen.
    GameWindow *built(const QString &name) const;
    QStringList names() const { return m_windows.keys(); }
    QList<GameWindow *> order() const;

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    struct Entry {
        QPointer<GameWindow> panel;
        DefaultPos pos;
        Factory make;
    };
    QWidget *m_host = nullptr;
    QMap<QString, Entry> m_windows;
    QList<QPointer<GameWindow>> m_order;
    QSet<QString> m_placed;
    // Where the focus was when a panel took it, for each panel holding it.
    QMap<GameWindow *, QPointer<QWidget>> m_returnFocus;
};

class HoverCard : public QWidget {
    Q_OBJECT
public:
    static HoverCard *instance();
    static void hide_card();
    void show_at(const QString &html, QPoint global);
    void move_to(QPoint global);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    HoverCard();
    QLabel *m_label = nullptr;
    QString m_html;  // as given; the label shows it with its rule lines coloured
};

// Adds a hover card to a widget: call from the widget's event() before its own handling.
class HoverMixin {
public:
    virtual ~HoverMixin() = default;
    virtual QString hover_html() const { return {}; }

protected:
    void hover_event(QWidget *self, QEvent *ev);
};

class Celebration : public QFrame {
    Q_OBJECT
public:
    Celebration(QWidget *host, const QString &title, const QString &sub = {});
    QPoint final_pos() const { return m_final; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;

private:
    QPoint m_final;
};

Celebration *celebrate(QWidget *host, const QString &title, const QString &sub = {});
Celebration *current_celebration();
