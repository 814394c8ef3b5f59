/*
 * Shows the program's version, legal texts and data folders, and runs the actions that work on the
 * whole database: backup, restore and removal of the sample data. The AboutDialog constructor
 * builds the window and wires its buttons; the legal texts travel from read_resource into a
 * TextDialog. The combo box is the state the backup methods share: _fill_backups stores each
 * backup's path in it and _restore takes the path back from there. A restore and a sample removal
 * both report to the caller through m_onRestored. The database is held by reference, so it must
 * outlive the box.
 */
#include "ui/help/about.h"
#include "ui/common/link_open.h"
#include "ui/common/plain_label.h"
#include "base/store/db.h"
#include "base/core/errors.h"
#include "ui/theme/icons.h"
#include "ui/help/onboarding.h"
#include "base/platform/paths.h"
#include "base/platform/fs_replace.h"
#include "base/core/product.h"
#include "ui/common/prompts.h"
#include <QLayout>
#include <algorithm>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// A file that can't be opened comes back as a readable line in parentheses, not as an error, so
// callers can show the result as it is but can't tell the two cases apart. The bytes are decoded
// as UTF-8, and an empty file gives an empty text.
QString read_resource(const QString &rel)
{
    QFile f(paths::resource(rel));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(") + rel + QStringLiteral(" 파일을 찾을 수 없습니다)");
    return QString::fromUtf8(f.readAll());
}

namespace {

// The parent is passed separately because a row is usually filled before addLayout attaches it to
// the dialog, and until then the layout has no widget that could own the button. Without `object`
// the button keeps an empty object name.
QPushButton *push(const QString &text, QWidget *parent, QLayout *row, const char *object = nullptr)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    if (object) b->setObjectName(object);
    row->addWidget(b);
    return b;
}

}  // namespace

// ---------------------------------------------------------------- TextDialog

TextDialog::TextDialog(const QString &title, const QString &text, QWidget *parent, const QString &folder)
    : QDialog(parent)
{
    setWindowTitle(title);
    resize(700, 620);
    auto *col = new QVBoxLayout(this);
    auto *view = new QPlainTextEdit(this);
    view->setReadOnly(true);
    // Set as plain text, so angle brackets or ampersands in a licence text appear literally
    // instead of being read as markup.
    view->setPlainText(text);
    col->addWidget(view, 1);
    auto *row = new QHBoxLayout;
    if (!folder.isEmpty()) {
        // Resolved here and captured by value: `folder` is a reference that may be gone by the
        // time the button is clicked.
        const QString dir = paths::resource(folder);
        connect(push(QStringLiteral("라이선스 전문 폴더 열기"), this, row), &QPushButton::clicked, this,
                [dir] { open_local(dir); });
    }
    row->addStretch(1);
    connect(push(QStringLiteral("닫기"), this, row), &QPushButton::clicked, this, &QDialog::accept);
    col->addLayout(row);
}

// ---------------------------------------------------------------- AboutDialog

AboutDialog::AboutDialog(Database &db, std::function<void()> on_restored, QWidget *parent,
                         std::function<void()> on_onboarding, std::function<bool()> may_discard)
    : QDialog(parent), m_db(db), m_onRestored(std::move(on_restored)), m_onOnboarding(std::move(on_onboarding)),
      m_mayDiscard(std::move(may_discard))
{
    setWindowTitle(product::APP_NAME + QStringLiteral(" 정보"));
    resize(520, 470);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(22, 20, 22, 18);
    col->setSpacing(8);

    // 1. head
    auto *head = new QHBoxLayout;
    head->addWidget(new icons::TileLabel(QStringLiteral("brand"), 44, this), 0, Qt::AlignTop);
    head->addSpacing(8);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    // The label is rich text for the smaller version span, so the name and version are escaped
    // before they are joined into the markup.
    auto *title = new QLabel(product::APP_NAME.toHtmlEscaped()
                                 + QStringLiteral("&nbsp;&nbsp;<span style=\"font-size:10pt; font-weight:400;\">버전 ")
                                 + product::VERSION.toHtmlEscaped() + QStringLiteral("</span>"),
                             this);
    title->setObjectName("PageTitle");
    title->setTextFormat(Qt::RichText);
    auto *tagline = plain_label(product::TAGLINE, "PageSub", this);
    names->addWidget(title);
    names->addWidget(tagline);
    // The maker's contact; its links go through the one checked opener.
    auto *contact =
        new QLabel(QStringLiteral("문의 <a href=\"mailto:%1\">%2</a> · <a href=\"%3\">%4</a>")
                       .arg(product::SUPPORT_EMAIL.toHtmlEscaped(), product::SUPPORT_EMAIL.toHtmlEscaped(),
                            product::WEBSITE.toHtmlEscaped(), QUrl(product::WEBSITE).host().toHtmlEscaped()),
                   this);
    contact->setObjectName("CardHint");
    contact->setTextFormat(Qt::RichText);
    // With this off, QLabel emits linkActivated instead of opening the address itself; the
    // connection below depends on that. The lambda drops _open_link's result, so a refused link
    // simply does nothing.
    contact->setOpenExternalLinks(false);
    connect(contact, &QLabel::linkActivated, this, [](const QString &link) { _open_link(link); });
    names->addWidget(contact);
    head->addLayout(names, 1);
    col->addLayout(head);
    col->addSpacing(6);

    // 2. documents
    auto *docs = new QHBoxLayout;
    connect(push(QStringLiteral("이용약관"), this, docs), &QPushButton::clicked, this, &AboutDialog::_show_eula);
    connect(push(QStringLiteral("오픈소스 고지"), this, docs), &QPushButton::clicked, this,
            &AboutDialog::_show_notices);
    connect(push(QStringLiteral("시작 안내 다시 보기"), this, docs), &QPushButton::clicked, this,
            &AboutDialog::_onboarding);
    // A failing query counts as "no sample data": the box still opens, only without the removal
    // button, and sample_button stays null. This is asked once, while the box is built.
    bool sample = false;
    try {
        sample = has_sample(m_db);
    } catch (const std::exception &) {}
    if (sample) {
        sample_button = push(QStringLiteral("샘플 데이터 지우기"), this, docs, "Danger");
        connect(sample_button, &QPushButton::clicked, this, &AboutDialog::_remove_sample);
    }
    docs->addStretch(1);
    col->addLayout(docs);
    col->addSpacing(10);

    // 3. data and backups
    auto *section = new QLabel(QStringLiteral("데이터와 백업"), this);
    section->setObjectName("PanelTitle");
    col->addWidget(section);
    auto *hint = new QLabel(
        QStringLiteral(
            "기록·일정·재무 데이터는 이 PC에만 저장됩니다. 하루 한 번 자동으로 백업하며 14일치를 보관합니다.\n"
            "PC 고장에 대비해 데이터 폴더를 가끔 USB나 클라우드에 복사해 두세요."),
        this);
    hint->setObjectName("CardHint");
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    col->addWidget(hint);

    // 4. folders
    auto *folders = new QHBoxLayout;
    const QList<QPair<QString, QString>> places = {
        {QStringLiteral("데이터 폴더"), paths::data_dir()},
        {QStringLiteral("백업 폴더"), m_db.backup_dir()},
        {QStringLiteral("오류 기록 폴더"), QDir(paths::data_dir()).filePath(QStringLiteral("logs"))},
    };
    for (const auto &[text, dir] : places) {
        // A copy for the lambda, because `dir` refers to an element of `places`, which ends with
        // the constructor, while the click comes later.
        const QString d = dir;
        connect(push(text, this, folders), &QPushButton::clicked, this, [d] {
            platform::make_private_path(d);
            open_local(d);
        });
    }
    folders->addStretch(1);
    col->addLayout(folders);

    // 5. backups
    auto *backups = new QHBoxLayout;
    // Has to exist before _fill_backups runs at the end of the constructor.
    backup_combo = new QComboBox(this);
    backups->addWidget(backup_combo, 1);
    connect(push(QStringLiteral("지금 백업"), this, backups), &QPushButton::clicked, this, &AboutDialog::_backup_now);
    connect(push(QStringLiteral("이 백업으로 복원…"), this, backups, "Danger"), &QPushButton::clicked, this,
            &AboutDialog::_restore);
    col->addLayout(backups);

    // 6. close
    col->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    connect(push(QStringLiteral("닫기"), this, bottom), &QPushButton::clicked, this, &QDialog::reject);
    col->addLayout(bottom);

    // Filled before the measuring below, because a combo box takes its width hint from its
    // entries.
    _fill_backups();
    // Wrapped texts need more height at the narrowest width than the layout's own
    // minimum tells the window, so the dialog keeps that height as its minimum.
    const int narrowest = minimumSizeHint().width();
    // For example, if the hint is 400 by 300 but the wrapped texts need 340 at width 400, the
    // minimum becomes 400 by 340.
    setMinimumSize(narrowest, std::max(minimumSizeHint().height(), layout()->totalHeightForWidth(narrowest)));
}

// Compares the whole caption exactly and returns the first match, or null when there is none. The
// search covers nested children and hidden buttons too, so the sample button is still found after
// its removal run has hidden it.
QPushButton *AboutDialog::button(const QString &text) const
{
    for (QPushButton *b : findChildren<QPushButton *>())
        if (b->text() == text) return b;
    return nullptr;
}

// Returns false without opening anything when the address is not allowed. True means the address
// was handed to open_link, not that a program really opened it. The check and the opening use the
// same Allow::Contact rule and should be changed together.
bool AboutDialog::_open_link(const QString &address)
{
    if (!links::allowed(address, links::Allow::Contact)) return false;
    open_link(nullptr, address, links::Allow::Contact);
    return true;
}

// The viewer lives on the stack and is gone when exec returns, so the text is read afresh at each
// click. If the file is missing, the viewer opens with read_resource's substitute line.
void AboutDialog::_show_eula()
{
    TextDialog viewer(QStringLiteral("이용약관"), read_resource(QStringLiteral("assets/EULA.txt")), this);
    prompts().exec(viewer);
}

// Works like _show_eula, but passes a folder as well, which gives this viewer its extra folder
// button.
void AboutDialog::_show_notices()
{
    TextDialog viewer(QStringLiteral("오픈소스 고지"), read_resource(QStringLiteral("assets/THIRD_PARTY_NOTICES.txt")),
                      this, QStringLiteral("assets/licenses"));
    prompts().exec(viewer);
}

// Rebuilds the list from the database's backups. Clearing drops the user's selection, and the
// first entry added becomes the current one.
void AboutDialog::_fill_backups()
{
    backup_combo->clear();
    QList<BackupEntry> found;
    try {
        // An exception leaves `found` empty, so a failed listing looks the same as having no
        // backups and ends in the placeholder below.
        found = m_db.backups();
    } catch (const std::exception &) {}
    for (const BackupEntry &b : found) {
        const QString &s = b.stamp;
        // An eight-character stamp is taken as a date: "20240517" splits into 2024, 05 and 17 and
        // is shown as 2024-05-17 with the automatic-backup suffix. A stamp of another length is
        // shown unchanged.
        QString label =
            s.size() == 8 ? s.left(4) + u'-' + s.mid(4, 2) + u'-' + s.mid(6, 2) + QStringLiteral(" 자동 백업") : s;
        // Written while the clock ran ahead: listed after the others, and said so.
        if (b.future) label += QStringLiteral(" (오늘보다 뒤 날짜)");
        // The path travels as item data, so the label can be reworded without affecting _restore.
        backup_combo->addItem(label, b.path);
    }
    // Added without item data, which is how _restore recognises that there is nothing to restore.
    if (backup_combo->count() == 0) backup_combo->addItem(QStringLiteral("(아직 백업이 없습니다)"));
}

// The list is refilled only after success; on failure it keeps its entries and selection. The
// exception is caught here because it must not escape from a slot into Qt's event loop.
void AboutDialog::_backup_now()
{
    try {
        m_db.backup_daily(true);
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, QStringLiteral("백업"),
                         QStringLiteral("백업하지 못했습니다.\n") + error_text(e));
        return;
    }
    _fill_backups();
    prompts().notice(this, QMessageBox::Information, QStringLiteral("백업"),
                     QStringLiteral("지금 상태를 오늘 날짜 백업으로 저장했습니다."));
}

// Nothing is touched until the user confirms. A failure leaves the box open and does not call
// m_onRestored; success calls it first, then shows the notice and closes the box, so the backup
// list needs no refill.
void AboutDialog::_restore()
{
    const QVariant data = backup_combo->currentData();
    // Invalid for the placeholder entry, so the button does nothing while there are no backups.
    if (!data.isValid()) return;
    const QString path = data.toString();
    const QString title = QStringLiteral("백업에서 복원");
    const QString question =
        QStringLiteral("'") + backup_combo->currentText()
        + QStringLiteral("' 상태로 모든 기록·일정·퀘스트·재무 데이터를 되돌립니다.\n"
                         "지금 상태는 백업 폴더에 'before-restore'로 따로 남겨 둡니다.\n\n복원할까요?");
    if (!prompts().confirm(this, QMessageBox::Question, title, question, QMessageBox::No)) return;
    try {
        m_db.restore_from(path);
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, title, QStringLiteral("복원하지 못했습니다.\n") + error_text(e));
        return;
    }
    if (m_onRestored) m_onRestored();
    prompts().notice(this, QMessageBox::Information, title, QStringLiteral("복원했습니다."));
    accept();
}

// Both questions come before the deletion, so refusing either one leaves the database unchanged.
// Unlike a restore, a successful removal keeps the box open.
void AboutDialog::_remove_sample()
{
    const QString title = QStringLiteral("샘플 데이터 지우기");
    if (!prompts().confirm(this, QMessageBox::Question, title,
                           QStringLiteral("이름 앞에 [샘플]이 붙은 기록·퀘스트·아이템·일정을 모두 지울까요?")))
        return;
    // An empty callback counts as consent; only a callback that returns false stops the removal.
    if (m_mayDiscard && !m_mayDiscard()) return;
    int count = 0;
    try {
        count = remove_sample(m_db);
    } catch (const std::exception &e) {
        prompts().notice(this, QMessageBox::Warning, title,
                         QStringLiteral("샘플 데이터를 지우지 못했습니다.\n") + error_text(e));
        return;
    }
    // Hidden rather than deleted: this method may be running from the button's own clicked signal,
    // and the pointer stays valid. It is null when the box was built without sample data.
    if (sample_button) sample_button->hide();
    // The same callback as after a restore, since stored data has changed here as well.
    if (m_onRestored) m_onRestored();
    prompts().notice(this, QMessageBox::Information, title, QStringLiteral("샘플 %1개를 지웠습니다.").arg(count));
}

// Closes the box first, so whatever the callback opens does not appear on top of it.
void AboutDialog::_onboarding()
{
    close();
    if (m_onOnboarding) m_onOnboarding();
}
