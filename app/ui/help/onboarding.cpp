#include "ui/help/onboarding.h"
#include "base/core/clock.h"
#include "base/store/db.h"
#include "base/store/world_words.h"
#include "base/core/errors.h"
#include "ui/theme/icons.h"
#include "ui/common/prompts.h"
#include <QLayout>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The prefix test of removal and of has_sample goes without the blank, so a
// name the user typed as "[샘플]제목" counts too.
const QString MARK = QStringLiteral("[샘플]");

QVariantMap hints(const char *who, const char *what, const char *when, const char *where, const char *why,
                  const char *how, const char *how_much)
{
    return {{"who", QString::fromUtf8(who)},          {"what", QString::fromUtf8(what)},
            {"when", QString::fromUtf8(when)},        {"where", QString::fromUtf8(where)},
            {"why", QString::fromUtf8(why)},          {"how", QString::fromUtf8(how)},
            {"how_much", QString::fromUtf8(how_much)}};
}

QLabel *label(const QString &text, const char *name, QWidget *parent, bool wrap = false)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(wrap);
    return l;
}
}  // namespace

const QString SAMPLE = MARK + QLatin1Char(' ');

const QList<QVariantMap> FREELANCER_TEMPLATES = {
    {{"name", QStringLiteral("의뢰·견적")},
     {"color", QStringLiteral("#6366F1")},
     {"description", QStringLiteral("고객 의뢰를 받아 범위·일정·금액을 정리")},
     {"hints", hints("고객 (회사·담당자)", "의뢰 내용과 산출물", "마감일·납품일", "미팅·작업 장소",
                     "고객이 원하는 결과", "작업 방식과 단계", "견적 금액·예상 작업 시간")},
     {"extra_fields",
      QStringList{QStringLiteral("고객 연락처"), QStringLiteral("견적 금액"), QStringLiteral("계약 상태")}}},
    {{"name", QStringLiteral("회의록")},
     {"color", QStringLiteral("#0EA5A4")},
     {"description", QStringLiteral("미팅 내용과 결정 사항, 다음 할 일")},
     {"hints", hints("참석자", "논의한 안건", "회의 일시", "회의 장소·온라인", "회의 목적", "결정 사항과 다음 할 일",
                     "예산·수량 등 숫자")},
     {"extra_fields", QStringList{QStringLiteral("결정 사항"), QStringLiteral("다음 미팅")}}},
    {{"name", QStringLiteral("아이디어·메모")},
     {"color", QStringLiteral("#F59E0B")},
     {"description", QStringLiteral("떠오른 아이디어와 자료를 5W2H로 정리")},
     {"hints",
      hints("관련된 사람", "아이디어", "언제 해 볼지", "어디에 쓸지", "왜 좋은지", "어떻게 해 볼지", "드는 비용·시간")},
     {"extra_fields", QStringList{}}},
};

QMap<QString, qint64> install_templates(Database &db)
{
    QSet<QString> present;
    for (const QVariantMap &t : db.templates()) present.insert(t.value("name").toString());
    for (const QVariantMap &t : FREELANCER_TEMPLATES) {
        const QString name = t.value("name").toString();
        if (present.contains(name)) continue;
        db.save_template(t);
        present.insert(name);
    }
    QMap<QString, qint64> ids;
    // A name stored twice keeps its first category, the one listed first.
    for (const QVariantMap &t : db.templates()) {
        const QString name = t.value("name").toString();
        if (!ids.contains(name)) ids.insert(name, t.value("id").toLongLong());
    }
    return ids;
}

void install_sample(Database &db)
{
    const QMap<QString, qint64> ids = install_templates(db);
    const QDate today = clock_::today();
    const QDate tomorrow = today.addDays(1);
    const QDate due = today.addDays(10);  // ten days from installing: 30 Jan gives 2/9
    const QString md = QStringLiteral("M/d");

    db.save_record({
        {"template_id", ids.value(QStringLiteral("의뢰·견적"))},
        {"title", SAMPLE + QStringLiteral("A사 상세페이지 제작 의뢰")},
        {"status", QUEST_ACTIVE},
        {"priority", QStringLiteral("높음")},
        {"tags", QStringLiteral("샘플, 외주")},
        {"who", QStringLiteral("A사 마케팅팀 김담당")},
        {"what", QStringLiteral("신제품 상세페이지 5장 (PC·모바일)")},
        {"when", QStringLiteral("시안 %1 미팅 · 최종 납품 %2").arg(tomorrow.toString(md), due.toString(md))},
        {"where", QStringLiteral("A사 강남 사무실 미팅 · 원격 작업")},
        {"why", QStringLiteral("신제품 출시에 맞춰 구매 전환율을 높이기")},
        {"how", QStringLiteral("1) 요구사항 정리 2) 시안 2개 3) 피드백 1회 반영 4) 최종 파일 납품")},
        {"how_much", QStringLiteral("150만 원 · 약 20시간")},
        {"extra", QVariantList{QVariantList{QStringLiteral("견적 금액"), QStringLiteral("1,500,000원")},
                               QVariantList{QStringLiteral("계약 상태"), QStringLiteral("계약 완료")}}},
        {"notes", QStringLiteral("샘플 데이터입니다. 정보 창(F1)에서 한 번에 지울 수 있습니다.")},
    });

    struct Quest {
        QString name, purpose, objective;
        int goal;
    };
    const QList<Quest> quests = {
        {QStringLiteral("요구사항 정리하기"), QStringLiteral("작업 범위 확정"), QStringLiteral("체크리스트 작성"), 1},
        {QStringLiteral("시안 2개 만들기"), QStringLiteral("방향 고르기"), QStringLiteral("시안"), 2},
        {QStringLiteral("최종 파일 납품하기"), QStringLiteral("납품하고 대금 받기"),
         QStringLiteral("PC·모바일 파일 전달"), 1},
    };
    for (const Quest &q : quests) {
        db.wm_save(QStringLiteral("wm_quests"),
                   {{"group_name", SAMPLE + QStringLiteral("A사 상세페이지")},
                    {"name", q.name},
                    {"status", QUEST_WAITING},
                    {"purpose", q.purpose},
                    {"objectives", QVariantList{QVariantMap{{"text", q.objective}, {"cur", 0}, {"goal", q.goal}}}},
                    {"fee", q.name.contains(QStringLiteral("납품")) ? qint64(1500000) : qint64(0)}});
    }

    db.wm_save(QStringLiteral("wm_items"), {{"kind", QStringLiteral("who")},
                                            {"name", SAMPLE + QStringLiteral("A사 김담당")},
                                            {"icon", QStringLiteral("\U0001F9D1\u200D\U0001F4BC")},
                                            {"value", QStringLiteral("마케팅팀 · 010-0000-0000")},
                                            {"description", QStringLiteral("상세페이지 의뢰 담당자")}});
    db.wm_save(QStringLiteral("wm_items"), {{"kind", QStringLiteral("where")},
                                            {"name", SAMPLE + QStringLiteral("A사 강남 사무실")},
                                            {"icon", QStringLiteral("\U0001F3E2")},
                                            {"value", QStringLiteral("서울 강남구 (예시 주소)")},
                                            {"description", QStringLiteral("시안 미팅 장소")}});

    db.ev_save({{"date", tomorrow.toString(QStringLiteral("yyyy-MM-dd"))},
                {"start", 14},
                {"end", 15},
                {"all_day", false},
                {"kind", QStringLiteral("work")},
                {"title", SAMPLE + QStringLiteral("A사 시안 미팅")},
                {"place", SAMPLE + QStringLiteral("A사 강남 사무실")},
                {"rep", QStringLiteral("none")}});
}

int remove_sample(Database &db)
{
    // One savepoint: a failure halfway leaves every sample row in place.
    Transaction tr(db);
    int count = 0;
    for (const QVariantMap &r : db.records(0, {}, MARK)) {
        if (!r.value("title").toString().startsWith(MARK)) continue;
        if (!db.delete_record(r.value("id").toLongLong()).isEmpty()) ++count;
    }
    for (const QVariantMap &q : db.wm_list(QStringLiteral("wm_quests"))) {
        if (!q.value("group_name").toString().startsWith(MARK) && !q.value("name").toString().startsWith(MARK))
            continue;
        db.wm_delete(QStringLiteral("wm_quests"), q.value("id").toLongLong());
        ++count;
    }
    for (const QVariantMap &it : db.wm_list(QStringLiteral("wm_items"))) {
        if (!it.value("name").toString().startsWith(MARK)) continue;
        db.wm_delete(QStringLiteral("wm_items"), it.value("id").toLongLong());
        ++count;
    }
    for (const QVariantMap &ev : db.ev_list()) {
        if (!ev.value("title").toString().startsWith(MARK)) continue;
        db.ev_delete(ev.value("id").toLongLong());
        ++count;
    }
    tr.commit();
    return count;
}

bool has_sample(const Database &db)
{
    for (const QVariantMap &r : db.records(0, {}, MARK))
        if (r.value("title").toString().startsWith(MARK)) return true;
    return false;
}

// ---------------------------------------------------------------- the guide

OnboardingDialog::OnboardingDialog(Database &db, std::function<void()> open_ai_settings, QWidget *parent)
    : QDialog(parent), m_db(db), m_openAi(std::move(open_ai_settings))
{
    setWindowTitle(QStringLiteral("Quenlay 시작하기"));
    resize(620, 560);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(10);

    stack = new QStackedWidget(this);
    stack->addWidget(_intro_page());
    stack->addWidget(_data_page());
    stack->addWidget(_ai_page());
    col->addWidget(stack, 1);

    auto *nav = new QHBoxLayout;
    step_label = label({}, "CardHint", this);
    nav->addWidget(step_label);
    nav->addStretch(1);
    back_button = new QPushButton(QStringLiteral("이전"), this);
    next_button = new QPushButton(QStringLiteral("다음"), this);
    next_button->setObjectName("Primary");
    next_button->setDefault(true);
    nav->addWidget(back_button);
    nav->addWidget(next_button);
    col->addLayout(nav);

    connect(back_button, &QPushButton::clicked, this, [this] { _go(stack->currentIndex() - 1); });
    connect(next_button, &QPushButton::clicked, this, &OnboardingDialog::_next);
    _go(0);
    // Wrapped texts need more height at the narrowest width than the layout's own
    // minimum tells the window, so the dialog keeps that height as its minimum.
    const int narrowest = minimumSizeHint().width();
    setMinimumSize(narrowest, std::max(minimumSizeHint().height(), layout()->totalHeightForWidth(narrowest)));
}

QWidget *OnboardingDialog::_card(const QString &section, const QString &title, const QString &body)
{
    auto *card = new QFrame;
    card->setObjectName("Card");
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new icons::TileLabel(section, 34, card), 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(label(title, "PanelTitle", card));
    text->addWidget(label(body, "CardHint", card, true));
    row->addLayout(text, 1);
    return card;
}

QWidget *OnboardingDialog::_intro_page()
{
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(new icons::TileLabel(QStringLiteral("brand"), 44, page));
    head->addSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->addWidget(label(QStringLiteral("Quenlay에 오신 것을 환영합니다"), "PageTitle", page));
    titles->addWidget(label(QStringLiteral("의뢰는 퀘스트로, 일은 게임처럼 — 프리랜서의 의뢰·일정·할 일을 한곳에서"),
                            "PageSub", page, true));
    head->addLayout(titles, 1);
    col->addLayout(head);
    col->addSpacing(6);
    col->addWidget(_card(
        QStringLiteral("records"), QStringLiteral("의뢰를 5W2H로 기록"),
        QStringLiteral("누가·무엇을·언제·어디서·왜·어떻게·얼마나 — 7칸만 채우면 빠진 정보 없이 의뢰가 정리됩니다.")));
    col->addWidget(
        _card(QStringLiteral("quest"), QStringLiteral("할 일은 퀘스트로"),
              QStringLiteral("의뢰서를 넣으면 AI가 단계별 퀘스트로 나눠 줍니다. 끝낼 때마다 스킬 레벨이 오릅니다.")));
    col->addWidget(
        _card(QStringLiteral("sched"), QStringLiteral("일정 · 알림 · 투두리스트"),
              QStringLiteral("미팅 15분 전 알림, 마감일 있는 할 일, 일정을 보고 다음 할 일을 제안하는 AI 비서.")));
    col->addWidget(
        _card(QStringLiteral("item"), QStringLiteral("내 일의 세계 (아이템창 · I 키)"),
              QStringLiteral(
                  "고객·협력사(인물/조직), 파일·자료(아이템), 미팅 장소(장소)를 모아 두면 문서와 AI가 함께 씁니다.")));
    col->addStretch(1);
    return page;
}

QWidget *OnboardingDialog::_data_page()
{
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(label(QStringLiteral("시작 데이터"), "PageTitle", page));
    templates_box =
        new QCheckBox(QStringLiteral("프리랜서용 기본 분류 만들기 — 의뢰·견적 / 회의록 / 아이디어·메모"), page);
    templates_box->setChecked(true);
    col->addWidget(templates_box);
    col->addWidget(label(QStringLiteral("분류마다 5W2H 칸의 예시 문구와 전용 항목(견적 금액 등)이 들어 있습니다. "
                                        "[분류 관리]에서 언제든 바꿀 수 있습니다."),
                         "CardHint", page, true));
    col->addSpacing(6);
    sample_box =
        new QCheckBox(QStringLiteral("샘플 의뢰 1건 넣어 보기 — 기록 · 퀘스트 3개 · 고객 · 장소 · 내일 미팅"), page);
    sample_box->setChecked(true);
    col->addWidget(sample_box);
    col->addWidget(label(
        QStringLiteral(
            "이름 앞에 [샘플]이 붙습니다. 둘러본 뒤 정보 창(F1)의 [샘플 데이터 지우기]로 한 번에 지울 수 있습니다."),
        "CardHint", page, true));
    col->addStretch(1);
    return page;
}

QWidget *OnboardingDialog::_ai_page()
{
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(label(QStringLiteral("AI 연결 (선택)"), "PageTitle", page));
    col->addWidget(label(
        QStringLiteral("의뢰서를 퀘스트로 나누기, 5W2H 자동 작성, 일정 AI 비서는 Anthropic의 Claude를 사용합니다.\n"
                       "\n"
                       "· Claude API 키가 필요합니다 (console.anthropic.com에서 발급, 사용한 만큼 요금이 붙습니다).\n"
                       "· 키는 이 PC에만 저장되고, AI를 쓸 때만 요청 내용이 전송됩니다.\n"
                       "· 지금 하지 않아도 됩니다. 기록·일정·퀘스트·알림은 AI 없이도 모두 쓸 수 있습니다."),
        nullptr, page, true));
    auto *row = new QHBoxLayout;
    ai_button = new QPushButton(QStringLiteral("AI 설정 열기"), page);
    connect(ai_button, &QPushButton::clicked, this, [this] {
        if (m_openAi) m_openAi();
    });
    row->addWidget(ai_button);
    row->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);
    return page;
}

void OnboardingDialog::_go(int index)
{
    const int last = stack->count() - 1;
    index = std::clamp(index, 0, last);
    stack->setCurrentIndex(index);
    back_button->setVisible(index > 0);
    next_button->setText(index == last ? QStringLiteral("시작하기") : QStringLiteral("다음"));
    step_label->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(stack->count()));
    // Each page starts on its way on, so Enter alone walks through the guide.
    next_button->setFocus(Qt::OtherFocusReason);
}

void OnboardingDialog::_next()
{
    const int index = stack->currentIndex();
    if (index == 1 && !installed) {
        installed = true;
        const bool sample = sample_box->isChecked();
        const bool cats = templates_box->isChecked();
        templates_box->setEnabled(false);
        sample_box->setEnabled(false);
        try {
            if (sample) install_sample(m_db);
            else if (cats) install_templates(m_db);
        } catch (const std::exception &e) {
            prompts().notice(this, QMessageBox::Warning, QStringLiteral("시작 데이터"),
                             QStringLiteral("시작 데이터를 넣지 못했습니다.\n") + error_text(e));
        }
    }
    if (index == stack->count() - 1) {
        accept();
        return;
    }
    _go(index + 1);
}
