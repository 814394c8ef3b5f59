#pragma once
// Windows code page 949 (the Korean code page that extends EUC-KR), strict in
// both directions: a byte sequence or character without a mapping fails.
#include <QByteArray>
#include <QString>

namespace platform {

bool cp949_decode(const QByteArray &data, QString *out);
bool cp949_encode(const QString &text, QByteArray *out);

}  // namespace platform
