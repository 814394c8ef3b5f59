#pragma once
// The about box: version, documents, the data folders, backups and the restore,
// the guide again and the removal of the sample data. Also the plain-text viewer
// of the shipped documents.
#include <QDialog>
#include <QString>
#include <functional>

class Database;
class QComboBox;
class QPushButton;

// The text of a file shipped with the program, or the missing-file line.
QString read_resource(const QString &rel);

class TextDialog : public QDialog {
    Q_OBJECT
public:
    // `folder`: a resource folder offered by "라이선스 전문 폴더 열기"; none when empty.
    TextDialog(const QString &title, const QString &text, QWidget *parent = nullptr, const QString &folder = {});
};

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // `may_discard` is asked before the sample removal throws away what the form holds
    // unsaved (the records page's unsaved-changes question); refusing stops the removal.
    AboutDialog(Database &db, std::function<void()> on_restored = {}, QWidget *parent = nullptr,
                std::function<void()> on_onboarding = {}, std::function<bool()> may_discard = {});

    // Opens mailto, http and https addresses without "(" in the desktop's opener; others are ignored.
    static bool _open_link(const QString &address);

    void _fill_backups();
    void _backup_now();
    void _restore();
    void _remove_sample();
    void _onboarding();
    void _show_eula();
    void _show_notices();

    QComboBox *backup_combo = nullptr;
    QPushButton *sample_button = nullptr;            // none when there was no sample data at build time
    QPushButton *button(const QString &text) const;  // a button of the box by its caption

private:
    Database &m_db;
    std::function<void()> m_onRestored;
    std::function<void()> m_onOnboarding;
    std::function<bool()> m_mayDiscard;
};
