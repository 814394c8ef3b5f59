/*
 * Checks the form view that shows one record held as a QVariantMap: load() fills the fields,
 * typing, drop_entity(), apply_values() and category changes alter them, and collect() gives the
 * record back. Most tests build a Form, a view that already has its size and three categories,
 * load a record, attach signal spies and compare texts, extra names, the dirty flag and the undo
 * steps. The clock is shared state: init() fixes it before a test and cleanup() takes it away.
 * Tests about focus, painting or laid-out sizes show the window first. AutoTextEdit and put() are
 * also tried on their own, outside a form.
 */
#include <QtTest>
#include <QTextCursor>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include "ui/common/elided_combo.h"
#include "ui/records/form_view.h"
#include "base/world/entity_payload.h"
#include "base/core/clock.h"
#include "testutil.h"
#include "painted_testutil.h"

using namespace form_cells;

namespace {

// One category in the map form that set_templates() takes. The description and the sort order are
// derived from the name and the id, so a test names only what it cares about.
QVariantMap tmpl(qint64 id, const QString &name, const QStringList &extra, const QString &color = "#2F6FED",
                 const QVariantMap &hints = {})
{
    return {{"id", id},       {"name", name},          {"color", color},       {"description", name + " 설명"},
            {"hints", hints}, {"extra_fields", extra}, {"sort_order", int(id)}};
}

// The list order matters: the category box holds 없음 at index 0, so index 1 is 견적 and index 2 is
// 미팅. These two share 고객 연락처 so that a switch can be seen to carry a value over, and the third has
// an odd number of fields for the layout test.
QList<QVariantMap> templates()
{
    return {tmpl(1, "견적", {"고객 연락처", "견적 금액"}, "#2F6FED", {{"who", "고객사 담당자"}}),
            tmpl(2, "미팅", {"고객 연락처", "다음 미팅"}), tmpl(3, "세 칸", {"가", "나", "다"})};
}

// Extra values go in as an ordered list of pairs, so comparing two of them also compares the order
// of the names.
QVariant pairs(const QList<QPair<QString, QString>> &l) { return extra_to_variant(l); }

// A full record with awkward parts on purpose: extras in another order than the category's, one
// name outside the category (메모), one with a blank value (빈값), notes ending in a line break, and a
// key "custom" that has no field in the form.
QVariantMap sample_record()
{
    return {{"id", 7},
            {"template_id", 1},
            {"title", "웹사이트 개편"},
            {"status", "진행중"},
            {"priority", "높음"},
            {"author", "홍길동"},
            {"tags", "2026, 계약"},
            {"who", "김대리"},
            {"what", "메인 페이지"},
            {"when", "3월"},
            {"where", "온라인"},
            {"why", "전환율"},
            {"how", "리디자인"},
            {"how_much", "300만원"},
            {"notes", "특약 없음\n"},
            {"created_at", "2025-03-07 14:05"},
            {"updated_at", "2025-03-08 09:00"},
            {"custom", "그대로"},
            {"extra", pairs({{"견적 금액", "300만"}, {"고객 연락처", "010-1234"}, {"메모", "남김"}, {"빈값", " "}})}};
}

// A form that has its categories but is neither loaded nor shown. Spies attached after it is built
// don't see the signals of set_templates().
struct Form {
    FormView f;
    Form()
    {
        f.resize(900, 700);
        f.set_templates(templates());
    }
};

// A snapshot of the fields that drops are tested on, keyed as drop_entity() keys them, with
// "extra:" before an extra name. When 고객 연락처 has no field its key is left out rather than set to
// an empty text.
QVariantMap texts(FormView &f)
{
    QVariantMap m;
    m["title"] = f.title_edit()->text();
    m["tags"] = f.tags_edit()->text();
    for (const QString &k : QStringList{"who", "what", "why", "how"}) m[k] = f.field_edit(k)->toPlainText();
    m["notes"] = f.notes_edit()->toPlainText();
    if (QLineEdit *e = f.extra_edit("고객 연락처")) m["extra:고객 연락처"] = e->text();
    return m;
}

// Asks isHidden() and not isVisible(): many tests never show the form, and there isVisible() is
// false for every child, while isHidden() still tells a label that was hidden itself.
bool label_shown(QWidget *root, const QString &text)
{
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->text() == text && !l->isHidden()) return true;
    return false;
}

}  // namespace

// QtTest runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. init() and cleanup() run around each of these rows too.
class TestFormView : public QObject {
    Q_OBJECT
private slots:
    // Fixes the present at 2026-01-02 10:30, so that the date line of a record without created_at
    // can be compared with a set text.
    void init()
    {
        clock_::set_now([] { return QDateTime(QDate(2026, 1, 2), QTime(10, 30)); });
    }
    // An empty function replaces the fixed clock, so no test leaves its time behind for the next.
    void cleanup() { clock_::set_now({}); }

    void load_collect_round_trip()
    {
        Form w;
        QSignalSpy hist(&w.f, &FormView::historyChanged);
        QSignalSpy changed(&w.f, &FormView::changed);
        w.f.load(sample_record());
        // Filling the fields must not count as a user's edit: load() sends no changed(), but does
        // send historyChanged(false) once, so that an undo button can be switched off.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(hist.count(), 1);
        QCOMPARE(hist.last().at(0).toBool(), false);
        QVERIFY(!w.f.dirty());

        // The category's own fields come first in the category's order, then the other names that
        // hold a value. 빈값 holds only a space, so it is not shown.
        QCOMPARE(w.f.extra_display_names(), QStringList({"고객 연락처", "견적 금액", "메모"}));
        QCOMPARE(w.f.extra_edit("메모")->text(), QString("남김"));
        QVERIFY(label_shown(w.f.widget(), "이전 분류 항목  —  비우고 저장하면 삭제됩니다"));

        // The result is the whole record, not just what the form edits: id, created_at and the
        // unknown key "custom" must come through, or saving would lose them.
        const QVariantMap got = w.f.collect();
        QVariantMap want = sample_record();
        want["template_id"] = QVariant::fromValue<qint64>(1);
        // Blank values of names outside the category go; the order is the record's.
        want["extra"] = pairs({{"견적 금액", "300만"}, {"고객 연락처", "010-1234"}, {"메모", "남김"}});
        QCOMPARE(got, want);

        QCOMPARE(w.f.doc_number_text(), QString("문서번호  5W2H-00007"));
        // The date comes from created_at and not from the fixed clock, which would give 2026.
        QCOMPARE(w.f.date_line_text(), QString("2025 년   03 월   07 일"));
        QCOMPARE(w.f.stamp_text(), QString("최초 작성 2025-03-07 14:05   ·   최종 수정 2025-03-08 09:00"));
        QCOMPARE(w.f.signature_text(), QString("작성자 :  홍길동   (인)"));
        QCOMPARE(w.f.doc_title_text(), QString("견적  5W2H  기록서"));
        // The category has a hint for "who", which appears after "예) ". It has none for "what", so
        // that field falls back to the built-in example.
        QCOMPARE(w.f.field_edit("who")->placeholderText(), QString("예) 고객사 담당자"));
        QCOMPARE(w.f.field_edit("what")->placeholderText(), QString("예) 대상, 주제, 해야 할 일"));
    }

    // Texts that come with CR LF (or lone CR) line ends go back as stored while the
    // user leaves them alone; an edited one is what the editor holds.
    void stored_line_ends_kept_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("collected");
        QTest::newRow("CR LF, title edited") << "첫 줄\r\n둘째 줄\r\n" << false << "첫 줄\r\n둘째 줄\r\n";
        QTest::newRow("lone CR, title edited") << "가\r나" << false << "가\r나";
        // An edited text comes back with plain LF: "첫 줄\r\n둘째 줄" plus "!" gives "첫 줄\n둘째 줄!",
        // since the editor itself doesn't keep the CR.
        QTest::newRow("CR LF, text edited") << "첫 줄\r\n둘째 줄" << true << "첫 줄\n둘째 줄!";
    }
    void stored_line_ends_kept()
    {
        QFETCH(QString, stored);
        QFETCH(bool, edit);
        QFETCH(QString, collected);
        Form w;
        QVariantMap r = sample_record();
        r["notes"] = stored;
        r["how"] = stored;
        w.f.load(r);
        // Editing another field makes the record dirty in every row, so the rows without a text
        // edit show that the stored line ends survive a real change elsewhere.
        w.f.title_edit()->setText("새 제목");
        if (edit)
            for (AutoTextEdit *ed : {w.f.notes_edit(), w.f.field_edit("how")}) {
                // After a load the cursor stands at the start of the text, so without this move
                // the "!" would land in front of the first line.
                ed->moveCursor(QTextCursor::End);
                ed->insertPlainText("!");
            }
        QVERIFY(w.f.dirty());
        const QVariantMap got = w.f.collect();
        QCOMPARE(got.value("title").toString(), "새 제목");
        QCOMPARE(got.value("notes").toString(), collected);
        QCOMPARE(got.value("how").toString(), collected);
        // undoing the edit gives the stored text back
        if (edit)
            for (AutoTextEdit *ed : {w.f.notes_edit(), w.f.field_edit("how")}) ed->undo();
        // After the undo the editor holds LF text again, yet the CR LF form must come back. So
        // whether a text counts as untouched has to follow its content; a mark set at the first
        // edit would fail here.
        QCOMPARE(w.f.collect().value("notes").toString(), stored);
    }

    void trimming_and_extra_forms()
    {
        Form w;
        // extra as a name → text map or stored JSON text is read too
        w.f.load({{"template_id", 2},
                  {"title", "  제목  "},
                  {"author", " 나 "},
                  {"tags", " a, b "},
                  {"what", "  그대로  "},
                  {"extra", QString(R"({"다음 미팅": "화요일", "기타": "x"})")}});
        // Title, author and tags are trimmed at their ends, while a body text such as "what" keeps
        // its spaces. A missing status and priority become 초안 and 보통.
        const QVariantMap r = w.f.collect();
        QCOMPARE(r["title"].toString(), QString("제목"));
        QCOMPARE(r["author"].toString(), QString("나"));
        QCOMPARE(r["tags"].toString(), QString("a, b"));
        QCOMPARE(r["what"].toString(), QString("  그대로  "));
        QCOMPARE(r["status"].toString(), QString("초안"));
        QCOMPARE(r["priority"].toString(), QString("보통"));
        // A record that never had an id must not gain the key, not even with an empty value.
        QVERIFY(!r.contains("id"));
        // The category's own fields stay even when empty.
        QCOMPARE(r["extra"], pairs({{"다음 미팅", "화요일"}, {"기타", "x"}, {"고객 연락처", ""}}));
        // Compares the JSON as text, which also fixes the order: first the names as the record had
        // them, then the category's empty field.
        QCOMPARE(extra_to_json(extra_from_variant(r["extra"])).dump(),
                 std::string(R"({"다음 미팅":"화요일","기타":"x","고객 연락처":""})"));
        QCOMPARE(w.f.doc_number_text(), QString("문서번호  (신규)"));
        QCOMPARE(w.f.date_line_text(), QString("2026 년   01 월   02 일"));
        QCOMPARE(w.f.stamp_text(), QString("저장되지 않은 새 기록"));
    }

    void unknown_category_loads_as_none()
    {
        Form w;
        w.f.load({{"template_id", 99}, {"title", "x"}, {"created_at", "어제쯤"}});
        // A category id that no template has selects 없음 at index 0 instead of leaving the box
        // without a selection.
        QCOMPARE(w.f.category_box()->currentIndex(), 0);
        QCOMPARE(w.f.category_box()->currentText(), QString("없음"));
        const QVariantMap r = w.f.collect();
        // The key must be there with an invalid value. That says "no category", which differs from
        // leaving the key out; value() alone could not tell the two apart, hence both checks.
        QVERIFY(r.contains("template_id"));
        QVERIFY(!r["template_id"].isValid());
        QCOMPARE(w.f.doc_title_text(), QString("5W2H  기록서"));
        QVERIFY(w.f.category_chip()->isHidden());
        // A created_at that can't be read as a date is shown as it stands.
        QCOMPARE(w.f.date_line_text(), QString("어제쯤"));
        QCOMPARE(w.f.signature_text(), QString("작성자 :  (서명)   (인)"));
        QVERIFY(w.f.extra_field_names().isEmpty());
        w.f.load({{"title", "x"}, {"author", "   "}});  // spaces sign as nobody
        QCOMPARE(w.f.signature_text(), QString("작성자 :  (서명)   (인)"));
        w.f.load({{"title", "x"}, {"author", " 김작가 "}});
        QCOMPARE(w.f.signature_text(), QString("작성자 :  김작가   (인)"));
    }

    void category_switch_keeps_values()
    {
        Form w;
        w.f.load({{"id", 1},
                  {"template_id", 1},
                  {"title", "t"},
                  {"extra", pairs({{"고객 연락처", "010"}, {"견적 금액", "500"}})}});
        QSignalSpy changed(&w.f, &FormView::changed);
        QSignalSpy dirty(&w.f, &FormView::dirtyChanged);
        w.f.category_box()->setCurrentIndex(2);  // 미팅
        QVERIFY(w.f.dirty());
        // One switch gives one changed(), although the extra fields are rebuilt and refilled on
        // the way; the refilling must stay silent.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(dirty.count(), 1);
        // extra_field_names() lists only the fields of the chosen category. extra_display_names()
        // adds the names left over from elsewhere that still hold a value, here 견적 금액 with "500".
        QCOMPARE(w.f.extra_field_names(), QStringList({"고객 연락처", "다음 미팅"}));
        QCOMPARE(w.f.extra_display_names(), QStringList({"고객 연락처", "다음 미팅", "견적 금액"}));
        QCOMPARE(w.f.extra_edit("고객 연락처")->text(), QString("010"));
        QCOMPARE(w.f.extra_edit("다음 미팅")->text(), QString());
        QCOMPARE(w.f.extra_edit("견적 금액")->text(), QString("500"));
        QCOMPARE(w.f.doc_title_text(), QString("미팅  5W2H  기록서"));

        // Typed under 미팅, then back to 견적: the typed value waits in the old group.
        w.f.extra_edit("다음 미팅")->setText("금요일");
        w.f.category_box()->setCurrentIndex(1);
        QCOMPARE(w.f.extra_display_names(), QStringList({"고객 연락처", "견적 금액", "다음 미팅"}));
        QCOMPARE(w.f.extra_edit("다음 미팅")->text(), QString("금요일"));
        w.f.category_box()->setCurrentIndex(2);
        QCOMPARE(w.f.extra_edit("다음 미팅")->text(), QString("금요일"));

        // Emptying an old-group value drops it; an empty own field stays.
        w.f.extra_edit("견적 금액")->clear();
        w.f.extra_edit("다음 미팅")->clear();
        // Both texts are empty now, but 견적 금액 is outside 미팅 and goes, while 다음 미팅 belongs to it
        // and stays as "".
        QCOMPARE(w.f.collect()["extra"], pairs({{"고객 연락처", "010"}, {"다음 미팅", ""}}));

        // Without a category nothing is kept empty.
        w.f.category_box()->setCurrentIndex(0);
        // With 없음 chosen, 다음 미팅 loses its place as an own field, so its empty value goes too and
        // just 고객 연락처 with "010" is left.
        QCOMPARE(w.f.collect()["extra"], pairs({{"고객 연락처", "010"}}));
        QCOMPARE(w.f.extra_display_names(), QStringList({"고객 연락처"}));
    }

    void set_templates_keeps_selection_and_typing()
    {
        Form w;
        w.f.load({{"template_id", 2}, {"extra", pairs({{"다음 미팅", "월"}})}});
        w.f.extra_edit("다음 미팅")->setText("화");
        // Clears the flag set by the typing above, so that the check after set_templates() shows
        // whether the new list itself made the form dirty.
        w.f.set_dirty(false);
        QSignalSpy changed(&w.f, &FormView::changed);
        QList<QVariantMap> t = templates();
        // The name changes while the id stays 2, so a selection matched by name would be lost
        // here.
        t[1]["name"] = "미팅(새 이름)";
        w.f.set_templates(t);
        QCOMPARE(w.f.category_box()->currentText(), QString("미팅(새 이름)"));
        QCOMPARE(w.f.extra_edit("다음 미팅")->text(), QString("화"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!w.f.dirty());
        // With its category gone the box falls back to 없음, and the typed value moves to the group
        // of leftover names instead of being lost.
        t.removeAt(1);
        w.f.set_templates(t);
        QCOMPARE(w.f.category_box()->currentIndex(), 0);
        QCOMPARE(w.f.extra_display_names(), QStringList({"다음 미팅"}));
    }

    void three_extra_fields_layout()
    {
        Form w;
        w.f.load({{"template_id", 3}});
        // Gives the row, column and column span of one cell in its grid. Of the cells of a field,
        // index 0 is the label and index 1 the value.
        auto pos = [&](const QString &name, int idx) {
            QFrame *c = w.f.cells_of("extra:" + name).at(idx);
            auto *g = qobject_cast<QGridLayout *>(c->parentWidget()->layout());
            int r, col, rs, cs;
            g->getItemPosition(g->indexOf(c), &r, &col, &rs, &cs);
            return QList<int>{r, col, cs};
        };
        QCOMPARE(pos("가", 0), (QList<int>{1, 0, 1}));
        QCOMPARE(pos("가", 1), (QList<int>{1, 1, 1}));
        QCOMPARE(pos("나", 0), (QList<int>{1, 2, 1}));
        QCOMPARE(pos("나", 1), (QList<int>{1, 3, 1}));
        QCOMPARE(pos("다", 0), (QList<int>{2, 0, 1}));
        // Two fields fill the four columns of a row: label, value, label, value. The third is
        // alone on row 2, so its value spans the remaining three columns (1 to 3) and leaves no
        // gap.
        QCOMPARE(pos("다", 1), (QList<int>{2, 1, 3}));
        QVERIFY(label_shown(w.f.widget(), "세 부 항 목"));
    }

    // Each row drops `payload` on the field `key` of a form filled from `before`. An empty key
    // means that no field was hit, and the payload's kind then picks the target.
    void drop_rules_data()
    {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<QVariantMap>("after");  // only the fields that differ from `before`
        QTest::addColumn<bool>("changed");

        const QVariantMap who = item_payload({{"kind", "who"}, {"name", "김대리"}, {"value", "010"}});
        const QVariantMap quest = quest_payload({{"name", "개편"}, {"purpose", "매출"}});
        const QVariantMap skill = skill_payload({{"id", 4}, {"name", "Qt"}});
        const QVariantMap text = {{"type", "text"}, {"text", "한 줄"}, {"name", "한 줄"}};
        // An item is written as "name: value", and its kind "who" names the field it goes to.
        QTest::newRow("item to its target")
            << who << "" << QVariantMap{} << QVariantMap{{"who", "김대리: 010"}} << true;
        // Blank lines at the end are removed before the new line is added: "박과장\n \n" becomes
        // "박과장\n김대리: 010", without a gap in between.
        QTest::newRow("item appends a line")
            << who << "" << QVariantMap{{"who", "박과장\n \n"}} << QVariantMap{{"who", "박과장\n김대리: 010"}} << true;
        // Lines are compared trimmed, so "  김대리: 010  " counts as the same line and the text stays
        // as it is, spaces included.
        QTest::newRow("same line refused")
            << who << "who" << QVariantMap{{"who", "박과장\n  김대리: 010  "}} << QVariantMap{} << false;
        QTest::newRow("item on another field")
            << who << "how" << QVariantMap{} << QVariantMap{{"how", "김대리: 010"}} << true;
        // The title is replaced, not added to, and takes the bare name without the value.
        QTest::newRow("item on the title")
            << who << "title" << QVariantMap{{"title", "옛 제목"}} << QVariantMap{{"title", "김대리"}} << true;
        QTest::newRow("notes") << skill << "notes" << QVariantMap{{"notes", "메모"}}
                               << QVariantMap{{"notes", "메모\nQt"}} << true;
        // Adding a tag tidies the whole list: " a , ,b ,, " is split at the commas, trimmed and
        // rid of empty parts, then joined again as "a, b, Qt".
        QTest::newRow("new tag rewrites the tags")
            << skill << "tags" << QVariantMap{{"tags", " a , ,b ,, "}} << QVariantMap{{"tags", "a, b, Qt"}} << true;
        // A tag that is already there changes nothing, so the untidy spacing around it stays as
        // well.
        QTest::newRow("known tag leaves them")
            << skill << "tags" << QVariantMap{{"tags", " a , Qt ,, "}} << QVariantMap{} << false;
        // An extra field is a single line, so a new part follows a comma and not a line break: "
        // 02-111 " is trimmed, then ", 김대리: 010" is added.
        QTest::newRow("extra gets a part")
            << who << "extra:고객 연락처" << QVariantMap{{"extra:고객 연락처", " 02-111 "}}
            << QVariantMap{{"extra:고객 연락처", "02-111, 김대리: 010"}} << true;
        // Extra fields are searched for the text anywhere within them. "Qt" is found inside
        // "PyQt6" and refused, unlike in the tags, where whole parts are compared.
        QTest::newRow("extra substring refused")
            << skill << "extra:고객 연락처" << QVariantMap{{"extra:고객 연락처", "PyQt6"}} << QVariantMap{} << false;
        QTest::newRow("extra into empty")
            << skill << "extra:고객 연락처" << QVariantMap{} << QVariantMap{{"extra:고객 연락처", "Qt"}} << true;
        QTest::newRow("extra without a field") << skill << "extra:없는 항목" << QVariantMap{} << QVariantMap{} << false;
        // The author is a field of the form but has no cells that take drops, so the key is
        // refused like an unknown one.
        QTest::newRow("key without cells") << skill << "author" << QVariantMap{} << QVariantMap{} << false;
        // A quest dropped on no field fills three at once: its name goes to "what" and to the
        // empty title, its purpose to the empty "why".
        QTest::newRow("quest on blank paper")
            << quest << "" << QVariantMap{} << QVariantMap{{"what", "개편"}, {"title", "개편"}, {"why", "매출"}}
            << true;
        // The title and "why" are filled only when empty; texts already there are kept, and only
        // "what" changes.
        QTest::newRow("quest on what keeps a title and why")
            << quest << "what" << QVariantMap{{"title", "기존"}, {"why", "이미"}} << QVariantMap{{"what", "개편"}}
            << true;
        QTest::newRow("quest on the title")
            << quest << "title" << QVariantMap{} << QVariantMap{{"title", "개편"}} << true;
        // On a field other than "what" only that field gets the name; title and "why" stay empty.
        QTest::newRow("quest on how") << quest << "how" << QVariantMap{} << QVariantMap{{"how", "개편"}} << true;
        // The name already stands in "what", so no line is added there, but the empty title is
        // still filled. That counts as a change, so the drop returns true.
        QTest::newRow("quest already there still fills the title")
            << quest << "" << QVariantMap{{"what", "개편"}, {"why", "x"}} << QVariantMap{{"title", "개편"}} << true;
        // Plain text goes to "what" like a quest, but leaves the empty title alone.
        QTest::newRow("text payload without target goes to what")
            << text << "" << QVariantMap{} << QVariantMap{{"what", "한 줄"}} << true;
        QTest::newRow("blank text adds nothing") << QVariantMap{{"type", "text"}, {"text", "  "}, {"name", "  "}}
                                                 << "who" << QVariantMap{{"who", "a"}} << QVariantMap{} << false;
    }
    void drop_rules()
    {
        QFETCH(QVariantMap, payload);
        QFETCH(QString, key);
        QFETCH(QVariantMap, before);
        QFETCH(QVariantMap, after);
        QFETCH(bool, changed);

        Form w;
        QVariantMap rec{{"template_id", 1}};
        ExtraList extra;
        for (auto it = before.begin(); it != before.end(); ++it) {
            // The "extra:" keys are not fields of a record: the six characters are cut off and the
            // pair goes into the list stored under "extra".
            if (it.key().startsWith("extra:")) extra.append({it.key().mid(6), it.value().toString()});
            else rec[it.key()] = it.value();
        }
        rec["extra"] = extra_to_variant(extra);
        w.f.load(rec);
        const QVariantMap start = texts(w.f);
        QSignalSpy dropped(&w.f, &FormView::entityDropped);
        QCOMPARE(w.f.drop_entity(payload, key), changed);
        // Starts from the texts read after the load and lays only the expected differences over
        // them, so a change in a field that the row doesn't name fails the comparison too.
        QVariantMap want = start;
        for (auto it = after.begin(); it != after.end(); ++it) want[it.key()] = it.value();
        QCOMPARE(texts(w.f), want);
        QCOMPARE(dropped.count(), changed ? 1 : 0);
        if (changed) QCOMPARE(dropped.first().at(0).toMap(), payload);
        // A drop is one step however many fields it fills, so a single undo takes back all of a
        // quest. A refused drop leaves no step.
        QCOMPARE(w.f.history_size(), changed ? 1 : 0);
        QCOMPARE(w.f.dirty(), changed);
    }

    void same_item_twice_flashes_both_times()
    {
        Form w;
        w.f.load({});
        const QVariantMap p = item_payload({{"kind", "who"}, {"name", "김대리"}});
        // True when each cell of the field carries the "hint" property. A key without cells gives
        // false, since the loop alone would pass on an empty list.
        auto lit = [&](const QString &k) {
            for (QFrame *c : w.f.cells_of(k))
                if (!c->property("hint").toBool()) return false;
            return !w.f.cells_of(k).isEmpty();
        };
        QVERIFY(w.f.drop_entity(p));
        QVERIFY(lit("who"));
        // The highlight goes out by itself after a while, so this polls for up to two seconds. It
        // must be out before the second drop, or the check there would see the first flash.
        QTRY_VERIFY_WITH_TIMEOUT(!lit("who"), 2000);
        QSignalSpy dropped(&w.f, &FormView::entityDropped);
        QSignalSpy hist(&w.f, &FormView::historyChanged);
        // The repeated item is refused, with no signal and no new step, yet the field lights up
        // again to show the user where the text already stands.
        QVERIFY(!w.f.drop_entity(p));
        QVERIFY(lit("who"));
        QCOMPARE(w.f.field_edit("who")->toPlainText(), QString("김대리"));
        QCOMPARE(dropped.count(), 0);
        QCOMPARE(hist.count(), 0);
        QCOMPARE(w.f.history_size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!lit("who"), 2000);
    }

    void drop_hint()
    {
        Form w;
        w.f.load({{"template_id", 1}});
        w.f.set_drop_hint("extra:견적 금액");
        // The label and the value. The count also makes sure that the loops over these cells don't
        // pass by running over nothing.
        QCOMPARE(w.f.cells_of("extra:견적 금액").size(), 2);
        for (QFrame *c : w.f.cells_of("extra:견적 금액")) QVERIFY(c->property("hint").toBool());
        for (QFrame *c : w.f.cells_of("who")) QVERIFY(!c->property("hint").toBool());
        // Setting a new hint clears the previous one by itself, so a caller needs no clearing call
        // in between. An empty key clears it altogether.
        w.f.set_drop_hint("who");
        for (QFrame *c : w.f.cells_of("extra:견적 금액")) QVERIFY(!c->property("hint").toBool());
        for (QFrame *c : w.f.cells_of("who")) QVERIFY(c->property("hint").toBool());
        w.f.set_drop_hint(QString());
        for (QFrame *c : w.f.cells_of("who")) QVERIFY(!c->property("hint").toBool());
    }

    void history_keeps_twenty_steps()
    {
        Form w;
        w.f.load({{"what", "v0"}});
        QSignalSpy hist(&w.f, &FormView::historyChanged);
        // Each call stores the state before it, v0 to v20, which makes 21 steps. The limit is 20,
        // so the oldest, v0, is dropped.
        for (int i = 1; i <= 21; ++i) w.f.apply_values({{"what", QString("v%1").arg(i)}});
        QCOMPARE(w.f.history_size(), 20);
        QCOMPARE(hist.count(), 21);
        hist.clear();
        for (int i = 1; i <= 20; ++i) {
            QVERIFY(w.f.undo_external());
            // The signal's argument tells whether a further step is left: true after undo 1 to 19,
            // false after the twentieth.
            QCOMPARE(hist.last().at(0).toBool(), i < 20);
        }
        QCOMPARE(w.f.field_edit("what")->toPlainText(), QString("v1"));  // v0 fell out
        QSignalSpy changed(&w.f, &FormView::changed);
        QVERIFY(!w.f.undo_external());
        QCOMPARE(changed.count(), 0);
        // An undo with no step left must stay silent: still the 20 signals counted since clear().
        QCOMPARE(hist.count(), 20);
    }

    void apply_values_and_undo()
    {
        Form w;
        w.f.load({{"template_id", 1}, {"what", "원래"}, {"title", "제목"}, {"author", "나"}});
        QSignalSpy hist(&w.f, &FormView::historyChanged);
        QSignalSpy changed(&w.f, &FormView::changed);
        // The texts equal those in the form, and the empty 견적 금액 equals its empty field.
        w.f.apply_values({{"what", "원래"}, {"title", "제목"}, {"extra", QVariantMap{{"견적 금액", ""}}}});
        QCOMPARE(hist.count(), 0);  // nothing changed: no step
        QVERIFY(!w.f.dirty());

        w.f.apply_values({{"what", "AI 결과"},
                          {"author", "무시"},
                          {"status", "완료"},
                          {"extra", QVariantMap{{"견적 금액", "1억"}, {"숨은 항목", "값"}}}});
        QCOMPARE(hist.count(), 1);
        QVERIFY(changed.count() >= 1);
        QVERIFY(w.f.dirty());
        // Author and status are not among the values that apply_values() takes over, so both keep
        // what the form had.
        QCOMPARE(w.f.author_edit()->text(), QString("나"));
        QCOMPARE(w.f.status_box()->currentText(), QString("초안"));
        QCOMPARE(w.f.extra_edit("견적 금액")->text(), QString("1억"));
        // An applied extra name outside the category gets no field at once, but its value is held
        // and collect() returns it, so it isn't lost on saving.
        QVERIFY(!w.f.extra_edit("숨은 항목"));
        QCOMPARE(w.f.collect()["extra"], pairs({{"고객 연락처", ""}, {"견적 금액", "1억"}, {"숨은 항목", "값"}}));

        // The field's own Ctrl+Z takes back the rewrite; the step stays.
        auto *what = w.f.field_edit("what");
        QVERIFY(what->document()->isUndoAvailable());
        what->undo();
        QCOMPARE(what->toPlainText(), QString("원래"));
        QCOMPARE(w.f.history_size(), 1);
        // Puts the rewritten text back, so that undo_external() below has something to take back
        // in this field.
        what->redo();

        w.f.author_edit()->setText("바뀐 작성자");
        // Takes back the fields that the step covers and nothing else: the author typed after the
        // step stays. 숨은 항목, which came with the step, goes with it.
        QVERIFY(w.f.undo_external());
        QCOMPARE(what->toPlainText(), QString("원래"));
        QCOMPARE(w.f.extra_edit("견적 금액")->text(), QString());
        QCOMPARE(w.f.author_edit()->text(), QString("바뀐 작성자"));
        QCOMPARE(w.f.collect()["extra"], pairs({{"고객 연락처", ""}, {"견적 금액", ""}}));
        QCOMPARE(hist.last().at(0).toBool(), false);
    }

    void load_resets_everything()
    {
        Form w;
        const QVariantMap rec{
            {"id", 3}, {"template_id", 2}, {"title", "저장본"}, {"who", "A"}, {"extra", pairs({{"다음 미팅", "월"}})}};
        w.f.load(rec);
        // Typed, dropped, AI-applied, category switched: then the user discards.
        w.f.title_edit()->setText("버릴 제목");
        w.f.author_edit()->setText("버릴 작성자");
        w.f.drop_entity(item_payload({{"kind", "who"}, {"name", "B"}}));
        w.f.apply_values({{"notes", "버릴 비고"}, {"extra", QVariantMap{{"떠돌이", "x"}}}});
        w.f.category_box()->setCurrentIndex(1);
        w.f.extra_edit("견적 금액")->setText("999");
        QVERIFY(w.f.dirty());
        QSignalSpy hist(&w.f, &FormView::historyChanged);
        QSignalSpy changed(&w.f, &FormView::changed);

        // Loading the stored record again is how changes are discarded, so nothing from the
        // earlier edits may shine through: no dirty flag, no steps, no leftover extras.
        w.f.load(rec);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(hist.count(), 1);
        QVERIFY(!w.f.dirty());
        QCOMPARE(w.f.history_size(), 0);
        QVERIFY(!w.f.undo_external());
        QCOMPARE(w.f.title_edit()->text(), QString("저장본"));
        // The undo history of the field itself must go as well, or Ctrl+Z would bring the
        // discarded title back into the freshly loaded record.
        QVERIFY(!w.f.title_edit()->isUndoAvailable());
        QCOMPARE(w.f.author_edit()->text(), QString());
        QCOMPARE(w.f.field_edit("who")->toPlainText(), QString("A"));
        QVERIFY(!w.f.field_edit("who")->document()->isUndoAvailable());
        QCOMPARE(w.f.notes_edit()->toPlainText(), QString());
        QCOMPARE(w.f.extra_display_names(), QStringList({"고객 연락처", "다음 미팅"}));
        QCOMPARE(w.f.extra_edit("다음 미팅")->text(), QString("월"));
        QVariantMap want = rec;
        want["template_id"] = QVariant::fromValue<qint64>(2);
        want["extra"] = pairs({{"다음 미팅", "월"}, {"고객 연락처", ""}});
        // These text fields come back as empty strings even when the loaded record lacked them, so
        // the expected record is filled up the same way.
        for (const QString &k :
             QStringList{"author", "tags", "who", "what", "when", "where", "why", "how", "how_much", "notes"})
            if (!want.contains(k)) want[k] = QString();
        want["who"] = "A";
        want["status"] = "초안";
        want["priority"] = "보통";
        QCOMPARE(w.f.collect(), want);
    }

    void document_number_data()
    {
        // A QVariant column, so that the last row can pass an invalid value for a record without
        // an id.
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("7") << QVariant(7) << "문서번호  5W2H-00007";
        // The number is padded to five digits, 7 giving 00007, but a longer one is shown whole.
        QTest::newRow("123456") << QVariant(qint64(123456)) << "문서번호  5W2H-123456";
        QTest::newRow("none") << QVariant() << "문서번호  (신규)";
    }
    void document_number()
    {
        QFETCH(QVariant, id);
        QFETCH(QString, text);
        Form w;
        w.f.load({{"id", id}});
        QCOMPARE(w.f.doc_number_text(), text);
    }

    // The chip is filled with the category's colour and its name reads on it, whole.
    void category_chip_colours_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("fill");
        // QColor::name() writes lower case, so the expected fill does too, whatever the case of
        // the stored colour.
        QTest::newRow("dark") << "#2F6FED" << "#2f6fed";
        QTest::newRow("light") << "#F0E68C" << "#f0e68c";
        // A category without a colour gets a grey fill of its own instead of an invalid colour.
        QTest::newRow("missing") << "" << "#4a5568";
    }
    void category_chip_colours()
    {
        QFETCH(QString, color);
        QFETCH(QString, fill);
        FormView f;
        f.set_templates({tmpl(5, "노랑", {}, color)});
        f.load({{"template_id", 5}});
        f.resize(900, 700);
        f.show();
        // The window must be up: the chip gets its final width from the layout.
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QLabel *chip = f.category_chip();
        QVERIFY(!chip->isHidden());
        // The two spaces on each side belong to the text, so they count in the width check below.
        QCOMPARE(chip->text(), QString("  노랑  "));
        const Painted p = painted(chip);
        QCOMPARE(p.back.name(), fill);
        QVERIFY2(p.contrast() >= 4.5, qPrintable(p.ink.name() + " on " + p.back.name()));
        QVERIFY(chip->width() >= QFontMetrics(chip->font()).horizontalAdvance(chip->text()));
    }

    void before_first_categories()
    {
        FormView f;
        // Until set_templates() is called the heading has one space between its words and the
        // placeholders are empty; with categories it reads "5W2H  기록서" with two.
        QCOMPARE(f.doc_title_text(), QString("5W2H 기록서"));
        QCOMPARE(f.field_edit("who")->placeholderText(), QString());
    }

    void narrow_margins()
    {
        Form w;
        w.f.show();
        w.f.resize(700, 500);
        QCoreApplication::processEvents();
        // What the frame and a scroll bar take from the width. The limit is on the viewport and
        // not on the window, so the tests add this to hit 619 and 620 exactly; the width checks
        // catch a scroll bar that came or went.
        const int delta = w.f.width() - w.f.viewport()->width();
        w.f.resize(619 + delta, 500);
        QCoreApplication::processEvents();
        QCOMPARE(w.f.viewport()->width(), 619);
        QCOMPARE(w.f.paper_bg()->layout()->contentsMargins(), QMargins(6, 10, 6, 10));
        w.f.resize(620 + delta, 500);
        QCoreApplication::processEvents();
        QCOMPARE(w.f.viewport()->width(), 620);
        // 620 is the first width with the wide margins, 619 the last with the narrow ones.
        QCOMPARE(w.f.paper_bg()->layout()->contentsMargins(), QMargins(18, 20, 18, 20));
    }

    // A long category name is elided in its box, whole in the tool tip; a long stored
    // title shows its beginning.
    void long_names_show_whole_or_elided()
    {
        const QString name = QStringLiteral("의뢰·견적 검토 및 계약 체결 장기 고객 분류");
        const QString title =
            QStringLiteral("킥오프 미팅 진행하고 회의록을 고객사 담당자에게 공유하기 — 다음 주 화요일까지 꼭 마치기");
        FormView f;
        f.resize(620, 600);
        f.set_templates({{{"id", 1}, {"name", name}, {"color", "#3B82F6"}}});
        f.load({{"id", 3}, {"template_id", 1}, {"title", title}});
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        auto *box = qobject_cast<ElidedComboBox *>(f.category_box());
        QVERIFY(box);
        QCOMPARE(box->currentText(), name);
        // U+2026 is the ellipsis. Without that last character the shown text must be a true
        // beginning of the name.
        QVERIFY2(box->shown_text().endsWith(QChar(0x2026)), qPrintable(box->shown_text()));
        QVERIFY(name.startsWith(box->shown_text().chopped(1)));
        QLineEdit *t = f.title_edit();
        // Makes sure the title is really too long for the field; if it fitted, the next check
        // would pass without proving anything.
        QVERIFY(t->fontMetrics().horizontalAdvance(title) > t->width());
        // The character at the left edge is the first one. QLineEdit leaves the cursor at the end
        // after setText() and would then show the tail of a long text.
        QCOMPARE(t->cursorPositionAt(QPoint(0, t->height() / 2)), 0);
    }

    void paper_routes_drops()
    {
        Form w;
        w.f.show();
        w.f.load({});
        QVERIFY(QTest::qWaitForWindowExposed(&w.f));
        DropArea *bg = w.f.paper_bg();
        // The centre of a widget in the paper's coordinates, which key_at() and the drag events
        // sent to the paper work with.
        auto at = [&](QWidget *target) { return target->mapTo(bg, target->rect().center()); };
        QCOMPARE(bg->key_at(at(w.f.cells_of("tags").first())), QString("tags"));
        // The category box and the section heading give an empty key, the value with which
        // drop_entity() lets the payload choose its field.
        QCOMPARE(bg->key_at(at(w.f.category_box())), QString());
        QLabel *section = nullptr;
        for (QLabel *l : bg->findChildren<QLabel *>())
            if (l->text() == "육하원칙  ·  5W2H") section = l;
        QVERIFY(section);
        QCOMPARE(bg->key_at(at(section)), QString());

        // A real drop on the tags label lands in the tags.
        const QVariantMap p = skill_payload({{"id", 1}, {"name", "Qt"}});
        // The drag events don't take ownership of the mime data, so the test holds it for as long
        // as they are in use.
        std::unique_ptr<QMimeData> md(make_mime(p));
        const QPointF pos = at(w.f.cells_of("tags").first());
        QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, md.get(), Qt::LeftButton, Qt::NoModifier);
        // Sent straight to the paper, the event is handled before sendEvent() returns, so no real
        // drag with the mouse is needed.
        QCoreApplication::sendEvent(bg, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(pos, Qt::CopyAction, md.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bg, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(w.f.tags_edit()->text(), QString("Qt"));

        // Files or plain text alone are refused.
        QMimeData files;
        // Both a file and a text are offered, but no entity, so the paper must refuse at the enter
        // event already.
        files.setUrls({QUrl::fromLocalFile("/tmp")});
        files.setText("글자");
        QDragEnterEvent refuse(pos.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bg, &refuse);
        QVERIFY(!refuse.isAccepted());
    }

    void tab_order_runs_through_extras()
    {
        Form w;
        w.f.load({{"template_id", 1}});
        w.f.show();
        // Keyboard focus exists only in an active window; without one focusWidget() would be null
        // and the key clicks below would have no target.
        QApplication::setActiveWindow(&w.f);
        QVERIFY(QTest::qWaitForWindowActive(&w.f));
        QStringList seen;
        w.f.field_edit("how_much")->setFocus();
        QWidget *order[] = {w.f.extra_edit("고객 연락처"), w.f.extra_edit("견적 금액"), w.f.notes_edit()};
        for (QWidget *want : order) {
            // The key goes to whichever widget has the focus now, so each round continues from
            // where the last Tab led: the two extras in order, then the notes.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), want);
        }
        // After a rebuild the step is set again.
        w.f.category_box()->setCurrentIndex(2);
        QCoreApplication::processEvents();  // new cells show on the next turn
        w.f.field_edit("how_much")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.f.extra_edit("고객 연락처"));
        QCOMPARE(w.f.field_edit("how_much")->toPlainText(), QString());  // Tab typed nothing
    }

    void title_field_takes_entities()
    {
        Form w;
        w.f.show();
        w.f.load({{"title", "옛"}});
        QVERIFY(QTest::qWaitForWindowExposed(&w.f));
        std::unique_ptr<QMimeData> md(make_mime(quest_payload({{"name", "퀘스트"}, {"purpose", "목적"}})));
        QLineEdit *t = w.f.title_edit();
        QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, md.get(), Qt::LeftButton, Qt::NoModifier);
        // The event goes to the line edit itself, not to the paper. A line edit would normally
        // insert dropped text at the cursor; here the entity must follow the rule for the title
        // and replace "옛".
        QCoreApplication::sendEvent(t, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(3, 3), Qt::CopyAction, md.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(t, &drop);
        QCOMPARE(t->text(), QString("퀘스트"));
        QCOMPARE(w.f.field_edit("why")->toPlainText(), QString());  // only the title on the title cell
        QCOMPARE(w.f.history_size(), 1);
    }

    void auto_text_edit_grows_and_shrinks()
    {
        QWidget host;
        auto *lay = new QVBoxLayout(&host);
        // 58 is the least height: the editor stands at it with one line and returns to it when
        // emptied.
        auto *ed = new AutoTextEdit(58);
        lay->addWidget(ed);
        lay->addStretch(1);
        host.resize(400, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        ed->setPlainText("한 줄");
        QCOMPARE(ed->height(), 58);
        int last = 58;
        QString text = "한 줄";
        bool grew = false;
        for (int i = 0; i < 8; ++i) {
            text += "\n줄";
            ed->setPlainText(text);
            QVERIFY(ed->height() >= last);
            if (ed->height() > 58) {
                // The first lines may still fit into the least height. Once the editor has grown
                // past it, each further line must make it taller, which is why no scroll bar is
                // needed.
                if (grew) QVERIFY(ed->height() > last);
                grew = true;
            }
            last = ed->height();
        }
        QVERIFY(grew);
        QVERIFY(!ed->verticalScrollBar()->isVisible());
        ed->setPlainText("");
        QCOMPARE(ed->height(), 58);
    }

    void paste_entity_goes_to_callback()
    {
        AutoTextEdit ed;
        QVariantMap got;
        // With a callback set, a pasted entity is handed over as its map and no text of it enters
        // the editor.
        ed.on_entity = [&](const QVariantMap &p) { got = p; };
        const QVariantMap p = cash_payload(1000);
        // The clipboard takes ownership of the mime data, so neither this object nor `plain` below
        // is deleted here.
        QGuiApplication::clipboard()->setMimeData(make_mime(p));
        ed.paste();
        QCOMPARE(got, p);
        QCOMPARE(ed.toPlainText(), QString());
        auto *plain = new QMimeData;
        plain->setText("평문");
        QGuiApplication::clipboard()->setMimeData(plain);
        ed.paste();
        QCOMPARE(ed.toPlainText(), QString("평문"));
    }

    void put_is_one_undo_step()
    {
        QLineEdit line;
        // setText() clears the undo history, so an undo step found later can only come from put().
        line.setText("a");
        QSignalSpy sig(&line, &QLineEdit::textChanged);
        // Putting in the text that is already there must do nothing, neither a signal nor an undo
        // step, so a caller need not compare first.
        put(&line, "a");
        QCOMPARE(sig.count(), 0);
        QVERIFY(!line.isUndoAvailable());
        put(&line, "b");
        QCOMPARE(sig.count(), 1);
        line.undo();
        QCOMPARE(line.text(), QString("a"));

        QTextEdit te;
        te.setPlainText("x\ny");
        QSignalSpy tsig(&te, &QTextEdit::textChanged);
        put(&te, "x\ny");
        QCOMPARE(tsig.count(), 0);
        QVERIFY(!te.document()->isUndoAvailable());
        // The whole text is exchanged as one edit, so a single undo brings back both old lines.
        put(&te, "z");
        QVERIFY(tsig.count() >= 1);
        te.undo();
        QCOMPARE(te.toPlainText(), QString("x\ny"));
    }

    void plain_text_only()
    {
        Form w;
        w.f.set_templates({tmpl(9, "<b>굵게</b>", {"<i>항목</i>"})});
        w.f.load({{"template_id", 9}, {"author", "<b>나</b>"}});
        // A QLabel left at its default format would take "<b>" for markup and render it. Names and
        // authors come from the user, so each label must be set to plain text.
        for (QLabel *l : w.f.widget()->findChildren<QLabel *>()) QCOMPARE(l->textFormat(), Qt::PlainText);
        QVERIFY(label_shown(w.f.widget(), "<i>항목</i>"));
    }

    void screenshot()
    {
        // Makes a picture for looking at rather than a check, so it is skipped unless the variable
        // names a folder.
        const QString dir = qEnvironmentVariable("QUENLAY_SHOTS");
        if (dir.isEmpty()) QSKIP("QUENLAY_SHOTS not set");
        Form w;
        w.f.resize(900, 1500);
        w.f.load(sample_record());
        w.f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.f));
        // Stand-in for the application sheet: enough to see the cells and a hint.
        qApp->setStyleSheet(
            "#PaperBg{background:#eceff3} #Paper{background:white;border:1px solid #ccd}"
            " #DocTitle{font-size:20pt;font-weight:800} #FormFrame{border-top:2px solid #333;"
            "border-bottom:2px solid #333;border-left:1px solid #bbb}"
            " #LabelCell,#ValueCell,#SectionCell{border-right:1px solid #bbb;border-bottom:1px solid #bbb}"
            " #LabelCell{background:#f4f5f7} #SectionCell{background:#e8eaee}"
            " #LabelCell[hint=\"true\"]{background:#fcd34d} #ValueCell[hint=\"true\"]{background:#fef3c7}"
            " #ValueCell QLineEdit,#ValueCell QTextEdit,#ValueCell QComboBox{border:none;background:transparent}");
        w.f.set_drop_hint("why");
        QCoreApplication::processEvents();
        // The result is kept until the style sheet has been taken off again: QVERIFY returns from
        // the test on failure and would leave the sheet on the application.
        const bool saved = w.f.widget()->grab().save(QDir(dir).filePath("form_view.png"));
        qApp->setStyleSheet(QString());
        QVERIFY(saved);
    }
};

QTEST_MAIN(TestFormView)
#include "test_form_view.moc"
