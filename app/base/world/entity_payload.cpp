/*
 * Builds the payload maps of draggable entries, writes them as drag data and reads them back at
 * the drop. The *_payload() functions share the four keys set by base() and add those of their
 * type. make_mime() stores the JSON from payload_json() beside plain text and a file URL, and
 * read_mime() accepts only data of that shape. drop_paths() serves targets that want files,
 * whether the drag came from a file manager or from a payload.
 */
#include "base/world/entity_payload.h"
#include "base/core/finance.h"
#include "base/core/json.h"
#include "base/core/finance.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>

const QList<ItemKind> ITEM_KINDS = {
    {"who", "인물/조직", "PEOPLE", "👤"},
    {"what", "아이템", "ITEM", "📦"},
    {"where", "장소", "PLACE", "📍"},
};

const QList<ItemKind> LEGACY_ITEM_KINDS = {
    {"when", "언제", "WHEN", "📅"},
    {"how_much", "얼마", "HOW MUCH", "💰"},
};

// Both lists must be defined above this one: globals of one source file are initialised in the
// order they stand in.
const QHash<QString, QString> KIND_ICON = [] {
    QHash<QString, QString> h;
    for (const auto &k : ITEM_KINDS) h.insert(k.key, k.icon);
    for (const auto &k : LEGACY_ITEM_KINDS) h.insert(k.key, k.icon);
    return h;
}();

// read_mime() refuses a type that is not listed here, so a new kind of payload needs its entry.
const QStringList ENTITY_TYPES = {"item", "cash", "skill", "agent", "quest"};

namespace {

// A missing key and a null value both read as an empty string.
QString str(const QVariantMap &m, const char *key)
{
    const QVariant v = m.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

QVariantMap base(const QString &type, const QString &target, const QString &text, const QString &name)
{
    QVariantMap p;
    p.insert("type", type);
    p.insert("target", target);
    p.insert("text", text);
    p.insert("name", name);
    return p;
}

// Key order of the written JSON; keys not named here follow in sorted order.
const QStringList KEY_ORDER = {"type", "target", "text", "name", "path", "description", "skill_id", "purpose"};

}  // namespace

// A path takes precedence over a value in the text: "Plan" with path "/a/p.txt" gives "Plan
// (/a/p.txt)", with only the value "5" it gives "Plan: 5". The path key is present even when
// empty.
QVariantMap item_payload(const QVariantMap &item)
{
    const QString name = str(item, "name");
    const QString path = str(item, "path");
    const QString value = str(item, "value");
    QString text = name;
    if (!path.isEmpty()) text = name + " (" + path + ")";
    else if (!value.isEmpty()) text = name + ": " + value;
    QVariantMap p = base("item", str(item, "kind"), text, name);
    p.insert("path", path);
    return p;
}

QVariantMap cash_payload(qint64 amount)
{
    return base("cash", "how_much", "보유 현금: " + won_text(amount, WonGap::None), "보유 현금");
}

QVariantMap skill_payload(const QVariantMap &skill)
{
    const QString name = str(skill, "name");
    const QVariant id = skill.value("id");
    // A missing id stays an invalid QVariant instead of turning into 0, which would look like a
    // real number.
    const QVariant sid = id.isValid() && !id.isNull() ? QVariant::fromValue<qint64>(id.toLongLong()) : QVariant();
    // Agents come in as skill records with this kind; their payload has its own type and no
    // description.
    if (str(skill, "kind") == "agent") {
        QVariantMap p = base("agent", "how", "🤖 " + name + " (에이전트)", name);
        p.insert("skill_id", sid);
        return p;
    }
    QVariantMap p = base("skill", "how", name, name);
    p.insert("description", str(skill, "description"));
    p.insert("skill_id", sid);
    return p;
}

QVariantMap quest_payload(const QVariantMap &quest)
{
    const QString name = str(quest, "name");
    QVariantMap p = base("quest", "what", name, name);
    p.insert("purpose", str(quest, "purpose"));
    return p;
}

QByteArray payload_json(const QVariantMap &payload)
{
    ojson o = ojson::object();
    // The map itself iterates in sorted key order, so the fixed order has to come from KEY_ORDER;
    // the second loop adds the remaining keys.
    for (const QString &k : KEY_ORDER)
        if (payload.contains(k)) o[k.toStdString()] = json::from_variant(payload.value(k));
    for (auto it = payload.begin(); it != payload.end(); ++it)
        if (!KEY_ORDER.contains(it.key())) o[it.key().toStdString()] = json::from_variant(it.value());
    try {
        return json::dump_line(o);
    } catch (const std::exception &) {
        return QByteArray("{}");  // unreachable for text that came from QString
    }
}

QMimeData *make_mime(const QVariantMap &payload)
{
    auto *md = new QMimeData;
    md->setData(MIME_ENTITY, payload_json(payload));
    md->setText(str(payload, "text"));
    const QString path = str(payload, "path");
    // The URL lets programs that don't know MIME_ENTITY take the file. It is left out for a path
    // that no longer exists.
    if (!path.isEmpty() && QFileInfo::exists(path)) md->setUrls({QUrl::fromLocalFile(path)});
    return md;
}

std::optional<QVariantMap> read_mime(const QMimeData *data)
{
    if (!data || !data->hasFormat(MIME_ENTITY)) return std::nullopt;
    const QByteArray bytes = data->data(MIME_ENTITY);
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = dec.decode(bytes);
    // The bytes are checked as UTF-8 before parsing, so damaged text is refused instead of being
    // read with replacement characters.
    if (dec.hasError()) return std::nullopt;
    // Failed parsing yields the null default, which the object test below turns away.
    const ojson j = json::parse_or(text.toUtf8(), ojson());
    if (!j.is_object()) return std::nullopt;
    // Entity data of another program with the same type name: only our own shapes count.
    const auto type = j.find("type");
    if (type == j.end() || !type->is_string()) return std::nullopt;
    if (!ENTITY_TYPES.contains(QString::fromStdString(type->get<std::string>()))) return std::nullopt;
    for (const char *k : {"text", "name"}) {
        const auto it = j.find(k);
        if (it == j.end() || !it->is_string()) return std::nullopt;
    }
    // These may be absent or null, but a number or a list under one of them refuses the whole
    // payload.
    for (const char *k : {"target", "path", "description", "purpose"}) {
        const auto it = j.find(k);
        if (it != j.end() && !it->is_string() && !it->is_null()) return std::nullopt;
    }
    return json::to_variant(j).toMap();
}

QStringList drop_paths(const QMimeData *data)
{
    if (!data) return {};
    QStringList raw;
    if (data->hasUrls()) {
        for (const QUrl &u : data->urls())
            if (u.isLocalFile()) raw << u.toLocalFile();
    }
    // The payload is a fallback: data from make_mime() can hold both the URL and the path, and
    // reading both would list the file twice.
    if (raw.isEmpty()) {
        if (const auto p = read_mime(data)) {
            const QString path = p->value("path").toString();
            if (!path.isEmpty()) raw << path;
        }
    }
    QStringList out;
    for (const QString &p : raw) {
        // Paths that are gone are left out, so the result can be empty although the data named
        // files.
        if (p.isEmpty() || !QFileInfo::exists(p)) continue;
        out << QDir::toNativeSeparators(QDir::cleanPath(p));
    }
    return out;
}
