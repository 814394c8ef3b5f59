/*
 * Checks that a path exists, then shows it in its folder or opens it.
 */
#include "ui/world/open_path.h"
#include "base/platform/show_in_folder.h"
#include "ui/common/link_open.h"
#include "ui/common/prompts.h"
#include "ui/common/risky_open.h"

#include <QFileInfo>

void open_path(QWidget *parent, const QString &path, bool reveal)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists()) {
        prompts().notice(parent, QMessageBox::Warning, QStringLiteral("열기"),
                         QStringLiteral("파일 또는 폴더를 찾을 수 없습니다.\n") + path);
        return;
    }
    if (reveal) {
        platform::show_in_folder(path);
        return;
    }
    // The folder test comes first, so a folder never raises the question; a refused question opens
    // nothing.
    if (fi.isDir() || confirm_risky_open(parent, path))
        open_local(fi.absoluteFilePath());
}
