#pragma once
// A record's `extra` travels in the record map as an ordered list of pairs:
//   QVariantList{ QVariantList{name, text}, ... }
// `extra_from_variant` also accepts a QVariantMap (name → text), a list of
// {"name", "value"} maps, or JSON object text; `extra_to_json` / `extra_from_json`
// convert to the stored ordered JSON object.
#include "base/core/json.h"
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

using ExtraList = QList<QPair<QString, QString>>;
ExtraList extra_from_variant(const QVariant &v);
QVariant extra_to_variant(const ExtraList &extra);
ExtraList extra_from_json(const ojson &obj);
ojson extra_to_json(const ExtraList &extra);

// The text under `name`, empty when absent.
QString extra_get(const ExtraList &l, const QString &name);
// Sets `name` in place, or appends it at the end.
void extra_put(ExtraList &l, const QString &name, const QString &text);
