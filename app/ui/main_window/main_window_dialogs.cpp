// The main window's dialogs: the about box, the first-run guide, the sample request
// and the reload of every view, the AI settings and the sample agents.
#include "ui/main_window/main_window.h"
#include <QPushButton>
#include "ui/help/about.h"
#include "ui/ai/settings_dialog.h"
#include "ui/dashboard/dashboard.h"
#include "base/store/db.h"
#include "base/core/errors.h"
#include "ui/records/form_view.h"
#include "ui/world/game_window.h"
#include "ui/main_window/agent_flows.h"
#include "ui/records/records_page.h"
#include "ui/help/onboarding.h"
#include "ui/common/prompts.h"
#include "base/agents/sample_agents.h"
#include "ui/schedule/schedule_view.h"
#include "base/settings/settings.h"
#include "ui/records/template_dialog.h"
#include "ui/world/world_windows.h"
#include <QStatusBar>

void MainWindow::wm_install_samples()
{
    const QString title = QStringLiteral("샘플 에이전트");
    QStringList added;
    try {
        added = sample_agents::install_samples(m_db);
    } catch (const std::exception &e) {
        // Each sample is stored whole as it goes: what came before the failure stays.
        _world_changed();
        prompts().notice(this, QMessageBox::Warning, title,
                         QStringLiteral("샘플 에이전트를 등록하지 못했습니다.\n") + error_text(e));
        return;
    }
    if (added.isEmpty()) {
        prompts().notice(
            this, QMessageBox::Information, title,
            QStringLiteral("샘플 에이전트 %1개가 이미 모두 등록되어 있습니다.").arg(sample_agents::SAMPLES().size()));
        return;
    }
    _world_changed();
    m_agents->show_agents_group(false);
    if (_on_records()) _rec()->refresh_list();
    QStringList lines{QStringLiteral("%1개를 등록했습니다.").arg(added.size()), QString()};
    for (const QString &t : added) lines << QStringLiteral("🤖 ") + t;
    lines << QString() << QStringLiteral("각 에이전트의 원본 5W2H 문서는 '전체 기록'에 함께 추가되었습니다.");
    prompts().notice(this, QMessageBox::Information, title, lines.join(QLatin1Char('\n')));
}

void MainWindow::open_ai_settings()
{
    SettingsDialog dlg(m_settings, this);
    prompts().exec(dlg);
}
void MainWindow::show_about()
{
    AboutDialog box(
        m_db, [this] { _reload_views(); }, this, [this] { show_onboarding(); }, [this] { return maybe_save(); });
    prompts().exec(box);
}

// The day's copy, made once per day; the next hour tries again after a failure.
void MainWindow::_auto_backup()
{
    try {
        m_db.backup_daily(false);
    } catch (...) {}
}

void MainWindow::show_onboarding()
{
    // Started hidden in the tray: the guide waits for a start with a window.
    if (!isVisible()) return;
    // The reload afterwards starts a new record, so unsaved typing is asked about first.
    if (!maybe_save()) return;
    {
        OnboardingDialog guide(
            m_db, [this] { open_ai_settings(); }, this);
        prompts().exec(guide);
    }
    try {
        m_settings.set(settings_key::onboarded, true);
    } catch (const std::exception &e) {
        statusBar()->showMessage(QStringLiteral("설정을 저장하지 못했습니다: ") + error_text(e), 5000);
    }
    _reload_views();
    bool any = false;
    try {
        any = m_db.has_rows("records");
    } catch (const std::exception &) {}
    if (any) show_category(std::nullopt);
    // The focus stands on the page the guide leaves open, not on the one it had before.
    const int page = m_pages->currentIndex();
    const QString key = page == PAGE_RECORDS ? QStringLiteral("records")
                        : page == PAGE_SCHEDULE ? QStringLiteral("sched")
                        : page == PAGE_WORK     ? QStringLiteral("work")
                                                : QStringLiteral("dash");
    if (QPushButton *shown = m_nav.value(key)) shown->setFocus(Qt::OtherFocusReason);
}

void MainWindow::_add_sample()
{
    if (!maybe_save()) return;
    try {
        install_sample(m_db);
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("샘플 의뢰"),
                         QStringLiteral("샘플 의뢰를 넣지 못했습니다.\n") + error_text(e));
        _reload_views();  // show whatever was written before the failure
        return;
    }
    _reload_views();
    show_category(std::nullopt);
    statusBar()->showMessage(QStringLiteral("샘플 의뢰를 넣었습니다 — 정보 창(F1)에서 한 번에 지울 수 있습니다"), 6000);
}

void MainWindow::manage_templates()
{
    if (!maybe_save()) {
        _sync_nav();
        return;
    }
    bool saved = false;
    {
        TemplateDialog dlg(m_db, this);
        saved = prompts().exec(dlg) == QDialog::Accepted;
    }
    if (!saved) {
        _sync_nav();
        return;
    }
    try {
        _reload_templates();
        const int page = m_pages->currentIndex();
        if (page == PAGE_RECORDS) {
            _sync_nav(true);  // the category buttons were rebuilt
            _update_header();
            _rec()->refresh_list();
            if (const auto rid = _rec()->current_id()) _rec()->_load(*rid);
            else _rec()->new_record(std::nullopt, false);
        } else {
            if (page == PAGE_DASH) m_dashboard->refresh();
            _sync_nav();
        }
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("분류 관리"),
                         QStringLiteral("바뀐 분류를 화면에 다시 읽지 못했습니다.\n") + error_text(e));
    }
}

void MainWindow::_reload_views()
{
    if (m_records) {
        m_records->forget_current();
        m_records->form()->set_dirty(false);
    }
    try {
        _reload_templates();
        if (m_schedule) m_schedule->reload();
        _world_changed();
        if (auto *items = qobject_cast<ItemWindow *>(m_wm->built("item"))) items->cash->refresh();
        const int page = m_pages->currentIndex();
        if (page == PAGE_RECORDS) {
            _sync_nav(true);  // the category buttons were rebuilt
            _update_header();
            _rec()->refresh_list();
            _rec()->new_record(std::nullopt, false);
        } else if (page == PAGE_DASH) {
            m_dashboard->refresh();
        }
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("다시 읽기"),
                         QStringLiteral("바뀐 데이터를 화면에 다시 읽지 못했습니다.\n") + error_text(e));
    }
}
