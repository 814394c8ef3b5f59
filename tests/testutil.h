#pragma once
// Shared helpers of the test executables.
#include <QTemporaryDir>
#include <QString>
#include <QByteArray>
#include <QList>
#include <QPair>

class QImage;

// A fresh data folder for one test, set as FIVEW2H_DATA while it lives.
class TempData {
public:
    TempData();
    ~TempData();
    QString path() const { return m_dir.path(); }
    QString file(const QString &rel) const { return m_dir.filePath(rel); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld;
};

QByteArray read_all(const QString &path);
void write_all(const QString &path, const QByteArray &data);

// Rows (name, bit, exec) of files that do or do not run a program, by name and, off
// Windows, by the executable bit; and one such file written into `dir`.
void add_executable_rows();
QString write_with_bit(const QTemporaryDir &dir, const QString &name, bool bit);

// Waits until a marker posted behind every event posted so far has run, `rounds`
// times over (layouts and deferred deletes post more as they run): the positive
// sign that a queued step ended, where a test checks that nothing else followed.
bool drain_posted(int rounds = 3, int timeout_ms = 30000);

// Saves a screen grab into $QUENLAY_SHOTS when that is set (for looking at screens).
void save_shot(const QImage &img, const QString &name);

// HOME and XDG_DATA_HOME (so also the desktop trash) inside `dir` while it lives.
class ScopedHome {
public:
    explicit ScopedHome(const QString &dir);
    ~ScopedHome();
    ScopedHome(const ScopedHome &) = delete;
    ScopedHome &operator=(const ScopedHome &) = delete;
    QString trash() const;  // the trash folder of that home
private:
    QString m_dir;
    QByteArray m_home, m_data;
    bool m_hadData;
};

// Points HOME and XDG_CONFIG_HOME into the data folder and clears the variables
// that name an AI key, login, profile or server, so no real one is reached.
void isolate_ai_env(const TempData &data);

// Sets environment variables for one scope and puts the old values back, whatever fails.
class EnvGuard {
public:
    void set(const char *name, const QByteArray &value)
    {
        m_old.append({name, qgetenv(name)});
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        for (auto it = m_old.crbegin(); it != m_old.crend(); ++it) qputenv(it->first, it->second);
    }

private:
    QList<QPair<const char *, QByteArray>> m_old;
};
