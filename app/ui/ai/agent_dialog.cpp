/*
 * A form dialog that edits one agent definition held as JSON. The constructor fills the widgets
 * from agent; collect() lays the widgets' values over that JSON, and the preview, the copy button
 * and accept() all read through it. refine() runs a Claude request on a worker, and the answer
 * comes back through apply_draft() into the same widgets, so nothing reaches agent until accept()
 * has passed its checks. m_worker marks the one refinement in flight and is cleared by
 * end_refine() or done().
 */
#include "ui/ai/agent_dialog.h"
#include "ui/common/line_fill.h"
#include "base/net/cloud.h"
#include "base/agents/agents.h"
#include "base/ai/claude_client.h"
#include "ui/ai/ai_notices.h"
#include "ui/common/clipboard_ui.h"
#include "ui/common/prompts.h"
#include "base/settings/settings.h"
#include "base/core/worker.h"
#include "ui/common/code_editor.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

// A definition that is not a JSON object becomes an empty object, so later reads and writes of
// members have an object to work on. Whether rec holds a value picks between converting and
// editing: it changes the texts and decides whether a refine button is made.
AgentDialog::AgentDialog(const ojson &def, const std::optional<QVariantMap> &rec, const QStringList &extra_fields,
                         Settings *settings, QWidget *parent)
    : QDialog(parent), agent(def.is_object() ? def : ojson::object()), m_rec(rec), m_extraFields(extra_fields),
      m_settings(settings)
{
    const bool convert = m_rec.has_value();
    setWindowTitle(convert ? QStringLiteral("에이전트로 변환") : QStringLiteral("에이전트 편집"));
    resize(820, 720);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(18, 16, 18, 16);
    lay->setSpacing(8);

    auto *heading = new QLabel(
        convert ? QStringLiteral("🤖  에이전트로 변환") : QStringLiteral("🤖  에이전트 편집"), this);
    heading->setObjectName(QStringLiteral("PageTitle"));
    lay->addWidget(heading);
    m_note = new QLabel(convert ? QStringLiteral("5W2H 각 칸을 그대로 옮긴 기본 변환입니다. [AI로 다듬기]를 누르면 "
                                                 "Claude가 구체적인 행동 지침으로 다시 씁니다.")
                                : QStringLiteral("스킬창에 등록된 에이전트의 정의를 수정합니다."),
                        this);
    m_note->setObjectName(QStringLiteral("PageSub"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    lay->addWidget(m_note);
    m_busy = new QProgressBar(this);
    // A range of 0 to 0 makes Qt draw a moving bar without a percentage, as the length of a
    // request is not known.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedHeight(4);
    m_busy->hide();
    lay->addWidget(m_busy);

    auto *form = new QFormLayout;
    m_title = line_fill::make(agents::text_member(agent, "title"), this);
    m_title->setPlaceholderText(QStringLiteral("스킬창에 표시할 이름 (한글 가능)"));
    m_name = line_fill::make(agents::text_member(agent, "name"), this);
    m_name->setPlaceholderText(QStringLiteral("영문 소문자·숫자·하이픈, 예) weekly-report-agent"));
    m_desc = line_fill::make(agents::text_member(agent, "description"), this);
    m_desc->setPlaceholderText(QStringLiteral("언제 이 에이전트를 쓰는지 (Claude가 호출 여부를 판단하는 데 사용)"));
    m_model = new QComboBox(this);
    for (const auto &[key, label] : agents::AGENT_MODELS()) m_model->addItem(label, key);
    QString model = agents::text_member(agent, "model");
    if (model.isEmpty()) model = QStringLiteral("inherit");
    // findData() gives -1 for a model the list does not hold; max() turns that into row 0, so the
    // first choice is shown and collect() will return it.
    m_model->setCurrentIndex(std::max(0, m_model->findData(model)));

    auto *toolsBox = new QWidget(this);
    auto *grid = new QGridLayout(toolsBox);
    grid->setContentsMargins(0, 0, 0, 0);
    // An empty list means no restriction, so it ticks the all-tools box; collect() writes the same
    // empty list back for that box.
    const QStringList tools = agents::tool_names(agent);
    m_allTools = new QCheckBox(QStringLiteral("모든 도구 (제한 없음)"), toolsBox);
    m_allTools->setChecked(tools.isEmpty());
    grid->addWidget(m_allTools, 0, 0, 1, 3);
    int i = 0;
    for (const auto &[name, label] : agents::AGENT_TOOLS()) {
        auto *box = new QCheckBox(label + QStringLiteral("  (") + name + QLatin1Char(')'), toolsBox);
        // The bare tool name is kept as a property because the box text also carries the label.
        // collect() and apply_draft() match on this property.
        box->setProperty("tool", name);
        box->setChecked(tools.contains(name));
        // Set by hand, since the toggled connection is made only after the loop.
        box->setEnabled(!m_allTools->isChecked());
        // Row 0 belongs to the all-tools box, so the tools start at row 1, three to a row: i = 4
        // lands in row 2, column 1.
        grid->addWidget(box, 1 + i / 3, i % 3);
        m_toolBoxes << box;
        ++i;
    }
    // The boxes are disabled but keep their ticks, so an earlier choice is still there when the
    // all-tools box is cleared again.
    connect(m_allTools, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox *b : std::as_const(m_toolBoxes)) b->setEnabled(!on);
    });
    form->addRow(QStringLiteral("표시 이름"), m_title);
    form->addRow(QStringLiteral("에이전트 ID"), m_name);
    form->addRow(QStringLiteral("설명"), m_desc);
    form->addRow(QStringLiteral("모델"), m_model);
    form->addRow(QStringLiteral("사용 도구"), toolsBox);
    lay->addLayout(form);

    m_tabs = new QTabWidget(this);
    m_prompt = new QPlainTextEdit(this);
    m_prompt->setPlainText(agents::text_member(agent, "prompt"));
    m_prompt->setTabChangesFocus(true);  // Tab goes on to the buttons, as in every dialog
    QFont promptFont;
    promptFont.setFamilies(
        {QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR"), QStringLiteral("NanumGothic")});
    promptFont.setPointSize(10);
    m_prompt->setFont(promptFont);
    m_preview = new QPlainTextEdit(this);
    m_preview->setReadOnly(true);
    QFont previewFont(code_font_family());
    previewFont.setPointSize(9);
    m_preview->setFont(previewFont);
    m_tabs->addTab(m_prompt, QStringLiteral("지시문 (시스템 프롬프트)"));
    m_tabs->addTab(m_preview, QStringLiteral(".claude/agents 파일 미리보기"));
    // Typing in the fields does not refresh the preview; switching tabs does, so it is current
    // whenever its tab is opened.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { rebuild_preview(); });
    lay->addWidget(m_tabs, 1);

    auto *buttons = new QHBoxLayout;
    // When a stored definition is edited m_refineBtn stays null, which end_refine() has to allow
    // for.
    if (convert) {
        m_refineBtn = new QPushButton(QStringLiteral("✨ AI로 다듬기"), this);
        connect(m_refineBtn, &QPushButton::clicked, this, &AgentDialog::refine);
        buttons->addWidget(m_refineBtn);
    }
    m_copyBtn = new QPushButton(QStringLiteral("파일 내용 복사"), this);
    // Copies what the fields hold at the moment of the click, without the checks that accept()
    // makes.
    connect(m_copyBtn, &QPushButton::clicked, this,
            [this] { clipboard_ui::copy_text(agents::to_markdown(collect()), m_copyBtn); });
    buttons->addWidget(m_copyBtn);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_okBtn = new QPushButton(convert ? QStringLiteral("스킬창에 등록") : QStringLiteral("저장"), this);
    m_okBtn->setObjectName(QStringLiteral("Primary"));
    m_okBtn->setDefault(true);
    connect(m_okBtn, &QPushButton::clicked, this, &AgentDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(m_okBtn);
    lay->addLayout(buttons);
    rebuild_preview();
}

AgentDialog::~AgentDialog()
{
    // Covers a dialog destroyed without going through done(). m_worker is a QPointer, so a worker
    // already deleted reads as null here.
    if (m_worker) m_worker->cancel();
}

// Starts from a copy of agent, so members that have no field in the form survive an edit. Nothing
// is checked here; that is left to accept().
ojson AgentDialog::collect() const
{
    ojson out = agent;
    const QString name = m_name->text().trimmed();
    const QString title = m_title->text().trimmed();
    // A blank title falls back to the ID: with no title and the ID weekly-report-agent, both
    // members get weekly-report-agent.
    out["title"] = (title.isEmpty() ? name : title).toStdString();
    out["name"] = name.toStdString();
    out["description"] = m_desc->text().trimmed().toStdString();
    out["model"] = m_model->currentData().toString().toStdString();
    ojson tools = ojson::array();
    // The list ends up empty both when all tools are allowed and when no box is ticked. The two
    // look alike in the result, so accept() has to look at the checkbox as well.
    if (!m_allTools->isChecked())
        for (const QCheckBox *b : m_toolBoxes)
            if (b->isChecked()) tools.push_back(b->property("tool").toString().toStdString());
    out["tools"] = tools;
    out["prompt"] = m_prompt->toPlainText().trimmed().toStdString();
    return out;
}

void AgentDialog::rebuild_preview()
{
    if (m_name->text().trimmed().isEmpty()) m_preview->setPlainText(QStringLiteral("(에이전트 ID를 입력하세요)"));
    else m_preview->setPlainText(agents::to_markdown(collect()));
}

// Both checks run on one snapshot from collect(), and that snapshot is what becomes agent. A
// failed check shows a notice and returns with the dialog open and agent unchanged.
void AgentDialog::accept()
{
    const ojson def = collect();
    const QString problem = agents::validate(def);
    if (!problem.isEmpty()) {
        prompts().notice(this, QMessageBox::Information, QStringLiteral("에이전트"), problem);
        return;
    }
    // An empty list would be stored as "no restriction", the opposite of ticking nothing, so it
    // passes only if the all-tools box is ticked.
    if (def["tools"].empty() && !m_allTools->isChecked()) {
        prompts().notice(this, QMessageBox::Information, QStringLiteral("에이전트"),
                         QStringLiteral("도구를 하나 이상 고르거나 '모든 도구'를 선택하세요."));
        return;
    }
    agent = def;
    QDialog::accept();
}

// QDialog's accept() and reject() both close through done(), so this override covers saving,
// cancelling and the Escape key.
void AgentDialog::done(int r)
{
    // A refinement still running is dropped: its answer must not land in a closed dialog.
    if (m_worker) m_worker->cancel();
    // Once cleared, refining() is false and the ended handler in refine() no longer matches this
    // worker.
    m_worker.clear();
    QDialog::done(r);
}

// Returns as soon as the worker has started; the outcome arrives later through the worker's
// signals. A call without a record, or while a refinement is running, does nothing.
void AgentDialog::refine()
{
    if (!m_rec || m_worker) return;
    const QString key = m_settings ? m_settings->anthropic_key() : QString();
    if (!has_claude_credentials(key)) {
        // The callback is empty, so the notice's first button opens nothing from here. That is why
        // the text tells the user to close this dialog first.
        ask_open_settings(
            this, QStringLiteral("AI 설정 필요"),
            NO_CLAUDE_KEY + QLatin1Char('\n')
                + (m_settings && m_settings->ai_mode() == QLatin1String("credits")
                       ? cloud::MSG_NO_ACCOUNT
                       : QStringLiteral("이 창을 닫은 뒤 [AI 설정]에서 Quenlay 크레딧을 켜거나 내 API 키를 입력하세요.")),
            {});
        return;
    }
    // Settings and record are copied into locals before the worker starts, so its lambda uses
    // neither the dialog nor m_settings.
    const QString model = m_settings ? m_settings->get_str(settings_key::model) : QString();
    const QString effort = m_settings ? m_settings->get_str(settings_key::effort) : QString();
    const QVariantMap rec = *m_rec;
    const QStringList extra = m_extraFields;

    m_refineBtn->setEnabled(false);
    m_busy->show();
    m_note->setText(QStringLiteral("Claude가 에이전트 정의를 작성하는 중…"));
    auto *w = new Worker([=](Worker &self) -> QVariant {
        ClaudeClient client(key, model, effort);
        // Shares the worker's flag with the client, so a cancel() on the worker is visible to the
        // request.
        client.set_cancel_flag(&self.cancel_flag());
        return QVariant::fromValue(client.to_agent(rec, extra));
    });
    // The signals are connected before start(), so none can be missed, and with this as the
    // context object Qt drops the connections when the dialog is destroyed.
    connect(w, &Worker::done, this, [this](const QVariant &v) { apply_draft(v.value<ai_ops::AgentDraft>()); });
    // A failure leaves the fields as they were. The note tells an answer that could not be used
    // from other failures, and is_missing_key() then decides which notice follows.
    connect(w, &Worker::failed, this, [this](const QString &msg) {
        m_note->setText(msg == ai_ops::UNUSABLE_ANSWER_MSG
                            ? QStringLiteral("Claude의 답을 쓸 수 없어 다듬지 못했습니다. 지금 내용을 그대로 쓰거나 "
                                             "직접 고칠 수 있습니다.")
                            : QStringLiteral("AI로 다듬지 못했습니다. 기본 변환 내용을 그대로 쓰거나 직접 고칠 수 "
                                             "있습니다."));
        if (is_missing_key(msg))
            ask_open_settings(this, QStringLiteral("AI 설정 필요"),
                              msg + QLatin1Char('\n') + QStringLiteral("이 창을 닫은 뒤 [AI 설정]에서 입력하세요."),
                              {});
        else prompts().notice(this, QMessageBox::Warning, QStringLiteral("AI로 다듬기"), msg);
    });
    // The comparison keeps a late signal from an earlier worker from ending the busy state of a
    // newer one. w is only compared here, not dereferenced.
    connect(w, &Worker::ended, this, [this, w] {
        if (m_worker == w) end_refine();
    });
    // Assigned before start(), so the ended handler can already recognise w when the signal
    // arrives.
    m_worker = w;
    w->start();
}

// Leaves m_note alone, because the outcome of the refinement is written there.
void AgentDialog::end_refine()
{
    m_worker.clear();
    if (m_refineBtn) m_refineBtn->setEnabled(true);
    m_busy->hide();
}

namespace {

// Replaces a field's text as one step the field's own undo takes back.
void replace_undoable(QLineEdit *edit, const QString &text)
{
    // Equal text is left alone, so no needless undo step is added and the cursor stays where it
    // is.
    if (edit->text() == text) return;
    // insert() over a selection can be undone, whereas setText() would clear the field's undo
    // history.
    edit->selectAll();
    edit->insert(text);
    edit->setCursorPosition(0);  // shown from its beginning, as a filled field is
}

void replace_undoable(QPlainTextEdit *edit, const QString &text)
{
    if (edit->toPlainText() == text) return;
    // The change goes through a cursor because setPlainText() would reset the undo history. The
    // edit block joins the removal and the insertion into one step.
    QTextCursor c(edit->document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.endEditBlock();
}

}  // namespace

// Works member by member: an absent one leaves its field alone and adds the field's label to
// unused, which the closing note lists. The display name and the model are not changed by a draft.
void AgentDialog::apply_draft(const ai_ops::AgentDraft &draft)
{
    // Only what the answer gave in the right shape replaces what the dialog holds.
    QStringList unused;
    if (draft.name) replace_undoable(m_name, agents::slugify(*draft.name, m_name->text()));
    else unused << QStringLiteral("에이전트 ID");
    if (draft.description) replace_undoable(m_desc, *draft.description);
    else unused << QStringLiteral("설명");
    // An empty list from the model says "no tools", never "every tool": the user's choice stays.
    bool toolsKept = false;
    if (draft.tools && !draft.tools->isEmpty()) {
        // Clearing this box enables the tool boxes through its toggled signal. Each box is then
        // set from the draft; a drafted tool that has no box is dropped, and if no box ends up
        // ticked accept() asks for a choice.
        m_allTools->setChecked(false);
        for (QCheckBox *b : std::as_const(m_toolBoxes))
            b->setChecked(draft.tools->contains(b->property("tool").toString()));
    } else if (draft.tools) {
        toolsKept = true;
    } else {
        unused << QStringLiteral("사용 도구");
    }
    if (draft.prompt) replace_undoable(m_prompt, *draft.prompt);
    else unused << QStringLiteral("지시문");
    // Empty unless the tools were kept, so both notes below can join it in without a test.
    const QString kept =
        toolsKept ? QStringLiteral("Claude는 도구가 필요 없다고 답했습니다. 사용 도구는 그대로 두었습니다. ") : QString();
    // For a draft with only a name and a prompt, unused holds the labels of the description and
    // the tools.
    if (unused.isEmpty())
        m_note->setText(QStringLiteral("Claude가 다듬은 결과입니다. ") + kept
                        + QStringLiteral("필요하면 직접 고친 뒤 등록하세요."));
    else
        m_note->setText(QStringLiteral("Claude의 답 중 ") + unused.join(QStringLiteral(", "))
                        + QStringLiteral("은(는) 형식이 맞지 않아 쓸 수 없었습니다. 그 칸은 그대로 두었습니다. ") + kept
                        + QStringLiteral("필요하면 직접 고친 뒤 등록하세요."));
    // Filling the fields switches no tab, so the preview has to be rebuilt explicitly.
    rebuild_preview();
}
