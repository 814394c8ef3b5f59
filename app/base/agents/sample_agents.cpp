/*
 * Holds a fixed set of ready-made agents and adds the chosen ones to the database. Each sample is
 * a record in 5W2H form plus a name, a tool list and an output format. build passes the record
 * through agents::template_agent and replaces the members that the sample sets itself.
 * install_samples skips names that are already stored, saves the record first and then an agent
 * skill that points to it by id. SAMPLES creates the list once and shares it.
 */
#include "base/agents/sample_agents.h"
#include "base/agents/agents.h"
#include "base/core/defaults.h"
#include "base/store/db.h"
#include <QSet>

namespace sample_agents {

namespace {

// The arguments are plain strings told apart by position alone, so a swapped pair compiles without
// complaint. Note that `why` comes after `where`. The record keys must stay the ones
// template_agent reads, or the section drops out of the prompt.
Sample make(const char *name, QStringList tools, const char *title, const char *who, const char *what, const char *when,
            const char *where, const char *why, const char *how, const char *how_much, const char *notes,
            const char *output)
{
    // The literals hold UTF-8 Korean text, so they are decoded explicitly.
    auto u = [](const char *s) { return QString::fromUtf8(s); };
    QVariantMap rec{{"title", u(title)}, {"who", u(who)},           {"what", u(what)},
                    {"when", u(when)},   {"where", u(where)},       {"why", u(why)},
                    {"how", u(how)},     {"how_much", u(how_much)}, {"notes", u(notes)}};
    return Sample{u(name), std::move(tools), rec, u(output)};
}

// The order here is also the order in which install_samples adds the samples and lists their
// titles.
QList<Sample> make_samples()
{
    QList<Sample> s;
    // Neighbouring literals join into one argument, so a comma marks the end of a field and a
    // missing one would merge two. The "- " marks in the steps are stripped and replaced by
    // numbers in template_agent, while the braces in the output format reach the prompt unchanged.
    s << make("meeting-minutes", {"Read", "Glob", "Write"}, "회의록 정리",
              "회의 참석자 전원 (공유 대상: 팀장·관련 부서)",
              "작업 폴더의 회의 메모·녹취 텍스트를 정리된 회의록으로 만든다", "회의 직후 (당일 공유)",
              "작업 폴더의 회의 메모(.txt, .md) → 회의록_날짜.md",
              "회의에서 정해진 것과 할 일을 누구나 같은 내용으로 확인하게 한다.",
              "- 지정한 메모 파일을 읽는다 (지정이 없으면 가장 최근 파일을 찾아 맞는지 확인한다)\n"
              "- 안건별로 논의 내용을 3줄 이내로 요약한다\n"
              "- 결정 사항만 따로 뽑아 정리한다\n"
              "- 할 일을 담당자·기한과 함께 표로 만든다\n"
              "- 미결 사항과 다음 회의 안건을 적는다\n"
              "- 회의록 파일로 저장하고 3줄 요약으로 답한다",
              "회의록 1~2페이지, 발언을 그대로 옮기지 말고 요약",
              "메모에 없는 결정·담당자·기한을 지어내지 않는다. 원본 메모는 고치지 않는다. 불확실한 내용은 (확인 "
              "필요)로 표시한다.",
              "# {회의 제목} 회의록 ({날짜})\n\n## 참석자\n\n## 안건별 요약\n\n## 결정 사항\n\n"
              "## 할 일\n| 할 일 | 담당자 | 기한 |\n|---|---|---|\n\n## 미결 사항 · 다음 안건\n");
    // The first argument is the sample's identity: install_samples compares it with the stored
    // definitions, so a changed name would make the sample install again beside the earlier one.
    s << make("weekly-report", {"Read", "Glob", "Grep", "Write"}, "주간 업무 보고서 작성",
              "보고하는 본인 (보고 대상: 팀장)", "작업 폴더의 업무 메모·문서를 바탕으로 주간 업무 보고서를 작성한다",
              "매주 금요일 오후", "작업 폴더의 이번 주 메모·문서 → 주간보고_날짜.md",
              "한 주의 성과와 다음 주 계획을 짧고 분명하게 전달한다.",
              "- 이번 주에 만들거나 고친 메모·문서를 찾는다\n"
              "- 완료한 일과 진행 중인 일(진행률·이슈 포함)로 나눈다\n"
              "- 성과는 가능한 한 숫자로 표현한다\n"
              "- 다음 주 계획 3~5개를 우선순위 순으로 적는다\n"
              "- 보고서 파일로 저장한다",
              "A4 1페이지 이내, 항목당 1~2줄",
              "자료에 없는 성과나 수치를 만들지 않는다. 원본 문서는 고치지 않는다. 추정한 진행률은 추정이라고 밝힌다.",
              "# 주간 업무 보고 ({기간})\n\n## 완료한 일\n\n"
              "## 진행 중인 일\n| 업무 | 진행률 | 이슈 |\n|---|---|---|\n\n## 다음 주 계획\n");
    // Edit is among the tools, so keeping the original file untouched rests on the steps and notes
    // that become part of the prompt.
    s << make(
        "doc-proofreader", {"Read", "Write", "Edit"}, "문서 교정·다듬기", "문서 작성자 (읽는 사람: 거래처·상사)",
        "지정한 문서의 맞춤법·띄어쓰기·문장을 교정하고 비즈니스 문체로 다듬는다", "문서 제출·발송 전",
        "작업 폴더의 지정 문서 → 교정본_문서명.md (원본 옆에 저장)", "실수 없는 문서로 신뢰를 지킨다.",
        "- 문서의 목적과 읽는 사람을 파악한다\n"
        "- 맞춤법·띄어쓰기·문장 부호를 바로잡는다\n"
        "- 긴 문장은 뜻을 바꾸지 않고 짧게 나눈다\n"
        "- 용어와 표기를 하나로 통일한다\n"
        "- 원본은 그대로 두고 교정본을 옆에 저장한다\n"
        "- 주요 변경 사항을 고치기 전·후로 보여 준다",
        "원문 분량의 ±10% 이내, 변경 요약은 최대 10개",
        "내용과 사실관계는 바꾸지 않는다. 원본 파일은 절대 덮어쓰지 않는다. 뜻이 모호한 문장은 고치지 말고 표시한다.",
        "# 교정본: {문서명}\n\n## 교정된 본문\n\n"
        "## 주요 변경 사항\n| 고치기 전 | 고친 뒤 | 이유 |\n|---|---|---|\n");
    // Tool names must match entries of agents::AGENT_TOOLS exactly, case included, or
    // header_problem refuses the finished definition.
    s << make("data-analyst", {"Read", "Glob", "Write"}, "데이터 분석 리포트", "데이터 담당자 (보고 대상: 의사결정자)",
              "작업 폴더의 CSV 데이터를 분석해 핵심 지표와 인사이트 리포트를 만든다", "데이터가 갱신될 때마다",
              "작업 폴더의 CSV 파일 → 분석리포트_주제.md", "숫자 속에서 바로 행동할 수 있는 결론을 얻는다.",
              "- 열, 행 수, 기간, 빠진 값을 확인한다\n"
              "- 합계·평균·최댓값·최솟값과 그룹별 합계를 계산한다\n"
              "- 추세와 이상값을 찾는다\n"
              "- 인사이트 3개와 추천 행동 2개를 정리한다\n"
              "- 표 중심의 Markdown 리포트로 저장한다",
              "리포트 1~2페이지, 표 최대 4개",
              "데이터에 없는 수치를 만들지 않는다. 원본 CSV는 고치지 않는다. 계산 방법과 가정을 함께 적는다.",
              "# {주제} 데이터 분석 리포트 ({날짜})\n\n## 데이터 개요\n\n"
              "## 핵심 지표\n| 지표 | 값 | 비고 |\n|---|---|---|\n\n## 추세와 이상값\n\n## 인사이트\n\n## 추천 행동\n");
    // The web tools stand in place of Read and Glob: this agent takes its material from the web
    // and uses the work folder only to save the result.
    s << make("research-brief", {"WebSearch", "WebFetch", "Write"}, "리서치 브리프",
              "조사를 맡긴 사람 (읽는 사람: 회의 참석자)",
              "주어진 주제를 웹에서 조사해 출처가 달린 브리핑 문서를 만든다", "기획·회의·의사결정 전",
              "웹 검색 → 작업 폴더의 리서치_주제.md", "믿을 만한 근거로 빠르게 판단할 수 있게 한다.",
              "- 조사 범위와 질문을 확인한다\n"
              "- 믿을 만한 출처 5곳 이상을 찾아 확인한다\n"
              "- 사실·수치·쟁점·서로 다른 견해를 모은다\n"
              "- 모든 주장에 출처 링크를 단다\n"
              "- 더 조사할 질문으로 마무리한다",
              "브리핑 1~2페이지, 출처 5~10개",
              "출처가 없는 주장은 쓰지 않는다. 수치와 날짜는 출처 그대로 옮긴다. 추정은 추정이라고 밝힌다.",
              "# 리서치 브리프: {주제} ({날짜})\n\n## 요약\n\n## 주요 사실과 수치\n\n## 쟁점과 견해\n\n"
              "## 출처\n| 번호 | 제목 | 링크 |\n|---|---|---|\n\n## 더 조사할 질문\n");
    // Without Glob or Grep the agent has no search tool, so it depends on being given the notes or
    // the name of their file.
    s << make(
        "email-drafter", {"Read", "Write"}, "업무 메일·공문 초안", "메일을 보내는 본인 (받는 사람: 거래처·협력사)",
        "메모나 요점을 받아 바로 보낼 수 있는 업무 메일·공문 초안을 만든다", "메일 작성이 필요할 때",
        "작업 폴더의 메모 → 메일초안_주제.md", "짧은 시간에 예의 바르고 분명한 메일을 보낸다.",
        "- 목적, 받는 사람, 회신 기한을 찾고 없으면 묻는다\n"
        "- 한 줄 제목을 만든다\n"
        "- 인사, 용건, 세부 내용, 요청과 다음 단계, 맺음말 순으로 본문을 쓴다\n"
        "- 정중한 버전과 간결한 버전 두 가지로 만든다",
        "본문 10줄 이내",
        "메일을 직접 보내지 않는다. 메모에 없는 약속·금액·날짜를 만들지 않는다. 확인이 필요한 곳은 [ ]로 표시한다.",
        "# 메일 초안: {주제}\n\n## 제목\n\n## 정중한 버전\n\n## 간결한 버전\n");
    // The five marked lines become steps 1 to 5 in the prompt; the closing \n of each literal is
    // what separates them.
    s << make("study-coach", {"Read", "Glob", "Write"}, "학습 노트 요약·퀴즈", "공부하는 본인 (함께 공부하는 사람)",
              "학습 노트·교재 정리 파일을 요약하고 복습용 퀴즈를 만든다", "공부한 당일 복습, 시험 1주 전 총정리",
              "작업 폴더의 학습 노트 → 복습노트_과목.md", "핵심을 오래 기억하고 시험에 대비한다.",
              "- 핵심 개념 5~10개를 고른다\n"
              "- 개념마다 2~3줄 설명과 예시를 붙인다\n"
              "- 객관식·단답형을 섞은 퀴즈 10문항을 만든다\n"
              "- 정답과 해설은 맨 끝에 모은다\n"
              "- 헷갈리기 쉬운 개념을 비교표로 정리한다",
              "요약 1페이지 + 퀴즈 10문항",
              "노트에 없는 내용은 보충이라고 밝힌다. 원본 노트는 고치지 않는다. 틀리기 쉬운 부분은 따로 표시한다.",
              "# {과목} 복습 노트 ({날짜})\n\n## 핵심 개념\n\n"
              "## 헷갈리는 개념 비교\n| 개념 | 차이점 | 예시 |\n|---|---|---|\n\n## 퀴즈\n\n## 정답과 해설\n");
    // The notes ask for a disclaimer at the very top, and the output format carries it as a quoted
    // line right below the title. A change to one needs the same change in the other.
    s << make("contract-checker", {"Read", "Glob", "Write"}, "계약서 검토 체크리스트",
              "계약 당사자인 본인 (검토: 법무 담당자)",
              "계약서 문서를 읽고 핵심 조건 요약과 확인할 점 체크리스트를 만든다", "계약서 서명 전",
              "작업 폴더의 계약서 파일 → 계약검토_계약명.md", "서명 전에 불리하거나 빠진 조건을 놓치지 않는다.",
              "- 계약의 종류, 당사자, 목적물을 파악한다\n"
              "- 금액, 지급 일정, 기간, 해지, 위약금, 책임을 표로 정리한다\n"
              "- 모호한 조항, 한쪽에 불리한 조항, 빠진 조항을 찾는다\n"
              "- 상대방에게 물어볼 질문을 만든다\n"
              "- 검토 결과를 저장한다",
              "요약표 1개 + 체크리스트 10개 이내",
              "결과 맨 위에 법률 자문이 아닌 검토 보조 자료임을 밝힌다. 계약서에 없는 조건을 지어내지 않는다. 원본 "
              "파일은 고치지 않는다.",
              "# 계약 검토: {계약명} ({날짜})\n\n> 이 문서는 검토 보조 자료이며 법률 자문이 아닙니다.\n\n"
              "## 핵심 조건\n| 항목 | 내용 | 조항 |\n|---|---|---|\n\n## 확인할 점 체크리스트\n\n## 상대방에게 물어볼 "
              "질문\n");
    // Neither Edit nor a shell tool is listed, which fits the note against changing code; Write is
    // needed for the report file.
    s << make(
        "code-reviewer", {"Read", "Glob", "Grep", "Write"}, "코드 리뷰", "개발자 본인 (리뷰 공유: 팀원)",
        "작업 폴더(또는 지정 파일)의 코드를 읽고 버그·위험·개선점을 리뷰한다", "커밋·배포 전",
        "작업 폴더의 소스 코드 → 코드리뷰_날짜.md", "배포 전에 버그와 보안 문제를 찾아 고칠 수 있게 한다.",
        "- 리뷰 범위와 코드 구조를 확인한다\n"
        "- 실제 버그를 먼저 찾는다\n"
        "- 보안과 유지보수성을 살핀다\n"
        "- 지적마다 파일과 줄 번호를 적는다\n"
        "- 재현 방법과 고치는 방법을 제안한다",
        "지적 사항 최대 15개, 심각도 순",
        "코드를 직접 고치지 않는다. 확인하지 못한 추측은 추측이라고 밝힌다. 파일과 줄 번호는 실제 코드에서 확인한다.",
        "# 코드 리뷰 ({날짜})\n\n## 범위\n\n"
        "## 지적 사항\n| 심각도 | 파일:줄 | 문제 | 고치는 방법 |\n|---|---|---|---|\n\n## 총평\n");
    // The title contains Latin letters, so slugify would turn it into "pain-point". That is a
    // valid name but not this sample's, which is why build sets the name itself.
    s << make(
        "painpoint-business-scout", {"WebSearch", "WebFetch", "Read", "Glob", "Write"},
        "Pain Point 기반 사업 아이템 탐색", "창업 준비자 본인 (검토: 공동 창업자·투자자)",
        "관심 분야·고객군의 Pain Point를 수집·검증해 사업 아이템 후보를 도출하고 시장성을 조사한다",
        "아이템 구상 초기, 사업계획서·IR 준비 전", "웹 검색과 작업 폴더의 메모 → 사업아이템_분야.md",
        "실제 고객의 불편에서 출발한 검증 가능한 사업 아이템을 찾는다.",
        "- 관심 분야와 고객군을 확인하고, 없으면 묻는다\n"
        "- 출처가 있는 Pain Point를 10개 이상 모은다\n"
        "- 빈도·강도·지불 의사·대안 불만을 1~5점으로 매겨 상위 3~5개를 고른다\n"
        "- Pain Point마다 해결 아이디어 2~3개를 낸다\n"
        "- TAM·SAM·SOM과 계산 근거, 성장성, 경쟁사, 진입 장벽, 규제를 조사한다\n"
        "- 아이템 1~2개를 위험 요인과 2주 검증 실험과 함께 추천한다\n"
        "- 리포트를 저장하고 요약해 답한다",
        "리포트 3~5페이지, 출처 10개 이상, 아이템 후보 최대 6개",
        "출처 없는 수치를 쓰지 않는다. 시장 규모 추정은 계산식을 함께 적는다. 추측은 추측이라고 밝힌다.",
        "# {분야} 사업 아이템 탐색 ({날짜})\n\n"
        "## Pain Point\n| Pain Point | 빈도 | 강도 | 지불 의사 | 대안 불만 | 출처 |\n|---|---|---|---|---|---|\n\n"
        "## 해결 아이디어\n\n## 시장성 (TAM · SAM · SOM)\n\n## 경쟁과 진입 장벽\n\n## 추천 아이템과 검증 실험\n\n## "
        "출처\n");
    // The second step numbers the features from F-01, and the ID column of the output table takes
    // up these numbers, so both belong together.
    s << make(
        "feature-spec-writer", {"Read", "Glob", "Grep", "Write"}, "기능명세서 작성",
        "기획자 본인 (읽는 사람: 개발자·디자이너)",
        "아이디어·요구사항 메모를 개발할 수 있는 수준의 기능명세서로 정리한다", "개발 착수 전, 기능 추가·변경 시",
        "작업 폴더의 요구사항 메모 → 기능명세서_제품명.md", "개발자가 다시 묻지 않고 만들 수 있는 명세를 남긴다.",
        "- 목적, 사용자, 범위, 열린 질문을 정리한다\n"
        "- 기능에 F-01부터 번호를 붙이고 Must·Should·Could 우선순위를 정한다\n"
        "- 기능마다 사용자 스토리, 동작, 화면과 상태, 오류와 권한을 적는다\n"
        "- 기능마다 Given/When/Then 인수 조건을 2개 이상 적는다\n"
        "- 데이터 항목과 외부 연동을 표로 정리한다\n"
        "- 비기능 요구사항, 범위 밖 항목, 미결 사항을 적는다\n"
        "- 작업 폴더의 기존 코드에 미치는 영향을 살핀다\n"
        "- 명세서를 저장하고 기능 수와 미결 사항 수를 보고한다",
        "기능당 0.5~1페이지, 미결 사항은 한곳에 모은다",
        "메모에 없는 요구사항은 제안이라고 표시한다. 원본 메모와 코드는 고치지 않는다. 정하지 못한 것은 미결 사항으로 "
        "남긴다.",
        "# {제품명} 기능명세서 ({날짜})\n\n## 개요\n\n"
        "## 기능 목록\n| ID | 기능 | 우선순위 |\n|---|---|---|\n\n## 기능 상세\n\n"
        "## 데이터 항목\n| 항목 | 형식 | 설명 |\n|---|---|---|\n\n## 비기능 요구사항\n\n## 범위 밖\n\n## 미결 사항\n");
    return s;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so references to its
// entries stay valid. C++ guarantees that this happens once even when threads call at the same
// time.
const QList<Sample> &SAMPLES()
{
    static const QList<Sample> samples = make_samples();
    return samples;
}

// Returns the record and its definition without touching the database. The record has no id yet,
// so record_id stays null until install_samples fills it in.
std::pair<QVariantMap, ojson> build(const Sample &sample)
{
    // Works on a copy, because the shared sample must stay as it is for later calls.
    QVariantMap rec = sample.record;
    rec.insert(QStringLiteral("tags"), QStringLiteral("샘플, 에이전트"));
    rec.insert(QStringLiteral("status"), defaults::STATUS_DONE);
    rec.insert(QStringLiteral("priority"), defaults::DEFAULT_PRIORITY);
    rec.insert(QStringLiteral("extra"), QVariantList());

    ojson agent = agents::template_agent(rec);
    // The output format is added after the joined sections, so it follows the working rules as the
    // last part of the prompt. The leading empty line matches the separator that template_agent
    // uses.
    agent["prompt"] = (QString::fromStdString(agent["prompt"].get<std::string>())
                       + QStringLiteral("\n\n## 결과물 형식\n") + sample.output)
                          .toStdString();
    const QString title = rec.value(QStringLiteral("title")).toString();
    // Replaces the slug or fallback made from the title: most titles here are purely Korean and
    // would all end up as "workflow-agent".
    agent["name"] = sample.name.toStdString();
    agent["title"] = title.toStdString();
    // template_agent leaves the list empty, so the sample's tools are filled in here.
    ojson tools = ojson::array();
    for (const QString &t : sample.tools) tools.push_back(t.toStdString());
    agent["tools"] = tools;
    // Replaces the template's sentence with `what` followed by the time of use in brackets, both
    // taken from the record as they stand.
    agent["description"] = (rec.value(QStringLiteral("what")).toString() + QStringLiteral(" (사용 시점: ")
                            + rec.value(QStringLiteral("when")).toString() + QLatin1Char(')'))
                               .toStdString();
    agent["record_id"] = nullptr;
    return {rec, agent};
}

// Can be called repeatedly: samples already stored are passed over, and the result holds only the
// titles added by this call, in list order. It is empty when there was nothing to add.
QStringList install_samples(Database &db, const std::optional<QStringList> &only)
{
    // The names come from the stored definitions and not from the skills' own name column, which
    // holds the Korean title. Changing that title therefore does not bring a sample back.
    QSet<QString> present;
    for (const QVariantMap &skill :
         db.wm_list(QStringLiteral("wm_skills"), {{QStringLiteral("kind"), QStringLiteral("agent")}})) {
        // Text that cannot be parsed gives null and is passed over, so a damaged definition does
        // not block its sample from being added again.
        const ojson def = json::parse_or(skill.value(QStringLiteral("agent_json")).toString().toUtf8(), nullptr);
        if (def.is_object()) present.insert(json::str(def, "name"));
    }
    QStringList added;
    for (const Sample &sample : SAMPLES()) {
        // Without a value `only` lets every sample through, while an empty list lets none through.
        // The names in SAMPLES differ from each other, so `present` need not grow during the loop.
        if (present.contains(sample.name) || (only && !only->contains(sample.name))) continue;
        auto [rec, agent] = build(sample);
        // The record has to be saved before the skill, since its new id goes into both the
        // definition and the skill row.
        const qint64 rid = db.save_record(rec);
        agent["record_id"] = rid;
        const QString title = rec.value(QStringLiteral("title")).toString();
        // The row repeats the description and the record id that agent_json also contains, so code
        // that changes one of them has to keep both places equal.
        db.wm_save(QStringLiteral("wm_skills"),
                   {{QStringLiteral("group_name"), QStringLiteral("에이전트")},
                    {QStringLiteral("name"), title},
                    {QStringLiteral("icon"), QStringLiteral("🤖")},
                    {QStringLiteral("level"), defaults::SKILL_START_LEVEL},
                    {QStringLiteral("max_level"), defaults::SKILL_MAX_LEVEL},
                    {QStringLiteral("description"), QString::fromStdString(agent["description"].get<std::string>())},
                    {QStringLiteral("kind"), QStringLiteral("agent")},
                    {QStringLiteral("agent_json"), json::dump_line_text(agent)},
                    {QStringLiteral("record_id"), rid}});
        added << title;
    }
    return added;
}

}  // namespace sample_agents
