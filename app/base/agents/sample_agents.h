#pragma once
// Ready-made Claude Code sub-agents, each installed as a 5W2H record and the
// agent skill made from it.
#include "base/core/json.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <utility>

class Database;

namespace sample_agents {

struct Sample {
    QString name;        // the agent id
    QStringList tools;   // never empty
    QVariantMap record;  // title and the seven texts and notes
    QString output;      // Markdown skeleton of the result
};

const QList<Sample> &SAMPLES();

// The sample's record (tagged, done) and its agent definition (no record id yet).
std::pair<QVariantMap, ojson> build(const Sample &sample);

// Adds every sample whose agent id no stored agent skill has yet (and, with
// `only`, whose id is listed); the titles added, in sample order.
QStringList install_samples(Database &db, const std::optional<QStringList> &only = std::nullopt);

}  // namespace sample_agents
