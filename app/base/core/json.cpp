/*
 * Writes ojson values as text in fixed layouts, reads text back under a nesting limit, and
 * converts between ojson and QVariant. Two recursive writers place brackets, commas and blanks
 * themselves and leave keys and scalars to the library's dump; the public dump functions only
 * choose a layout. Both ways of parsing measure the raw text first, so a value that is too deep is
 * never built. The QVariant conversions walk lists and maps recursively.
 */
#include "base/core/json.h"
#include <QVariantMap>
#include <QVariantList>
#include <QStringList>
#include <vector>

namespace json {
namespace {

std::string scalar(const ojson &j)
{
    // ensure_ascii off: Korean stays as is; invalid UTF-8 is replaced rather than thrown.
    return j.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// The library's own compact dump puts no blank after a comma or colon, so the brackets and
// separators are written here: {"a":[1,2]} comes out as {"a": [1, 2]}. Empty containers give {}
// and [].
void write_line(const ojson &j, std::string &out)
{
    if (j.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            // The key is wrapped as a JSON string so that scalar() adds the quotes and escapes.
            out += scalar(ojson(it.key()));
            out += ": ";
            write_line(it.value(), out);
        }
        out += '}';
    } else if (j.is_array()) {
        out += '[';
        bool first = true;
        for (const auto &v : j) {
            if (!first) out += ", ";
            first = false;
            write_line(v, out);
        }
        out += ']';
    } else {
        out += scalar(j);
    }
}

// `level` is the depth of the value itself. The caller has already written the blanks before it,
// so only members and the closing bracket are padded here. With indent 2, a member of an object at
// level 1 gets 2 * (1 + 1) = 4 blanks.
void write_indented(const ojson &j, std::string &out, int indent, int level, const char *nl)
{
    auto pad = [&](int lv) { out.append(size_t(indent * lv), ' '); };
    if (j.is_object() && !j.empty()) {
        out += '{';
        out += nl;
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!first) {
                out += ',';
                out += nl;
            }
            first = false;
            pad(level + 1);
            out += scalar(ojson(it.key()));
            out += ": ";
            write_indented(it.value(), out, indent, level + 1, nl);
        }
        out += nl;
        pad(level);
        out += '}';
    } else if (j.is_array() && !j.empty()) {
        out += '[';
        out += nl;
        bool first = true;
        for (const auto &v : j) {
            if (!first) {
                out += ',';
                out += nl;
            }
            first = false;
            pad(level + 1);
            write_indented(v, out, indent, level + 1, nl);
        }
        out += nl;
        pad(level);
        out += ']';
    } else {
        // Empty arrays and objects land here too and stay on one line as [] or {}.
        out += scalar(j);
    }
}

}  // namespace

QByteArray dump_settings(const ojson &j)
{
#ifdef Q_OS_WIN
    // The line ends are already in the bytes, so a device opened in text mode on Windows would add
    // a second carriage return.
    const char *nl = "\r\n";
#else
    const char *nl = "\n";
#endif
    std::string out;
    write_indented(j, out, 2, 0, nl);
    return QByteArray::fromStdString(out);
}

QByteArray dump_line(const ojson &j)
{
    std::string out;
    write_line(j, out);
    return QByteArray::fromStdString(out);
}

QString dump_line_text(const ojson &j) { return QString::fromUtf8(dump_line(j)); }

QByteArray dump_report(const ojson &j)
{
    std::string out;
    // Unlike dump_settings, this uses the same line end on every platform.
    write_indented(j, out, 1, 0, "\n");
    return QByteArray::fromStdString(out);
}

// Counts open brackets in one pass and stops at the first one past `max`: with max 1, "[[" returns
// true at its second byte. Testing single bytes works for UTF-8, since no byte of a multi-byte
// character equals a quote, backslash or bracket.
bool nests_deeper(const QByteArray &text, int max)
{
    int depth = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            // Only the one byte after a backslash is skipped, so \" stays inside the string while
            // the quote in \\" ends it.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

bool nests_deeper(const ojson &j, int max)
{
    // Walked with a stack of its own: the point is not to recurse.
    std::vector<std::pair<const ojson *, int>> todo{{&j, 1}};
    while (!todo.empty()) {
        // Copied out before pop_back, which destroys the element. The pointer stays valid because
        // it refers into `j`, not into the stack.
        const auto [v, depth] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        // The outermost array or object counts as level 1, as in the text form; scalars were
        // skipped above and add no level.
        if (depth > max) return true;
        for (const ojson &child : *v) todo.push_back({&child, depth + 1});
    }
    return false;
}

ojson parse(const QByteArray &text)
{
    if (nests_deeper(text))
        throw ojson::parse_error::create(
            101, 0, "arrays and objects nest deeper than " + std::to_string(MAX_DEPTH) + " levels", nullptr);
    return ojson::parse(text.constData(), text.constData() + text.size());
}
ojson parse(const QString &text) { return parse(text.toUtf8()); }

ojson parse_or(const QByteArray &text, const ojson &fallback)
{
    if (nests_deeper(text)) return fallback;
    // With exceptions switched off, a failed parse gives a discarded value, which selects the
    // fallback. The text "null" is valid JSON and gives null, not the fallback.
    ojson j = ojson::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    return j.is_discarded() ? fallback : j;
}

QString str(const ojson &j, const char *key, const QString &fallback)
{
    if (!j.is_object()) return fallback;
    auto it = j.find(key);
    // A missing key and an explicit null both give the fallback; an empty string is a value and is
    // returned.
    if (it == j.end() || it->is_null()) return fallback;
    return to_qstring(*it);
}

QString to_qstring(const ojson &j)
{
    if (j.is_string()) return QString::fromStdString(j.get<std::string>());
    // Tested before the dump, which would give the text "null".
    if (j.is_null()) return {};
    return dump_line_text(j);
}

QVariant to_variant(const ojson &j)
{
    switch (j.type()) {
    case ojson::value_t::null: return {};
    case ojson::value_t::boolean: return j.get<bool>();
    case ojson::value_t::number_integer: return QVariant::fromValue<qint64>(j.get<qint64>());
    // The parser stores non-negative integers as unsigned, so a plain 5 comes through here. Both
    // integer kinds leave as qint64, so callers meet one type.
    case ojson::value_t::number_unsigned: return QVariant::fromValue<qint64>(qint64(j.get<quint64>()));
    case ojson::value_t::number_float: return j.get<double>();
    case ojson::value_t::string: return QString::fromStdString(j.get<std::string>());
    case ojson::value_t::array: {
        QVariantList l;
        for (const auto &v : j) l << to_variant(v);
        return l;
    }
    case ojson::value_t::object: {
        QVariantMap m;  // note: sorts keys; use ojson where order matters
        for (auto it = j.begin(); it != j.end(); ++it)
            m.insert(QString::fromStdString(it.key()), to_variant(it.value()));
        return m;
    }
    default: return {};
    }
}

ojson from_variant(const QVariant &v)
{
    // Counterpart of the null case in to_variant, which gives an invalid QVariant.
    if (!v.isValid() || v.isNull()) return nullptr;
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::ULong: return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QString: return v.toString().toStdString();
    case QMetaType::QStringList: {
        // Created as an array up front, because a default ojson is null and an empty list would
        // then become null instead of [].
        ojson a = ojson::array();
        for (const auto &s : v.toStringList()) a.push_back(s.toStdString());
        return a;
    }
    case QMetaType::QVariantList: {
        ojson a = ojson::array();
        for (const auto &e : v.toList()) a.push_back(from_variant(e));
        return a;
    }
    case QMetaType::QVariantMap: {
        ojson o = ojson::object();
        const QVariantMap m = v.toMap();
        // A QVariantMap iterates in key order, so the object gets its keys sorted.
        for (auto it = m.begin(); it != m.end(); ++it) o[it.key().toStdString()] = from_variant(it.value());
        return o;
    }
    default:
        // Types without a case of their own, such as QDate, are kept as text when Qt can convert
        // them, and become null otherwise.
        if (v.canConvert<QString>()) return v.toString().toStdString();
        return nullptr;
    }
}

}  // namespace json
