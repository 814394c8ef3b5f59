/*
 * Walks a new user through three pages: an introduction, a choice of starting data and the
 * optional AI connection. The constructor builds all pages at once, and every page change goes
 * through _go, which brings the buttons and the step counter in line with the page. _next drives
 * the guide forward: leaving the data page writes the chosen data to the database once, guarded by
 * `installed`, and the last page closes the dialog as accepted. The database is held by reference
 * and must outlive the dialog.
 */
#include "ui/help/onboarding.h"
#include "ui/common/plain_label.h"
#include "base/core/clock.h"
#include "base/core/defaults.h"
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
    // The order of the pages matters: _next recognises the data page by its index 1. The pages are
    // created without a parent, and the stack takes ownership of them here.
    stack->addWidget(_intro_page());
    stack->addWidget(_data_page());
    stack->addWidget(_ai_page());
    col->addWidget(stack, 1);

    auto *nav = new QHBoxLayout;
    step_label = plain_label({}, "CardHint", this);
    nav->addWidget(step_label);
    nav->addStretch(1);
    back_button = new QPushButton(QStringLiteral("이전"), this);
    next_button = new QPushButton(QStringLiteral("다음"), this);
    next_button->setObjectName("Primary");
    // Being the default is not enough for Enter: in a QDialog a focused push button takes Enter
    // itself. After a click on the back button Enter would go back again, which is why _go also
    // moves the focus.
    next_button->setDefault(true);
    nav->addWidget(back_button);
    nav->addWidget(next_button);
    col->addLayout(nav);

    // Reads the current page at the time of the click. _go clamps the result, so a step before the
    // first page stays on the first.
    connect(back_button, &QPushButton::clicked, this, [this] { _go(stack->currentIndex() - 1); });
    connect(next_button, &QPushButton::clicked, this, &OnboardingDialog::_next);
    // Needs the stack, both buttons and the label to exist already. It also sets their first
    // state: back button hidden, counter at "1 / 3".
    _go(0);
    // Wrapped texts need more height at the narrowest width than the layout's own
    // minimum tells the window, so the dialog keeps that height as its minimum.
    const int narrowest = minimumSizeHint().width();
    // The stack's layout measures all its pages, not just the visible one, so this minimum also
    // leaves room for the pages that come later.
    setMinimumSize(narrowest, std::max(minimumSizeHint().height(), layout()->totalHeightForWidth(narrowest)));
}

// Returns a frame without a parent; the page layout it is added to gives it one. `section` goes to
// the tile as its key, while title and body are shown as plain text. The text column has the
// stretch, so it takes the width left beside the tile.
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
    text->addWidget(plain_label(title, "PanelTitle", card));
    text->addWidget(plain_label(body, "CardHint", card, true));
    row->addLayout(text, 1);
    return card;
}

// Keeps none of its widgets in members, since nothing on this page is read back later.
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
    titles->addWidget(plain_label(QStringLiteral("Quenlay에 오신 것을 환영합니다"), "PageTitle", page));
    titles->addWidget(
        plain_label(QStringLiteral("의뢰는 퀘스트로, 일은 게임처럼 — 프리랜서의 의뢰·일정·할 일을 한곳에서"), "PageSub",
                    page, true));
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

// Only collects choices: the two boxes are kept in members, and nothing is written until _next
// leaves this page.
QWidget *OnboardingDialog::_data_page()
{
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(plain_label(QStringLiteral("시작 데이터"), "PageTitle", page));
    templates_box =
        new QCheckBox(QStringLiteral("프리랜서용 기본 분류 만들기 — 의뢰·견적 / 회의록 / 아이디어·메모"), page);
    templates_box->setChecked(true);
    col->addWidget(templates_box);
    col->addWidget(plain_label(QStringLiteral("분류마다 5W2H 칸의 예시 문구와 전용 항목(견적 금액 등)이 들어 있습니다. "
                                              "[분류 관리]에서 언제든 바꿀 수 있습니다."),
                               "CardHint", page, true));
    col->addSpacing(6);
    sample_box =
        new QCheckBox(QStringLiteral("샘플 의뢰 1건 넣어 보기 — 기록 · 퀘스트 3개 · 고객 · 장소 · 내일 미팅"), page);
    // Both boxes start ticked, so a user who just presses Enter through the guide gets the sample
    // data.
    sample_box->setChecked(true);
    col->addWidget(sample_box);
    col->addWidget(plain_label(
        QStringLiteral(
            "이름 앞에 [샘플]이 붙습니다. 둘러본 뒤 정보 창(F1)의 [샘플 데이터 지우기]로 한 번에 지울 수 있습니다."),
        "CardHint", page, true));
    col->addStretch(1);
    return page;
}

// Nothing on this page has to be filled in: the next button finishes the guide whether or not the
// settings were opened.
QWidget *OnboardingDialog::_ai_page()
{
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(plain_label(QStringLiteral("AI 연결 (선택)"), "PageTitle", page));
    col->addWidget(plain_label(
        QStringLiteral("의뢰서를 퀘스트로 나누기, 5W2H 자동 작성, 일정 AI 비서는 Anthropic의 Claude를 사용합니다.\n"
                       "\n"
                       "· Claude API 키가 필요합니다 (console.anthropic.com에서 발급, 사용한 만큼 요금이 붙습니다).\n"
                       "· 키는 이 PC에만 저장되고, AI를 쓸 때만 요청 내용이 전송됩니다.\n"
                       "· 지금 하지 않아도 됩니다. 기록·일정·퀘스트·알림은 AI 없이도 모두 쓸 수 있습니다."),
        nullptr, page, true));
    auto *row = new QHBoxLayout;
    ai_button = new QPushButton(QStringLiteral("AI 설정 열기"), page);
    // The callback is checked at the click, so without one the button does nothing. The guide
    // stays open behind whatever the callback shows.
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
    // With three pages `last` is 2, so -1 becomes 0 and 5 becomes 2.
    index = std::clamp(index, 0, last);
    stack->setCurrentIndex(index);
    back_button->setVisible(index > 0);
    // Only the caption changes on the last page; _next makes its own test for the end, and the two
    // must agree. For index 1 the page shows the back button, the ordinary caption and "2 / 3";
    // for index 2 it shows the start caption and "3 / 3".
    next_button->setText(index == last ? QStringLiteral("시작하기") : QStringLiteral("다음"));
    step_label->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(stack->count()));
    // Each page starts on its way on, so Enter alone walks through the guide.
    next_button->setFocus(Qt::OtherFocusReason);
}

void OnboardingDialog::_next()
{
    const int index = stack->currentIndex();
    // The data is written on the way forward out of the data page, so closing the guide earlier
    // adds nothing. Pages change one step at a time, so the end can't be reached without passing
    // here.
    if (index == 1 && !installed) {
        // Set before the attempt, so going back and pressing next again neither adds the data
        // twice nor retries after a failure. The boxes are locked for the same reason: later
        // changes to them would have no effect.
        installed = true;
        const bool sample = sample_box->isChecked();
        const bool cats = templates_box->isChecked();
        templates_box->setEnabled(false);
        sample_box->setEnabled(false);
        try {
            // The sample box takes precedence: with both ticked only install_sample is called, and
            // install_templates runs when the categories box alone is ticked. With neither ticked
            // nothing is written, yet the step still counts as done.
            if (sample) install_sample(m_db);
            else if (cats) install_templates(m_db);
        } catch (const std::exception &e) {
            // A failure is reported but does not hold the user here; after the notice the guide
            // moves on to the AI page.
            prompts().notice(this, QMessageBox::Warning, QStringLiteral("시작 데이터"),
                             QStringLiteral("시작 데이터를 넣지 못했습니다.\n") + error_text(e));
        }
    }
    // Compared with the page count instead of a fixed number, so a page added at the end moves the
    // finish along with it.
    if (index == stack->count() - 1) {
        accept();
        return;
    }
    _go(index + 1);
}
