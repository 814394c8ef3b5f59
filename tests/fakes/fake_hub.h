/*
 * Stands in for the main window by storing what a panel passes to it in public fields that a test
 * reads afterwards. Inserts and hints pile up in order, while undo offers and status messages keep
 * just the latest. The settings, window manager and host come from the test as plain pointers,
 * which the hub does not delete.
 */
#pragma once
// A hub that records what the panels ask of the main window. The undo offer keeps its
// action, so a test can press "실행 취소" by calling `undo()`.
#include "ui/common/hub.h"
#include <QList>
#include <QStringList>
#include <functional>
#include <stdexcept>

class FakeHub : public Hub {
public:
    QList<QVariantMap> inserted;
    QStringList hints;  // every wm_drag_hint, "" for the clear
    std::function<void(const QString &)> on_hint;
    QString undo_message;
    int undo_ms = 0;
    std::function<void()> undo_action;
    int finance_changes = 0;
    int ai_settings_opened = 0;
    QString status;
    int status_ms = 0;
    Settings *settings = nullptr;
    WindowManager *wm = nullptr;
    QWidget *host = nullptr;

    void undo()
    {
        // Emptied before the call, so a second undo() does nothing and an offer made by the action
        // itself survives.
        auto act = std::exchange(undo_action, {});
        if (act) act();
    }

    void wm_insert(const QVariantMap &payload) override { inserted << payload; }
    void wm_drag_hint(const QString &target) override
    {
        hints << target;
        if (on_hint) on_hint(target);
    }
    void wm_attach_agent(qint64) override {}
    void wm_edit_agent(qint64) override {}
    void wm_install_agent(qint64) override {}
    void wm_install_samples() override {}
    void open_record(qint64) override {}
    // A new offer replaces the old one. No timer runs, so ms is just stored and the offer never
    // expires.
    void offer_undo(const QString &message, std::function<void()> undo, int ms) override
    {
        undo_message = message;
        undo_action = std::move(undo);
        undo_ms = ms;
    }
    void on_finance_changed() override { ++finance_changes; }
    void open_ai_settings() override { ++ai_settings_opened; }
    void show_status(const QString &message, int ms) override
    {
        status = message;
        status_ms = ms;
    }
    QWidget *celebration_host() override { return host; }
    Settings &hub_settings() override
    {
        if (!settings) throw std::logic_error("FakeHub: no settings given");
        return *settings;
    }
    WindowManager *hub_wm() override { return wm; }
};
