#include <QtTest>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include "base/store/db.h"
#include "ui/records/form_view.h"
#include "ui/main_window/main_window.h"
#include "ui/records/template_dialog.h"
#include "window_testutil.h"

// The main window's category command around the categories dialog.
class TestTemplateFlow : public WindowTest {
    Q_OBJECT

    bool m_opened = false;

    // Runs manage_templates; `edit` works on the dialog where it would run modally,
    // then it is saved or cancelled.
    void runDialog(const std::function<void(TemplateDialog &)> &edit, bool save)
    {
        m_opened = false;
        m_prompts->on_exec = [this, edit, save](QDialog &dialog) {
            auto *d = qobject_cast<TemplateDialog *>(&dialog);
            if (!d) return int(QDialog::Rejected);
            m_opened = true;
            edit(*d);
            if (save) d->save_button->click();
            else d->cancel_button->click();
            return d->result();
        };
        m_win->manage_templates();
    }

private slots:
    void init() { QVERIFY(open_window()); }
    void cleanup() { close_window(); }

    // On the records page a save reloads the open record with the changed category.
    void savedReloadsOpenRecord()
    {
        const qint64 tid = m_db->save_template({{"name", "의뢰"}});
        const qint64 rid = m_db->save_record({{"title", "첫 기록"}, {"template_id", tid}});
        m_win->_reload_templates();
        m_win->show_category(tid);
        QCOMPARE(rec()->current_id().value_or(0), rid);
        QVERIFY(!rec()->form()->extra_edit("고객사"));

        m_prompts->on_text = [](const FakePrompts::Asked &) -> std::optional<QString> {
            return QStringLiteral("고객사");
        };
        runDialog(
            [](TemplateDialog &d) {
                d.name_edit->setText("계약");
                d.add_field();
            },
            true);
        QVERIFY(m_opened);
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_RECORDS);
        QCOMPARE(rec()->current_id().value_or(0), rid);
        QVERIFY(rec()->form()->extra_edit("고객사"));
        QCOMPARE(rec()->form()->category_box()->currentText().contains(QStringLiteral("계약")), true);
        QVERIFY(m_win->category_buttons().value(tid));
        QVERIFY(m_win->category_buttons().value(tid)->isChecked());
    }

    // A filter on a category deleted in the dialog goes; the new record has no category.
    void deletedFilterCategory()
    {
        const qint64 tid = m_db->save_template({{"name", "지울것"}});
        m_win->_reload_templates();
        m_win->show_category(tid);
        QVERIFY(!rec()->current_id());
        m_prompts->answers = {QMessageBox::Yes};
        runDialog([](TemplateDialog &d) { d.delete_template(); }, true);
        QVERIFY(m_opened);
        QVERIFY(m_db->templates().isEmpty());
        QVERIFY(!rec()->filter_tid());
        QVERIFY(m_win->nav("records")->isChecked());
        QVERIFY(!rec()->form()->collect().value("template_id").toLongLong());
    }

    // Another page keeps itself and its button; a cancelled dialog changes nothing.
    void otherPageAndCancel_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }
    void otherPageAndCancel()
    {
        QFETCH(bool, save);
        m_db->save_template({{"name", "A"}});
        m_win->_reload_templates();
        m_win->show_store();
        m_prompts->answers = {QMessageBox::Discard};  // the close question of a cancelled dialog
        runDialog([](TemplateDialog &d) { d.name_edit->setText("B"); }, save);
        QVERIFY(m_opened);
        QCOMPARE(m_win->pages()->currentIndex(), PAGE_STORE);
        QVERIFY(m_win->nav("store")->isChecked());
        QCOMPARE(m_db->templates()[0].value("name").toString(), save ? QStringLiteral("B") : QStringLiteral("A"));
        QCOMPARE(rec()->templates()[0].value("name").toString(), save ? QStringLiteral("B") : QStringLiteral("A"));
    }

    // Unsaved typing: the gate comes first, and Cancel keeps the dialog shut.
    void gateRefused()
    {
        m_win->show_category(std::nullopt);
        rec()->form()->title_edit()->setText("적는 중");
        QVERIFY(rec()->form()->dirty());
        m_prompts->answers = {QMessageBox::Cancel};
        runDialog([](TemplateDialog &) {}, false);
        QVERIFY(!m_opened);
        QCOMPARE(boxes().first().title, QStringLiteral("저장하지 않은 변경 사항"));
        QCOMPARE(rec()->form()->title_edit()->text(), QStringLiteral("적는 중"));
    }
};

QTEST_MAIN(TestTemplateFlow)
#include "test_template_flow.moc"
