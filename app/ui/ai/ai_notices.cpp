/*
 * Shows a two-button notice that can open the settings, and recognises missing-key failures by
 * their message text.
 */
#include "ui/ai/ai_notices.h"
#include "base/ai/claude_client.h"
#include "base/ai/web_search.h"
#include "ui/common/prompts.h"
#include <QMessageBox>

void ask_open_settings(QWidget *parent, const QString &title, const QString &msg,
                       const std::function<void()> &open_settings)
{
    const int pressed = prompts().choose(parent, QMessageBox::Information, title, msg,
                                         {QStringLiteral("설정 열기"), QStringLiteral("닫기")});
    // 0 is the first button in the list; an empty callback is skipped.
    if (pressed == 0 && open_settings) open_settings();
}

bool is_missing_key(const QString &msg) { return msg.contains(NO_CLAUDE_KEY) || msg.contains(NO_SERP_KEY); }
