#pragma once
// The one read-only view for text from outside (AI answers, previews): Markdown
// without raw HTML, no resource fetched from the web, the disk or a share, and
// links opened in the system browser only for http(s) and only after asking.
#include <QTextBrowser>
#include <QTextDocument>
#include <QStringList>
#include <QUrl>

inline const QStringList WEB_SCHEMES = {QStringLiteral("http"), QStringLiteral("https")};
inline constexpr QTextDocument::MarkdownFeatures MD_SAFE =
    QTextDocument::MarkdownFeatures(int(QTextDocument::MarkdownDialectGitHub) | int(QTextDocument::MarkdownNoHTML));

// One piece of a view built from several Markdown texts; `boxed` ones stand in a tinted
// box of their own (a turn of the user, apart from the answers).
struct MarkdownPart {
    QString text;
    bool boxed = false;
};

class SafeBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeBrowser(QWidget *parent = nullptr);
    ~SafeBrowser() override;

    // Hides the base's: always with MD_SAFE. Text longer than MARKDOWN_LIMIT
    // characters shows as plain text under a note.
    void setMarkdown(const QString &text);
    // The parts one after another, each read as Markdown with MD_SAFE under the same
    // limit (counted over all parts).
    void setMarkdownParts(const QList<MarkdownPart> &parts);
    // The same result, for a list that grows at its end and loses its oldest parts
    // behind a note at its top: the parts still shown stay as they are laid out and
    // only the new ones are read (what a stream's view needs); any other change
    // builds the whole view again.
    void updateMarkdownParts(const QList<MarkdownPart> &parts);
    const QList<MarkdownPart> &parts() const { return m_parts; }

    // setMarkdown with the work done on a worker thread: the view shows the
    // text when it is ready (rendered() tells), unless a newer call came first.
    void renderMarkdownLater(const QString &text);

    // A line (paragraph, code block line) longer than this shows its beginning
    // and its size.
    static constexpr int LINE_LIMIT = 100'000;

    // How long the last render took, for callers that re-render a stream.
    qint64 last_render_ms() const { return m_lastRenderMs; }
    // The text shown, without the break marks a long run gets.
    QString shown_text() const;

    // Only inline data: images are decoded; everything else gives an empty
    // placeholder, so neither the base view nor the document reads a file.
    QVariant loadResource(int type, const QUrl &name) override;

signals:
    void rendered();

protected:
    void paintEvent(QPaintEvent *e) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    struct Look;
    Look look() const;
    // `starts`: where each part begins, when they were put in one by one (else empty).
    static QTextDocument *build(const QList<MarkdownPart> &parts, const Look &look, QList<int> *starts = nullptr);
    void show_document(QTextDocument *doc);
    void render_parts();
    qint64 m_lastRenderMs = 0;
    quint64 m_generation = 0;
    bool m_later = false;  // m_parts came through renderMarkdownLater
    QList<MarkdownPart> m_parts;  // kept to draw them again in the other theme
    QList<int> m_starts;          // where each of m_parts begins in the document shown
};

// Past this many characters Markdown is not rendered: it grows too slow for an answer.
inline constexpr int MARKDOWN_LIMIT = 300000;

// The wait before the next render of a growing text, from the last render's cost.
int stream_render_interval(qint64 last_render_ms);

// True when the address went to the system browser. Refuses all but http(s)
// with a host, with a tool tip; asks first when `confirm` is on.
bool open_web_link(QWidget *parent, const QUrl &url, bool confirm = true);
bool open_web_link(QWidget *parent, const QString &url, bool confirm = true);
