/*
 * Keeps a row of document tabs in step with the files on disk: it picks an editor by extension,
 * opens, saves and closes tabs, and asks the user before unsaved or outside changes are lost. A
 * path is normalised on entry and compared by its key, so one file gets one tab. The file watcher
 * reports through a short delay into handleDiskChange, while folder watches catch files that
 * vanish and return. save_tab lifts the watch and marks the paths in m_saving until the write is
 * over. Changes to the tabs or their paths must be followed by watchFolders and refreshHeader,
 * which read the state afresh.
 */
#include "ui/workspace/editor_pane.h"
#include "ui/common/link_open.h"
#include "ui/common/clipboard_ui.h"
#include "ui/documents/csv_tab.h"
#include "ui/documents/docx_tab.h"
#include "ui/documents/image_tab.h"
#include "ui/documents/xlsx_tab.h"
#include "base/platform/paths.h"
#include "ui/common/prompts.h"
#include "ui/common/ui_text.h"
#include "ui/theme/theme.h"
#include "ui/common/code_editor.h"
#include "ui/workspace/editor_tab.h"
#include "ui/workspace/pane_header.h"
#include "ui/common/elided_label.h"
#include "ui/common/risky_open.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <utility>
#ifndef Q_OS_WIN
#include <cerrno>
#include <unistd.h>
#endif

// Built once, on the first call. tab_kind_for looks for an exact match, so a new entry needs the
// leading dot and the letter case that paths::extension_of returns.
const QStringList &IMAGE_EXT()
{
    static const QStringList exts = {".bmp", ".gif", ".ico", ".jpg", ".png", ".jfif", ".jpeg", ".webp"};
    return exts;
}

const QHash<QString, TabKind> &SPECIAL_TABS()
{
    static const QHash<QString, TabKind> map = {
        {".csv", TabKind::Csv},   {".tsv", TabKind::Csv},   {".xlsx", TabKind::Xlsx},
        {".xlsm", TabKind::Xlsx}, {".docx", TabKind::Docx},
    };
    return map;
}

// Images are asked for first, then the map; whatever neither knows falls back to Text. So ".tsv"
// gives Csv, while ".log" gives Text and leaves it to open_file to turn down a file that is no
// text.
TabKind tab_kind_for(const QString &path)
{
    const QString ext = paths::extension_of(path);
    if (IMAGE_EXT().contains(ext)) return TabKind::Image;
    return SPECIAL_TABS().value(ext, TabKind::Text);
}

namespace {

// The short Korean name of a failure's kind for the open question: type names
// are for logs, never for the user.
QString error_kind(const std::exception &e)
{
    // The first match wins, so denied access gets its own wording before the general file error is
    // tried; anything unmatched ends as the plain word for an error.
    if (dynamic_cast<const AccessDeniedError *>(&e)) return QStringLiteral("접근 거부");
    if (dynamic_cast<const FileError *>(&e)) return QStringLiteral("파일 오류");
    if (dynamic_cast<const DatabaseError *>(&e)) return QStringLiteral("데이터 오류");
    if (dynamic_cast<const std::bad_alloc *>(&e)) return QStringLiteral("메모리 부족");
    return QStringLiteral("오류");
}

const QString kOpenTitle = QStringLiteral("열기");
const QString kSaveTitle = QStringLiteral("저장");

// The tab of one kind for a file; none while that kind has no editor yet.
EditorTabBase *construct_tab(TabKind kind, const QString &path)
{
    // A constructor that throws leaves nothing to free, as C++ releases the memory of the failed
    // new; the error goes on to the catch blocks of open_file. Without a default label, compilers
    // can warn when a new kind has no case here.
    switch (kind) {
    case TabKind::Text: return new EditorTab(path);
    case TabKind::Csv: return new CsvTab(path);
    case TabKind::Xlsx: return new XlsxTab(path);
    case TabKind::Image: return new ImageEditTab(path);
    case TabKind::Docx: return new DocxTab(path);
    }
    return nullptr;
}

QString kind_name(TabKind kind)
{
    switch (kind) {
    case TabKind::Image: return QStringLiteral("이미지");
    case TabKind::Csv: return QStringLiteral("CSV·TSV");
    case TabKind::Xlsx: return QStringLiteral("Excel(xlsx)");
    case TabKind::Docx: return QStringLiteral("Word(docx)");
    case TabKind::Text: break;
    }
    return QStringLiteral("텍스트");
}

// Relative paths are resolved against the current directory, and "." , ".." and doubled slashes
// are folded: "/a/b/../c.txt" becomes "/a/c.txt". path_renamed counts on this form when it cuts a
// prefix by its length.
QString normalised(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// True when `key` is `base` or lies inside it.
bool inside(const QString &key, const QString &base)
{
    if (key == base) return true;
    // Both arguments must be keys from tab_path_key. The separator is part of the prefix so that a
    // sibling with a longer name does not match: with base "/a/b", "/a/b/c.txt" is inside and
    // "/a/bc.txt" is not. A base that already ends in one, such as a root, gets no second.
    const QString sep = QDir::toNativeSeparators(QStringLiteral("/"));
    return key.startsWith(base.endsWith(sep) ? base : base + sep);
}

// Whether this user may not write `path`: on Windows its read-only attribute;
// elsewhere what the system says for this user (another user's folder, a
// read-only mount), not the owner's write bit.
bool write_protected(const QString &path)
{
#ifdef Q_OS_WIN
    return !(QFileInfo(path).permissions() & QFileDevice::WriteOwner);
#else
    // A path that does not exist also makes access() fail, but with ENOENT; it counts as not
    // protected, since nothing there forbids the write.
    return ::access(QFile::encodeName(path).constData(), W_OK) != 0 && errno != ENOENT;
#endif
}

// What tells one version of a file from the next, none while it is missing.
std::optional<std::pair<double, qint64>> file_stamp(const QString &path)
{
    const std::optional<double> t = file_mtime(path);
    if (!t) return std::nullopt;
    // The size backs up the time: two writes too close together for the file system's clock to
    // tell apart still differ here when their lengths do.
    return std::make_pair(*t, QFileInfo(path).size());
}

// Grid text as shown: trailing empty rows dropped, every row cut to the widest
// used column, cells by tabs and rows by line breaks.
QString grid_text(const QAbstractItemView *view)
{
    const QAbstractItemModel *m = view->model();
    if (!m) return {};
    // Rows are collected in full first, because the common width is known only after the last
    // cell. With "a" in row 0, column 0 and "b" in row 1, column 2 of a larger grid, lastRow is 1
    // and width 3, giving "a" with two tabs after it, then two tabs and "b". An empty grid leaves
    // lastRow at -1 and yields an empty string.
    QList<QStringList> rows;
    int lastRow = -1, width = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) {
            const QString t = m->index(r, c).data(Qt::DisplayRole).toString();
            if (!t.isEmpty()) {
                lastRow = r;
                width = std::max(width, c + 1);
            }
            cells << t;
        }
        rows << cells;
    }
    QStringList lines;
    for (int r = 0; r <= lastRow; ++r) lines << QStringList(rows[r].mid(0, width)).join('\t');
    return lines.join('\n');
}

}  // namespace

EditorPane::EditorPane(QWidget *parent) : QFrame(parent)
{
    setObjectName("WorkPane");
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    const workspace::PaneHead head = workspace::_pane_header(QStringLiteral("편집기"), QStringLiteral("editor"));
    header = head.frame;
    QHBoxLayout *row = head.row;
    btn_tree = workspace::_tool_btn(QStringLiteral("📁"),
                                    QStringLiteral("탐색기 보이기/숨기기 (창이 좁으면 자동으로 접힘)"), {});
    btn_tree->setCheckable(true);
    btn_tree->setChecked(true);
    row->insertWidget(0, btn_tree);

    // Elided in the middle to the width it gets, at most 420 px, the full path in its tip.
    auto *pathLabel = new ElidedLabel(QString(), this);
    pathLabel->set_elide(Qt::ElideMiddle, 420);
    path_label = pathLabel;
    path_label->setObjectName("PaneSub");
    // Inserting the label here pushes the item that stood at this index to at + 1, which is why
    // the next stretch call addresses that one.
    const int at = header->after_title();
    row->insertWidget(at, path_label, 1);
    row->setStretch(at + 1, 0);  // the label, not the stretch, takes the spare width

    row->addWidget(
        workspace::_tool_btn(QStringLiteral("＋ 새 문서"), QStringLiteral("새 문서 (Ctrl+N)"), [this] { new_file(); }));
    row->addWidget(
        workspace::_tool_btn(QStringLiteral("열기"), QStringLiteral("파일 열기"), [this] { open_dialog(); }));
    row->addWidget(
        workspace::_tool_btn(QStringLiteral("저장"), QStringLiteral("저장 (Ctrl+S)"), [this] { save_current(); }));
    row->addWidget(workspace::_tool_btn(QStringLiteral("다른 이름"), QStringLiteral("다른 이름으로 저장"),
                                        [this] { save_current(true); }));
    btn_preview = workspace::_tool_btn(QStringLiteral("미리보기"), QStringLiteral("마크다운 미리보기"), [this] {
        if (auto *t = qobject_cast<EditorTab *>(current())) t->toggle_preview();
    });
    row->addWidget(btn_preview);
    btn_copy = new clipboard_ui::CopyButton(
        [this] { return copyWhole(); }, QStringLiteral("문서 전체 복사 (표는 탭으로 구분, 이미지는 그림으로)"), this);
    row->addWidget(btn_copy);
    lay->addWidget(header);

    stack = new QStackedWidget(this);
    auto *hint =
        new QLabel(QStringLiteral("왼쪽 탐색기에서 파일을 더블클릭해 여세요\n\n"
                                  "텍스트·코드·마크다운 · CSV · Excel(xlsx) · Word(docx) · 이미지(png/jpg) 편집"),
                   stack);
    hint->setObjectName("EmptyHint");
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    // The hint must be added before the tabs: refreshHeader switches by number, page 0 for the
    // hint and page 1 for the tabs.
    stack->addWidget(hint);
    tabs = new QTabWidget(stack);
    tabs->setObjectName("EditorTabs");
    tabs->setTabsClosable(true);
    tabs->setMovable(true);
    tabs->setDocumentMode(true);
    stack->addWidget(tabs);
    lay->addWidget(stack, 1);

    connect(tabs, &QTabWidget::tabCloseRequested, this, [this](int i) { close_tab(i); });
    connect(tabs, &QTabWidget::currentChanged, this, [this] { refreshHeader(); });

    watcher = new QFileSystemWatcher(this);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &EditorPane::_on_disk_change);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &EditorPane::_on_folder_change);
    connect(&theme::notifier(), &theme::Notifier::changed, this, [this] { apply_theme(); });
    // With no tab there has been no currentChanged yet, so the first state is set by hand: hint
    // page, empty path, preview button hidden.
    refreshHeader();
}

// The list is a copy of the moment, so callers such as path_removed may drop tabs while they walk
// it.
QList<EditorTabBase *> EditorPane::tab_list() const
{
    QList<EditorTabBase *> out;
    for (int i = 0; i < tabs->count(); ++i)
        if (auto *t = qobject_cast<EditorTabBase *>(tabs->widget(i))) out << t;
    return out;
}

EditorTabBase *EditorPane::current() const { return qobject_cast<EditorTabBase *>(tabs->currentWidget()); }

// No tab at all gives none, while a tab that has no file yet gives an empty string; callers have
// to tell the two apart.
std::optional<QString> EditorPane::current_path() const
{
    const EditorTabBase *t = current();
    if (!t) return std::nullopt;
    return t->path();
}

// Keys are compared instead of the paths as written. Tabs without a path are passed over, so a new
// document is not taken for a match.
EditorTabBase *EditorPane::tabFor(const QString &path) const
{
    const QString key = tab_path_key(path);
    for (EditorTabBase *t : tab_list())
        if (!t->path().isEmpty() && tab_path_key(t->path()) == key) return t;
    return nullptr;
}

// May be called repeatedly: an empty, missing or already watched path is left alone. That lets
// saving, renaming and each disk notice call it without keeping track of what is watched.
void EditorPane::watch(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path) || watcher->files().contains(path)) return;
    watcher->addPath(path);
}

void EditorPane::unwatch(const QString &path)
{
    if (!path.isEmpty() && watcher->files().contains(path)) watcher->removePath(path);
}

// Brings the watched folders in line with the open tabs, so it has to run after a tab or path has
// changed. With /a/x.txt, /a/y.txt and /b/z.txt open, /a and /b are watched; once z.txt is closed,
// /b is dropped and /a stays. A file that is deleted loses its own watch, and the folder's notice
// is what reveals its return.
void EditorPane::watchFolders()
{
    QSet<QString> wanted;
    for (const EditorTabBase *t : tab_list())
        if (!t->path().isEmpty()) wanted.insert(QFileInfo(t->path()).absolutePath());
    for (const QString &dir : watcher->directories())
        if (!wanted.contains(dir)) watcher->removePath(dir);
    const QStringList have = watcher->directories();
    for (const QString &dir : std::as_const(wanted))
        if (!have.contains(dir) && QFileInfo(dir).isDir()) watcher->addPath(dir);
}

void EditorPane::_on_folder_change(const QString &folder)
{
    // Only files that came back unwatched matter here; the rest have their own notice.
    const QString key = tab_path_key(folder);
    const QStringList watched = watcher->files();
    for (const EditorTabBase *t : tab_list()) {
        const QString p = t->path();
        // save_tab takes the watch off its file for the length of the write, which would look here
        // like a file that came back; m_saving keeps those paths out.
        if (p.isEmpty() || m_saving.contains(p) || watched.contains(p)) continue;
        if (tab_path_key(QFileInfo(p).absolutePath()) != key || !QFileInfo::exists(p)) continue;
        _on_disk_change(p);
    }
}

bool EditorPane::changedOnDisk(const EditorTabBase *tab) const
{
    // Gone, a save writes it again; a tab that keeps no time has nothing to compare.
    const std::optional<double> now = file_mtime(tab->path());
    if (!now || !tab->saved_mtime()) return false;
    // Times are doubles, so they are compared with a tolerance instead of for equality. The
    // absolute difference makes an older time count as well, as when a former copy is put back.
    return std::fabs(*now - *tab->saved_mtime()) >= 1e-6;
}

bool EditorPane::confirmOverwriteChanged(const QString &target)
{
    // "No" is the default button, so a hasty Enter leaves the version on disk as it is.
    const auto answer =
        prompts().ask(this, QMessageBox::Warning, QStringLiteral("파일 변경됨"),
                      QStringLiteral("'%1'이(가) 이 탭에서 마지막으로 읽거나 저장한 뒤 외부에서 변경되었습니다.\n"
                                     "저장하면 바뀐 내용을 이 탭의 내용으로 덮어씁니다. 그래도 저장할까요?")
                          .arg(QFileInfo(target).fileName()),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void EditorPane::offerDefaultProgram(const QString &text, const QString &path)
{
    // Two consents are needed: first to leave the editor, then whatever confirm_risky_open decides
    // for this path. A refusal at either one opens nothing.
    if (!prompts().confirm(this, QMessageBox::Question, kOpenTitle, text)) return;
    if (confirm_risky_open(this, path)) open_local(path);
}

EditorTabBase *EditorPane::open_file(const QString &path_arg)
{
    const QString path = normalised(path_arg);
    // A file that is already open is brought to the front with its edits as they are; it is not
    // read again.
    if (EditorTabBase *open = tabFor(path)) {
        tabs->setCurrentWidget(open);
        return open;
    }
    const TabKind kind = tab_kind_for(path);
    EditorTabBase *tab = nullptr;
    try {
        // The size is looked at before the tab is built, so a huge text file is not loaded just to
        // be refused. Throwing here shares the question of the binary case below. The limit
        // applies to the text kind alone, and a file of exactly TEXT_LIMIT bytes still passes.
        if (kind == TabKind::Text && QFileInfo(path).size() > TEXT_LIMIT) throw BinaryFileError(path);
        tab = construct_tab(kind, path);
    } catch (const MissingComponentError &) {
        prompts().notice(this, QMessageBox::Warning, kOpenTitle,
                         QStringLiteral("이 형식을 여는 데 필요한 구성 요소가 없습니다.\n"
                                        "설치 파일에 포함된 구성 요소가 없습니다. 프로그램을 다시 설치해 주세요."));
        return nullptr;
    } catch (const BinaryFileError &) {
        offerDefaultProgram(QStringLiteral("편집기에서 열 수 없는 파일입니다 (바이너리 또는 5MB 초과).\n"
                                           "기본 프로그램으로 열까요?\n\n%1")
                                .arg(path),
                            path);
        return nullptr;
    } catch (const std::exception &e) {
        const QString type = error_kind(e);
        offerDefaultProgram(
            QStringLiteral("편집기에서 열지 못했습니다.\n%1: %2\n\n기본 프로그램으로 열까요?").arg(type, error_text(e)),
            path);
        return nullptr;
    }
    if (!tab) {
        offerDefaultProgram(QStringLiteral("%1 편집기는 아직 준비 중입니다.\n기본 프로그램으로 열까요?\n\n%2")
                                .arg(kind_name(kind), path),
                            path);
        return nullptr;
    }
    add_tab(tab);
    return tab;
}

void EditorPane::add_tab(EditorTabBase *tab)
{
    // The tab is the sender and the pane the context, so the connection ends with whichever goes
    // first and the captured pointer is not used after the tab is gone.
    connect(tab, &EditorTabBase::dirtyChanged, this, [this, tab] { refreshLabel(tab); });
    // addTab makes the tab widget the parent and thereby the owner of the tab. A new document has
    // an empty path, for which the watch call further down does nothing.
    const int i = tabs->addTab(tab, ui_text::literal(tab->title()));
    tabs->setTabToolTip(i, ui_text::plain_tip(tab->path()));
    tabs->setCurrentIndex(i);
    watch(tab->path());
    watchFolders();
    refreshHeader();
}

void EditorPane::open_dialog()
{
    const QStringList files =
        prompts().open_files(this, QStringLiteral("파일 열기"), QString(), QStringLiteral("모든 파일 (*)"), false);
    if (!files.isEmpty()) open_file(files.first());
}

void EditorPane::new_file()
{
    auto *tab = new EditorTab();
    add_tab(tab);
    tab->editor->setFocus();
}

void EditorPane::reportSaveDenied(const QString &target)
{
    // A read-only file and a folder without write access have their own cure;
    // everything else counts as a program holding the file.
    QString text;
    // Existence is asked first because, on Windows, a missing file reports no permission bits and
    // write_protected would call a brand-new target read-only.
    if (QFileInfo::exists(target) && write_protected(target))
        text = QStringLiteral("읽기 전용 파일이라 저장할 수 없습니다.\n"
                              "파일의 읽기 전용 속성을 해제하거나 '다른 이름'으로 저장하세요.");
    else if (write_protected(QFileInfo(target).absolutePath()))
        text = QStringLiteral("이 폴더에 쓸 권한이 없어 저장할 수 없습니다.\n"
                              "'다른 이름'으로 다른 폴더에 저장하세요.");
    else
        text = QStringLiteral("파일이 다른 프로그램(Excel·Word 등)에서 열려 있어 저장할 수 없습니다.\n"
                              "해당 프로그램에서 닫은 뒤 다시 저장하세요.");
    prompts().notice(this, QMessageBox::Warning, kSaveTitle, text);
}

// Returns true only once the file has been written; a cancelled dialog, a refused overwrite and a
// failed write all give false. close_tab and maybe_close_all rely on this to keep a document whose
// changes are not yet on disk.
bool EditorPane::save_tab(EditorTabBase *tab, bool as_new)
{
    if (!tab) return false;
    QString target = tab->path();
    if (as_new || target.isEmpty()) {
        const QString filter = tab->save_filter().isEmpty() ? QStringLiteral("모든 파일 (*)") : tab->save_filter();
        target = prompts().save_file(this, QStringLiteral("다른 이름으로 저장"), tab->path(), filter);
        if (target.isEmpty()) return false;
    }
    // Normalising before the keys are compared means that "save as" onto the tab's own file gets
    // the same check for outside changes as a plain save.
    target = normalised(target);
    // Never over a file that changed since this tab read or wrote it, unasked.
    if (!tab->path().isEmpty() && tab_path_key(target) == tab_path_key(tab->path()) && changedOnDisk(tab)
        && !confirmOverwriteChanged(target))
        return false;

    // Our own write must not come back as an outside change.
    unwatch(tab->path());
    // Both names are marked: the old one has just lost its watch, and the target may become the
    // tab's path during the save. Either would otherwise be taken by _on_folder_change for a file
    // that returned.
    m_saving.insert(tab->path());
    m_saving.insert(target);
    // The destructor undoes the marks and restores the watch on each way out, the early returns in
    // the handlers included. It asks the tab for its path only then, because a save under a new
    // name may have changed it; the old name is therefore copied beforehand. Folder notices
    // delivered later find the file watched again and skip it.
    struct Rewatch {
        EditorPane *pane;
        EditorTabBase *tab;
        QString old, target;
        ~Rewatch()
        {
            pane->m_saving.remove(old);
            pane->m_saving.remove(target);
            pane->watch(tab->path());
            pane->watchFolders();
        }
    } rewatch{this, tab, tab->path(), target};

    // A save that asks its own question looks again once it is answered.
    const auto seen = file_stamp(target);
    // The stamp is taken after the overwrite question above, so a change already agreed to is not
    // asked about twice. Two missing stamps compare equal and let a new file through, whereas a
    // file that appears in the meantime differs from none and brings up the question.
    tab->set_write_check([this, target, seen] {
        if (file_stamp(target) == seen) return true;
        return prompts().ask(this, QMessageBox::Warning, QStringLiteral("파일 변경됨"),
                             QStringLiteral("'%1'이(가) 저장을 묻는 동안 외부에서 변경되었습니다.\n"
                                            "저장하면 바뀐 내용을 이 탭의 내용으로 덮어씁니다. 그래도 저장할까요?")
                                 .arg(QFileInfo(target).fileName()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    });
    // The check holds this call's target and stamp. Left in place, it would measure a later save
    // against an outdated stamp, so it is cleared on success and failure alike.
    const auto unset = qScopeGuard([tab] { tab->set_write_check({}); });

    try {
        // Denied access is caught ahead of the general file error because it gets a message about
        // the likely cause. A cancelled save returns without a notice.
        tab->save(target);
    } catch (const SaveCancelled &) {
        return false;
    } catch (const AccessDeniedError &) {
        reportSaveDenied(target);
        return false;
    } catch (const FileError &e) {
        prompts().notice(this, QMessageBox::Warning, kSaveTitle,
                         QStringLiteral("저장하지 못했습니다.\n") + e.message());
        return false;
    }
    refreshLabel(tab);
    refreshHeader();
    return true;
}

void EditorPane::save_current(bool as_new)
{
    if (EditorTabBase *t = current()) save_tab(t, as_new);
}

void EditorPane::dropTab(EditorTabBase *tab)
{
    // The order matters: the path is needed to lift the watch, and watchFolders must run after the
    // removal, since it reads the remaining tabs. removeTab does not delete the page, and
    // deleteLater puts that off until the event loop, so callers still holding the pointer can
    // return first.
    unwatch(tab->path());
    const int i = tabs->indexOf(tab);
    if (i >= 0) tabs->removeTab(i);
    tab->deleteLater();
    watchFolders();
}

bool EditorPane::close_tab(int index)
{
    auto *tab = qobject_cast<EditorTabBase *>(tabs->widget(index));
    // An index out of range gives a null widget and ends here as "not closed".
    if (!tab) return false;
    if (tab->dirty()) {
        // The mark for unsaved changes is two characters long, the dot and a space, and does not
        // belong in the question: "● a.txt" is shown as "a.txt".
        QString title = tab->title();
        if (title.startsWith(QStringLiteral("● "))) title = title.mid(2);
        const auto answer =
            prompts().ask(this, QMessageBox::Question, QStringLiteral("저장하지 않은 변경"),
                          QStringLiteral("'%1'의 변경 내용을 저장할까요?").arg(title),
                          QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Save) {
            if (!save_tab(tab)) return false;
        } else if (answer != QMessageBox::Discard) {
            // Anything other than saving or discarding, such as Cancel, keeps the tab open.
            return false;
        }
    }
    dropTab(tab);
    refreshHeader();
    return true;
}

// Asks and saves, but closes no tab itself; true means the caller may go ahead. Discarding leaves
// the edits in their tabs. The first save that fails or is cancelled stops the round, and the
// documents saved before it stay saved.
bool EditorPane::maybe_close_all()
{
    QList<EditorTabBase *> dirty;
    for (EditorTabBase *t : tab_list())
        if (t->dirty()) dirty << t;
    if (dirty.isEmpty()) return true;
    const auto answer =
        prompts().ask(this, QMessageBox::Question, QStringLiteral("저장하지 않은 파일"),
                      QStringLiteral("편집기에 저장하지 않은 파일이 %1개 있습니다. 모두 저장할까요?").arg(dirty.size()),
                      QMessageBox::SaveAll | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::SaveAll);
    if (answer == QMessageBox::Discard) return true;
    if (answer != QMessageBox::SaveAll) return false;
    for (EditorTabBase *t : dirty) {
        tabs->setCurrentWidget(t);  // the user sees which document a name is asked for
        if (!save_tab(t)) return false;
    }
    return true;
}

// Serves a renamed file and a renamed folder alike. Renaming "/w/a" to "/w/b" with "/w/a/n.txt"
// open cuts the 4 characters of the old prefix, keeps "/n.txt" and sets "/w/b/n.txt"; for the file
// itself the rest is empty and the new path stands alone.
void EditorPane::path_renamed(const QString &old_path, const QString &new_path)
{
    const QString oldNorm = normalised(old_path);
    const QString oldKey = tab_path_key(old_path);
    const QString newNorm = normalised(new_path);
    for (EditorTabBase *t : tab_list()) {
        if (t->path().isEmpty() || !inside(tab_path_key(t->path()), oldKey)) continue;
        // Must come before set_path, while the tab still knows the path being watched.
        unwatch(t->path());
        t->set_path(newNorm + t->path().mid(oldNorm.size()));
        watch(t->path());
        refreshLabel(t);
    }
    watchFolders();
    refreshHeader();
}

// Takes a file or a folder. Tabs without unsaved edits close unasked. A tab that is kept holds on
// to its path, and as changedOnDisk reports false for a missing file, saving it writes the file
// anew without an overwrite question.
void EditorPane::path_removed(const QString &path)
{
    const QString key = tab_path_key(path);
    for (EditorTabBase *t : tab_list()) {
        if (t->path().isEmpty() || !inside(tab_path_key(t->path()), key)) continue;
        if (t->dirty()) {
            tabs->setCurrentWidget(t);
            const bool keep = prompts().confirm(
                this, QMessageBox::Question, QStringLiteral("파일 삭제됨"),
                QStringLiteral("'%1'을(를) 휴지통으로 옮겼습니다.\n저장하지 않은 편집 내용이 있는 탭을 남겨 둘까요?\n\n"
                               "[예] 탭 유지 (저장하면 같은 위치에 다시 만들어집니다)\n[아니요] 탭 닫기")
                    .arg(QFileInfo(t->path()).fileName()));
            if (keep) continue;
        }
        dropTab(t);
    }
    refreshHeader();
}

void EditorPane::_on_disk_change(const QString &path)
{
    // Programs often write in several steps; look once they are done.
    ++m_diskChecks;
    // Each notice starts its own timer; after the first has reloaded the tab, the others find the
    // time unchanged and stop. The pane is the timer's context, so nothing fires once it is
    // destroyed. m_diskChecks counts the looks still pending.
    QTimer::singleShot(150, this, [this, path] {
        --m_diskChecks;
        handleDiskChange(path);
    });
}

void EditorPane::handleDiskChange(const QString &path)
{
    EditorTabBase *tab = tabFor(path);
    // Both the tab and the file may have gone during the delay. A file that is missing now is
    // picked up through its folder when it returns.
    if (!tab || !QFileInfo::exists(path)) return;
    // A replace by rename drops the watch; the next change must still be seen.
    watch(tab->path());
    std::optional<double> now = file_mtime(path);
    // The tab's own saves and versions it has already taken in end here.
    if (tab->saved_mtime() && now && std::fabs(*now - *tab->saved_mtime()) < 1e-6) return;
    if (tab->dirty()) {
        // The question runs an event loop, so further notices for this path can arrive while it is
        // open; without this mark they would stack up more questions.
        if (m_asking.contains(path)) return;
        m_asking.insert(path);
        const QPointer<EditorTabBase> alive(tab);
        const bool reload = prompts().confirm(
            this, QMessageBox::Question, QStringLiteral("파일 변경됨"),
            QStringLiteral("'%1'이(가) 외부에서 변경되었습니다.\n편집 중인 내용을 버리고 다시 불러올까요?")
                .arg(QFileInfo(path).fileName()));
        m_asking.remove(path);
        // The question may have outlived the tab.
        if (!alive || tabs->indexOf(tab) < 0) return;
        // The file may have been written again while the question stood, so the time is read once
        // more. If the user declines, that time is stored with the tab and the same version does
        // not raise the question again.
        const std::optional<double> seen = file_mtime(path);
        if (seen) now = seen;
        if (!reload) {
            tab->set_saved_mtime(now);
            return;
        }
    }
    try {
        tab->load();
    } catch (const std::exception &) {
        return;  // the tab keeps what it showed
    }
    refreshLabel(tab);
}

void EditorPane::refreshLabel(EditorTabBase *tab)
{
    // A dropped tab lives on until its deferred deletion and may still signal; it has no index any
    // more and is ignored.
    const int i = tabs->indexOf(tab);
    if (i < 0) return;
    tabs->setTabText(i, ui_text::literal(tab->title()));
    tabs->setTabToolTip(i, ui_text::plain_tip(tab->path()));
}

void EditorPane::refreshHeader()
{
    stack->setCurrentIndex(tabs->count() > 0 ? 1 : 0);
    const EditorTabBase *t = current();
    const QString path = t ? t->path() : QString();
    // The cast is unchecked and holds because the constructor stores an ElidedLabel in path_label;
    // another kind of label there would break it.
    static_cast<ElidedLabel *>(path_label)->set_full_text(path);
    path_label->setToolTip(ui_text::plain_tip(path));
    const auto *text = qobject_cast<const EditorTab *>(t);
    btn_preview->setVisible(text && text->is_markdown());
    // Sent on each refresh, even when the path is the same as before, so receivers must put up
    // with repeats; an empty string stands for no tab or no file.
    emit currentPathChanged(path);
}

QString EditorPane::selected_text() const
{
    QString s;
    EditorTabBase *t = current();
    if (auto *text = qobject_cast<EditorTab *>(t)) {
        // A long line shown in pieces is handed on as the one line it is.
        const QTextCursor c = text->editor->textCursor();
        return kept_breaks::text_between(text->editor->document(), c.selectionStart(), c.selectionEnd());
    }
    // Qt returns a selection with U+2029 in place of line breaks, so two selected lines come as
    // one string and are split again below. A tab without a text widget yields an empty string.
    if (t && t->edit()) s = t->edit()->textCursor().selectedText();
    // Objects on a page (a Word break) have no text of their own to hand on.
    return s.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).remove(QChar::ObjectReplacementCharacter);
}

// The order decides the form of the copy: picture, full text of a text tab, plain text of another
// editor, then grid. A picture is put on the clipboard right here, so none means either that
// nothing can be copied or that the copying is already done.
std::optional<QString> EditorPane::copyWhole()
{
    EditorTabBase *t = current();
    if (!t) return std::nullopt;
    const QImage img = t->image();
    if (!img.isNull()) {
        QApplication::clipboard()->setImage(img);
        clipboard_ui::notify_copied(btn_copy);
        return std::nullopt;
    }
    if (auto *text = qobject_cast<EditorTab *>(t)) return text->text();
    if (t->edit()) return t->edit()->toPlainText().remove(QChar::ObjectReplacementCharacter);
    if (t->table()) return grid_text(t->table());
    return std::nullopt;
}

void EditorPane::apply_theme()
{
    for (EditorTabBase *t : tab_list()) t->apply_theme();
}
