#pragma once
// The item, skill and quest panels the main window registers and toggles.
#include "ui/world/cash_bar.h"
#include "ui/world/item_window.h"
#include "ui/world/quest_window.h"
#include "ui/world/skill_window.h"
#include "ui/world/world_panel.h"
