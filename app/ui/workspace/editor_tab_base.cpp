#include "ui/workspace/editor_tab_base.h"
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
    if (path.isEmpty()) return {};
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
    if (ec) return std::nullopt;
    // Whole seconds and the rest apart, so a double keeps sub-microsecond steps.
    const auto since = std::chrono::file_clock::to_sys(t).time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return double(secs.count()) + double(ns.count()) / 1e9;
}
