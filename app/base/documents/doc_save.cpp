/*
 * Turns text into file bytes and puts bytes on disk by way of a temporary file, with failed
 * results becoming exceptions. write_bytes_file hands atomic_write a callback that fills the
 * temporary file, and atomic_write leaves the swap to the platform layer. encode_text_file belongs
 * before both: it returns bytes only when the codec reports that they fit.
 */
#include "base/documents/doc_save.h"
#include "base/platform/fs_replace.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString LOCKED_MSG =
    QStringLiteral("파일이 다른 프로그램(Excel·Word 등)에서 열려 있거나 이 폴더에 쓸 권한이 없습니다.\n"
                   "그 프로그램을 닫고 다시 저장하세요.");

namespace {

// Expects a failed result. Access denial gets the fixed message without a path; other kinds carry
// the action, the path and the result's reason.
[[noreturn]] void raise(const platform::FsResult &r, const QString &what, const QString &path)
{
    if (r.kind == platform::FsFail::AccessDenied) throw AccessDeniedError(LOCKED_MSG);
    throw FileError(QStringLiteral("%1: %2 (%3)").arg(what, path, r.reason));
}

}  // namespace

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
        // The message names the target rather than the temporary file, whose path means nothing to
        // the user.
        if (!r.ok()) raise(r, QStringLiteral("파일을 쓰지 못했습니다"), QFileInfo(path).absoluteFilePath());
    });
}

QByteArray encode_text_file(const QString &text, QString &encoding)
{
    QByteArray bytes;
    QString bad;
    // The call may change the encoding label, so the messages below use the label as it stands
    // afterwards.
    switch (text_codec::encode_for_file(text, &encoding, &bytes, &bad)) {
    case text_codec::Fit::Ok: return bytes;
    case text_codec::Fit::Unencodable:
        throw FileError(QStringLiteral("현재 인코딩(%1)으로 저장할 수 없는 글자가 있습니다 (예: '%2'). "
                                       "UTF-8 파일로 '다른 이름' 저장하세요.")
                            .arg(encoding, bad));
    case text_codec::Fit::ReadsOtherwise: break;
    }
    // Say what the next open would make of it.
    const DecodedBytes back = decode_bytes(bytes);
    QString why;
    if (back.encoding == encoding)
        why = QStringLiteral("다음에 열 때 글자가 달라집니다");  // a codec that drops a character
    else if (back.encoding == u"utf-8-sig")
        why = QStringLiteral("파일이 UTF-8 서명(EF BB BF)과 같은 바이트로 시작하게 되어 다음에 열 때 %1로 읽힙니다")
                  .arg(back.encoding);
    else why = QStringLiteral("다음에 열 때 %1로 읽힙니다").arg(back.encoding);
    throw FileError(
        QStringLiteral("현재 인코딩(%1)으로 저장하면 %2. UTF-8 파일로 '다른 이름' 저장하세요.").arg(encoding, why));
}
