/*
 * Builds the panel with what it depends on, and offers helpers that read it through its model and
 * widgets. A test calls open_panel() before anything else and close_panel() at the end, since the
 * helpers use the pointers unchecked. Quests are written straight to the store, so the panel has
 * to refresh before it can show them; select() does that itself.
 */
#pragma once
// Base of the quest panel tests: a fresh data folder, store and panel per test
// function, a fake hub with a banner host, and every dialog answered by the fakes.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <memory>
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/settings/settings.h"
#include "ui/theme/theme.h"
#include "ui/world/game_window.h"
#include "ui/world/quest_window.h"
#include "base/world/world_tables.h"
#include "fake_hub.h"
#include "fake_prompts.h"
#include "testutil.h"

class QuestTest : public QObject {
protected:
    std::unique_ptr<TempData> m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<QWidget> m_host;
    // Neither this nor the panel is held by a smart pointer: both are given the host widget when
    // made, and close_panel() deletes only the host.
    WindowManager *m_wm = nullptr;
    std::unique_ptr<FakeHub> m_hubPtr;
    FakeHub &hub() { return *m_hubPtr; }
    QuestWindow *m_panel = nullptr;

    void open_panel()
    {
        // The folder comes first because the store and settings files lie in it.
        m_data = std::make_unique<TempData>();
        isolate_ai_env(*m_data);
        m_db = std::make_unique<Database>(m_data->file("five_w2h.db"));
        m_settings = std::make_unique<Settings>(m_data->file("settings.json"));
        theme::apply(*qApp, "light");
        m_prompts = std::make_unique<FakePrompts>();
        // A fixed moment, Monday 1 June 2026 at 10:30, keeps results that depend on the date the
        // same on each run.
        clock_::set_now([] { return QDateTime(QDate(2026, 6, 1), QTime(10, 30)); });
        m_host = std::make_unique<QWidget>();
        m_host->resize(1100, 700);
        m_wm = new WindowManager(m_host.get());
        m_hubPtr = std::make_unique<FakeHub>();
        // The hub is filled in before the panel is built, because the panel's constructor receives
        // it.
        m_hubPtr->settings = m_settings.get();
        m_hubPtr->wm = m_wm;
        m_hubPtr->host = m_host.get();
        m_panel = new QuestWindow(*m_db, m_wm, *m_hubPtr, m_host.get());
        m_wm->register_window("quest", m_panel, QPoint(10, 10));
        m_host->show();
    }
    // Builds the panel anew over the same store, as a fresh start would.
    void reopen_panel()
    {
        // The old panel goes before the new one registers under the same name; store, hub and host
        // stay as they are.
        delete m_panel;
        m_panel = new QuestWindow(*m_db, m_wm, *m_hubPtr, m_host.get());
        m_wm->register_window("quest", m_panel, QPoint(10, 10));
    }
    void close_panel()
    {
        if (Celebration *c = current_celebration()) delete c;
        // The host goes first, while the hub, store and settings still exist for the widgets being
        // destroyed. The data folder goes after the store and settings whose files it holds.
        m_host.reset();
        m_panel = nullptr;
        m_hubPtr.reset();
        m_prompts.reset();
        m_settings.reset();
        m_db.reset();
        m_data.reset();
        // Drops the fixed time so that it does not reach the next test.
        clock_::set_now({});
    }

    qint64 quest(const QString &name, const QString &status = QStringLiteral("진행중"), const QString &group = {},
                 const QVariantMap &more = {})
    {
        QVariantMap q{{"name", name}, {"status", status}, {"group_name", group}};
        // insert() replaces, so a "status" in `more` wins over the `status` argument.
        for (auto it = more.begin(); it != more.end(); ++it) q.insert(it.key(), it.value());
        return m_db->wm_save("wm_quests", q);
    }
    QVariantMap stored(qint64 id) const { return m_db->wm_get("wm_quests", id); }

    QuestTree *tree() const { return m_panel->tree(); }
    QuestDetails *details() const { return m_panel->details(); }
    QAbstractItemModel *rows() const { return tree()->model(); }
    int top_count() const { return rows()->rowCount(); }
    QModelIndex top(int i) const { return rows()->index(i, 0); }
    QStringList top_texts() const
    {
        QStringList out;
        for (int i = 0; i < top_count(); ++i) out << top(i).data().toString();
        return out;
    }
    // The row of quest `id`, found as a user would: by walking the groups' rows.
    QModelIndex row_of(qint64 id) const
    {
        // Looks exactly two levels deep, groups and then their rows, and gives an invalid index
        // when the quest is not in the current model.
        for (int i = 0; i < top_count(); ++i)
            for (int j = 0; j < rows()->rowCount(top(i)); ++j) {
                const QModelIndex r = rows()->index(j, 0, top(i));
                // An invalid variant would convert to 0, so validity is checked before the ids are
                // compared.
                if (r.data(Qt::UserRole).isValid() && r.data(Qt::UserRole).toLongLong() == id) return r;
            }
        return {};
    }
    // Opens the panel on quest `id`'s tab with it selected, as a click would.
    void select(qint64 id)
    {
        // The status comes from the store, not from the model, since the quest may be on a tab
        // that is not shown.
        const QString st = stored(id).value("status").toString();
        for (int i = 0; i < QUEST_STATUSES.size(); ++i)
            if (QUEST_STATUSES.at(i).first == st) m_panel->_select_tab(i);
        m_panel->_auto_tab = false;
        m_panel->refresh();
        // The row is looked up only after the refresh, because an index taken earlier could be
        // stale.
        tree()->setCurrentIndex(row_of(id));
    }
    QString banner_text() const
    {
        // No banner and a banner without that label both give an empty string.
        Celebration *c = current_celebration();
        if (!c) return {};
        QLabel *sub = c->findChild<QLabel *>("CelebrateSub");
        return sub ? sub->text() : QString();
    }
    QLineEdit *open_editor() const { return qobject_cast<QLineEdit *>(m_panel->tree()->open_editor()); }
};
