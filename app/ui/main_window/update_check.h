#pragma once
// The new-version check of the main window: 8 seconds after start, then every 12
// hours, on a worker; its answer becomes a notice on the window's update bar.
#include <QObject>
#include <QPointer>
#include "base/core/worker.h"
#include <QVariantMap>
#include <optional>

class NoticeBar;
class Settings;
class QTimer;

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    UpdateCheck(Settings &settings, NoticeBar *bar, QWidget *window);

    // Starts the two timers; the window does so once it is built.
    void schedule();
    void check();
    void show_answer(const std::optional<QVariantMap> &answer);

    Worker *worker() const { return m_worker; }  // the newest check's, while it lives
    QTimer *first_timer() const { return m_first; }
    QTimer *repeat_timer() const { return m_repeat; }

private:
    Settings &m_settings;
    NoticeBar *m_bar = nullptr;
    QWidget *m_window = nullptr;
    QPointer<Worker> m_worker;
    QTimer *m_first = nullptr;
    QTimer *m_repeat = nullptr;
};
