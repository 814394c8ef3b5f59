/*
 * Converts a record's extra name and text pairs between the ordered list, a JSON object and the
 * QVariant forms. Reading goes through extra_put, so a repeated name keeps its first position and
 * takes the last text.
 */
#include "base/core/record_extra.h"
#include <QVariantMap>

namespace {

QString value_text(const QVariant &v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

}  // namespace

// Exact, case-sensitive match. A caller testing for empty text can't tell a missing name from an
// empty one.
QString extra_get(const ExtraList &l, const QString &name)
{
    for (const auto &p : l)
        if (p.first == name) return p.second;
    return {};
}

void extra_put(ExtraList &l, const QString &name, const QString &text)
{
    for (auto &p : l)
        if (p.first == name) {
            p.second = text;
            return;
        }
    l.append({name, text});
}

ExtraList extra_from_json(const ojson &obj)
{
    ExtraList out;
    if (!obj.is_object()) return out;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        QString text;
        if (it.value().is_string()) text = QString::fromStdString(it.value().get<std::string>());
        else if (!it.value().is_null()) text = json::to_qstring(it.value());
        // A null keeps its name with empty text. Numbers, booleans and nested values become
        // one-line JSON text, so 5 is written back by extra_to_json as "5".
        extra_put(out, QString::fromStdString(it.key()), text);
    }
    return out;
}

ojson extra_to_json(const ExtraList &extra)
{
    ojson o = ojson::object();
    for (const auto &p : extra) o[p.first.toStdString()] = p.second.toStdString();
    return o;
}

ExtraList extra_from_variant(const QVariant &v)
{
    ExtraList out;
    if (!v.isValid() || v.isNull()) return out;
    const int t = v.metaType().id();
    if (t == QMetaType::QString || t == QMetaType::QByteArray) {
        const QByteArray text = t == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
        // Unreadable text falls back to null, which is no object and so gives an empty list.
        return extra_from_json(json::parse_or(text, ojson()));
    }
    if (t == QMetaType::QVariantMap) {
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) extra_put(out, it.key(), value_text(it.value()));
        return out;
    }
    if (t == QMetaType::QVariantList) {
        for (const QVariant &e : v.toList()) {
            if (e.metaType().id() == QMetaType::QVariantList) {
                const QVariantList pair = e.toList();
                // Shorter lists are skipped and elements past the second ignored.
                if (pair.size() >= 2) extra_put(out, value_text(pair.at(0)), value_text(pair.at(1)));
            } else if (e.metaType().id() == QMetaType::QVariantMap) {
                const QVariantMap m = e.toMap();
                if (m.contains("name")) extra_put(out, value_text(m.value("name")), value_text(m.value("value")));
            }
        }
    }
    return out;
}

QVariant extra_to_variant(const ExtraList &extra)
{
    QVariantList l;
    // Wrapped in a QVariant so the pair is appended as one element; streaming a bare QVariantList
    // would append its two texts separately.
    for (const auto &p : extra) l << QVariant(QVariantList{p.first, p.second});
    return l;
}
