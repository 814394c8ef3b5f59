/*
 * Turns a stored agent skill into its definition and name, and puts the items Claude Code wants to
 * register before the user ahead of any write to the database. A registration request first passes
 * through maps_of, which drops entries that are not maps, so the question, the replies and the
 * stored list cover the same requests. Only a Yes leads on to register_items; any other answer
 * builds the skip replies here. No state is kept between calls.
 */
#include "app/main_window/claude_hooks.h"
#include "app/db.h"
#include "app/file_items.h"
#include "app/json.h"
#include "app/paths.h"
#include "app/prompts.h"
#include <functional>

namespace claude_hooks {

namespace {

// Trims the outer blanks, then strips quotes from both ends one at a time: "C:\a.exe" in quotes
// becomes C:\a.exe, and a lone quote ends as an empty string.
QString path_of(const QVariantMap &m)
{
    QString p = m.value(QStringLiteral("path")).toString().trimmed();
    while (p.startsWith(QLatin1Char('"'))) p.remove(0, 1);
    while (p.endsWith(QLatin1Char('"'))) p.chop(1);
    return p;
}

QList<QVariantMap> maps_of(const QVariantList &items)
{
    QList<QVariantMap> out;
    for (const QVariant &v : items)
        if (v.typeId() == QMetaType::QVariantMap) out << v.toMap();
    return out;
}

} // namespace

std::optional<QPair<QVariantMap, QString>> resolve_agent(const Database &db, qint64 skill_id)
{
    if (skill_id <= 0) return std::nullopt;
    const QVariantMap row = db.wm_get(QStringLiteral("wm_skills"), skill_id);
    if (row.isEmpty() || row.value(QStringLiteral("kind")).toString() != QLatin1String("agent")) return std::nullopt;
    const ojson def = json::parse_or(row.value(QStringLiteral("agent_json")).toString().toUtf8(), ojson());
    // Text that does not parse falls back to ojson(), which is no object, so this one test rejects
    // broken text as well as arrays and plain values.
    if (!def.is_object()) return std::nullopt;
    return QPair<QVariantMap, QString>{json::to_variant(def).toMap(), row.value(QStringLiteral("name")).toString()};
}

QString register_question(const QVariantList &items)
{
    const QList<QVariantMap> maps = maps_of(items);
    QStringList lines;
    // At most ten entries are listed; with 12 maps the closing line counts the other 2.
    for (int i = 0; i < maps.size() && i < 10; ++i) {
        const QString path = path_of(maps[i]);
        QString name = maps[i].value(QStringLiteral("name")).toString();
        QString line = QStringLiteral("·  ") + (name.isEmpty() ? path : name);
        if (!path.isEmpty()) {
            line += QStringLiteral("\n     ") + path;
            if (paths::is_executable(path)) line += QStringLiteral("  ⚠ 실행 파일");
        }
        lines << line;
    }
    if (maps.size() > 10) lines << QStringLiteral("…외 %1개").arg(maps.size() - 10);
    // Only the fixed sentence goes through arg, so a "%1" inside an item name or path stays as it
    // is.
    return QStringLiteral("Claude Code가 아이템 %1개를 아이템창에 등록하려고 합니다.\n\n").arg(maps.size()) +
           lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n등록할까요?");
}

QList<QPair<QString, QString>> confirm_and_register(Database &db, QWidget *parent, const QVariantList &items,
                                                    const std::function<void(int)> &registered)
{
    const QList<QVariantMap> maps = maps_of(items);
    if (maps.isEmpty()) return {};
    if (prompts().ask(parent, QMessageBox::Question, QStringLiteral("아이템 등록"), register_question(items),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
        QList<QPair<QString, QString>> out;
        for (const QVariantMap &m : maps) {
            QString name = m.value(QStringLiteral("name")).toString();
            if (name.isEmpty()) name = path_of(m);
            out << QPair<QString, QString>{QStringLiteral("⏭"), QLatin1Char('\'') + name + QStringLiteral("' — 사용자가 등록하지 않음")};
        }
        return out;
    }
    QVariantList list;
    for (const QVariantMap &m : maps) list << m;
    const QList<RegistrationLine> result = register_items(db, list);
    // Counts the lines that were not skipped: three results with one "⏭" report 2. An empty
    // callback is tested for below, because calling an empty std::function throws.
    int n = 0;
    for (const RegistrationLine &l : result)
        if (l.first != QLatin1String("⏭")) ++n;
    if (n > 0 && registered) registered(n);
    return result;
}

} // namespace claude_hooks
