/*
 * Picks a language from a path's extension and colours a QTextDocument line by line with regular
 * expressions. The Highlighter constructor turns the language's keywords and token patterns into
 * an ordered list of rules, each with its finished format, and highlightBlock applies them to a
 * line in that order. In a long document m_ready is a gate: lines at or past it stay plain, and
 * colourNext raises it a stretch at a time from the event loop until every line is let through.
 */
#include "ui/workspace/highlighter.h"
#include "base/platform/paths.h"
#include "ui/theme/theme.h"
#include <QFont>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

// Keys are lower case with the leading dot, and the lookup is case-sensitive, so only an extension
// in that form is found.
const QHash<QString, QString> &EXT_LANG()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        const QList<QPair<const char *, const char *>> groups = {
            {"python", ".py .pyw"},  {"c", ".js .jsx .ts .tsx .java .c .h .cpp .cs .go .rs .kt .swift .php .dart .css"},
            {"json", ".json"},       {"sql", ".sql"},
            {"md", ".md .markdown"}, {"conf", ".yml .yaml .toml .ini .cfg .env .sh .ps1 .bat"},
            {"html", ".html .xml"},
        };
        // split() keeps empty parts, so a doubled space in a group would map the empty extension
        // to its language.
        for (const auto &g : groups)
            for (const QString &ext : QString::fromLatin1(g.second).split(' '))
                m.insert(ext, QString::fromLatin1(g.first));
        return m;
    }();
    return map;
}

// The words go into a pattern unescaped, so none may hold a regex metacharacter. A language
// without an entry gets no keyword rule.
const QHash<QString, QString> &KEYWORDS()
{
    static const QHash<QString, QString> map = {
        {"python", "and as assert async await break class continue def del elif else except False finally for "
                   "from global if import in is lambda None nonlocal not or pass raise return True try while "
                   "with yield self"},
        {"c", "abstract async await bool boolean break case catch char class const continue default delete do "
              "double else enum export extends false final finally float for from function if implements import "
              "in instanceof int interface let long new null package private protected public return short "
              "static string struct super switch this throw true try type typeof undefined var void while "
              "yield fn impl mut pub use match func go"},
        {"sql", "select from where insert into values update set delete create table drop alter join left right "
                "inner outer on group by order having limit as and or not null primary key distinct union"},
        {"json", "true false null"},
    };
    return map;
}

// An unknown extension also gives an empty string, for which the constructor adds no rules and the
// text stays plain.
QString language_of(const QString &path)
{
    if (path.isEmpty()) return {};
    return EXT_LANG().value(paths::extension_of(path));
}

QTextCharFormat Highlighter::_fmt(const QString &token, bool bold, bool italic)
{
    QTextCharFormat f;
    f.setForeground(theme::c(token));
    if (bold) f.setFontWeight(QFont::Bold);
    if (italic) f.setFontItalic(true);
    return f;
}

Highlighter::Highlighter(QTextDocument *document, const QString &language)
    : QSyntaxHighlighter(document), m_language(language)
{
    // Word boundaries and classes follow Unicode, so a keyword glued to Hangul
    // ("한if") is not a word of its own.
    const auto opts = QRegularExpression::UseUnicodePropertiesOption;
    auto add = [&](const QString &pattern, const QTextCharFormat &f,
                   QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption) {
        rules.append({QRegularExpression(pattern, opts | extra), f});
    };

    const QString words = KEYWORDS().value(language);
    if (!words.isEmpty()) {
        // The group makes both \b apply to every word. Order within it is harmless: on "int" the
        // earlier "in" fails at the closing \b and matching moves on to "int".
        const QString alt = words.split(' ', Qt::SkipEmptyParts).join('|');
        add(QStringLiteral("\\b(") + alt + QStringLiteral(")\\b"), _fmt("code_kw", true),
            language == QLatin1String("sql") ? QRegularExpression::CaseInsensitiveOption
                                             : QRegularExpression::NoPatternOption);
    }
    static const QStringList kPlain = {"python", "c", "json", "sql", "conf"};
    if (kPlain.contains(language)) {
        add(QStringLiteral("\\b\\d+(\\.\\d+)?\\b"), _fmt("code_num"));
        // An escape is consumed as a pair, so a quote after a backslash does not end the string:
        // "a\"b" is matched whole. An unclosed quote colours nothing.
        add(QStringLiteral(R"("[^"\\\n]*(\\.[^"\\\n]*)*")"), _fmt("code_str"));
        add(QStringLiteral(R"('[^'\\\n]*(\\.[^'\\\n]*)*')"), _fmt("code_str"));
    }
    if (language == QLatin1String("python")) {
        add(QStringLiteral("@\\w+"), _fmt("code_func"));
        add(QStringLiteral("#[^\\n]*"), _fmt("code_com", false, true));
    } else if (language == QLatin1String("c")) {
        add(QStringLiteral("//[^\\n]*"), _fmt("code_com", false, true));
        add(QStringLiteral("/\\*.*?\\*/"), _fmt("code_com", false, true));
    } else if (language == QLatin1String("sql")) {
        add(QStringLiteral("--[^\\n]*"), _fmt("code_com", false, true));
    } else if (language == QLatin1String("conf")) {
        // The lookahead leaves the separator out: in "port = 80" the key colour covers "port " and
        // stops before the equals sign.
        add(QStringLiteral("^\\s*[\\w.\\-]+\\s*(?=[:=])"), _fmt("code_key"));
        add(QStringLiteral("^\\s*[#;][^\\n]*"), _fmt("code_com", false, true));
    } else if (language == QLatin1String("json")) {
        // Must follow the general string rule, which it repaints: in {"a": "b"} only "a" stands
        // before a colon, so "b" keeps the string colour.
        add(QStringLiteral(R"("[^"\\\n]*"(?=\s*:))"), _fmt("code_key"));
    } else if (language == QLatin1String("md")) {
        add(QStringLiteral("^#{1,6} [^\\n]*"), _fmt("code_key", true));
        add(QStringLiteral("\\*\\*[^*]+\\*\\*"), _fmt("text", true));
        add(QStringLiteral("`[^`]+`"), _fmt("code_num"));
        add(QStringLiteral("^\\s*([-*+]|\\d+\\.) "), _fmt("code_kw", true));
        add(QStringLiteral("\\[[^\\]]+\\]\\([^)]+\\)"), _fmt("code_func"));
    } else if (language == QLatin1String("html")) {
        add(QStringLiteral("</?[\\w:-]+"), _fmt("code_tag"));
        add(QStringLiteral("\\b[\\w:-]+(?==\")"), _fmt("code_num"));
        add(QStringLiteral("\"[^\"]*\""), _fmt("code_str"));
        add(QStringLiteral("<!--.*?-->"), _fmt("code_com", false, true));
    }
    // The first stretch is coloured with the document's own (deferred) pass; the
    // rest follows a stretch at a time.
    if (document && document->blockCount() > CHUNK_LINES) {
        // Set before control returns to the event loop, so the deferred first pass already stops
        // at this line.
        m_ready = CHUNK_LINES;
        QTimer::singleShot(0, this, &Highlighter::colourNext);
    }
}

void Highlighter::colourNext()
{
    QTextDocument *doc = document();
    if (!doc || done()) return;
    const int from = m_ready;
    const int to = from + CHUNK_LINES;
    // Raised before the loop, since highlightBlock would otherwise turn these lines away. At the
    // last stretch INT_MAX also lets through lines added later.
    m_ready = to >= doc->blockCount() ? INT_MAX : to;
    // No state passes between lines: each line is coloured alone.
    for (QTextBlock b = doc->findBlockByNumber(from); b.isValid() && b.blockNumber() < to; b = b.next())
        rehighlightBlock(b);
    if (!done()) QTimer::singleShot(0, this, &Highlighter::colourNext);
}

void Highlighter::highlightBlock(const QString &text)
{
    if (currentBlock().blockNumber() >= m_ready) return;
    // A line of many thousand characters (typed or pasted in one go) is left
    // plain: its patterns would stall every keystroke on it.
    if (text.size() > HIGHLIGHT_LIMIT) return;
    // setFormat replaces what an earlier rule set, so the later rule wins: comment patterns come
    // after keywords and strings to cover an "if" inside a comment.
    for (const auto &[re, f] : rules) {
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedLength() > 0) setFormat(int(m.capturedStart()), int(m.capturedLength()), f);
        }
    }
}
