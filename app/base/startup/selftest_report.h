#pragma once
// What the self-test reports of the store and the components, as the JSON object of
// selftest.json. The pictures and the file are the window's part.
#include "base/core/json.h"
#include <QString>
#include <functional>

class Database;

namespace startup {

struct SelftestCounts {
    qint64 records = 0, items = 0, skills = 0, agents = 0, quests = 0, cash = 0;
};
// What the running program answers; a check left empty is a component this build lacks.
struct SelftestProvider {
    std::function<SelftestCounts()> counts;
    std::function<QString()> theme_name;
    std::function<void()> open_skill_panel;
    std::function<QString()> check_anthropic, check_docx, check_xlsx;
};
// A check that throws reports its error's kind and message.
ojson selftest_report(const SelftestProvider &p);

// The store's counts, read from `db` when the report is made, and the components'
// checks: TLS for Anthropic's https address, libzip for the Word and Excel packages.
// The theme and the skill panel are the window's to add.
SelftestProvider selftest_provider(const Database &db);

}  // namespace startup
