/*
 * Checks how items, cash, skills and quests become drag payloads, travel as JSON inside QMimeData
 * and are read back at a drop. The table-driven tests pin the exact bytes for the builders and the
 * inputs that read_mime refuses, while others cover the paths drop_paths finds. The last test
 * joins both sides by sending drag events to a line edit that carries a FileDropFilter. The test
 * class has no fields, so its tests share no state and can run in any order.
 */
#include <QtTest>
#include <QLineEdit>
#include "ui/common/file_drop_filter.h"
#include "base/core/finance.h"
#include "testutil.h"

using OptPayload = std::optional<QVariantMap>;

// Sends a drag enter and a drop with `md` to `w`, as the platform would.
static bool send_drop(QWidget *w, QMimeData *md, bool *enter_accepted = nullptr)
{
    // The events only point at `md`, which stays with the caller and must outlive this call.
    // sendEvent delivers synchronously, so the accepted flag can be read on the next line.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, md, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    // The drop below is sent whatever the answer to the enter was, so a test that cares about the
    // enter has to pass the pointer and check it.
    if (enter_accepted) *enter_accepted = enter.isAccepted();
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, md, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

class TestEntityPayload : public QObject {
    Q_OBJECT
private slots:
    // Pairs each built map with its exact bytes. A QVariantMap sorts its keys, so the order type,
    // target, text, name has to come from payload_json, as do the space after each colon and comma
    // and the unescaped Korean text.
    void builders_data()
    {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QByteArray>("json");
        // With both a path and a value, the path wins: the text shows "(/tmp/a.pdf)" and "3부"
        // appears nowhere in the JSON.
        QTest::newRow("item with path and value")
            << item_payload({{"kind", "what"}, {"name", "계약서"}, {"path", "/tmp/a.pdf"}, {"value", "3부"}})
            << QByteArray(
                   R"J({"type": "item", "target": "what", "text": "계약서 (/tmp/a.pdf)", "name": "계약서", "path": "/tmp/a.pdf"})J");
        // Without a path the value follows the name after a colon, and the path key is still
        // written, as an empty string.
        QTest::newRow("item with value")
            << item_payload({{"kind", "who"}, {"name", "김대리"}, {"value", "010-1234"}})
            << QByteArray(
                   R"J({"type": "item", "target": "who", "text": "김대리: 010-1234", "name": "김대리", "path": ""})J");
        // A null path variant must come out as "" and not as JSON null.
        QTest::newRow("bare item")
            << item_payload({{"kind", "where"}, {"name", "본사"}, {"path", QVariant()}})
            << QByteArray(R"J({"type": "item", "target": "where", "text": "본사", "name": "본사", "path": ""})J");
        QTest::newRow("cash")
            << cash_payload(1234000)
            << QByteArray(
                   R"J({"type": "cash", "target": "how_much", "text": "보유 현금: 1,234,000원", "name": "보유 현금"})J");
        QTest::newRow("negative cash")
            << cash_payload(-50000)
            << QByteArray(
                   R"J({"type": "cash", "target": "how_much", "text": "보유 현금: -50,000원", "name": "보유 현금"})J");
        // The icon and the suffix go into the text only, and the name stays plain. The description
        // given here is dropped for an agent, whereas a skill keeps the key even when it is empty.
        QTest::newRow("agent")
            << skill_payload({{"id", 7}, {"name", "리뷰어"}, {"kind", "agent"}, {"description", "x"}})
            << QByteArray(
                   R"J({"type": "agent", "target": "how", "text": "🤖 리뷰어 (에이전트)", "name": "리뷰어", "skill_id": 7})J");
        QTest::newRow("skill")
            << skill_payload({{"id", 3}, {"name", "Qt"}, {"kind", "skill"}})
            << QByteArray(
                   R"J({"type": "skill", "target": "how", "text": "Qt", "name": "Qt", "description": "", "skill_id": 3})J");
        // A missing kind is treated as a skill, and a missing id is written as null, so the key is
        // still there for the reader.
        QTest::newRow("skill without id")
            << skill_payload({{"name", "C++"}, {"description", "언어"}})
            << QByteArray(
                   R"J({"type": "skill", "target": "how", "text": "C++", "name": "C++", "description": "언어", "skill_id": null})J");
        QTest::newRow("quest")
            << quest_payload({{"name", "홈페이지 개편"}, {"purpose", "전환율"}})
            << QByteArray(
                   R"J({"type": "quest", "target": "what", "text": "홈페이지 개편", "name": "홈페이지 개편", "purpose": "전환율"})J");
    }
    void builders()
    {
        QFETCH(QVariantMap, payload);
        QFETCH(QByteArray, json);
        QCOMPARE(payload_json(payload), json);
        // Through drag data and back: same map, plain text alongside.
        std::unique_ptr<QMimeData> md(make_mime(payload));
        QCOMPARE(md->data(MIME_ENTITY), json);
        QCOMPARE(md->text(), payload.value("text").toString());
        // QVERIFY leaves the function on failure, so the optional is dereferenced below only when
        // it holds a map.
        const OptPayload back = read_mime(md.get());
        QVERIFY(back);
        QCOMPARE(*back, payload);
    }

    void groups()
    {
        QCOMPARE(group_thousands(0), QString("0"));
        QCOMPARE(group_thousands(999), QString("999"));
        QCOMPARE(group_thousands(1000), QString("1,000"));
        // Six digits after a sign: grouping by threes must not put a comma straight after the
        // minus, as in "-,100,000".
        QCOMPARE(group_thousands(-100000), QString("-100,000"));
        // The lowest qint64 has no positive counterpart, so an implementation that negates the
        // number before grouping would overflow here.
        QCOMPARE(group_thousands(std::numeric_limits<qint64>::min()), QString("-9,223,372,036,854,775,808"));
    }

    void kinds()
    {
        QStringList keys;
        // The comparison covers the order of the kinds as well as their keys.
        for (const auto &k : ITEM_KINDS) keys << k.key;
        QCOMPARE(keys, QStringList({"who", "what", "where"}));
        QCOMPARE(KIND_ICON.value("how_much"), QString("💰"));
        QCOMPARE(KIND_ICON.value("who"), QString("👤"));
        QCOMPARE(KIND_ICON.size(), 5);
    }

    void url_only_for_existing_path()
    {
        QTemporaryDir dir;
        const QString f = dir.filePath("a.txt");
        write_all(f, "x");
        const QVariantMap p = item_payload({{"kind", "what"}, {"name", "a"}, {"path", f}});
        std::unique_ptr<QMimeData> md(make_mime(p));
        QCOMPARE(md->urls(), QList<QUrl>{QUrl::fromLocalFile(f)});
        // The same map is used before and after the removal, which shows that make_mime looks at
        // the disk when it is called. The payload still names the path, yet drop_paths gives
        // nothing for it.
        QFile::remove(f);
        std::unique_ptr<QMimeData> gone(make_mime(p));
        QVERIFY(!gone->hasUrls());
        QVERIFY(drop_paths(gone.get()).isEmpty());
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The bytes 0xff and 0xfe never occur in UTF-8. The JSON around them is well formed, so a
        // lenient decoder that replaced them would let this row through.
        QTest::newRow("not utf-8") << QByteArray("{\"type\": \"item\", \"text\": \"\xff\xfe\", \"name\": \"a\"}");
        QTest::newRow("not json") << QByteArray("{\"type\": \"item\",");
        // This row and the next are valid JSON, but the top level is not an object.
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("string") << QByteArray("\"item\"");
        // From here to the target row the bytes parse as an object, so refusal depends on checking
        // the fields and their types.
        QTest::newRow("unknown type") << QByteArray(R"J({"type": "file", "text": "a", "name": "a"})J");
        QTest::newRow("text type never travels") << QByteArray(R"J({"type": "text", "text": "a", "name": "a"})J");
        QTest::newRow("no type") << QByteArray(R"J({"text": "a", "name": "a"})J");
        QTest::newRow("no text") << QByteArray(R"J({"type": "item", "name": "a"})J");
        QTest::newRow("name not a string") << QByteArray(R"J({"type": "item", "text": "a", "name": 5})J");
        QTest::newRow("target not a string")
            << QByteArray(R"J({"type": "item", "target": [1], "text": "a", "name": "a"})J");
        QTest::newRow("empty") << QByteArray();
    }
    void refused()
    {
        QFETCH(QByteArray, bytes);
        QMimeData md;
        // The bytes are set directly because payload_json starts from a map and could not produce
        // most of these inputs.
        md.setData(MIME_ENTITY, bytes);
        QVERIFY(!read_mime(&md));
    }

    void nothing_to_read()
    {
        // Both readers take a null pointer as a drag with nothing in it.
        QVERIFY(!read_mime(nullptr));
        QVERIFY(drop_paths(nullptr).isEmpty());
        QMimeData md;
        md.setText("그냥 글자");
        QVERIFY(!read_mime(&md));
        QVERIFY(drop_paths(&md).isEmpty());
    }

    void paths()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.txt"), b = dir.filePath("b.txt"), c = dir.filePath("c.txt");
        write_all(a, "1");
        write_all(b, "2");
        write_all(c, "3");
        QFile::remove(b);

        QMimeData files;  // three files from a file manager, one just removed
        // The expected result is c, then a: the order of the drag is kept, the removed b and the
        // web link are skipped, and "/.//a.txt" is cleaned until it equals the plain path.
        files.setUrls({QUrl::fromLocalFile(c), QUrl::fromLocalFile(b), QUrl("https://example.com/x"),
                       QUrl::fromLocalFile(dir.path() + "/.//a.txt")});
        QCOMPARE(drop_paths(&files), QStringList({c, a}));

        // The payload's path counts only when the drag has no local file URLs.
        QMimeData payload_only;
        payload_only.setData(MIME_ENTITY, payload_json(item_payload({{"kind", "what"}, {"name", "a"}, {"path", a}})));
        QCOMPARE(drop_paths(&payload_only), QStringList{a});
        // A local URL rules out the payload's path even when its own file is gone, so the existing
        // a is not used as a fallback.
        payload_only.setUrls({QUrl::fromLocalFile(b)});
        QVERIFY(drop_paths(&payload_only).isEmpty());
        // setUrls replaces the earlier list. A web link is not a local file, so the payload's path
        // counts again.
        payload_only.setUrls({QUrl("https://example.com/")});
        QCOMPARE(drop_paths(&payload_only), QStringList{a});

        QMimeData missing;
        missing.setData(MIME_ENTITY, payload_json(item_payload({{"kind", "what"}, {"name", "b"}, {"path", b}})));
        QVERIFY(drop_paths(&missing).isEmpty());

        QMimeData folder;
        // Folders are accepted like files, and the trailing slashes are stripped.
        folder.setUrls({QUrl::fromLocalFile(dir.path() + "//")});
        QCOMPARE(drop_paths(&folder), QStringList{dir.path()});
    }

    void filter()
    {
        QTemporaryDir dir;
        const QString f = dir.filePath("doc.txt");
        write_all(f, "x");
        QLineEdit box;
        QStringList got_paths;
        OptPayload got_payload;
        // Counts over all four drops below, so the expected values 1, 2, 2, 2 depend on their
        // order.
        int calls = 0;
        new FileDropFilter(&box, [&](const QStringList &p, const OptPayload &pl) {
            ++calls;
            got_paths = p;
            got_payload = pl;
        });
        QVERIFY(box.acceptDrops());

        // A file item whose file is gone: no paths, the payload.
        const QVariantMap gone = item_payload({{"kind", "what"}, {"name", "x"}, {"path", dir.filePath("gone.txt")}});
        std::unique_ptr<QMimeData> md(make_mime(gone));
        bool entered = false;
        QVERIFY(send_drop(&box, md.get(), &entered));
        QVERIFY(entered);
        QCOMPARE(calls, 1);
        QVERIFY(got_paths.isEmpty());
        QCOMPARE(got_payload, OptPayload(gone));

        // Bad entity bytes with an existing file: the file only.
        QMimeData bad;
        bad.setData(MIME_ENTITY, "{oops");
        bad.setUrls({QUrl::fromLocalFile(f)});
        QVERIFY(send_drop(&box, &bad));
        QCOMPARE(calls, 2);
        QCOMPARE(got_paths, QStringList{f});
        // The first drop left a payload in got_payload, so an empty one here shows that this call
        // passed none.
        QVERIFY(!got_payload);

        // A web link alone: accepted while moving, the drop left to the line edit.
        QMimeData link;
        link.setUrls({QUrl("https://example.com/")});
        // The line edit inserts the plain text of a drop, so the link needs text besides its URL.
        // The exact match below also shows that the two earlier drops put nothing into the box.
        link.setText("https://example.com/");
        send_drop(&box, &link, &entered);
        QVERIFY(entered);
        QCOMPARE(calls, 2);
        QCOMPARE(box.text(), QString("https://example.com/"));

        // Bad entity bytes alone: no call.
        QMimeData bad_only;
        bad_only.setData(MIME_ENTITY, "\xff");
        send_drop(&box, &bad_only);
        QCOMPARE(calls, 2);
    }
};

QTEST_MAIN(TestEntityPayload)
#include "test_entity_payload.moc"
