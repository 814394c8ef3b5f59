#pragma once
// What the world panels, the records page, the dashboard and the AI panel may ask of the main window.
#include <QString>
#include <QVariantMap>
#include <functional>

class QWidget;
class Settings;
class WindowManager;

class Hub {
public:
    virtual ~Hub() = default;
    virtual void wm_insert(const QVariantMap &payload) = 0;
    virtual void wm_drag_hint(const QString &target) = 0;  // empty clears
    virtual void wm_attach_agent(qint64 skill_id) = 0;
    virtual void wm_edit_agent(qint64 skill_id) = 0;
    virtual void wm_install_agent(qint64 skill_id) = 0;
    virtual void wm_install_samples() = 0;
    virtual void open_record(qint64 record_id) = 0;
    // `undo` throws when it could not put things back: the offer then says so
    // instead of "되돌렸습니다". Callers let store errors through for that.
    virtual void offer_undo(const QString &message, std::function<void()> undo, int ms = 8000) = 0;
    virtual void on_finance_changed() = 0;
    virtual void open_ai_settings() = 0;
    virtual void show_status(const QString &message, int ms) = 0;  // an empty message clears the line
    virtual QWidget *celebration_host() = 0;
    virtual Settings &hub_settings() = 0;
    virtual WindowManager *hub_wm() = 0;
};
