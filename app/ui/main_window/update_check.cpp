/*
 * Looks for a newer version on a worker thread and turns the answer into a notice with buttons.
 * Two timers lead to the same check: a single shot soon after scheduling and a repeating one. The
 * worker's result comes back by signal to show_answer, which drops an empty answer or a version
 * the user chose to skip, and otherwise builds the text and the actions for the bar.
 */
#include "ui/main_window/update_check.h"
#include "ui/common/link_open.h"
#include "base/core/errors.h"
#include "ui/main_window/notices.h"
#include "base/platform/update_target.h"
#include "base/core/product.h"
#include "ui/common/prompts.h"
#include "base/settings/settings.h"
#include "base/net/updates.h"
#include "base/core/worker.h"
#include <QTimer>
#include <QUrl>

UpdateCheck::UpdateCheck(Settings &settings, NoticeBar *bar, QWidget *window)
    : QObject(window), m_settings(settings), m_bar(bar), m_window(window)
{
    m_first = new QTimer(this);
    m_first->setSingleShot(true);
    m_first->setInterval(8000);
    connect(m_first, &QTimer::timeout, this, &UpdateCheck::check);
    m_repeat = new QTimer(this);
    m_repeat->setInterval(updates::CHECK_EVERY_MS);
    connect(m_repeat, &QTimer::timeout, this, &UpdateCheck::check);
}

void UpdateCheck::schedule()
{
    // Nothing runs until this call, since the constructor only sets the timers up. Calling it
    // again restarts both waits from zero.
    m_first->start();
    m_repeat->start();
}

void UpdateCheck::check()
{
    Settings *settings = &m_settings;
    auto *w = new Worker([settings](Worker &) -> QVariant {
        const std::optional<QVariantMap> answer = updates::fetch(*settings);
        // An invalid QVariant carries "no answer" through the signal, and the handler below turns
        // it back into nullopt.
        return answer ? QVariant(*answer) : QVariant();
    });
    // With this object as the context, the handler is disconnected when the object is destroyed,
    // so a late answer finds no dead receiver.
    connect(w, &Worker::done, this, [this](const QVariant &result) {
        if (result.isValid()) show_answer(result.toMap());
        else show_answer(std::nullopt);
    });
    // A failure of the check is never shown: the next one runs at its time.
    m_worker = w;
    w->start();
}

void UpdateCheck::show_answer(const std::optional<QVariantMap> &answer)
{
    if (!answer) return;
    const QString latest = answer->value("latest").toString();
    const bool required = answer->value("required").toBool();
    // The skip holds for one exact version: with "2.1" skipped, an answer of "2.1" stays silent
    // while "2.2" is shown. A required update ignores the skip.
    if (!required && m_settings.get_str(settings_key::update_skip) == latest) return;
    const QString notes = answer->value("notes").toString().trimmed();
    // Only the first line goes on the bar. Notes of "Faster start\nNew icons" add "Faster start"
    // here, and the dialog below shows both lines.
    const QString first = notes.section(u'\n', 0, 0).trimmed();

    QString text = QStringLiteral("새 버전 ") + latest + QStringLiteral("이(가) 나왔습니다 (지금 ") + product::VERSION
                   + QStringLiteral(").");
    if (!notes.isEmpty()) text += u' ' + first;
    if (required) text += QStringLiteral(" 이 버전은 더 이상 지원되지 않으니 업데이트해 주세요.");

    QList<NoticeBar::Action> actions;
    const QString url = answer->value("download_url").toString();
    actions.append({QStringLiteral("다운로드"),
                    [url] {
                        // fetch let only https through; checked again where it is opened.
                        open_link(nullptr, url, links::Allow::Https);
                    },
                    true});
    if (!notes.isEmpty()) {
        // The handlers run long after this method has returned, so they capture copies and plain
        // pointers, not references to its locals.
        QWidget *window = m_window;
        actions.append({QStringLiteral("변경 내용"),
                        [window, latest, notes] {
                            prompts().notice(window, QMessageBox::Information,
                                             QStringLiteral("Quenlay ") + latest + QStringLiteral(" 변경 내용"),
                                             notes + QStringLiteral("\n\n") + platform::install_note());
                        },
                        false});
    }
    if (!required) {
        NoticeBar *bar = m_bar;
        Settings *settings = &m_settings;
        actions.append({QStringLiteral("이 버전 건너뛰기"),
                        [bar, settings, latest] {
                            try {
                                settings->set(settings_key::update_skip, latest.toStdString());
                            } catch (const std::exception &) {
                                // Not kept: the notice comes back with the next check.
                            }
                            bar->hide();
                        },
                        false});
    }
    m_bar->show_notice(text, QStringLiteral("info"), actions, !required);
}
