/*
 * Lets non-executables pass unasked and puts a Yes/No warning before the rest.
 */
#include "ui/common/risky_open.h"
#include "base/platform/paths.h"
#include "ui/common/prompts.h"
#include <QFileInfo>

bool confirm_risky_open(QWidget *parent, const QString &path)
{
    if (!paths::is_executable(path)) return true;
    const QString name = QFileInfo(path).fileName();
    QString ext = paths::extension_of(path);
    if (ext.isEmpty()) ext = QStringLiteral("실행 권한");
    const QString title = QStringLiteral("실행 파일 열기");
    // One `arg` call fills all three places, so a `%1` inside a file name is not replaced again.
    const QString text = QStringLiteral("'%1'은(는) 열면 프로그램이 실행되는 파일(%2)입니다.\n"
                                        "직접 만들었거나 믿을 수 있는 파일일 때만 여세요. 정말 실행할까요?\n\n%3")
                             .arg(name, ext, path);
    // No is the default, so Enter alone does not run it.
    return prompts().confirm(parent, QMessageBox::Warning, title, text, QMessageBox::No);
}
