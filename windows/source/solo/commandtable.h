// The main frame's command table as data: the nine menus and the context
// menus with their items in order, the ids offered only by tool bars, panes
// and keys, the ids no handler takes, and the three key maps (1001 default,
// 1002 while a text box is edited, 1003 while the object tool holds a
// selection). The key dispatcher looks keys up in the current map and runs
// the bound command; a key the map leaves unbound goes on to the focused
// widget.
#pragma once
#include <QKeyCombination>
#include <QObject>

#include <string>
#include <vector>

class QMenu;
class QMenuBar;
class QWidget;

// One item of a menu: its command id and its path below the menu, the levels
// separated by " > " ("Export > Pages As..."). Items sharing a leading path
// share that sub-menu, which sits where its first item sits. Texts are
// written as the class library's resources write them: "&" before the
// mnemonic letter, "&&" for an ampersand ("Find && Replace"); the menus
// built from them convert once (commandMenuLabel). Id 0 is a separator.
struct CommandMenuItem
{
    int id;
    const char* path;
};

struct CommandMenu
{
    const char* name;  // "File" … "Help"; for context menus their name
    std::vector<CommandMenuItem> items;
    // The menu bar's title with its mnemonic ("&File", "T&ranslate"); null
    // for a context menu.
    const char* title = nullptr;
};

// Ids a tool bar, pane or key offers outside the menus (first..last
// inclusive; first == last for one id), with a short name.
struct CommandIdRange
{
    int first;
    int last;
    const char* what;
};

// One key of a key map. A key bound twice in one map acts by its first
// binding; later ones (second) stay as data and never act.
struct KeyBinding
{
    const char* key;  // "Ctrl+Alt+R", "Ctrl+Num+", "Shift+F9", "Enter"
    int id;
    bool second = false;
};

enum : int { kKeyMapDefault = 1001, kKeyMapText = 1002, kKeyMapObject = 1003 };

// The menu bar's menus in order: File, Edit, View, Document, Pages, Text,
// Object, Translate, Help.
const std::vector<CommandMenu>& commandMainMenus();
// The context menus: "Hand Popup", "Object Tool", "Text Pop-up",
// "Text Connect", "Stamps", "Start Arrows", "End Arrows", "Line Spacing",
// "Fill", "Line".
const std::vector<CommandMenu>& commandContextMenus();
const CommandMenu* commandContextMenu(const std::string& name);
// Ids without a menu item: tool-bar controls, status-bar panes, keys.
const std::vector<CommandIdRange>& commandOtherIds();
// Ids that keys or menus send and no handler takes; registered disabled.
const std::vector<int>& commandDeadIds();
// Every id of the table once, sorted: menu items, the other ids and the ids
// of the key maps, ranges of at most 30 ids expanded and longer ones by their
// first id, without Exit (57665) and the class library's help ids.
std::vector<int> commandTableIds();
// Registers the dead ids disabled (commandsRegisterDisabled).
void commandTableRegisterDead();

// How the registry takes an id of the table: a frame command handler, an
// application command the frame only updates, a dead id, a hook for work
// still to come; None when nothing takes it, Several when it fits more than
// one of these.
enum class CommandClass { None, FrameHandler, ApplicationCommand, Dead, LaterHook, Several };
CommandClass commandTableClassOf(int id);
const char* commandClassName(CommandClass c);

// The menu bar's menus built from the data (each menu watched for updates;
// items are the ids' shared actions with their menu texts).
void commandTableBuildMenuBar(QMenuBar* bar);
// The File menu's recent files: the items of ids 57616 on (the menu's
// "Recent File" item marks their place) become one item per path, numbered
// "&1 " on and shortened for showing (recentFileMenuText); with no path, the
// one item "Recent File" stays, which its update handler disables. Returns
// the number of file items.
int commandTableFillRecentFiles(QMenu* file, const std::vector<std::string>& paths, const std::string& home);
// A context menu by name, built and watched; null for an unknown name.
QMenu* commandTableBuildContextMenu(const std::string& name, QWidget* parent);
// Sets each id's menu text on its action (menu items and the other ids'
// names), so tool bars and messages find a text before any menu is built.
void commandTableNameActions();

// A key map's bindings in the table's order (an unknown map: empty).
const std::vector<KeyBinding>& keyMapBindings(int table);
// The key of a binding as a key combination (keypad keys carry the keypad
// modifier; "Enter" is Return).
QKeyCombination keyMapParse(const char* key);
// The command a key runs in a map (its first binding), 0 when unbound. The
// key is normalised first (keyMapNormalise).
int keyMapLookup(int table, QKeyCombination key);
// A key event's combination as the maps spell keys: shifted symbols as their
// unshifted key with Shift (a '"' with Shift is Shift+'), Enter as Return, the
// keypad modifier kept only on the keypad's plus and minus.
QKeyCombination keyMapNormalise(QKeyCombination key);

// The current key map (1001 at start).
int acceleratorTableCurrent();
// Makes a table current and returns the previous one.
int acceleratorTableSet(int table);

// The key dispatcher: an application event filter that takes key presses
// meant for the frame's window, looks them up in the current map and runs
// the bound command through the registry. The first binding wins; a key
// unbound in the current map, and a typing key while a text field has the
// focus, goes on to the focused widget.
class KeyDispatcher : public QObject
{
    Q_OBJECT
public:
    explicit KeyDispatcher(QWidget* frame);
    ~KeyDispatcher() override;
    // The id of the last key dispatched (0: the last key was not bound).
    int lastId() const { return m_lastId; }
    void resetLastId() { m_lastId = 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_frame;
    int m_lastId = 0;
};

// The frame's dispatcher (null before it is installed).
void keyDispatcherInstall(QWidget* frame);
void keyDispatcherRemove();
KeyDispatcher* keyDispatcher();
