/*
 * Fills a database with starter categories and one connected sample request, and takes the sample
 * out again. install_sample() runs install_templates() first because its record needs a category
 * id, then writes the record, quests, items and event. Removal keeps no list of ids but finds rows
 * by the MARK prefix, so a row added to the sample must carry it in a field that remove_sample()
 * tests. The categories carry no marker and stay.
 */
#include "base/help/sample_data.h"
#include "base/core/clock.h"
#include "base/core/defaults.h"
#include "base/store/db.h"
#include "base/store/world_words.h"
#include <QSet>
#include <algorithm>

namespace {
// The prefix test of removal and of has_sample goes without the blank, so a
// name the user typed as "[샘플]제목" counts too.
const QString MARK = QStringLiteral("[샘플]");

// The arguments follow the key order from who to how_much. All are plain strings, so swapped ones
// still compile and end up under the wrong key.
QVariantMap hints(const char *who, const char *what, const char *when, const char *where, const char *why,
                  const char *how, const char *how_much)
{
    return {{"who", QString::fromUtf8(who)},          {"what", QString::fromUtf8(what)},
            {"when", QString::fromUtf8(when)},        {"where", QString::fromUtf8(where)},
            {"why", QString::fromUtf8(why)},          {"how", QString::fromUtf8(how)},
            {"how_much", QString::fromUtf8(how_much)}};
}
}  // namespace

// MARK has to be defined above this line, since globals in one source file are initialised from
// top to bottom. A global in another source file cannot count on SAMPLE or FREELANCER_TEMPLATES
// being ready during its own initialisation.
const QString SAMPLE = MARK + QLatin1Char(' ');

// The name is the key: install_templates() compares by it and install_sample() looks up the first
// category by it. A category renamed here counts as missing and is added beside the one stored
// under the old name.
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

// Compares names only, so a stored category of the same name keeps its own colour, hints and
// fields. The list is read a second time because it then includes the categories just saved, with
// their ids.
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

    // ids.value() gives 0 for an unknown name, so the category name must match the one in
    // FREELANCER_TEMPLATES exactly. The labels in extra likewise repeat names from that category's
    // extra_fields.
    db.save_record({
        {"template_id", ids.value(QStringLiteral("의뢰·견적"))},
        {"title", SAMPLE + QStringLiteral("A사 상세페이지 제작 의뢰")},
        {"status", defaults::STATUS_IN_PROGRESS},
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
    // The marker stands in group_name and not in name, which is why removal tests both. The fee
    // depends on the word 납품 in the quest name: only the last quest has it and gets 1500000, the
    // amount quoted in the record, while the other two get 0.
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
    // The name is the same text as the place of the event below, so change the two together.
    db.wm_save(QStringLiteral("wm_items"), {{"kind", QStringLiteral("where")},
                                            {"name", SAMPLE + QStringLiteral("A사 강남 사무실")},
                                            {"icon", QStringLiteral("\U0001F3E2")},
                                            {"value", QStringLiteral("서울 강남구 (예시 주소)")},
                                            {"description", QStringLiteral("시안 미팅 장소")}});

    // Tomorrow is also the meeting date in the record's when text, so the two agree. Removal goes
    // by the title; the marker in place is not tested.
    db.ev_save({{"date", tomorrow.toString(QStringLiteral("yyyy-MM-dd"))},
                {"start", 14},
                {"end", 15},
                {"all_day", false},
                {"kind", QStringLiteral("work")},
                {"title", SAMPLE + QStringLiteral("A사 시안 미팅")},
                {"place", SAMPLE + QStringLiteral("A사 강남 사무실")},
                {"rep", QStringLiteral("none")}});
}

// After one install with nothing edited the count is 7: one record, three quests, two items and
// one event. A row whose marker the user has edited away is not found and stays.
int remove_sample(Database &db)
{
    // One savepoint: a failure halfway leaves every sample row in place.
    Transaction tr(db);
    int count = 0;
    for (const QVariantMap &r : db.records(0, {}, MARK)) {
        // The marker is already passed to records(), but this test decides: a record with the
        // marker elsewhere than at the start of its title stays.
        if (!r.value("title").toString().startsWith(MARK)) continue;
        // A record counts only if delete_record() returns something non-empty; the loops below
        // count each row they hand to a delete.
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

// Uses the same call and prefix test as the first loop of remove_sample(), so both agree on what a
// sample record is. Quests, items or events left on their own give false.
bool has_sample(const Database &db)
{
    for (const QVariantMap &r : db.records(0, {}, MARK))
        if (r.value("title").toString().startsWith(MARK)) return true;
    return false;
}
