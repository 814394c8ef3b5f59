#pragma once
// The credit store page as the main window sees it.
#include <QWidget>

class Settings;

class StorePanel : public QWidget {
    Q_OBJECT
public:
    explicit StorePanel(Settings &settings, QWidget *parent = nullptr);
    void activate() {}
private:
    Settings &m_settings;
};
