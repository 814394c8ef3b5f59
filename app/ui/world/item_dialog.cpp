/*
 * Edits one item in a form and hands the result back through the public item member. The
 * constructor copies the given map, fills the fields from it and runs kind_changed once, which
 * then follows each change of kind. A picked file or folder goes through take_path into several
 * fields at once. Nothing is written back to item until ok has a name, so a cancelled dialog
 * leaves the copy as it was given.
 */
#include "ui/world/item_dialog.h"
#include "base/world/entity_payload.h"
#include "base/world/file_items.h"
#include "ui/common/line_fill.h"
#include "ui/common/prompts.h"
#include "ui/world/panel_kit.h"
#include "ui/world/path_scan.h"
#include "base/world/world_tables.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

ItemDialog::ItemDialog(const QVariantMap &item_, QWidget *parent) : QDialog(parent), item(item_)
{
    // A missing id reads as 0, so a new item needs no id key to get the "add" title.
    setWindowTitle(item.value(QStringLiteral("id")).toLongLong() != 0 ? QStringLiteral("아이템 수정")
                                                                      : QStringLiteral("아이템 추가"));
    resize(520, 420);
    auto *form = m_form = new QFormLayout(this);
    form->setContentsMargins(18, 18, 18, 18);
    form->setVerticalSpacing(8);

    m_kind = new QComboBox(this);
    for (const ItemKind &k : ITEM_KINDS) m_kind->addItem(KIND_LABEL().value(k.key), k.key);
    // An item without a kind starts as "who". A kind that is not in the list makes findData return
    // -1, which max turns into the first entry.
    const QString given = item.contains(QStringLiteral("kind")) ? row_text(item, "kind") : QStringLiteral("who");
    m_kind->setCurrentIndex(std::max(0, m_kind->findData(given)));
    form->addRow(QStringLiteral("종류"), m_kind);

    m_name = line_fill::make(row_text(item, "name"), this);
    m_name->setPlaceholderText(QStringLiteral("예) 김대리, 노트북, 다음 주 금요일, 강남 사무실, 예산"));
    form->addRow(QStringLiteral("이름"), m_name);

    auto *iconRow = new QWidget(this);
    iconRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // spare height goes to 설명
    m_iconRow = new QHBoxLayout(iconRow);
    m_iconRow->setContentsMargins(0, 0, 0, 0);
    m_icon = line_fill::make(row_text(item, "icon"), iconRow);
    // Qt counts UTF-16 units here, not visible symbols: an emoji built from several code points
    // can use up most of the 8.
    m_icon->setMaxLength(8);
    m_icon->setFixedWidth(70);
    m_icon->setStyleSheet(QStringLiteral("font-size: 14pt;"));
    m_iconRow->addWidget(m_icon);
    form->addRow(QStringLiteral("아이콘"), iconRow);

    m_attachRow = new QWidget(this);
    auto *attach = new QHBoxLayout(m_attachRow);
    attach->setContentsMargins(0, 0, 0, 0);
    m_path = line_fill::make(row_text(item, "path"), m_attachRow);
    m_path->setPlaceholderText(QStringLiteral("파일 또는 폴더 경로 (선택)"));
    auto *fileBtn = new QPushButton(QStringLiteral("파일…"), m_attachRow);
    auto *folderBtn = new QPushButton(QStringLiteral("폴더…"), m_attachRow);
    attach->addWidget(m_path, 1);
    attach->addWidget(fileBtn);
    attach->addWidget(folderBtn);
    m_attachLabel = new QLabel(QStringLiteral("첨부"), this);
    form->addRow(m_attachLabel, m_attachRow);
    connect(fileBtn, &QPushButton::clicked, this, [this] {
        const QStringList picked = prompts().open_files(this, QStringLiteral("파일 첨부"), QString(), QString(), false);
        // A cancelled pick comes back empty and leaves all fields alone; of several files only the
        // first is used.
        if (!picked.isEmpty()) take_path(picked.first());
    });
    connect(folderBtn, &QPushButton::clicked, this, [this] {
        const QString picked = prompts().pick_folder(this, QStringLiteral("폴더 첨부"), QString());
        if (!picked.isEmpty()) take_path(picked);
    });

    m_value = line_fill::make(row_text(item, "value"), this);
    form->addRow(QStringLiteral("값"), m_value);
    m_desc = new QPlainTextEdit(this);
    m_desc->setPlainText(row_text(item, "description"));
    // 90 px at least; the height the other rows leave (a kind without the attach row) is its own.
    m_desc->setMinimumHeight(90);
    m_desc->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_desc->setTabChangesFocus(true);  // Tab goes on to the buttons, as in every dialog
    form->addRow(QStringLiteral("설명"), m_desc);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("취소"), this);
    auto *save = new QPushButton(QStringLiteral("저장"), this);
    save->setObjectName(QStringLiteral("Primary"));
    save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(save);
    form->addRow(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &ItemDialog::ok);
    // Connected only now, so that setting the first index above could not call kind_changed before
    // the fields it uses existed. The direct call below does that first run.
    connect(m_kind, &QComboBox::currentIndexChanged, this, &ItemDialog::kind_changed);
    kind_changed();
}

QString ItemDialog::kind() const { return m_kind->currentData().toString(); }

void ItemDialog::kind_changed()
{
    const QString k = kind();
    // deleteLater waits for the event loop, so the old row is hidden first or it would stand
    // beside the new one until then.
    if (m_emojis) {
        m_emojis->hide();
        m_emojis->deleteLater();
    }
    m_emojis = _emoji_row(k, m_icon);
    // This comes before the tab order is set, because setTabOrder works only between widgets of
    // the same window.
    m_iconRow->addWidget(m_emojis, 1);
    // Made anew for each kind, the picks would come last in the Tab order: they go
    // where they stand, after the icon field.
    QWidget *prev = m_icon;
    for (QPushButton *b : m_emojis->findChildren<QPushButton *>()) {
        QWidget::setTabOrder(prev, b);
        prev = b;
    }
    m_value->setPlaceholderText(VALUE_HINT.value(k));
    const bool what = k == QLatin1String("what");
    // The whole row, with its spacing: a hidden field alone leaves a gap.
    m_form->setRowVisible(m_attachRow, what);
    // The icon follows the kind only while it is empty or equals some kind's default. With the
    // default of "who" showing, a change to "what" brings the default of "what"; an emoji outside
    // the defaults stays.
    const QString icon = m_icon->text();
    if (icon.isEmpty() || KIND_ICON.values().contains(icon)) m_icon->setText(KIND_ICON.value(k));
}

// Overwrites path, icon and value, but keeps a name already typed; only a blank one is filled from
// the path. One path goes into describe_paths, and first() relies on getting at least one summary
// back.
void ItemDialog::take_path(const QString &path)
{
    const QString p = normalize_path(path);
    line_fill::set(m_path, p);
    const PathSummary sum = describe_paths({p}).first();
    if (m_name->text().trimmed().isEmpty()) line_fill::set(m_name, path_display_name(p));
    m_icon->setText(sum.icon);
    line_fill::set(m_value, sum.text);
}

// A blank name keeps the dialog open with the focus on that field and item untouched. Otherwise
// the six edited keys are replaced and others, such as id, stay.
void ItemDialog::ok()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_name->setFocus();
        return;
    }
    const QString k = kind();
    item.insert(QStringLiteral("kind"), k);
    item.insert(QStringLiteral("name"), name);
    item.insert(QStringLiteral("icon"), m_icon->text().trimmed());
    item.insert(QStringLiteral("value"), m_value->text().trimmed());
    item.insert(QStringLiteral("description"), m_desc->toPlainText().trimmed());
    // The path field keeps its text while hidden, so switching away from "what" and back loses
    // nothing. Saved under another kind, the item gets an empty path, even if it had one before.
    item.insert(QStringLiteral("path"), k == QLatin1String("what") ? m_path->text().trimmed() : QString());
    accept();
}
