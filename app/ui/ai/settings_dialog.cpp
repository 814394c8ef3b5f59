#include "ui/ai/settings_dialog.h"
#include "ui/common/plain_label.h"
#include "base/ai/claude_client.h"
#include "ui/common/panel_parts.h"
#include "base/net/cloud.h"
#include "base/core/errors.h"
#include "ui/common/prompts.h"
#include "base/settings/settings.h"
#include "base/settings/settings_signals.h"
#include "base/core/worker.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString CONSOLE_HOST = QStringLiteral("console.anthropic.com");
const QString CONSOLE_URL = QStringLiteral("https://console.anthropic.com");
const QString KEY_PREFIX = QStringLiteral("sk-ant-");
const QString SERP_HOST = QStringLiteral("serpapi.com");

QLabel *hint(const QString &text, QWidget *parent)
{
    auto *l = plain_label(text, QStringLiteral("CardHint"), parent);
    l->setWordWrap(true);
    return l;
}

QFrame *panel(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QStringLiteral("Panel"));
    return f;
}

QFormLayout *panel_form(QFrame *f)
{
    auto *form = new QFormLayout(f);
    form->setContentsMargins(16, 14, 16, 14);
    form->setVerticalSpacing(8);
    // The style gives no gap of its own, and a row whose field starts with a label
    // ("검색 옵션" then "언어") would read as one word.
    form->setHorizontalSpacing(12);
    return form;
}

// Stands in the field for a stored secret, which never enters a widget.
const QString STAND_IN = QString(16, QChar(0x2022));

// What the user's first edit of the stand-in put in.
QString inserted_part(const QString &before, const QString &now)
{
    qsizetype p = 0;
    while (p < before.size() && p < now.size() && before[p] == now[p]) ++p;
    qsizetype q = 0;
    const qsizetype room = std::min(before.size(), now.size()) - p;
    while (q < room && before[before.size() - 1 - q] == now[now.size() - 1 - q]) ++q;
    return now.mid(p, now.size() - p - q).remove(QChar(0x2022));
}

QString env(const char *name) { return qEnvironmentVariable(name).trimmed(); }

}  // namespace

// ---------------------------------------------------------------- secret field

SecretField::SecretField(const QString &stored, const QString &placeholder, QWidget *parent)
    : QWidget(parent), m_stored(stored), m_holdsStored(!stored.isEmpty())
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(m_holdsStored ? STAND_IN : QString(), this);
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setPlaceholderText(placeholder);
    m_show = new QPushButton(QStringLiteral("표시"), this);
    m_show->setCheckable(true);
    m_show->setEnabled(!m_holdsStored);
    if (m_holdsStored)
        m_show->setToolTip(QStringLiteral("저장된 키는 다시 보여 주지 않습니다. 새 키를 붙여 넣으면 볼 수 있습니다."));
    connect(m_show, &QPushButton::toggled, this, [this](bool on) {
        m_edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
        m_show->setText(on ? QStringLiteral("숨김") : QStringLiteral("표시"));
    });
    connect(m_edit, &QLineEdit::textEdited, this, &SecretField::on_edited);
    lay->addWidget(m_edit, 1);
    lay->addWidget(m_show);
}

void SecretField::on_edited(const QString &now)
{
    if (!m_holdsStored) return;
    m_holdsStored = false;
    m_edit->setText(inserted_part(STAND_IN, now));  // also clears the undo history
    m_show->setEnabled(true);
    m_show->setToolTip(QString());
}

QString SecretField::text() const { return m_holdsStored ? m_stored : m_edit->text().trimmed(); }

// ---------------------------------------------------------------- dialog

SettingsDialog::SettingsDialog(Settings &settings, QWidget *parent, QString serp_base)
    : QDialog(parent), m_settings(settings), m_serpBase(std::move(serp_base))
{
    setWindowTitle(QStringLiteral("AI 설정"));
    resize(600, 720);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *lay = new QVBoxLayout(body);
    lay->setContentsMargins(18, 18, 18, 10);
    lay->setSpacing(10);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // 1 title
    auto *title = new QLabel(QStringLiteral("AI 설정"), body);
    title->setObjectName(QStringLiteral("PageTitle"));
    lay->addWidget(title);

    // 2 key guide
    auto *guide = panel(body);
    auto *gl = new QVBoxLayout(guide);
    gl->setContentsMargins(16, 14, 16, 14);
    gl->addWidget(section(QStringLiteral("Claude API 키 발급 방법"), guide));
    auto *steps = new QLabel(guide);
    steps->setTextFormat(Qt::RichText);
    steps->setWordWrap(true);
    steps->setOpenExternalLinks(false);
    steps->setText(
        QStringLiteral("①<a href=\"%1\">%2</a> 에 가입합니다.<br>"
                       "② Billing(결제)에서 결제 수단을 등록하고 크레딧을 충전합니다. (쓴 만큼만 차감됩니다)<br>"
                       "③ API Keys 메뉴에서 [Create Key]로 키를 만듭니다.<br>"
                       "④ 만든 키(%3로 시작)를 복사해 아래 칸에 붙여 넣고 [연결 확인]을 누릅니다.")
            .arg(CONSOLE_URL, CONSOLE_HOST, KEY_PREFIX));
    connect(steps, &QLabel::linkActivated, this, [](const QString &link) { open_https(link); });
    gl->addWidget(steps);
    auto *keyPage = new QPushButton(QStringLiteral("키 발급 페이지 열기"), guide);
    connect(keyPage, &QPushButton::clicked, this, [] { open_https(CONSOLE_URL + QStringLiteral("/settings/keys")); });
    auto *kr = new QHBoxLayout;
    kr->addWidget(keyPage);
    kr->addStretch(1);
    gl->addLayout(kr);
    lay->addWidget(guide);

    // 3 Claude
    auto *claude = panel(body);
    auto *cf = panel_form(claude);
    cf->addRow(section(QStringLiteral("Claude"), claude));
    auto *modes = new QWidget(claude);
    auto *ml = new QVBoxLayout(modes);
    ml->setContentsMargins(0, 0, 0, 0);
    m_credits =
        new QRadioButton(QStringLiteral("Quenlay 크레딧  ·  키 없이 바로 사용 (사이드바 [상점]에서 충전)"), modes);
    m_ownKey = new QRadioButton(QStringLiteral("내 Anthropic API 키  ·  요금은 내 Anthropic 계정에서 차감"), modes);
    auto *modeGroup = new QButtonGroup(this);
    modeGroup->addButton(m_credits);
    modeGroup->addButton(m_ownKey);
    (m_settings.ai_mode() == QLatin1String("credits") ? m_credits : m_ownKey)->setChecked(true);
    ml->addWidget(m_credits);
    ml->addWidget(m_ownKey);
    cf->addRow(QStringLiteral("AI 사용 방식"), modes);
    m_key = new SecretField(m_settings.get_str(settings_key::anthropic_api_key),
                            KEY_PREFIX + QStringLiteral("… 로 시작하는 키를 붙여 넣으세요"), claude);
    m_keyRow = m_key;
    cf->addRow(QStringLiteral("API 키"), m_key);
    connect(m_credits, &QRadioButton::toggled, this, &SettingsDialog::sync_key_row);

    auto *presetBox = new QWidget(claude);
    auto *pl = new QVBoxLayout(presetBox);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(2);
    m_presets = new QButtonGroup(this);
    for (int i = 0; i < Settings::AI_PRESETS.size(); ++i) {
        const AiPreset &p = Settings::AI_PRESETS.at(i);
        const auto [lo, hi] = Settings::cost_range_krw(p.model);
        auto *r = new QRadioButton(p.label + QStringLiteral("  ·  1회 대략 ") + Settings::fmt_krw(lo)
                                       + QStringLiteral("~") + Settings::fmt_krw(hi),
                                   presetBox);
        r->setToolTip(p.description);
        m_presets->addButton(r, i);
        m_presetRadios << r;
        pl->addWidget(r);
        auto *h = hint(p.description, presetBox);
        h->setContentsMargins(24, 0, 0, 4);
        pl->addWidget(h);
    }
    connect(m_presets, &QButtonGroup::idClicked, this, &SettingsDialog::choose_preset);
    cf->addRow(QStringLiteral("품질 단계"), presetBox);
    cf->addRow(hint(
        QStringLiteral("비용은 보통 길이의 요청 기준 대략값입니다. 큰 파일을 첨부하거나 긴 문서를 다루면 더 듭니다. "
                       "내 API 키를 쓰면 Anthropic 계정에서 쓴 만큼 차감됩니다 (환율 ₩1,400/$ 가정). "
                       "Quenlay 크레딧의 차감량은 [상점]에서 볼 수 있습니다."),
        claude));

    m_advBtn = new QPushButton(QStringLiteral("▸ 고급 (모델 직접 선택)"), claude);
    m_advBtn->setObjectName(QStringLiteral("LinkBtn"));
    m_advBtn->setCheckable(true);
    cf->addRow(m_advBtn);
    m_advBox = new QWidget(claude);
    auto *af = new QFormLayout(m_advBox);
    af->setContentsMargins(0, 0, 0, 0);
    m_model = new QComboBox(m_advBox);
    m_model->setEditable(true);
    m_model->addItems(Settings::MODELS);
    m_model->setCurrentText(m_settings.get_str(settings_key::model));
    m_effort = new QComboBox(m_advBox);
    m_effort->addItems(Settings::EFFORTS);
    m_effort->setCurrentText(m_settings.get_str(settings_key::effort));
    m_effort->setToolTip(QStringLiteral("높을수록 더 깊이 생각하지만 느리고 비용이 늘어납니다."));
    af->addRow(QStringLiteral("모델"), m_model);
    af->addRow(QStringLiteral("추론 강도"), m_effort);
    m_advBox->hide();
    cf->addRow(m_advBox);
    connect(m_advBtn, &QPushButton::toggled, this, [this](bool on) {
        m_advBox->setVisible(on);
        m_advBtn->setText((on ? QStringLiteral("▾") : QStringLiteral("▸")) + QStringLiteral(" 고급 (모델 직접 선택)"));
    });
    connect(m_model, &QComboBox::currentTextChanged, this, &SettingsDialog::mark_presets);
    connect(m_effort, &QComboBox::currentTextChanged, this, &SettingsDialog::mark_presets);

    m_claudeTest = new QPushButton(QStringLiteral("연결 확인"), claude);
    connect(m_claudeTest, &QPushButton::clicked, this, &SettingsDialog::test_claude);
    cf->addRow(m_claudeTest);
    lay->addWidget(claude);

    // 4 search
    auto *search = panel(body);
    auto *sf = panel_form(search);
    sf->addRow(section(QStringLiteral("웹 검색 (선택)"), search));
    sf->addRow(hint(QStringLiteral("기록을 작성할 때 웹 검색 결과를 참고하려면 SerpAPI 키를 넣으세요. "
                                   "없어도 다른 기능은 모두 쓸 수 있습니다."),
                    search));
    m_serpKey = new SecretField(m_settings.get_str(settings_key::serpapi_api_key),
                                SERP_HOST + QStringLiteral("에서 발급한 키 (선택)"), search);
    sf->addRow(QStringLiteral("API 키"), m_serpKey);
    auto *opts = new QWidget(search);
    auto *ol = new QHBoxLayout(opts);
    ol->setContentsMargins(0, 0, 0, 0);
    m_hl = new QLineEdit(m_settings.get_str(settings_key::serp_hl), opts);
    m_hl->setFixedWidth(60);
    m_gl = new QLineEdit(m_settings.get_str(settings_key::serp_gl), opts);
    m_gl->setFixedWidth(60);
    m_num = new QSpinBox(opts);
    m_num->setRange(1, 30);
    m_num->setValue(int(std::clamp<qint64>(m_settings.get_int(settings_key::serp_num), 1, 30)));
    ol->addWidget(new QLabel(QStringLiteral("언어"), opts));
    ol->addWidget(m_hl);
    ol->addWidget(new QLabel(QStringLiteral("국가"), opts));
    ol->addWidget(m_gl);
    ol->addWidget(new QLabel(QStringLiteral("결과 수"), opts));
    ol->addWidget(m_num);
    ol->addStretch(1);
    sf->addRow(QStringLiteral("검색 옵션"), opts);
    m_searchTest = new QPushButton(QStringLiteral("연결 확인"), search);
    connect(m_searchTest, &QPushButton::clicked, this, &SettingsDialog::test_search);
    sf->addRow(m_searchTest);
    lay->addWidget(search);

    // 5 advanced features
    auto *adv = panel(body);
    auto *vl = new QVBoxLayout(adv);
    vl->setContentsMargins(16, 14, 16, 14);
    vl->addWidget(section(QStringLiteral("고급 기능"), adv));
    m_workTab = new QCheckBox(QStringLiteral("작업 탭(파일 탐색기 · Claude Code) 사용"), adv);
    m_workTab->setChecked(m_settings.get_bool(settings_key::show_work_tab));
    vl->addWidget(m_workTab);
    vl->addWidget(hint(QStringLiteral("Claude Code로 폴더 속 파일을 직접 읽고 고치는 개발자용 기능입니다. "
                                      "Node.js와 Claude Code 설치, Claude 로그인이 따로 필요합니다."),
                       adv));
    lay->addWidget(adv);

    // 6 closing hint
    lay->addWidget(hint(QStringLiteral("키는 이 PC에만 저장되며 Quenlay 서버로 보내지 않습니다. "
                                       "AI 요청은 이 키로 Anthropic에 직접 전송됩니다."),
                        body));
    lay->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(18, 8, 18, 14);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    auto *save = new QPushButton(QStringLiteral("저장"), this);
    save->setObjectName(QStringLiteral("Primary"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &SettingsDialog::save);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);

    sync_key_row();
    mark_presets();
    // The page scrolls down, never sideways: the dialog is at least as wide as its content.
    setMinimumWidth(body->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width() + 2);
}

SettingsDialog::~SettingsDialog()
{
    if (m_test) m_test->cancel();
}

void SettingsDialog::done(int r)
{
    // A test still running reports to nobody.
    if (m_test) m_test->cancel();
    m_test.clear();
    QDialog::done(r);
}

void SettingsDialog::sync_key_row()
{
    const bool own = m_ownKey->isChecked();
    m_keyRow->setEnabled(own);
    if (auto *form = qobject_cast<QFormLayout *>(m_keyRow->parentWidget()->layout()))
        if (QWidget *label = form->labelForField(m_keyRow)) label->setEnabled(own);
}

void SettingsDialog::choose_preset(int index)
{
    if (index < 0 || index >= Settings::AI_PRESETS.size()) return;
    const AiPreset &p = Settings::AI_PRESETS.at(index);
    const QSignalBlocker bm(m_model), be(m_effort);
    m_model->setCurrentText(p.model);
    m_effort->setCurrentText(p.effort);
}

void SettingsDialog::mark_presets()
{
    const QString model = m_model->currentText().trimmed();
    const QString effort = m_effort->currentText();
    m_presets->setExclusive(false);
    for (int i = 0; i < m_presetRadios.size(); ++i) {
        const AiPreset &p = Settings::AI_PRESETS.at(i);
        const QSignalBlocker b(m_presetRadios.at(i));
        m_presetRadios.at(i)->setChecked(p.model == model && p.effort == effort);
    }
    m_presets->setExclusive(true);
}

bool SettingsDialog::testing() const { return m_test && !m_test->cancelled(); }

void SettingsDialog::run_test(QPushButton *button, std::function<QVariant(Worker &)> job)
{
    if (testing()) return;
    m_testButton = button;
    m_testButtonText = button->text();
    button->setEnabled(false);
    button->setText(QStringLiteral("확인 중…"));
    auto *w = new Worker(std::move(job));
    connect(w, &Worker::done, this, [this](const QVariant &v) {
        prompts().notice(this, QMessageBox::Information, QStringLiteral("연결 확인"), v.toString());
    });
    connect(w, &Worker::failed, this, [this](const QString &text) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("연결 실패"), text);
    });
    connect(w, &Worker::ended, this, [this, w] {
        if (m_test != w) return;
        m_test.clear();
        m_testButton->setEnabled(true);
        m_testButton->setText(m_testButtonText);
    });
    m_test = w;
    w->start();
}

void SettingsDialog::test_claude()
{
    const bool credits = m_credits->isChecked();
    QString key = m_key->text();
    if (key.isEmpty()) key = env("ANTHROPIC_API_KEY");
    QString model = m_model->currentText().trimmed();
    if (model.isEmpty()) model = Settings::DEFAULT_MODEL;
    const QString effort = m_effort->currentText();
    Settings *settings = &m_settings;  // lives until the process ends
    run_test(m_claudeTest, [=](Worker &w) -> QVariant {
        try {
            QString k = key;
            if (credits) {
                try {
                    k = Cloud(*settings).ensure();
                } catch (const CloudError &e) {
                    throw AIError(e.message());
                }
            }
            ClaudeClient client(k, model, effort);
            client.set_cancel_flag(&w.cancel_flag());
            const QString name = client.check();
            return QStringLiteral("연결되었습니다. AI 기능을 쓸 수 있습니다.\n(모델: ") + name + QLatin1Char(')');
        } catch (const AIError &) {
            throw;
        } catch (const Cancelled &) {
            throw;
        } catch (...) {
            const QString failure = Worker::failure_text(std::current_exception());
            const qsizetype cut = failure.indexOf(QStringLiteral(": "));
            const QString type = cut < 0 ? QStringLiteral("Error") : failure.left(cut);
            const QString msg = cut < 0 ? failure : failure.mid(cut + 2);
            throw AIError(QStringLiteral("연결하지 못했습니다. 인터넷 연결과 키를 확인해 주세요.\n(자세히: ") + type
                          + QStringLiteral(": ") + msg.left(120) + QLatin1Char(')'));
        }
    });
}

void SettingsDialog::test_search()
{
    QString key = m_serpKey->text();
    if (key.isEmpty()) key = env("SERPAPI_API_KEY");
    run_test(m_searchTest, [key, base = m_serpBase](Worker &) -> QVariant {
        const ojson acc = serp_account(key, base);
        QString left = QStringLiteral("?");
        for (const char *k : {"total_searches_left", "plan_searches_left"})
            if (acc.is_object() && acc.contains(k) && !acc[k].is_null()) {
                left = json::to_qstring(acc[k]);
                break;
            }
        return QStringLiteral("웹 검색이 연결되었습니다.\n이번 달 남은 검색: ") + left + QStringLiteral("회");
    });
}

void SettingsDialog::save()
{
    QString model = m_model->currentText().trimmed();
    if (model.isEmpty()) model = Settings::DEFAULT_MODEL;
    QString hl = m_hl->text().trimmed(), gl = m_gl->text().trimmed();
    if (hl.isEmpty()) hl = QStringLiteral("ko");
    if (gl.isEmpty()) gl = QStringLiteral("kr");
    const bool work = m_workTab->isChecked();
    const QString mode_before = m_settings.ai_mode();
    const bool work_before = m_settings.get_bool(settings_key::show_work_tab);
    try {
        m_settings.update(ojson{{settings_key::ai_mode, m_credits->isChecked() ? "credits" : "own_key"},
                                {settings_key::anthropic_api_key, m_key->text().toStdString()},
                                {settings_key::model, model.toStdString()},
                                {settings_key::effort, m_effort->currentText().toStdString()},
                                {settings_key::serpapi_api_key, m_serpKey->text().toStdString()},
                                {settings_key::serp_hl, hl.toStdString()},
                                {settings_key::serp_gl, gl.toStdString()},
                                {settings_key::serp_num, m_num->value()},
                                {settings_key::show_work_tab, work}});
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("AI 설정"),
                         QStringLiteral("설정을 저장하지 못했습니다.\n") + error_text(e));
        return;
    }
    if (m_settings.ai_mode() != mode_before) emit settings_signals().changed(settings_key::ai_mode);
    if (work != work_before) emit settings_signals().changed(settings_key::show_work_tab);
    accept();
}
