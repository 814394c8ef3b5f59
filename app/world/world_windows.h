#pragma once
// The item, skill and quest panels the main window registers and toggles.
#include "app/world/cash_bar.h"
#include "app/world/item_window.h"
#include "app/world/quest_window.h"
#include "app/world/skill_window.h"
#include "app/world/world_panel.h"
