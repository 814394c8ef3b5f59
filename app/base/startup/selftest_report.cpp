/*
 * Builds the self-test's JSON from callbacks, so the report code itself holds no store or window.
 * selftest_provider fills in the counts and component checks; selftest_report calls them and
 * writes each answer under its key. A check answers with text, "ok" or an error's kind and
 * message, so one failed component doesn't stop the others from being reported.
 */
#include "base/startup/selftest_report.h"
#include "base/ai/claude_client.h"
#include "base/core/errors.h"
#include "base/platform/error_log.h"
#include "base/platform/paths.h"
#include "base/store/db.h"
#include <QFileInfo>
#include <QSslSocket>
#include <zip.h>

namespace startup {

ojson selftest_report(const SelftestProvider &p)
{
    // Without a counts callback every count is reported as 0.
    const SelftestCounts c = p.counts ? p.counts() : SelftestCounts{};
    auto check = [](const std::function<QString()> &fn) -> std::string {
        if (!fn) return "MissingComponent: 이 빌드에 아직 포함되지 않았습니다.";
        try {
            return fn().toStdString();
        } catch (...) {
            const auto [kind, msg] = crash_log::describe(std::current_exception());
            return (kind + ": " + msg).toStdString();
        }
    };
    ojson r = ojson::object();
    r["frozen"] = paths::is_frozen();
    r["data_dir"] = paths::data_dir().toStdString();
    r["icon"] = QFileInfo::exists(paths::resource("assets/icon.ico"));
    r["records"] = c.records;
    r["items"] = c.items;
    r["skills"] = c.skills;
    r["agents"] = c.agents;
    r["quests"] = c.quests;
    r["cash"] = c.cash;
    r["theme"] = (p.theme_name ? p.theme_name() : QStringLiteral("light")).toStdString();
    r["anthropic"] = check(p.check_anthropic);
    r["docx"] = check(p.check_docx);
    r["xlsx"] = check(p.check_xlsx);
    return r;
}

namespace {

// Turns a probe that returns into "ok" and a thrown error into text; other exception types pass
// through to the catch in selftest_report.
QString component_check(const std::function<void()> &probe)
{
    try {
        probe();
        return QStringLiteral("ok");
    } catch (const AppError &e) {
        return QString::fromLatin1(e.typeName()) + ": " + e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("Error: ") + QString::fromUtf8(e.what());
    }
}

// Word and Excel files are zip packages read through libzip.
std::function<QString()> zip_check(const QString &what)
{
    // Both lambdas copy `what`, because the check runs after zip_check has returned.
    return [what] {
        return component_check([what] {
            zip_error_t err;
            zip_error_init(&err);
            // An empty in-memory source exercises libzip without touching a file.
            zip_source_t *src = zip_source_buffer_create(nullptr, 0, 0, &err);
            zip_error_fini(&err);
            if (!src) throw AppError(QStringLiteral("%1 구성 요소를 불러올 수 없습니다.").arg(what));
            zip_source_free(src);
        });
    };
}

}  // namespace

SelftestProvider selftest_provider(const Database &db)
{
    SelftestProvider p;
    // Holds a reference, so `db` must outlive the provider.
    p.counts = [&db] {
        SelftestCounts c;
        c.records = db.row_count("records");
        c.items = db.row_count("wm_items");
        c.skills = db.row_count("wm_skills");
        // Agents are wm_skills rows too: 5 rows with 2 agents give skills 5, agents 2.
        c.agents = db.agent_count();
        c.quests = db.row_count("wm_quests");
        c.cash = db.cash();
        return c;
    };
    // The Messages API client needs TLS for Anthropic's https address.
    p.check_anthropic = [] {
        return component_check([] {
            if (!QSslSocket::supportsSsl()) throw AIError(MISSING_COMPONENT);
        });
    };
    p.check_docx = zip_check(QStringLiteral("DOCX"));
    p.check_xlsx = zip_check(QStringLiteral("XLSX"));
    return p;
}

}  // namespace startup
