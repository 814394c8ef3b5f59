#pragma once
// The one process-wide notice that a setting was just saved ("ai_mode",
// "show_work_tab"); emitted and received on the interface thread.
#include <QObject>
#include <QString>

class SettingsSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed(const QString &key);
};

// The one instance; lives until the process ends.
SettingsSignals &settings_signals();
