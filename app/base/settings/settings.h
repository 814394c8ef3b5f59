#pragma once
// The one settings object over settings.json. get and update are safe from
// several threads. A broken file is set aside and replaced by its backup copy
// or the defaults; the three secrets are written protected per user.
#include "base/core/json.h"
#include "base/settings/settings_keys.h"
#include <QString>
#include <QStringList>
#include <QList>
#include <mutex>
#include <utility>
#include <optional>
#include <map>

struct AiPreset {
    QString id, label, model, effort, description;
};

class Settings {
public:
    explicit Settings(QString path);  // never fails

    const QString &path() const { return m_path; }

    // The held value, else the key's default; null for a key without default
    // (onboarded) that was never stored, and for a key stored as null.
    ojson get(const QString &key) const;
    bool has(const QString &key) const;  // held in data (stored or defaulted)
    QString get_str(const QString &key) const;
    bool get_bool(const QString &key) const;
    qint64 get_int(const QString &key) const;

    // Merges the given keys (each replaced whole) and writes the file at once.
    // Throws FileError on a failed write; the held values keep the change. A value
    // nested deeper than json::MAX_DEPTH allows is refused first (FileError, nothing
    // changed): a file holding it could not be read back.
    void update(const ojson &values);
    void set(const QString &key, const ojson &value) { update(ojson{{key.toStdString(), value}}); }

    const QString &load_warning() const { return m_loadWarning; }

    // Derived.
    QString own_anthropic_key() const;
    QString ai_mode() const;
    QString anthropic_key() const;
    QString serpapi_key() const;

    ojson snapshot() const;  // a copy of data, secrets in the clear

    // The model a fresh install asks for, and the one the other screens take as the usual.
    static inline const QString DEFAULT_MODEL = QStringLiteral("claude-sonnet-5-5");
    static const ojson &DEFAULTS();
    static const QList<AiPreset> AI_PRESETS;
    static const QStringList MODELS;
    static const QStringList EFFORTS;
    static std::pair<double, double> model_price(const QString &model);
    static constexpr double KRW_PER_USD = 1400;
    static std::pair<double, double> cost_range_krw(const QString &model);
    static QString fmt_krw(double x);
    static const QStringList SECRET_KEYS;

    // The file's content when it is readable, UTF-8, JSON and an object.
    static std::optional<ojson> read_object(const QString &path);

private:
    void load();
    void merge_stored(const ojson &stored);
    ojson to_file_locked() const;
    void write_locked();
    QString m_path;
    ojson m_data;
    // Protected secrets that could not be unprotected here: read as empty,
    // written back untouched until a new value is saved.
    std::map<std::string, ojson> m_unreadable;
    QString m_loadWarning;
    mutable std::mutex m_mu;
};
