#include <QtTest>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include "base/store/db.h"
#include "base/core/defaults.h"
#include "ui/common/prompts.h"
#include "ui/records/template_dialog.h"
#include "ui/theme/theme.h"
#include "painted_testutil.h"
#include "db_testutil.h"
#include "fake_prompts.h"

// The categories dialog against a real store, with its boxes, input dialogs and
// colour picker answered by the fake prompts.
class TestTemplateDialog : public StoreTest {
    Q_OBJECT

    std::unique_ptr<FakePrompts> m_prompts;
    QList<std::optional<QString>> m_inputs;  // next input dialog answers

    // Title and text of every box asked; answers come from m_prompts->answers, then the default.
    QList<QPair<QString, QString>> boxes() const
    {
        QList<QPair<QString, QString>> out;
        for (const auto &a : m_prompts->asked)
            if (a.kind == "ask") out.append({a.title, a.text});
        return out;
    }
    QStringList inputTitles() const
    {
        QStringList out;
        for (const auto &a : m_prompts->asked)
            if (a.kind == "text") out << a.title;
        return out;
    }

    qint64 addTemplate(const QString &name, const QStringList &fields = {}, const QVariantMap &hints = {})
    {
        return m_db->save_template({{"name", name}, {"color", "#123456"}, {"extra_fields", fields}, {"hints", hints}});
    }
    QStringList storedNames() const
    {
        QStringList out;
        for (const auto &t : m_db->templates()) out << t.value("name").toString();
        return out;
    }
    QStringList rowTexts(const TemplateDialog &d) const
    {
        QStringList out;
        for (int i = 0; i < d.list->count(); ++i) out << d.list->item(i)->text();
        return out;
    }
    QStringList fieldTexts(const TemplateDialog &d) const
    {
        QStringList out;
        for (int i = 0; i < d.fields_list->count(); ++i) out << d.fields_list->item(i)->text();
        return out;
    }
    QStringList boxTitles() const
    {
        QStringList out;
        for (const auto &b : boxes()) out << b.first;
        return out;
    }

private slots:
    void init()
    {
        open_store();
        m_inputs.clear();
        m_prompts = std::make_unique<FakePrompts>();
        m_prompts->on_text = [this](const FakePrompts::Asked &) -> std::optional<QString> {
            return m_inputs.isEmpty() ? std::nullopt : m_inputs.takeFirst();
        };
    }
    void cleanup()
    {
        m_prompts.reset();
        close_store();
    }

    // No categories: the panel is off and empty; a new one turns it on, gets the new
    // colour, and is stored with all seven example keys, empty.
    void emptyStoreThenNew()
    {
        TemplateDialog d(*m_db);
        QVERIFY(!d.panel->isEnabled());
        QCOMPARE(d.name_edit->text(), QString());
        QCOMPARE(d.current, -1);

        m_inputs = {QStringLiteral("   "), std::nullopt};  // blank and cancelled: nothing
        d.add_template();
        d.add_template();
        QCOMPARE(int(d.items.size()), 0);

        m_inputs = {QStringLiteral("  의뢰  ")};
        d.add_template();
        QCOMPARE(inputTitles().last(), QStringLiteral("새 분류"));
        QVERIFY(d.panel->isEnabled());
        QCOMPARE(d.name_edit->text(), QStringLiteral("의뢰"));
        QCOMPARE(d.color_button->text(), QStringLiteral("#2F6FED"));
        QCOMPARE(rowTexts(d), QStringList{QStringLiteral("●  의뢰")});
        QCOMPARE(d.list->item(0)->foreground().color(), QColor("#2F6FED"));

        QVERIFY(d._save_all());
        const auto rows = m_db->templates();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("name").toString(), QStringLiteral("의뢰"));
        QCOMPARE(rows[0].value("color").toString(), QStringLiteral("#2F6FED"));
        const QVariantMap hints = rows[0].value("hints").toMap();
        QCOMPARE(hints.size(), 7);
        for (const QString &k : defaults::FIELD_KEYS()) QCOMPARE(hints.value(k).toString(), QString());
        // stored in the order of the seven fields, not sorted
        QCOMPARE(scalar(m_db->conn(), "SELECT hints FROM templates").toString(),
                 QString(R"({"who": "", "what": "", "when": "", "where": "", "why": "", "how": "", "how_much": ""})"));
        QCOMPARE(rows[0].value("extra_fields").toStringList(), QStringList());
    }

    // Edits of the panel reach the store; a blank name keeps the previous one.
    void editsTakenOver()
    {
        const qint64 a = addTemplate("A", {}, {{"who", "old"}});
        addTemplate("B");
        TemplateDialog d(*m_db);
        QCOMPARE(d.current, 0);
        QCOMPARE(d.hint_edits["who"]->text(), QStringLiteral("old"));
        d.name_edit->setText("   ");
        d.desc_edit->setText("  설명  ");
        d.hint_edits["what"]->setText(" 무엇 ");
        d.list->setCurrentRow(1);
        QCOMPARE(d.name_edit->text(), QStringLiteral("B"));
        QCOMPARE(rowTexts(d).first(), QStringLiteral("●  A"));
        d.list->setCurrentRow(0);
        QCOMPARE(d.desc_edit->text(), QStringLiteral("설명"));
        QVERIFY(d._save_all());
        const QVariantMap t = m_db->templates().first();
        QCOMPARE(t.value("id").toLongLong(), a);
        QCOMPARE(t.value("name").toString(), QStringLiteral("A"));
        QCOMPARE(t.value("description").toString(), QStringLiteral("설명"));
        QCOMPARE(t.value("hints").toMap().value("who").toString(), QStringLiteral("old"));
        QCOMPARE(t.value("hints").toMap().value("what").toString(), QStringLiteral("무엇"));
    }

    // Copies get " (복사본)" appended; two copies of one category collide on save.
    void duplicateNames()
    {
        addTemplate("A", {"고객사"});
        TemplateDialog d(*m_db);
        d.duplicate_template();
        QCOMPARE(d.current, 1);
        QCOMPARE(d.name_edit->text(), QStringLiteral("A (복사본)"));
        QCOMPARE(fieldTexts(d), QStringList{"고객사"});
        QVERIFY(!d.items[1].contains("id"));
        d.duplicate_template();
        QCOMPARE(d.name_edit->text(), QStringLiteral("A (복사본) (복사본)"));
        d.list->setCurrentRow(0);
        d.duplicate_template();
        QCOMPARE(int(d.items.size()), 4);

        QVERIFY(!d._save_all());
        QCOMPARE(boxes().last().first, QStringLiteral("이름 중복"));
        QCOMPARE(boxes().last().second, QStringLiteral("분류 이름이 중복됩니다: A (복사본)"));
        QCOMPARE(storedNames(), QStringList{"A"});

        // Renaming the second copy lets the save through; the copy carries the fields.
        d.name_edit->setText("C");
        QVERIFY(d._save_all());
        QCOMPARE(storedNames(), (QStringList{"A", "A (복사본)", "A (복사본) (복사본)", "C"}));
        QCOMPARE(m_db->templates().last().value("extra_fields").toStringList(), QStringList{"고객사"});
    }

    // A category in use cannot go; an unused one goes only with the save.
    void deleteCategory()
    {
        const qint64 used = addTemplate("쓰임");
        addTemplate("빈");
        for (int i = 0; i < 3; ++i) m_db->save_record({{"title", QString::number(i)}, {"template_id", used}});
        {
            TemplateDialog d(*m_db);
            d.delete_template();
            QCOMPARE(int(boxes().size()), 1);
            QCOMPARE(boxes()[0].first, QStringLiteral("삭제 불가"));
            QCOMPARE(
                boxes()[0].second,
                QStringLiteral("'쓰임' 분류를 사용하는 기록이 3건 있습니다.\n기록의 분류를 변경한 뒤 삭제하세요."));
            QCOMPARE(int(d.items.size()), 2);

            d.list->setCurrentRow(1);
            m_prompts->answers = {QMessageBox::No};
            d.delete_template();
            QCOMPARE(int(d.items.size()), 2);
            m_prompts->answers = {QMessageBox::Yes};
            d.delete_template();
            QCOMPARE(boxes().last().first, QStringLiteral("분류 삭제"));
            QCOMPARE(m_prompts->last().buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(rowTexts(d), QStringList{"●  쓰임"});
            QCOMPARE(d.current, 0);
            // Discard: the store keeps it.
            m_prompts->answers = {QMessageBox::Discard};
            d.reject();
            QCOMPARE(d.result(), int(QDialog::Rejected));
        }
        QCOMPARE(storedNames(), (QStringList{"쓰임", "빈"}));
        {
            TemplateDialog d(*m_db);
            d.list->setCurrentRow(1);
            m_prompts->answers = {QMessageBox::Yes};
            d.delete_template();
            QVERIFY(d._save_all());
        }
        QCOMPARE(storedNames(), QStringList{"쓰임"});
    }

    // Deleting the last category empties and disables the panel; a new one that is
    // deleted again never reaches the store.
    void deleteLastLeavesEmptyState()
    {
        TemplateDialog d(*m_db);
        m_inputs = {QStringLiteral("새것")};
        d.add_template();
        m_prompts->answers = {QMessageBox::Yes};
        d.delete_template();
        QCOMPARE(d.current, -1);
        QVERIFY(!d.panel->isEnabled());
        QCOMPARE(d.name_edit->text(), QString());
        QVERIFY(d.deleted.isEmpty());
        QVERIFY(!d.has_changes());
    }

    // Names handed around within one save.
    void renameAround_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("added");  // a new category appended, or empty
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("swap") << QStringList{"A", "B"} << QStringList{"B", "A"} << QString() << QStringList{"B", "A"};
        QTest::newRow("rotate") << QStringList{"A", "B", "C"} << QStringList{"B", "C", "A"} << QString()
                                << QStringList{"B", "C", "A"};
        QTest::newRow("new takes a given-up name")
            << QStringList{"A"} << QStringList{"Z"} << QStringLiteral("A") << QStringList{"Z", "A"};
    }
    void renameAround()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, added);
        QFETCH(QStringList, stored);
        QList<qint64> ids;
        for (const QString &n : before) ids << addTemplate(n);
        TemplateDialog d(*m_db);
        for (int i = 0; i < after.size(); ++i) {
            d.list->setCurrentRow(i);
            d.name_edit->setText(after[i]);
        }
        if (!added.isEmpty()) {
            m_inputs = {added};
            d.add_template();
        }
        QVERIFY2(d._save_all(), qPrintable(boxes().isEmpty() ? QString() : boxes().last().second));
        QCOMPARE(storedNames(), stored);
        const auto rows = m_db->templates();
        for (int i = 0; i < ids.size(); ++i) QCOMPARE(rows[i].value("id").toLongLong(), ids[i]);
        if (!added.isEmpty())
            QVERIFY(rows.last().value("sort_order").toLongLong() > rows[0].value("sort_order").toLongLong());
    }

    // Extra fields: add, refuse a repeated name, rename, move, remove.
    void extraFields()
    {
        addTemplate("A", {"x", "y"});
        addTemplate("B", {"z"});
        TemplateDialog d(*m_db);

        m_inputs = {QStringLiteral(" w ")};
        d.add_field();
        QCOMPARE(inputTitles().last(), QStringLiteral("세부 항목 추가"));
        QCOMPARE(fieldTexts(d), (QStringList{"x", "y", "w"}));

        m_inputs = {QStringLiteral("x"), QStringLiteral("  ")};
        d.add_field();
        QCOMPARE(boxes().last(), qMakePair(QStringLiteral("이름 중복"),
                                           QStringLiteral("'x' 항목이 이미 있습니다. 다른 이름을 쓰세요.")));
        d.add_field();
        QCOMPARE(int(boxes().size()), 1);
        QCOMPARE(fieldTexts(d), (QStringList{"x", "y", "w"}));

        // A name of another category is fine.
        m_inputs = {QStringLiteral("z")};
        d.add_field();
        QCOMPARE(fieldTexts(d), (QStringList{"x", "y", "w", "z"}));

        // Rename: without a selection nothing is asked; to its own name is allowed.
        const int asked = int(inputTitles().size());
        d.fields_list->setCurrentRow(-1);
        d.rename_field();
        QCOMPARE(int(inputTitles().size()), asked);
        d.fields_list->setCurrentRow(1);
        m_inputs = {QStringLiteral("x")};
        d.rename_field();
        QCOMPARE(int(boxes().size()), 2);
        m_inputs = {QStringLiteral("y")};
        d.rename_field();
        QCOMPARE(int(boxes().size()), 2);
        m_inputs = {QStringLiteral("y2")};
        d.rename_field();
        QCOMPARE(inputTitles().last(), QStringLiteral("이름 변경"));
        QCOMPARE(m_prompts->last().choices, QStringList{"y"});  // the input starts with the current name
        QCOMPARE(fieldTexts(d), (QStringList{"x", "y2", "w", "z"}));

        d.fields_list->setCurrentRow(3);
        d.remove_field();
        QCOMPARE(fieldTexts(d), (QStringList{"x", "y2", "w"}));
        QCOMPARE(d.items[0].value("extra_fields").toStringList(), (QStringList{"x", "y2", "w"}));

        QVERIFY(d._save_all());
        QCOMPARE(m_db->templates()[0].value("extra_fields").toStringList(), (QStringList{"x", "y2", "w"}));
        QCOMPARE(m_db->templates()[1].value("extra_fields").toStringList(), QStringList{"z"});
    }

    void moveField_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("selected");
        QTest::newRow("first up") << 0 << -1 << QStringList{"a", "b", "c"} << 0;
        QTest::newRow("last down") << 2 << 1 << QStringList{"a", "b", "c"} << 2;
        QTest::newRow("first down") << 0 << 1 << QStringList{"b", "a", "c"} << 1;
        QTest::newRow("last up") << 2 << -1 << QStringList{"a", "c", "b"} << 1;
        QTest::newRow("no selection") << -1 << 1 << QStringList{"a", "b", "c"} << -1;
    }
    void moveField()
    {
        QFETCH(int, row);
        QFETCH(int, delta);
        QFETCH(QStringList, fields);
        QFETCH(int, selected);
        addTemplate("A", {"a", "b", "c"});
        TemplateDialog d(*m_db);
        d.fields_list->setCurrentRow(row);
        d.move_field(delta);
        QCOMPARE(fieldTexts(d), fields);
        QCOMPARE(d.fields_list->currentRow(), selected);
        QCOMPARE(d.items[0].value("extra_fields").toStringList(), fields);
    }

    // Colour: a choice is stored as lower-case hex; the button is filled with it and
    // its text reads on it; a cancelled picker changes nothing.
    void colour_data()
    {
        QTest::addColumn<QColor>("choice");
        QTest::addColumn<QString>("stored");
        QTest::newRow("dark") << QColor("#2F6FED") << "#2f6fed";
        QTest::newRow("light") << QColor("#FFEEAA") << "#ffeeaa";
        QTest::newRow("cancelled") << QColor() << "#123456";
    }
    void colour()
    {
        QFETCH(QColor, choice);
        QFETCH(QString, stored);
        addTemplate("A");
        m_prompts->on_color = [&](const FakePrompts::Asked &) { return choice; };
        TemplateDialog d(*m_db);
        d.choose_color();
        QCOMPARE(m_prompts->last().kind, QStringLiteral("color"));
        QCOMPARE(m_prompts->last().title, QStringLiteral("대표 색상"));
        QCOMPARE(m_prompts->last().text, QStringLiteral("#123456"));  // the picker starts at the stored colour
        QCOMPARE(m_prompts->last().parent.data(), &d);
        QCOMPARE(d.color_button->text(), stored);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const Painted shown_button = painted(d.color_button);
        QCOMPARE(shown_button.back.name(), stored);
        QVERIFY2(shown_button.contrast() >= 4.5, qPrintable(shown_button.ink.name()));
        // The name in its colour, or in a shade of its hue that reads on the list.
        const QColor shown = d.list->item(0)->foreground().color();
        QVERIFY2(theme::contrast(shown, theme::c("surface")) >= 3.0, qPrintable(shown.name()));
        if (theme::contrast(QColor(stored), theme::c("surface")) >= 3.0) QCOMPARE(shown, QColor(stored));
        else QVERIFY2(std::abs(shown.hslHue() - QColor(stored).hslHue()) <= 3, qPrintable(shown.name()));
        QVERIFY(d._save_all());
        QCOMPARE(m_db->templates()[0].value("color").toString(), stored);
    }

    void textColourThreshold_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("lightness 160") << "#a0a0a0"
                                       << "white";
        QTest::newRow("lightness 161") << "#a1a1a1"
                                       << "#111827";
        QTest::newRow("default") << "#4A5568"
                                 << "white";
    }
    void textColourThreshold()
    {
        QFETCH(QString, color);
        QFETCH(QString, text);
        QCOMPARE(TemplateDialog::text_color_on(color), text);
    }

    // Closing: unchanged goes at once; with changes the question decides.
    void close_data()
    {
        QTest::addColumn<bool>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("storedName");
        QTest::newRow("unchanged") << false << int(QMessageBox::Cancel) << false << true << int(QDialog::Rejected)
                                   << "A";
        QTest::newRow("cancel") << true << int(QMessageBox::Cancel) << true << false << -1 << "A";
        QTest::newRow("discard") << true << int(QMessageBox::Discard) << true << true << int(QDialog::Rejected) << "A";
        QTest::newRow("save") << true << int(QMessageBox::Save) << true << true << int(QDialog::Accepted) << "B";
    }
    void close()
    {
        QFETCH(bool, change);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        QFETCH(int, result);
        QFETCH(QString, storedName);
        // Stored examples with fewer keys and untrimmed text: just looking is no change.
        addTemplate("A", {"f"}, {{"who", " w "}});
        addTemplate("C");
        TemplateDialog d(*m_db);
        d.show();
        d.list->setCurrentRow(1);
        d.list->setCurrentRow(0);
        if (change) d.name_edit->setText("B");
        m_prompts->answers = {QMessageBox::StandardButton(answer)};
        d.cancel_button->click();
        QCOMPARE(!boxes().isEmpty(), asked);
        if (asked) {
            QCOMPARE(boxes()[0].first, QStringLiteral("저장하지 않은 변경 사항"));
            QCOMPARE(boxes()[0].second, QStringLiteral("분류 관리에서 바꾼 내용이 있습니다.\n저장하시겠습니까?"));
            QCOMPARE(m_prompts->asked[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            QCOMPARE(m_prompts->asked[0].def, QMessageBox::Save);
            QCOMPARE(m_prompts->asked[0].parent.data(), &d);
        }
        QCOMPARE(d.isVisible(), !closed);
        if (closed) QCOMPARE(d.result(), result);
        QCOMPARE(storedNames().first(), storedName);
    }

    // Save from the close question with a repeated name keeps the dialog open.
    void closeSaveRefused()
    {
        addTemplate("A");
        addTemplate("B");
        TemplateDialog d(*m_db);
        d.show();
        d.name_edit->setText("B");
        m_prompts->answers = {QMessageBox::Save};
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(boxTitles(), (QStringList{"저장하지 않은 변경 사항", "이름 중복"}));
        QVERIFY(d.isVisible());
        QCOMPARE(storedNames(), (QStringList{"A", "B"}));
    }

    // A pending deletion alone counts as a change.
    void pendingDeletionIsAChange()
    {
        addTemplate("A");
        TemplateDialog d(*m_db);
        m_prompts->answers = {QMessageBox::Yes};
        d.delete_template();
        QVERIFY(d.has_changes());
        m_prompts->answers = {QMessageBox::Save};
        d.reject();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(storedNames().isEmpty());
    }

    // A failing store write rolls the whole save back and keeps the dialog open.
    void storeFailureWritesNothing()
    {
        addTemplate("A");
        addTemplate("B");
        TemplateDialog d(*m_db);
        d.name_edit->setText("B2");
        m_inputs = {QStringLiteral("N")};
        d.add_template();
        // Another writer took the name meanwhile; the insert of "N" must fail.
        QVERIFY(run_sql_file(m_db->path(), "INSERT INTO templates (name) VALUES ('N')"));
        QVERIFY(!d._save_all());
        QCOMPARE(boxes().last().first, QStringLiteral("분류 저장"));
        QCOMPARE(storedNames(), (QStringList{"N", "A", "B"}));
    }

    // Look at it: QUENLAY_SHOTS=dir writes the dialog as an image.
    void screenshot()
    {
        const QString dir = qEnvironmentVariable("QUENLAY_SHOTS");
        if (dir.isEmpty()) QSKIP("QUENLAY_SHOTS not set");
        theme::apply(*qApp, "light");
        addTemplate("의뢰", {"고객사", "계약 번호"}, {{"who", "담당자, 의뢰인"}, {"how_much", "견적 금액"}});
        m_db->save_template({{"name", "아이디어"}, {"color", "#F6E05E"}});
        TemplateDialog d(*m_db);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QDir().mkpath(dir);
        QVERIFY(d.grab().save(dir + "/template_dialog.png"));
        d.list->setCurrentRow(1);
        QVERIFY(d.grab().save(dir + "/template_dialog_light_colour.png"));
    }

    // Opened on a screen smaller than the dialog, the dialog takes the screen's work area
    // (its frame round it), never less than its least size; the form scrolls inside.
    void fitsTheScreenItOpensOn()
    {
        for (int i = 0; i < 8; ++i) addTemplate(QStringLiteral("분류 %1").arg(i), {"a", "b", "c"});
        TemplateDialog d(*m_db);
        d.resize(900, 4000);
        fit_to_screen(d);
        const QRect area = d.screen()->availableGeometry();
        const QSize least = d.minimumSizeHint().expandedTo(d.minimumSize());
        QCOMPARE(d.height(), std::max(area.height() - DIALOG_FRAME, least.height()));
        QVERIFY(d.width() <= std::max(area.width(), least.width()));
        // The form scrolls, so the dialog's least height is well under a small screen's.
        QVERIFY2(least.height() < 700, qPrintable(QString::number(least.height())));
        // A dialog that fits keeps its size.
        QDialog small;
        small.resize(300, 200);
        fit_to_screen(small);
        QCOMPARE(small.size(), QSize(300, 200));
    }
};

QTEST_MAIN(TestTemplateDialog)
#include "test_template_dialog.moc"
