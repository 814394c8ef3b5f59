#include "base/documents/doc_save.h"
#include "base/platform/fs_replace.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString LOCKED_MSG = QStringLiteral(
    "파일이 다른 프로그램(Excel·Word 등)에서 열려 있거나 이 폴더에 쓸 권한이 없습니다.\n"
    "그 프로그램을 닫고 다시 저장하세요.");

namespace {

[[noreturn]] void raise(const platform::FsResult &r, const QString &what, const QString &path)
{
    if (r.kind == platform::FsFail::AccessDenied) throw AccessDeniedError(LOCKED_MSG);
    throw FileError(QStringLiteral("%1: %2 (%3)").arg(what, path, r.reason));
}

} // namespace

void atomic_write(const QString &path, const std::function<void(const QString &tmp)> &write_fn)
{
    const platform::FsResult r = platform::atomic_replace(path, write_fn);
    if (!r.ok()) raise(r, QStringLiteral("파일을 저장하지 못했습니다"), QFileInfo(path).absoluteFilePath());
}

void write_bytes_file(const QString &path, const QByteArray &bytes)
{
    atomic_write(path, [&](const QString &tmp) {
        // The replace syncs it.
        const platform::FsResult r = platform::write_file(tmp, bytes);
        if (!r.ok()) raise(r, QStringLiteral("파일을 쓰지 못했습니다"), QFileInfo(path).absoluteFilePath());
    });
}

void write_text_file(const QString &path, const QString &text, const QString &encoding)
{
    QByteArray bytes;
    QString bad;
    if (!text_codec::encode_strict(text, encoding, &bytes, &bad))
        throw FileError(QStringLiteral("현재 인코딩(%1)으로 저장할 수 없는 글자가 있습니다 (예: '%2'). "
                                       "UTF-8 파일로 '다른 이름' 저장하세요.")
                            .arg(encoding, bad));
    write_bytes_file(path, bytes);
}
