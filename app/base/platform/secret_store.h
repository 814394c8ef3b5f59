#pragma once
// Per-user protection of secret settings. Windows: DPAPI in user scope.
// Linux: libsodium secretbox with a per-user random key kept outside the data
// folder ($XDG_CONFIG_HOME/quenlay/secret.key, mode 0600), so a copied data
// folder carries nothing readable.
#include <QString>
#include <optional>

namespace secret_store {

// The stored form of a secret: a tagged Base64 text. Throws FileError when
// the protection is not available (for example the key cannot be created).
QString protect(const QString &clear);

// The clear text of a stored form; nullopt when it cannot be unprotected
// (another user or computer, a lost key, damaged text).
std::optional<QString> unprotect(const QString &stored);

// True when the text is in one of the stored forms (of any platform).
bool is_protected(const QString &stored);

// Linux: where the key lives.
QString key_path();

}  // namespace secret_store
