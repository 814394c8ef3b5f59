/*
 * Turns clear text into a tagged Base64 string fit for storing, and back. The tag names the
 * scheme: Windows data protection, or libsodium's secretbox with a key file elsewhere. Each build
 * opens only its own scheme and answers nullopt for the other. protect() throws FileError when it
 * fails, whereas unprotect() returns nullopt, which keeps an unreadable value distinct from an
 * empty one. Off Windows the first protect() creates the key file, and unprotect() only reads it.
 */
#include "base/platform/secret_store.h"
#include "base/core/errors.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dpapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "crypt32")
#endif
#else
#include <sodium.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace secret_store {
namespace {
const QString DPAPI_TAG = QStringLiteral("dpapi:");
const QString SODIUM_TAG = QStringLiteral("sodium:");
}  // namespace

// Looks at the prefix only, and at both tags on every platform, so a value brought from another
// system still counts as protected even though unprotect() cannot open it here.
bool is_protected(const QString &stored) { return stored.startsWith(DPAPI_TAG) || stored.startsWith(SODIUM_TAG); }

#ifdef Q_OS_WIN

// Windows manages the keys itself, so there is no key file to name.
QString key_path() { return {}; }

QString protect(const QString &clear)
{
    QByteArray in = clear.toUtf8();
    // The blob only points into `in`, which must stay alive and unchanged until the call returns.
    DATA_BLOB src{DWORD(in.size()), reinterpret_cast<BYTE *>(in.data())};
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&src, L"Quenlay", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw FileError(
            QStringLiteral("비밀 설정을 보호할 수 없습니다 (Windows 데이터 보호 오류 %1).").arg(GetLastError()));
    // Copied out first, because the system allocated the buffer and it has to go back through
    // LocalFree.
    QByteArray blob(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return DPAPI_TAG + QString::fromLatin1(blob.toBase64());
}

std::optional<QString> unprotect(const QString &stored)
{
    if (!stored.startsWith(DPAPI_TAG)) return std::nullopt;
    QByteArray blob = QByteArray::fromBase64(stored.mid(DPAPI_TAG.size()).toLatin1());
    DATA_BLOB src{DWORD(blob.size()), reinterpret_cast<BYTE *>(blob.data())};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&src, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    QByteArray clear(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    // Wiped before it is freed, since freeing alone would leave the clear text in memory.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return QString::fromUtf8(clear);
}

#else

namespace {
// Serialises threads of this process; between processes the link() in load_or_create_key()
// decides.
std::mutex g_mu;

bool init_sodium()
{
    // Runs once and the result is kept, so a failed start stays failed until the program ends.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Reads the key; empty when missing or not a key.
QByteArray read_key(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Asks for one byte more than a key so that a longer file shows: with 32-byte keys, a 33-byte
    // file is refused instead of being cut to fit.
    QByteArray k = f.read(crypto_secretbox_KEYBYTES + 1);
    if (k.size() != int(crypto_secretbox_KEYBYTES)) return {};
    return k;
}

// Creates the key once. Written to a private temporary file and linked into
// place, so two processes starting at once agree on one key.
QByteArray load_or_create_key()
{
    const QString path = key_path();
    QByteArray k = read_key(path);
    if (!k.isEmpty()) return k;
    // A file that is present but unusable is never replaced: a new key would make every value
    // stored under the old one unreadable.
    if (QFileInfo::exists(path)) throw FileError(QStringLiteral("비밀 설정 키 파일이 손상되었습니다: %1").arg(path));
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) throw FileError(QStringLiteral("비밀 설정 키 폴더를 만들 수 없습니다: %1").arg(dir));
    ::chmod(QFile::encodeName(dir).constData(), 0700);

    QByteArray fresh(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(fresh.data(), size_t(fresh.size()));
    // The temporary file sits in the key's own folder because a hard link cannot cross file
    // systems. mkstemp fills in the X's in place, so `tmp` then holds the real name.
    QByteArray tmp = QFile::encodeName(path + ".XXXXXX");
    int fd = ::mkstemp(tmp.data());  // mode 0600
    if (fd < 0)
        throw FileError(QStringLiteral("비밀 설정 키를 만들 수 없습니다: %1 (%2)")
                            .arg(path, QString::fromLocal8Bit(strerror(errno))));
    // Content is complete and flushed before the link gives it the final name, so no reader finds
    // half a key there. A short write counts as failure.
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, fresh.constData(), size_t(fresh.size())) == fresh.size()
              && ::fsync(fd) == 0;
    ::close(fd);
    if (ok) {
        // EEXIST means another process linked its key first; that one stands and ours is dropped.
        if (::link(tmp.constData(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST) ok = false;
    }
    ::unlink(tmp.constData());
    sodium_memzero(fresh.data(), size_t(fresh.size()));
    if (!ok) throw FileError(QStringLiteral("비밀 설정 키를 만들 수 없습니다: %1").arg(path));
    // Read back from disk instead of using `fresh`, which after a lost race is not the key in
    // place.
    k = read_key(path);
    if (k.isEmpty()) throw FileError(QStringLiteral("비밀 설정 키를 읽을 수 없습니다: %1").arg(path));
    return k;
}
}  // namespace

QString key_path()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + "/.config";
    return QDir(base).filePath("quenlay/secret.key");
}

QString protect(const QString &clear)
{
    std::lock_guard lk(g_mu);
    if (!init_sodium()) throw FileError(QStringLiteral("비밀 설정 보호 모듈을 시작할 수 없습니다."));
    QByteArray key = load_or_create_key();
    QByteArray msg = clear.toUtf8();
    // Layout is nonce (24 bytes), authentication tag (16), then the encrypted text: a 5-byte
    // message makes 45 bytes.
    QByteArray out(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + msg.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A nonce must not repeat under one key, so each call draws a new one; the same text therefore
    // protects to a different string each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(msg.constData()),
                          size_t(msg.size()), nonce, reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    sodium_memzero(msg.data(), size_t(msg.size()));
    return SODIUM_TAG + QString::fromLatin1(out.toBase64());
}

std::optional<QString> unprotect(const QString &stored)
{
    if (!stored.startsWith(SODIUM_TAG)) return std::nullopt;
    std::lock_guard lk(g_mu);
    if (!init_sodium()) return std::nullopt;
    QByteArray key = read_key(key_path());  // never created just to read
    if (key.isEmpty()) return std::nullopt;
    // The decoder skips characters that are not Base64, so damage shows only in the length check
    // or when opening the box.
    const QByteArray box = QByteArray::fromBase64(stored.mid(SODIUM_TAG.size()).toLatin1());
    const int head = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Keeps the size below from going negative; exactly `head` bytes is valid and holds an empty
    // string.
    if (box.size() < head) return std::nullopt;
    QByteArray clear(box.size() - head, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    // The length passed still includes the authentication tag: a 45-byte box gives 21 here and 5
    // bytes of clear text.
    const int rc =
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(clear.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    // Nonzero when the tag does not match, as with altered data or another key.
    if (rc != 0) return std::nullopt;
    QString s = QString::fromUtf8(clear);
    sodium_memzero(clear.data(), size_t(clear.size()));
    return s;
}

#endif

}  // namespace secret_store
