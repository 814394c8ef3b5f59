#pragma once
// A store with `n` rows in every table (records, transactions, quests, items, skills,
// events; to-dos up to a hundred), written by SQL in one commit so that 100,000 a table take seconds.
// Dates run over the two years before today, so the dashboard's months and the shown
// week hold some of them.
#include "base/core/clock.h"
#include "base/store/db.h"
#include <QString>

// `events`: false for a bench that writes its own events (bench_events).
inline void seed_every_table(Database &db, int n, bool events = true)
{
    const QString today = clock_::today().toString("yyyy-MM-dd");
    const QString rows =
        QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1) ").arg(n);
    // A day among the last 730, spread over the rows.
    const QString day = QStringLiteral("date('%1', '-' || (i * 7919 % 730) || ' days')").arg(today);
    Transaction t(db);
    db.exec(QStringLiteral("INSERT INTO templates (name, extra_fields) VALUES ('디자인', '[\"예산\",\"결정 사항\"]'),"
                           " ('번역', '[]'), ('개발', '[]')"));
    db.exec(
        QStringLiteral("INSERT INTO records (template_id, title, status, priority, w_who, w_what, extra, created_at,"
                       " updated_at) %1 SELECT CASE i % 4 WHEN 0 THEN NULL ELSE i % 4 END, '의뢰 ' || i,"
                       " CASE i % 5 WHEN 0 THEN '초안' WHEN 1 THEN '진행중' WHEN 2 THEN '검토중' WHEN 3 THEN '완료'"
                       " ELSE '보류' END, '보통', '고객 ' || (i % 300), '로고와 명함 작업 ' || i, '{}',"
                       " %2 || ' 09:00', %2 || ' 10:00' FROM c")
            .arg(rows, day));
    db.exec(QStringLiteral("INSERT INTO transactions (date, kind, amount, category, project, memo, updated_at) %1"
                           " SELECT %2, CASE i % 4 WHEN 0 THEN '수입' ELSE '지출' END, 1000 + i * 37 % 500000,"
                           " CASE i % 10 WHEN 0 THEN '식비' WHEN 1 THEN '교통' WHEN 2 THEN '장비' WHEN 3 THEN '통신'"
                           " WHEN 4 THEN '교육' ELSE '외주' END,"
                           " CASE i % 3 WHEN 0 THEN '' ELSE '프로젝트 ' || (i % 20) END, '메모 ' || i, %2 || ' 10:00'"
                           " FROM c")
                .arg(rows, day));
    db.exec(QStringLiteral("INSERT INTO wm_quests (group_name, name, status, objectives, updated_at) %1"
                           " SELECT CASE i % 7 WHEN 0 THEN '' ELSE '프로젝트 ' || (i % 20) END, '퀘스트 ' || i,"
                           " CASE i % 3 WHEN 0 THEN '대기' WHEN 1 THEN '진행중' ELSE '완료' END,"
                           " '[{\"text\":\"a\",\"cur\":' || (i % 4) || ',\"goal\":3}]', %2 FROM c")
                .arg(rows, day));
    // Items of the panel's kinds, most of them 인물/조직 (its first tab).
    db.exec(QStringLiteral("INSERT INTO wm_items (kind, name, icon, value, description, updated_at) %1"
                           " SELECT CASE i % 10 WHEN 0 THEN 'what' WHEN 1 THEN 'where' ELSE 'who' END, '아이템 ' || i,"
                           " CASE i % 2 WHEN 0 THEN '👤' ELSE '' END, '팀장 ' || (i % 97), '', %2 FROM c")
                .arg(rows, day));
    db.exec(
        QStringLiteral("INSERT INTO wm_skills (group_name, name, icon, level, max_level, description, updated_at) %1"
                       " SELECT '기술 ' || (i % 10), '스킬 ' || i, '📘', 1 + i % 10, 10, '', %2 FROM c")
            .arg(rows, day));
    if (events) {
        db.exec(
            QStringLiteral("INSERT INTO events (date, start_h, end_h, all_day, title, kind, place, rep, updated_at) %1"
                           " SELECT %2, 8 + i % 10, 9 + i % 10 + (i % 3) * 0.5, i % 40 = 0, '일정 ' || i || ' 고객 미팅',"
                           " CASE i % 2 WHEN 0 THEN 'work' ELSE 'personal' END, '',"
                           " CASE i % 50 WHEN 0 THEN 'weekly' ELSE 'none' END, %2 FROM c")
                .arg(rows, day));
    }
    // A to-do list is read and shown whole by design; a hundred stands for a long one.
    db.exec(QStringLiteral("INSERT INTO todos (text, done, sort_order, updated_at) %1"
                           " SELECT '할 일 ' || i, i % 2, i, %2 FROM c WHERE i <= 100")
                .arg(rows, day));
    db.exec(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('cash', '1234567')"));
    t.commit();
}
