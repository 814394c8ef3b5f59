#pragma once
// What every world-model panel holds: the store and the main window's hub operations.
#include "ui/world/game_window.h"

class Database;
class Hub;

class WorldPanel : public GameWindow {
    Q_OBJECT
public:
    WorldPanel(const QString &title, const QString &hotkey, Database &db_, WindowManager *manager, Hub &hub_,
               QWidget *parent)
        : GameWindow(title, hotkey, manager, parent), db(db_), hub(hub_)
    {}
    Database &db;
    Hub &hub;
};
