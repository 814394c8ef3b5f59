#pragma once
// One error hierarchy. Every error carries the Korean sentence a screen shows
// unchanged and a stable type name for logs and the self-test.
#include <QString>
#include <QByteArray>
#include <exception>

class AppError : public std::exception {
public:
    explicit AppError(QString message = {}) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    virtual const char *typeName() const noexcept { return "AppError"; }

private:
    QString m_message;
    QByteArray m_utf8;
};

#define QUENLAY_ERROR(Name, Base)                                                                                      \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
        const char *typeName() const noexcept override { return #Name; }                                               \
    };

QUENLAY_ERROR(AIError, AppError)
QUENLAY_ERROR(Cancelled, AppError)
QUENLAY_ERROR(CloudError, AppError)
QUENLAY_ERROR(AttachError, AppError)
QUENLAY_ERROR(DatabaseError, AppError)
QUENLAY_ERROR(DatabaseCorrupt, DatabaseError)
QUENLAY_ERROR(SaveCancelled, AppError)
QUENLAY_ERROR(FileError, AppError)
// The platform refused access: a program holds the file open, or the file or
// folder may not be written. Screens answer it with their own advice.
QUENLAY_ERROR(AccessDeniedError, FileError)

// Carries the path of the file that turned out not to be text.
class BinaryFileError : public AppError {
public:
    explicit BinaryFileError(QString path) : AppError(path), m_path(std::move(path)) {}
    const QString &path() const noexcept { return m_path; }
    const char *typeName() const noexcept override { return "BinaryFileError"; }

private:
    QString m_path;
};

// The sentence a screen shows for any caught exception.
inline QString error_text(const std::exception &e)
{
    if (auto *a = dynamic_cast<const AppError *>(&e)) return a->message();
    return QString::fromUtf8(e.what());
}
