/*
 * Holds what tabs share for tracking their file: the default title, a key for comparing paths, a
 * modification time fit for comparing, and the questions that stop a save by throwing
 * SaveCancelled through the caller.
 */
#include "ui/workspace/editor_tab_base.h"
#include "ui/common/prompts.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <filesystem>
#include <system_error>

QString EditorTabBase::title() const
{
    const QString name = QFileInfo(m_path).fileName();
    return dirty() ? QStringLiteral("● ") + name : name;
}

QString tab_path_key(const QString &path)
{
    // Qt leaves absoluteFilePath() undefined for an empty path, so an untitled tab gets an empty
    // key.
    if (path.isEmpty()) return {};
    // This works on the text alone: links are not resolved, so two routes to one file give two
    // keys.
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
    p = QDir::toNativeSeparators(p).toLower();
#endif
    return p;
}

std::optional<double> file_mtime(const QString &path)
{
    if (path.isEmpty()) return std::nullopt;
    std::error_code ec;
#ifdef Q_OS_WIN
    const std::filesystem::path p(path.toStdWString());
#else
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
#endif
    const auto t = std::filesystem::last_write_time(p, ec);
    // Any failure gives none, a refused access as much as a missing file.
    if (ec) return std::nullopt;
    // Whole seconds and the rest apart, so a double keeps sub-microsecond steps.
    const auto since = std::chrono::file_clock::to_sys(t).time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return double(secs.count()) + double(ns.count()) / 1e9;
}

void EditorTabBase::confirm_save(const QString &question)
{
    // No is the default button, and any answer but Yes throws, so code after the call runs only on
    // consent.
    if (prompts().ask(this, QMessageBox::Warning, QStringLiteral("저장"), question, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No)
        != QMessageBox::Yes)
        throw SaveCancelled(QStringLiteral("저장하지 않았습니다."));
}

void EditorTabBase::confirm_lossy_save(const QString &target)
{
    confirm_save(QStringLiteral("'%1'에는 읽을 때 해석하지 못한 바이트가 있어 '\uFFFD' 글자로 바뀌어 있습니다.\n"
                                "이대로 저장하면 원래 바이트는 되살릴 수 없습니다. 그래도 저장할까요?")
                     .arg(QFileInfo(target).fileName()));
}
