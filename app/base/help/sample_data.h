#pragma once
// The starting data of the first-run guide: the freelancer categories and a sample
// request. Sample rows carry the "[샘플]" marker at the start of their names so they
// can be removed in one step.
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

class Database;

// The marker and a blank: how every sample name begins.
extern const QString SAMPLE;
// The three categories for freelancers, in install order (name, color,
// description, hints by 5W2H key, extra_fields).
extern const QList<QVariantMap> FREELANCER_TEMPLATES;

// Adds the freelancer categories missing by name; returns name → id over all
// stored categories afterwards.
QMap<QString, qint64> install_templates(Database &db);
// The categories, then the sample record, quests, items and meeting.
void install_sample(Database &db);
// Deletes every row marked as sample; returns how many.
int remove_sample(Database &db);
// Only a record counts: the about box offers removal while one is there.
bool has_sample(const Database &db);
