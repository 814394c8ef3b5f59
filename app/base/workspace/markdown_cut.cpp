/*
 * Bounds one Markdown chunk for display: a chunk within the limit comes back unchanged, a longer
 * one as its beginning plus a Korean note giving the whole and the shown length.
 */
#include "base/workspace/markdown_cut.h"
#include <QLocale>
#include <QStringView>

namespace claude_code {

QString shown_block(const QString &md, qsizetype limit)
{
    if (md.size() <= limit) return md;
    qsizetype cut = limit;
    // A cut after the first half of a surrogate pair moves back one unit, so a limit of 20000 may
    // show 19999.
    if (cut > 0 && md.at(cut - 1).isHighSurrogate()) --cut;
    QString head = md.left(cut);
    // A fence opened in the part shown is closed, so the note below stays text.
    QString fence;
    for (QStringView line : QStringView(head).split(QLatin1Char('\n'))) {
        const QStringView t = line.trimmed();
        if (!(t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~")))) continue;
        qsizetype run = 0;
        while (run < t.size() && t.at(run) == t.at(0)) ++run;
        // The opening run is kept in full: after "````" a line of "```" is still content, and the
        // fence added below must be as long.
        if (fence.isEmpty()) fence = t.left(run).toString();
        else if (t.at(0) == fence.at(0) && run >= fence.size() && t.mid(run).trimmed().isEmpty()) fence.clear();
    }
    if (!fence.isEmpty()) head += QLatin1Char('\n') + fence;
    return head
           + QStringLiteral("\n\n*✂️ 이 블록은 %1자로 길어 앞의 %2자만 보여 줍니다. "
                            "전체 내용은 위의 **대화 전체 복사**로 복사할 수 있습니다.*")
                 .arg(QLocale(QLocale::English).toString(md.size()), QLocale(QLocale::English).toString(cut));
}

}  // namespace claude_code
