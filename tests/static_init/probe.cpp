// A namespace-scope object of another file, built during static initialisation
// from the base's vocabulary: it must see the seven keys whatever the link order.
#include "base/core/defaults.h"
#include <QStringList>

extern const QStringList PROBE_KEYS;
const QStringList PROBE_KEYS = defaults::FIELD_KEYS();
extern const QString PROBE_LABEL;
const QString PROBE_LABEL = defaults::field_label(QStringLiteral("how_much"));
