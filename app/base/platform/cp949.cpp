/*
 * Converts text to and from code page 949, through the Win32 converters on Windows and Qt's string
 * converters elsewhere. Both directions build their result in a local and move it into `out` at
 * the end, so a failed call leaves the caller's value as it was. Nothing is kept between calls.
 */
#include "base/platform/cp949.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QStringDecoder>
#include <QStringEncoder>
#endif

namespace platform {

#ifdef Q_OS_WIN

bool cp949_decode(const QByteArray &data, QString *out)
{
    // The Win32 call returns 0 for a zero length, which would read as a failure below, so empty
    // input is answered first.
    if (data.isEmpty()) {
        out->clear();
        return true;
    }
    const int n = MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, data.constData(), int(data.size()), nullptr, 0);
    if (n <= 0) return false;
    QString s(n, Qt::Uninitialized);
    MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, data.constData(), int(data.size()),
                        reinterpret_cast<wchar_t *>(s.data()), n);
    *out = std::move(s);
    return true;
}

bool cp949_encode(const QString &text, QByteArray *out)
{
    if (text.isEmpty()) {
        out->clear();
        return true;
    }
    const auto *src = reinterpret_cast<const wchar_t *>(text.utf16());
    BOOL usedDefault = FALSE;
    const int n =
        WideCharToMultiByte(949, WC_NO_BEST_FIT_CHARS, src, int(text.size()), nullptr, 0, nullptr, &usedDefault);
    // Without a lossy near match, an unmappable character is replaced by a default one and the
    // call still succeeds; usedDefault is what turns that into a failure.
    if (n <= 0 || usedDefault) return false;
    QByteArray b(n, Qt::Uninitialized);
    WideCharToMultiByte(949, WC_NO_BEST_FIT_CHARS, src, int(text.size()), b.data(), n, nullptr, nullptr);
    *out = std::move(b);
    return true;
}

#else

// Debian's Qt resolves "CP949" through ICU to IBM-949, which reads 81 41 as
// "¬A"; the Windows code page is ICU's "windows-949".
constexpr const char *kName = "windows-949";

bool cp949_decode(const QByteArray &data, QString *out)
{
    // Stateless makes a lead byte cut off at the end an error instead of holding it for a next
    // call.
    QStringDecoder dec(kName, QStringConverter::Flag::Stateless);
    if (!dec.isValid()) return false;
    QString s = dec.decode(data);
    if (dec.hasError()) return false;
    *out = std::move(s);
    return true;
}

bool cp949_encode(const QString &text, QByteArray *out)
{
    QStringEncoder enc(kName, QStringConverter::Flag::Stateless);
    if (!enc.isValid()) return false;
    QByteArray b = enc.encode(text);
    if (enc.hasError()) return false;
    *out = std::move(b);
    return true;
}

#endif

}  // namespace platform
