#pragma once
// The dashboard page as the main window sees it.
#include <QWidget>

class Database;
class QLabel;

class Dashboard : public QWidget {
    Q_OBJECT
public:
    explicit Dashboard(Database &db, QWidget *parent = nullptr);
    void refresh();
signals:
    void openQuests();
    void financeChanged();
private:
    Database &m_db;
    QLabel *m_cash;
};
