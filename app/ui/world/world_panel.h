#pragma once
// What every world-model panel holds: the store and the main window's hub operations.
#include "ui/world/game_window.h"

class Database;
class Hub;

class WorldPanel : public GameWindow {
    Q_OBJECT
public:
    WorldPanel(const QString &title, const QString &hotkey, Database &db_, WindowManager *manager, Hub &bridge_,
               QWidget *parent)
        : GameWindow(title, hotkey, manager, parent), db(db_), bridge(bridge_)
    {}
    Database &db;
    Hub &bridge;
};
