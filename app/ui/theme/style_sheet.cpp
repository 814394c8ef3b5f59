// The one application style sheet. Colours are written as @token and filled
// from a palette map, so a token that no palette holds fails at build time of
// the text, not silently on screen.
#include "ui/theme/style_sheet.h"
#include "ui/theme/theme.h"

#include <QDir>
#include <functional>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace theme {

namespace {

// Base rules, then the sections in cascade order: where rules overlap the
// more specific selector wins, then the later rule. Label hooks that live in a
// container with a "labels inside" rule are written as QLabel#Hook so that
// they tie with that rule on specificity and win by coming later.
const char *const TEMPLATE = R"QSS(
* { font-family: "@font"@font_fallbacks; font-size: 10pt; color: @text; }
QMainWindow, #ContentArea { background: @bg; }

/* sidebar */
#Sidebar { background: @side_bg; border: none; border-right: 1px solid @side_border; }
#Sidebar QLabel { color: @side_text; }
#Sidebar QPushButton { color: @side_text; background: transparent; border: none; border-radius: 8px; text-align: left; padding: 8px 12px; margin: 1px 10px; }
#Sidebar QPushButton:hover { background: @side_hover; color: @side_text_active; }
#Sidebar QPushButton:checked { background: @side_active; color: @accent_text; font-weight: 700; }
QLabel#BrandTitle { color: @brand; font-size: 15pt; font-weight: 800; }
QLabel#BrandSub { color: @side_section; font-size: 8.5pt; }
QLabel#SideSection { color: @side_section; font-size: 8.5pt; font-weight: 700; padding: 16px 20px 6px 20px; }
QPushButton#MoreBtn::menu-indicator { image: none; width: 0px; }
#SideScroll, #SideInner, #SideCategories, #SideCategoryBox { background: transparent; border: none; }
#AIScroll { background: @surface; border: none; }
QLabel#SideKey { color: @side_section; background: @side_hover; border: none; border-radius: 4px; padding: 1px 6px; font-size: 8.5pt; font-weight: 700; }
#BrandMark { background: transparent; }
QLabel#SideFooter { color: @side_section; font-size: 8.5pt; padding: 10px 20px; }
#ThemeSwitch { background: @surface_3; border: 1px solid @border; border-radius: 9px; margin: 4px 14px 2px 14px; }
#Sidebar QPushButton#ThemeBtn { margin: 2px; padding: 5px 0px; border-radius: 7px; text-align: center; font-size: 9pt; color: @text_2; }
#Sidebar QPushButton#ThemeBtn:checked { background: @surface; color: @text; border: 1px solid @border; font-weight: 700; }

/* header */
#Header { background: @surface; border: none; }
#HeaderLine { border: none; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 @hue_dash, stop:0.35 @hue_records, stop:0.7 @hue_ai, stop:1 @hue_work); }
#PageTitle { font-size: 14.5pt; font-weight: 800; }
#PageSub { color: @text_3; font-size: 9pt; }

/* inputs */
QLineEdit, QComboBox, QAbstractSpinBox { background: @input_bg; border: 1px solid @border; border-radius: 8px; padding: 5px 9px; min-height: 20px; selection-background-color: @selection; selection-color: @text; }
QLineEdit:hover, QComboBox:hover, QAbstractSpinBox:hover { border-color: @border_strong; }
QLineEdit:focus, QComboBox:focus, QAbstractSpinBox:focus { border: 1px solid @focus_ring; }
QTextEdit, QPlainTextEdit { background: @input_bg; border: 1px solid @border; border-radius: 8px; selection-background-color: @selection; selection-color: @text; }
QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid @focus_ring; }
QComboBox::drop-down { border: none; width: 22px; }
QDateEdit::drop-down { border: none; background: transparent; width: 22px; }
QComboBox::down-arrow, QAbstractSpinBox::down-arrow { image: url(@arrow_down); width: 8px; height: 5px; }
QAbstractSpinBox::up-arrow { image: url(@arrow_up); width: 8px; height: 5px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { border: none; background: transparent; width: 18px; }
QComboBox QAbstractItemView { background: @surface; border: 1px solid @border; border-radius: 8px; selection-background-color: @accent_soft; selection-color: @text; outline: none; padding: 4px; }
#SearchBox { padding-left: 12px; min-width: 260px; border-radius: 18px; background: @surface_3; border-color: transparent; }
#SearchBox:focus { background: @input_bg; border-color: @focus_ring; }
QCheckBox { spacing: 6px; }
/* Fusion draws an unchecked box in the input colour with an outline taken from the
   window colour, which all but vanishes on a dark surface. The boxes and the radio
   buttons get a text_2 edge: text_3 falls below 3 : 1 on the light dialog
   background, and a control whose only mark is its edge needs that much. */
QCheckBox::indicator, QAbstractItemView::indicator { width: 14px; height: 14px; border: 1px solid @text_2; border-radius: 4px; background: @surface; }
QCheckBox::indicator:hover, QAbstractItemView::indicator:hover { border-color: @accent; }
QCheckBox::indicator:checked, QAbstractItemView::indicator:checked { border-color: @accent; background: @accent; image: url(@check_mark); }
QCheckBox::indicator:indeterminate, QAbstractItemView::indicator:indeterminate { border-color: @accent; background: @accent_soft_2; }
QCheckBox::indicator:disabled, QAbstractItemView::indicator:disabled { border-color: @border_strong; background: @surface_2; }
QCheckBox::indicator:checked:disabled, QAbstractItemView::indicator:checked:disabled { background: @border_strong; }
/* Padded items that only pad are painted by the base style, which draws its own
   plain box, while this sheet adds its box where the padding puts it: two boxes.
   A border that draws nothing on those items makes the sheet lay out and paint the
   whole cell. The base style still sizes cells for its 14 px box, so the item
   views' box keeps to 14 px over all and no label is cut. */
QAbstractItemView::indicator { width: 12px; height: 12px; }

/* buttons */
QPushButton { background: @surface; border: 1px solid @border; border-radius: 8px; padding: 6px 14px; min-height: 20px; color: @text; }
QPushButton:hover { background: @surface_3; border-color: @border_strong; }
QPushButton:pressed { background: @accent_soft; }
QPushButton:disabled { color: @text_3; background: @surface_2; border-color: @divider; }
QPushButton:checked { background: @accent_soft; border-color: @accent; color: @accent_text; font-weight: 700; }
QPushButton#Primary { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 @accent, stop:1 @hue_records); color: @text_on_accent; border: 1px solid @accent; font-weight: 700; }
QPushButton#Primary:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 @accent_hover, stop:1 @accent); border-color: @accent_hover; }
QPushButton#Primary:disabled { background: @accent_soft_2; border-color: @accent_soft_2; color: @text_3; }
QPushButton#Danger { color: @danger; }
QPushButton#Danger:hover { background: @danger_soft; border-color: @danger; }

/* cards and panels */
#Card, #Panel { background: @surface; border: 1px solid @border; border-radius: 12px; }
#CardTitle { color: @text_3; font-size: 9pt; font-weight: 700; }
#CardValue { font-size: 22pt; font-weight: 800; }
#CardHint { color: @text_3; font-size: 8.5pt; }
#PanelTitle { font-size: 10.5pt; font-weight: 700; }
#Divider { background: @divider; border: none; }

/* tables */
QTableView { background: @surface; border: none; gridline-color: @divider; selection-background-color: @accent_soft; selection-color: @text; alternate-background-color: @row_alt; }
QHeaderView { background: @surface_2; }
QHeaderView::section { background: @surface_2; color: @text_2; font-weight: 700; border: none; border-bottom: 1px solid @border; border-right: 1px solid @divider; padding: 7px 8px; }
QTableCornerButton::section { background: @surface_2; border: none; }
QTableWidget::item { padding: 4px 6px; border: none; }

/* record form paper */
#PaperScroll { background: @paper_bg; border: none; }
#PaperBg { background: @paper_bg; }
#Paper { background: @paper; border: 1px solid @paper_border; border-radius: 4px; }
#DocTitle { font-size: 20pt; font-weight: 800; }
#DocSub { color: @text_3; font-size: 9pt; }
#FormFrame { border: none; border-top: 2px solid @frame_line; border-bottom: 2px solid @frame_line; border-left: 1px solid @cell_line; }
#LabelCell { background: @label_cell; border: none; border-right: 1px solid @cell_line; border-bottom: 1px solid @cell_line; }
#LabelCell QLabel { font-weight: 700; color: @text_2; }
#LabelCell[hint="true"] { background: @hint_label; }
QLabel#WLabelKo { font-size: 11pt; font-weight: 800; color: @text; }
QLabel#WLabelEn { font-size: 8pt; color: @text_3; }
#ValueCell { background: @paper; border: none; border-right: 1px solid @cell_line; border-bottom: 1px solid @cell_line; }
#ValueCell[hint="true"] { background: @hint_value; }
#ValueCell QLineEdit, #ValueCell QComboBox, #ValueCell QTextEdit { border: none; background: transparent; border-radius: 0px; border-bottom: 3px solid transparent; }
#ValueCell QLineEdit, #ValueCell QComboBox { padding-bottom: 2px; }
#ValueCell QLineEdit:hover, #ValueCell QComboBox:hover { background: @cell_hover; }
#ValueCell QLineEdit:focus, #ValueCell QComboBox:focus, #ValueCell QTextEdit:focus { background: @cell_focus; border-bottom-color: @focus_ring; }
#SectionCell { background: @section_cell; border: none; border-right: 1px solid @cell_line; border-bottom: 1px solid @cell_line; }
#SectionCell QLabel { font-weight: 800; color: @text; }
#DateLine { font-size: 11pt; }
#Stamp { color: @text_3; font-size: 8.5pt; }

/* AI panel */
#AIPanel { background: @surface; border: none; border-left: 1px solid @border; }
#AIPanel QListView::item { padding: 6px; border-bottom: 1px solid @divider; }
#AIOutput { background: @surface_2; border: 1px solid @border; border-radius: 10px; padding: 6px; }
QProgressBar { border: none; background: @accent_soft; border-radius: 2px; }
QProgressBar::chunk { background: @accent; border-radius: 2px; }
#WorldFillBtn { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #8B5CF6, stop:1 @accent); color: white; border: none; font-weight: 800; padding: 8px; border-radius: 9px; }
#WorldFillBtn:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #7C3AED, stop:1 @accent_hover); }
#WorldFillBtn:disabled { background: @accent_soft_2; color: @text_3; }
#FillTree::item { padding: 3px; border: none; }

/* world-model panels */
#GameWindow { background: @game_frame; border: 1px solid @game_frame_border; border-radius: 12px; }
#GameTitle { background: transparent; }
#GameTitleText { color: @game_gold; font-size: 9pt; font-weight: 800; }
#GameKey { color: #1B2030; background: @game_gold; border-radius: 4px; padding: 0px 5px; font-size: 8pt; font-weight: 800; }
#GameClose { color: #D9DDE6; background: transparent; border: none; font-size: 10pt; padding: 0px; min-height: 0px; border-radius: 6px; }
#GameClose:hover { color: white; background: @danger; }
#GameBody { background: @game_body; border: 1px solid @game_frame_border; border-radius: 9px; }
#GameTab { background: @game_tab; color: #EEF0F5; border: 1px solid @game_frame; border-radius: 11px; padding: 3px 11px; min-height: 16px; font-size: 9pt; font-weight: 700; }
#GameTab:hover { background: @game_tab_hover; }
#GameTab:checked { background: @game_amber; border-color: @game_amber_dark; color: @game_on_amber; }
#GameSearch { border-radius: 11px; padding: 3px 10px; background: @game_slot; border: 1px solid @game_slot_border; color: @game_text; }
#GameSearch:focus { border-color: @focus_ring; }
#GameScroll { background: @game_well; border: 1px solid @game_slot_border; border-radius: 8px; }
#GameGrid { background: @game_well; }
#Slot { background: @game_slot; border: 1px solid @game_slot_border; border-radius: 9px; }
#Slot:hover { border: 2px solid @game_amber; }
#Slot:focus { border: 2px solid @focus_ring; }
#SlotEmpty { background: @game_slot_empty; border: 1px dashed @game_slot_border; border-radius: 9px; }
#SlotEmpty:hover { border: 1px dashed @accent; }
#SlotIcon { font-size: 21pt; background: transparent; }
#SlotName { font-size: 8.5pt; color: @game_text_2; background: transparent; }
#GameInfo { color: @game_text; font-size: 9pt; font-weight: 700; }
#GameHint { color: @game_text_2; font-size: 8.5pt; }
#GameButton { background: @game_slot; color: @game_text; border: 1px solid @game_slot_border; border-radius: 10px; padding: 3px 12px; font-size: 9pt; font-weight: 700; min-height: 16px; }
#GameButton:hover { border-color: @game_amber; }
#GameButtonPrimary { background: @game_amber; color: @game_on_amber; border: 1px solid @game_amber_dark; border-radius: 10px; padding: 3px 12px; font-size: 9pt; font-weight: 700; min-height: 16px; }
#GameButtonPrimary:hover { background: #FBBF24; }
#GameMini { background: @game_amber; color: @game_on_amber; border: none; border-radius: 5px; padding: 0px; min-height: 0px; font-size: 8pt; font-weight: 800; }
#GameMini:disabled { background: @game_slot_border; }
#GameBanner { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #312E81, stop:1 @accent); color: white; font-weight: 800; border-radius: 7px; padding: 8px; }
#SlotClip { font-size: 9pt; background: transparent; }
#CashBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @gold_top, stop:1 @gold_bottom); border: 1px solid @gold_border; border-radius: 8px; }
#CashBar:hover { border: 1px solid @gold_border_hover; }
#CashChip { color: white; background: @cash_chip; border-radius: 5px; padding: 2px 8px; font-size: 9pt; font-weight: 800; }
#CashValue { color: @cash_value_text; background: @cash_value_bg; border: 1px solid @cash_value_border; border-radius: 5px; padding: 2px 8px; font-size: 10pt; font-weight: 800; }
#CashValue[negative="true"] { color: @danger; }
#SkillCard { background: @game_slot; border: 1px solid @game_slot_border; border-radius: 9px; }
#SkillCard:focus { border: 2px solid @focus_ring; }
#SkillCard:hover { border: 2px solid @game_amber; }
#SkillIcon { font-size: 20pt; border: 1px solid @gold_border; border-radius: 8px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @gold_top, stop:1 @gold_bottom); }
#SkillName { font-weight: 700; background: transparent; }
#SkillLevel { color: @accent_text; font-size: 8.5pt; font-weight: 800; background: @game_well; border: 1px solid @game_slot_border; border-radius: 4px; padding: 0px 5px; }
#SkillBar { background: @game_slot_empty; border-radius: 3px; }
#SkillBar::chunk { background: @accent; border-radius: 3px; }
#SkillEmpty { background: @game_slot_empty; border: 1px dashed @game_slot_border; border-radius: 9px; color: @game_text_2; font-size: 14pt; }
#SkillEmpty:hover { border: 1px dashed @accent; color: @accent; }
#QuestPane { background: @game_well; border: 1px solid @game_slot_border; border-radius: 8px; }
#QuestTree { background: @game_slot; border: 1px solid @game_slot_border; border-radius: 6px; color: @game_text; }
#QuestTree::item { padding: 4px 2px; border: none; }
/* The sheet paints the items, so the base style's focus frame on the current row is gone:
   the tree itself carries the mark. */
#QuestTree:focus { border: 2px solid @focus_ring~game_slot; }
#QuestTree::item:selected { background: @accent_soft_2; color: @game_text; }
#QuestTree QLineEdit { background: @game_slot; color: @game_text; border: 1px solid @game_amber; border-radius: 4px; padding: 1px 4px; min-height: 0px; }
#QuestHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #38BDF8, stop:1 #4F46E5); border-radius: 9px; }
#QuestHeader QLabel { color: white; }
QLabel#QuestTitle { color: white; font-size: 12pt; font-weight: 800; background: transparent; }
QLabel#QuestMeta { color: #E0F2FE; font-size: 9pt; background: transparent; }
QLabel#QuestSection { color: white; background: #4F46E5; border-radius: 5px; padding: 3px 8px; font-weight: 800; }
#QuestObj { background: @game_slot; border: 1px solid @game_slot_border; border-radius: 6px; }
#QuestObj QLineEdit { border: none; border-bottom: 2px solid transparent; background: transparent; color: @game_text; padding: 0px; min-height: 0px; }
#QuestObj QLineEdit:focus { border-bottom: 2px solid @game_amber~game_slot; }
#QuestObjCount { color: @game_text; font-weight: 700; }
#QuestObjCount[done="true"] { color: @success; }
QPushButton#QuestObjDel { border: none; background: transparent; color: @game_text_2; padding: 0px; min-height: 0px; font-size: 11pt; }
QPushButton#QuestObjDel:hover { color: @danger; }
QLineEdit#QuestAddObj { background: transparent; border: 1px dashed @game_slot_border; border-radius: 6px; color: @game_text; padding: 3px 8px; }
QLineEdit#QuestAddObj:focus { border: 1px solid @game_amber~game_slot~game_well~game_slot_border; background: @game_slot; }
#QuestPurpose { color: @game_amber; font-weight: 700; }
QLineEdit#QuestPurpose { background: transparent; border: none; border-bottom: 2px dashed transparent; border-radius: 0px; padding: 2px 0px 1px 0px; }
QLineEdit#QuestPurpose:hover { border-bottom: 2px dashed @game_amber; }
QLineEdit#QuestPurpose:focus { border-bottom: 2px solid @game_amber~game_well~game_slot; }
#QuestDesc { color: @game_text; background: @game_slot; border: 1px solid @game_slot_border; border-radius: 6px; padding: 8px; }
#CelebrateTitle { color: @game_gold; font-size: 15pt; font-weight: 800; background: transparent; }
#CelebrateSub { color: white; font-size: 10pt; font-weight: 700; background: transparent; }
#SkillExp { color: @game_text_2; font-size: 8.5pt; background: transparent; }
#QuestReward { color: @game_text; background: @game_slot; border: 1px dashed @game_amber; border-radius: 6px; padding: 5px 8px; font-size: 9pt; }

/* dashboard */
#ProjectBar { background: @surface_3; border: none; border-radius: 4px; }
#ProjectBar::chunk { background: @accent; border-radius: 4px; }
#KpiBar { border: none; border-radius: 2px; }

/* work tab */
#WorkPane { background: @surface; border: 1px solid @border; border-radius: 12px; }
#PaneHeader { background: @surface_2; border: none; border-bottom: 1px solid @border; border-top-left-radius: 12px; border-top-right-radius: 12px; }
#PaneTitle { font-size: 10pt; font-weight: 800; }
#PaneSub { color: @text_3; font-size: 8.5pt; }
#PaneSub[busy="true"] { color: @accent_text; font-weight: 700; }
#ToolBtn { padding: 3px 9px; min-height: 18px; font-size: 9pt; border-radius: 7px; }
#ToolBtn:checked { background: @accent_soft; border-color: @accent; color: @accent_text; }
#ToolBtn[compact="true"] { padding: 3px 4px; }
#RootLabel { color: @text_2; font-size: 8.5pt; padding: 6px 12px; background: @surface_2; border: none; border-bottom: 1px solid @divider; }
#FileTree { border: none; background: @surface; outline: none; }
#FileTree::item { padding: 3px 0px; border-radius: 5px; }
#FileTree::item:selected { background: @accent_soft; color: @text; }
#FileTree::item:hover { background: @surface_3; }
#EmptyHint { color: @text_3; font-size: 10.5pt; }
#EditorTabs::pane { border: none; }
#EditorTabs QTabBar::tab, QTabBar#EditorTabs::tab { background: transparent; border: none; border-bottom: 2px solid transparent; padding: 7px 12px; margin-right: 2px; color: @text_3; }
#EditorTabs QTabBar::tab:hover, QTabBar#EditorTabs::tab:hover { color: @text; }
#EditorTabs QTabBar::tab:selected, QTabBar#EditorTabs::tab:selected { color: @text; font-weight: 700; border-bottom: 2px solid @accent; }
#CodeEditor { border: none; border-radius: 0px; background: @code_bg; selection-background-color: @selection; selection-color: @text; }
#MdPreview { border: none; border-radius: 0px; border-left: 1px solid @divider; background: @surface_2; padding: 10px; }
#ClaudeInfo { background: @surface_2; border: none; border-bottom: 1px solid @divider; }
#ChatView { border: none; border-radius: 0px; background: @surface; padding: 8px; }
#ChatBox { background: @surface_2; border: none; border-top: 1px solid @border; border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }
#ChatInput { background: @input_bg; border: 1px solid @border; border-radius: 10px; padding: 5px; }
#ChatInput:focus { border: 1px solid @focus_ring; }

/* document editors */
#FmtBar { background: @surface_2; border: none; border-bottom: 1px solid @divider; }
#FmtBar > QWidget, #FmtBarRow { background: transparent; }
#FmtBar QComboBox, #FmtBar QAbstractSpinBox { padding: 2px 6px; min-height: 18px; }
#FmtNotice { background: @hint_value; color: @warning; border: none; border-bottom: 1px solid @hint_label; padding: 6px 12px; font-size: 9pt; }
#SheetGrid { border: none; gridline-color: @divider; }
#SheetGrid QHeaderView::section { background: @surface_2; color: @text_3; font-weight: 600; padding: 3px 6px; }
#SheetTabs QTabBar::tab, QTabBar#SheetTabs::tab { background: @surface_2; border: 1px solid @border; border-top: none; padding: 4px 14px; color: @text_2; }
#SheetTabs QTabBar::tab:selected, QTabBar#SheetTabs::tab:selected { background: @surface; color: @success; font-weight: 700; border-bottom: 2px solid @success; }
#CellAddr { background: @input_bg; border: 1px solid @border; border-radius: 6px; font-weight: 700; padding: 2px; }
#FxLabel { font-style: italic; font-weight: 700; color: @text_3; }
#FormulaBar { padding: 3px 8px; }
#DocPage { border: none; border-radius: 0px; background: @paper; selection-background-color: @selection; selection-color: @text; }
#ImageScroll { border: none; background: @paper_bg; }

/* schedule */
#SchedTitle { font-size: 15pt; font-weight: 800; }
#NavArrow { font-size: 13pt; padding: 2px 0px; }
QPushButton#SegBtn { border-radius: 0px; padding: 5px 14px; min-height: 18px; }
QPushButton#SegBtn[seg="first"] { border-top-left-radius: 8px; border-bottom-left-radius: 8px; }
QPushButton#SegBtn[seg="mid"] { border-left: none; }
QPushButton#SegBtn[seg="last"] { border-top-right-radius: 8px; border-bottom-right-radius: 8px; border-left: none; }
QPushButton#SegBtn:checked { border: 1px solid @accent; }
#SchedSearch { border-radius: 16px; background: @surface_3; border-color: transparent; padding-left: 10px; }
#SchedSearch:focus { background: @input_bg; border-color: @focus_ring; }
#SearchPop { background: @surface; border: 1px solid @border_strong; border-radius: 10px; padding: 4px; }
#SearchPop::item { padding: 6px 8px; }
#SchedFoot { background: @surface_2; border: none; border-top: 1px solid @border; border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }
#AsideBody { background: @surface; }
QPushButton#AsideTab { background: transparent; border: none; border-bottom: 2px solid transparent; border-radius: 0px; padding: 10px; font-weight: 700; color: @text_3; }
QPushButton#AsideTab:hover { background: @surface_3; color: @text; }
QPushButton#AsideTab:checked { background: transparent; color: @text; border-bottom: 2px solid @accent; }
#NextCard { background: @accent_soft; border: 1px solid @accent; border-radius: 10px; }
#NextCard QLabel { background: transparent; }
#NextCard:hover { background: @accent_soft_2; }
#NextKicker { color: @accent_text; font-size: 8.5pt; font-weight: 700; }
#NextTitle { font-size: 13pt; font-weight: 800; }
#SchedSection { color: @text_3; font-size: 8.5pt; font-weight: 700; }
QPushButton#LinkBtn { border: none; background: transparent; padding: 0px 2px; min-height: 0px; font-size: 8.5pt; color: @accent_text; font-weight: 700; }
QPushButton#LinkBtn:hover { text-decoration: underline; }
#TodoItem { border: none; border-bottom: 1px solid @divider; border-radius: 0px; }
#TodoItem:hover { background: @surface_3; }
#TodoText { font-size: 10pt; }
#TodoText[done="true"] { color: @text_3; text-decoration: line-through; }
QPushButton#TodoDue { border: none; background: @surface_3; border-radius: 8px; padding: 1px 8px; min-height: 0px; font-size: 8.5pt; color: @text_2; }
QPushButton#TodoDue[state="over"] { background: @danger_soft; color: @danger; font-weight: 700; }
QPushButton#TodoDue[state="today"] { background: @accent_soft; color: @accent_text; font-weight: 700; }
#TodoDueText { font-size: 8.5pt; color: @text_3; }
#TodoDueText[state="over"] { color: @danger; font-weight: 700; }
#TodoDueText[state="today"] { color: @accent_text; font-weight: 700; }
QPushButton#TodoIcon { border: none; background: transparent; padding: 0px 2px; min-height: 0px; color: @text_3; }
QPushButton#TodoIcon:hover { background: @surface_3; }
QPushButton#TodoStar { border: none; background: transparent; padding: 0px 2px; min-height: 0px; font-size: 12pt; color: @text_3; }
QPushButton#TodoStar[on="true"] { color: @warning; }
QLineEdit#TodoEdit { padding: 2px 6px; }
#TodayRow, #TodoRow { border: none; border-top: 1px solid @divider; }
#TodayRow:hover { background: @surface_3; }
QPushButton#RowX { border: none; background: transparent; color: @text_3; padding: 0px; font-size: 12pt; }
QPushButton#RowX:hover { color: @danger; }
QLineEdit#TodoAdd { border-style: dashed; }
QLineEdit#TodoAdd:focus { border-style: solid; }
#EventTitle { font-size: 15pt; font-weight: 700; border: none; border-bottom: 1px solid @border; border-radius: 0px; padding-left: 0px; background: transparent; }
#EventTitle:focus { border: none; border-bottom: 2px solid @focus_ring; padding-bottom: 4px; }
#ConflictNote { color: @warning~bg; border: none; border-top: 1px solid @hint_label; border-bottom: 1px solid @hint_label; padding: 6px 0px; }
#ErrNote { color: @danger; }
#MsgWho { color: @accent_text; font-size: 8.5pt; font-weight: 800; }
#MsgWho[user="true"] { color: @text_3; }
#MsgText { font-size: 10pt; }
#MsgText[user="true"] { color: @text_2; font-style: italic; }
#MsgBusy { color: @text_3; font-style: italic; }
#FileTag { color: @accent_text; border: 1px solid @accent; border-radius: 4px; padding: 1px 6px; font-size: 8.5pt; }
#OpCard { background: @surface; border: 1px solid @border; border-radius: 9px; }
#OpCard QLabel { background: transparent; }
#OpCard[pending="true"] { border: 1px dashed @border_strong; }
#OpCard[hot="true"] { border: 1px solid @accent; }
#OpTag { border-radius: 4px; padding: 1px 7px; font-size: 8.5pt; font-weight: 700; }
#OpTag[kind="add"] { background: @accent_soft; color: @accent_text; }
#OpTag[kind="update"] { border: 1px solid @accent; color: @accent_text; }
#OpTag[kind="quest"] { background: @hue_quest~white; color: white; }
#OpTag[kind="delete"] { background: @surface_3; color: @text_2; }
#OpTitle { font-size: 10.5pt; font-weight: 700; }
#OpLine { font-size: 9pt; }
#OpReason { color: @text_3; font-size: 8.5pt; font-style: italic; }
#OpStatus { color: @text_3; font-size: 8.5pt; }
#OpStatus[applied="true"] { color: @success; font-weight: 700; }
QPushButton#Chip { border-radius: 12px; padding: 3px 11px; min-height: 16px; font-size: 8.5pt; }
QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px; border: 2px solid @text_2; background: @surface; }
QRadioButton::indicator:hover { border-color: @accent; }
QRadioButton::indicator:checked { border: 2px solid @accent; background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 @accent, stop:0.5 @accent, stop:0.62 @surface, stop:1 @surface); }
#NoticeBar { background: @accent_soft; border: none; border-bottom: 1px solid @border; }
#NoticeText { font-weight: 600; }
#NoticeIcon { font-size: 12pt; }
QPushButton#NoticeClose { border: none; background: transparent; color: @text_3; padding: 2px 6px; }
QPushButton#NoticeClose:hover { color: @text; }
#StoreBody { background: transparent; }
#StoreCard { background: @surface_2; border: 1px solid @border; border-radius: 12px; }
#StoreCard:hover { border-color: @hue_store; }
#StoreName { font-size: 11pt; font-weight: 800; }
#StorePrice { font-size: 16pt; font-weight: 800; color: @text; padding: 2px 0px 2px 0px; }
#StoreBadge { background: @hue_store; color: #1A1400; border-radius: 8px; padding: 1px 7px; font-size: 8.5pt; font-weight: 700; }
#StoreBig { font-size: 15pt; font-weight: 800; }
#StoreKind { color: @text_2; font-weight: 700; min-width: 34px; }
#StorePlus { color: @success; font-weight: 700; }
#StoreMinus { color: @text_2; }
#StoreBanner { border-radius: 10px; border: 1px solid @border_strong; background: @surface; }
#StoreBanner[state="ok"] { border-color: @success; }
#StoreBanner[state="ok"] QLabel { color: @success; font-weight: 700; }
#StoreBanner[state="error"] { border-color: @danger; background: @danger_soft; }
#Toast { background: @surface; border: 1px solid @border_strong; border-radius: 10px; }

/* agents */
#AgentBadge { background: #7C3AED; color: white; font-size: 7pt; font-weight: 800; border-radius: 3px; padding: 0px 3px; }
#AgentChip { background: @accent_soft; border: 1px solid @accent_soft_2; border-radius: 9px; }
#AgentChipText { color: @accent_text; font-weight: 700; }

/* miscellaneous */
QSplitter::handle { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @border_strong; border-radius: 3px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: @text_3; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: @border_strong; border-radius: 3px; min-width: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0px; width: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QStatusBar { background: @surface; border: none; border-top: 1px solid @border; color: @text_3; }
QListWidget { background: @surface; border: 1px solid @border; border-radius: 10px; outline: none; }
QListWidget::item { padding: 8px; border: none; border-radius: 6px; }
QListWidget::item:selected { background: @accent_soft; color: @text; }
QTreeView { outline: none; }
QDialog { background: @bg; }
QMenu { background: @surface; border: 1px solid @border; border-radius: 10px; padding: 5px; }
QMenu::item { padding: 6px 22px 6px 14px; border-radius: 6px; color: @text; }
QMenu::item:selected { background: @accent_soft; color: @text; }
QMenu::separator { height: 1px; background: @divider; margin: 4px 8px; }
QTabWidget::pane { border: 1px solid @border; border-radius: 8px; }
QTabBar::tab { background: transparent; padding: 6px 12px; color: @text_3; border: none; border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: @text; border-bottom: 2px solid @accent; font-weight: 700; }
QToolTip { background: @surface_3; color: @text; border: 1px solid @border_strong; padding: 5px; border-radius: 6px; }
QCalendarWidget QAbstractItemView { alternate-background-color: @surface_2; }

/* focus: every control that takes the keyboard shows it, at 3 : 1 against its unfocused
   look and what surrounds it. Inputs turn their border (above). Buttons draw a 2 px ring
   as their border, keeping their size; buttons whose hook has no border draw it inside
   instead (an outline). Check boxes and radio buttons, tabs, the current row of a list
   and a tree get a frame. */
QPushButton:focus { border: 2px solid @focus_ring; padding: 5px 13px; outline: none; }
QPushButton#Primary:focus { border: 2px solid @text~accent; }
#WorldFillBtn:focus { border: 2px solid white; padding: 6px; }
QPushButton#SegBtn:focus { border: 2px solid @focus_ring; padding: 4px 13px; }
QPushButton#Chip:focus { padding: 2px 10px; }
#ToolBtn:focus { padding: 2px 8px; }
#ToolBtn[compact="true"]:focus { padding: 2px 3px; }
#GameTab:focus { border: 2px solid @game_gold; padding: 2px 10px; }
#GameTab:checked:focus { border-color: @game_on_amber; }
#GameButton:focus { border: 2px solid @focus_ring; padding: 2px 11px; }
#GameButtonPrimary:focus { border: 2px solid @game_on_amber; padding: 2px 11px; }
#SkillEmpty:focus { border: 2px solid @focus_ring; }
#Sidebar QPushButton:focus, QPushButton#LinkBtn:focus, QPushButton#AsideTab:focus, QPushButton#TodoDue:focus,
QPushButton#TodoIcon:focus, QPushButton#TodoStar:focus, QPushButton#RowX:focus, QPushButton#NoticeClose:focus,
QPushButton#QuestObjDel:focus { outline: 2px solid @focus_ring; outline-radius: 5px; }
QPushButton#ColorSwatch:focus { outline: 2px solid black; outline-radius: 5px; }
QPushButton#ColorSwatch[ring="light"]:focus { outline-color: white; }
#GameClose:focus { outline: 2px solid @game_gold; outline-radius: 5px; }
#GameMini:focus { outline: 2px solid @game_on_amber; outline-radius: 4px; }
QCheckBox, QRadioButton { border: 2px solid transparent; border-radius: 5px; padding: 1px 4px 1px 2px; }
QCheckBox:focus, QRadioButton:focus { border-color: @focus_ring; }
QTabBar::tab:focus { border: 2px solid @focus_ring; border-radius: 5px; }
QAbstractItemView::item:focus { border: 2px solid @focus_ring; }
QTreeView { border: 1px solid @border; }
QListWidget:focus, QTreeView:focus { border: 1px solid @focus_ring; }
#AIPanel QListView::item:focus { border: 2px solid @focus_ring; }
#EditorTabs QTabBar::tab:focus, QTabBar#EditorTabs::tab:focus, #SheetTabs QTabBar::tab:focus, QTabBar#SheetTabs::tab:focus { border: 2px solid @focus_ring; border-radius: 5px; }
)QSS";

// Placeholders that are not theme tokens.
bool is_special(const QString &name)
{
    // Each name here has its own branch in build_qss(), so the palette is not asked for an entry
    // of that name. qss_tokens() leaves these names out, so a new placeholder of this kind has to
    // be added in both places: with only the branch, the token list would ask for a colour that no
    // palette needs to hold. "white" is not among them, as it is only a word for a background
    // after a tilde.
    return name == QLatin1String("font") || name == QLatin1String("font_fallbacks") || name == QLatin1String("arrow_down") || name == QLatin1String("arrow_up")
           || name == QLatin1String("check_mark") || name == QLatin1String("focus_ring");
}

// The focus mark: the `focus` hue in a shade that stands 3 : 1 off every surface and
// border a focused control sits on or had before, so the change reads in either theme.
QString focus_ring(const PaletteMap &p)
{
    // The backgrounds are collected first because readable() gets the whole list at once: the
    // rules use one @focus_ring for all kinds of controls, so a single shade has to serve every
    // place where they can take the focus.
    QList<QColor> against;
    // Page and panel surfaces, inputs, the sidebar, the two border colours, the game slots, and
    // the paper and focused cell of the record form. A new surface that holds focusable controls
    // belongs in this list, or the ring is not measured against it. Each name must be in the
    // palette, as the lookup throws otherwise.
    for (const char *t : {"bg", "surface", "surface_2", "surface_3", "input_bg", "side_bg", "side_active", "border",
                          "border_strong", "game_slot", "game_slot_border", "paper", "cell_focus"})
        against << parse_color(p[QString::fromLatin1(t)]);
    // name() writes the shade as #rrggbb, which the sheet takes as it is. It leaves out the alpha
    // value, so the ring comes out opaque.
    return readable(parse_color(p[QStringLiteral("focus")]), against).name();
}

// A drawn arrow is the only way a style sheet can give a styled drop-down
// button its arrow back: rules alone draw no triangle.
QString arrow_name(const QString &dir, const QString &colour)
{
    // With dir "down" and colour "#6B7280" the file part is arrow-down-6b7280.png. The colour
    // belongs in the name because draw_picture() skips a file that exists: without it, the
    // pictures of the first theme would stay in use after a switch. build_qss() writes these names
    // and ensure_arrow_images() draws the files, so the two agree only while both pass the same
    // palette token for the same picture.
    return QStringLiteral("quenlay-theme:arrow-%1-%2.png").arg(dir, QString(colour).remove(QLatin1Char('#')).toLower());
}

// Shared by qss_tokens() and build_qss(), so the list of needed tokens and the filled text follow
// one syntax. Group 1 is the token name; group 2 is the whole tail of backgrounds with its tildes,
// empty if there is none: "@hue_quest~white" gives "hue_quest" and "~white". Names are matched
// greedily, so "@surface_2" is not read as "@surface" followed by "_2". The pattern knows nothing
// of style sheet syntax, so an @name written inside a sheet comment would be replaced too.
const QRegularExpression &placeholder()
{
    // @token, or @token~back~back…: the token's colour, shaded within its hue where it
    // falls below 3 : 1 against any of the named backgrounds ("white" is allowed there).
    static const QRegularExpression re(QStringLiteral("@([a-z][a-z0-9_]*)((?:~[a-z][a-z0-9_]*)*)"));
    // Compiled on the first call and kept, as the pattern depends on neither theme nor font.
    return re;
}

// The colour of `token` that reads against the backgrounds of "~back~back".
QString shaded(const PaletteMap &p, const QString &token, const QString &backs)
{
    // build_qss() comes here only when at least one background is named, so this list does not
    // stay empty.
    QList<QColor> against;
    // `backs` starts with a tilde, so splitting "~game_slot~game_well" gives an empty first part,
    // which is skipped, and then the two names. "white" is no palette token and gets its colour
    // here. For other names the palette is asked, and an unknown one throws just as an unknown
    // token does.
    for (const QString &b : backs.split(QLatin1Char('~'), Qt::SkipEmptyParts))
        against << (b == QLatin1String("white") ? QColor(Qt::white) : parse_color(p[b]));
    // For "@game_amber~game_slot~game_well" the amber is weighed against both game colours
    // together, so that one shade serves a line that touches two backgrounds. The result is
    // #rrggbb text and takes the place of the whole placeholder, tildes included.
    return readable(parse_color(p[token]), against).name();
}

}  // namespace

// The raw text with its placeholders still in it, decoded anew on each call. A caller that takes
// views of it has to hold the string itself, as build_qss() does.
QString qss_template() { return QString::fromUtf8(TEMPLATE); }

// Lists the palette tokens the template names, each once and in order of first use, which lets a
// palette be checked without building a sheet. The list starts "text", "bg", "side_bg",
// "side_border": the two font placeholders that stand before @text are special and left out.
// Colours that only a special placeholder reads are not listed, for example `focus`, which
// focus_ring() takes from the palette itself.
QStringList qss_tokens()
{
    QStringList out;
    // The iterator keeps its own share of the subject string, so the temporary from qss_template()
    // may go while the loop still runs.
    auto it = placeholder().globalMatch(qss_template());
    while (it.hasNext()) {
        const auto m = it.next();
        // One placeholder can need several tokens: "@warning~bg" needs both `warning` and `bg`.
        // The backgrounds are therefore put beside the token, and all of them pass through the
        // same test below.
        QStringList names{m.captured(1)};
        names += m.captured(2).split(QLatin1Char('~'), Qt::SkipEmptyParts);
        // Special names and the word "white" have no palette entry to look for, so of
        // "@focus_ring~game_slot" only game_slot comes through. contains() keeps out repeats such
        // as `border`, which many rules use. The linear search does for a list this short and
        // keeps the order of the template, which a hash set would lose.
        for (const QString &name : std::as_const(names))
            if (!is_special(name) && name != QLatin1String("white") && !out.contains(name)) out << name;
    }
    return out;
}

// Fills the template in one pass from left to right: the text between two placeholders is copied,
// the placeholder is replaced, and what has been written is not scanned again, so an @ in a font
// name stays as it is. For the arrows and the tick only file names go into the text;
// ensure_arrow_images() with the same palette draws the files behind them. If the palette lacks a
// token, the exception leaves this function and no half-filled sheet is returned.
QString build_qss(const PaletteMap &p, const QString &font)
{
    // An empty `font` means the default family. The name is given bare, since the template already
    // has the quotes around its placeholder.
    const QString family = font.isEmpty() ? FONT_FAMILY : font;
    // Held in a local because the slices below are views into it; a view of a temporary would
    // point at freed text.
    const QString text = qss_template();
    QString out;
    // Some replacements, such as the picture names and the fallback families, are longer than
    // their placeholders, so room for a quarter more than the template is set aside. This only
    // saves reallocations: a longer result makes the string grow as usual.
    out.reserve(text.size() + text.size() / 4);
    // Index in `text` of the first character that is neither copied nor replaced yet. It only
    // moves forward.
    qsizetype last = 0;
    // Matches come in text order and do not overlap, which the copying by `last` depends on.
    auto it = placeholder().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // The first @font begins at index 19 and ends before 24, so the first slice is mid(0, 19),
        // up to and including the opening quote. The next placeholder begins at 25, and mid(24, 1)
        // copies the closing quote between the two. Placeholders that touch would give a length of
        // 0 and add nothing. The view spares a temporary string for each slice.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        // The backgrounds in group 2 matter only to the last two branches below.
        // "@focus_ring~game_slot" therefore gives the same colour as "@focus_ring" alone, whose
        // own list already holds game_slot.
        const QString name = m.captured(1);
        // Special names are settled first, as they are no palette tokens. The whole name is
        // compared, so "font" does not catch "font_fallbacks". Each fallback adds a comma and a
        // quoted name, which turns the font rule into a list like "A", "B", "C". mid(6) cuts off
        // "arrow_" and leaves "down" or "up", the words ensure_arrow_images() draws under. Arrows
        // take text_2 and the tick text_on_accent; both must stay the tokens used there. A plain
        // token goes in as the palette's own text, one with backgrounds is shaded first.
        if (name == QLatin1String("font")) out += family;
        else if (name == QLatin1String("font_fallbacks"))
            for (const QString &f : FALLBACK_FAMILIES) out += QStringLiteral(", \"%1\"").arg(f);
        else if (name == QLatin1String("arrow_down") || name == QLatin1String("arrow_up"))
            out += arrow_name(name.mid(6), p[QStringLiteral("text_2")]);
        else if (name == QLatin1String("focus_ring")) out += focus_ring(p);
        else if (name == QLatin1String("check_mark"))
            out += arrow_name(QStringLiteral("check"), p[QStringLiteral("text_on_accent")]);
        else if (m.captured(2).isEmpty()) out += p[name];  // an unknown token throws
        else out += shaded(p, name, m.captured(2));
        // The end of the whole match, backgrounds included: after "@warning~bg;" copying goes on
        // at the semicolon. With the end of group 1 instead, "~bg" would be left in the sheet.
        last = m.capturedEnd();
    }
    // What follows the last placeholder: the rest of the final focus rule with its closing brace.
    // Without this the sheet would stop in the middle of a rule. A template with no placeholder at
    // all would be copied whole here, as `last` would still be 0.
    out += QStringView(text).mid(last);
    return out;
}

// Gives the parent of the private picture folder, with no slash relied on at its end;
// ensure_arrow_images() adds one before the folder's own name.
static QString runtime_folder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Qt returns an empty text when it can determine no such location. The general temporary
    // folder then takes its place, as an empty parent would put the picture folder at the root of
    // the file system.
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

// Draws one picture the sheet names into `dir`, at one and two times the pixel
// density, unless it is there already.
static void draw_picture(const QTemporaryDir &dir, const QString &name, QSize size,
                         const std::function<void(QPainter &)> &paint)
{
    // `name` comes from arrow_name() and carries the search-path prefix. The part after the colon
    // is the bare file name, such as arrow-up-6b7280.png, which is placed inside `dir`. The sheet
    // keeps the prefix, and Qt finds the same file through the path that ensure_arrow_images()
    // registers.
    const QString file = dir.filePath(name.section(QLatin1Char(':'), 1));
    // The name holds shape and colour, so a file found here is the right picture, and going back
    // to an earlier theme draws nothing. Only the plain file is looked for, because the loop below
    // writes it and its double-density twin in one call. Two different shapes must not share a
    // name, or the second would not be drawn.
    if (QFileInfo::exists(file)) return;
    for (int scale : {1, 2}) {
        // `size` is in sheet pixels: the 10 by 10 tick gives one image of 10 by 10 and one of 20
        // by 20.
        QImage img(size * scale, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared first. Whatever lies behind the
        // picture then shows around the shape.
        img.fill(Qt::transparent);
        QPainter painter(&img);
        painter.setRenderHint(QPainter::Antialiasing);
        // With this, `paint` uses the same coordinates at both densities: the tick's corner at (4,
        // 7.6) lands on (8, 15.2) in the larger image, and the pen is twice as wide. The larger
        // picture is drawn afresh and not blown up from the small one, so its edges stay sharp.
        painter.scale(scale, scale);
        paint(painter);
        // Painting is finished before save() reads the pixels.
        painter.end();
        QString path = file;
        if (scale == 2) path.insert(path.size() - 4, QStringLiteral("@2x"));
        img.save(path);
    }
}

// Draws the three pictures the sheet names for this palette: the tick and the two arrows. It takes
// the palette that goes to build_qss(), since the file names carry its colours, and the files have
// to be there when the sheet is applied. The folder and search path are set up once and serve
// later palettes too, and a repeated call draws only colours that have no file yet. Neither the
// flag nor the look for existing files has a lock, so calls are expected on one thread.
void ensure_arrow_images(const PaletteMap &p)
{
    // One private folder per process, removed at exit; in the user's runtime
    // folder, which the session clears even when a process is killed.
    static QTemporaryDir dir(runtime_folder() + QStringLiteral("/quenlay-theme-XXXXXX"));
    // Where the folder could not be made there is nowhere to draw. build_qss() does not depend on
    // this and still gives a full sheet, only without pictures behind its names. `dir` is static
    // and created once, so later calls end here as well. The test comes before the registration,
    // so no search path is set for a folder that does not exist.
    if (!dir.isValid()) return;
    static bool registered = false;
    // addSearchPath() appends on each call, so without the flag every further call would add the
    // same folder to the search list again.
    if (!registered) {
        QDir::addSearchPath(QStringLiteral("quenlay-theme"), dir.path());
        registered = true;
    }
    // The tick of a checked box.
    const QColor tick = parse_color(p[QStringLiteral("text_on_accent")]);
    // The name has to equal the one build_qss() writes for @check_mark, so it is made from the
    // palette's own text and not from the parsed `tick`. At 10 by 10 the picture fits both the 14
    // px indicator of the check boxes and the 12 px one of the item views.
    draw_picture(dir, arrow_name(QStringLiteral("check"), p[QStringLiteral("text_on_accent")]), QSize(10, 10),
                 [tick](QPainter &painter) {
                     // Half the pen width, 0.9, reaches past the points on each side. They span
                     // 1.5 to 8.6 across and 2.4 to 7.6 down, so the ink covers 0.6 to 9.5 and 1.5
                     // to 8.5, and the round ends stay within the 10 by 10 picture. A much wider
                     // pen, or points nearer the edge, would be cut off.
                     painter.setPen(QPen(tick, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                     // y grows downwards: the stroke starts at the left, drops to its corner at
                     // (4, 7.6) and rises to the upper right.
                     painter.drawPolyline(QPolygonF({QPointF(1.5, 5.2), QPointF(4, 7.6), QPointF(8.6, 2.4)}));
                 });
    // File name and fill of both arrows come from this one text, so the name tells the colour that
    // is really inside. It must be the same token that build_qss() uses for @arrow_down and
    // @arrow_up.
    const QString colour = p[QStringLiteral("text_2")];
    // These words go into the file names and must equal what build_qss() has left after cutting
    // "arrow_" off the placeholder; another word here would draw a file the sheet does not name.
    for (const QString &d : {QStringLiteral("down"), QStringLiteral("up")}) {
        const bool down = d == QLatin1String("down");
        // 8 by 5 is the width and height the sheet gives its arrows, so the picture needs no
        // scaling at normal density. `colour` can be captured by reference because draw_picture()
        // calls the function before it returns and does not keep it.
        draw_picture(dir, arrow_name(d, colour), QSize(8, 5), [down, &colour](QPainter &painter) {
            // An outline would add half its width around the triangle, which already fills all 8
            // units across, and the excess would be cut off at the edge.
            painter.setPen(Qt::NoPen);
            painter.setBrush(parse_color(colour));
            // The two shapes mirror each other in a height of 5: y becomes 5 - y, so the flat side
            // moves from 0.5 to 4.5 and the tip from 5 to 0. Both are 8 wide and 4.5 high, which
            // keeps the pair in a spin box equal in size. A change to one needs the same change,
            // mirrored, in the other.
            painter.drawPolygon(down ? QPolygonF({QPointF(0, 0.5), QPointF(8, 0.5), QPointF(4, 5)})
                                     : QPolygonF({QPointF(0, 4.5), QPointF(8, 4.5), QPointF(4, 0)}));
        });
    }
}

}  // namespace theme
