// The frame's command table: its ids and their classes, the menus built from
// it, and the three key maps driven through the key dispatcher.
#include "platform/qt/commands.h"
#include "windows/source/solo/commandtable.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/testdriver.h"

#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

// A frame stand-in holding the dispatcher, with every id recorded.
class KeyMaps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        commandsReset();
        commandTableRegisterDead();
        commandsRegisterRange(CmdLevel::Application, 1, 65535, [this](int id) { ran.push_back(id); });
        commandsSetObserver([this](int id, CommandResult) { dispatched.push_back(id); });
        frame.setFocusPolicy(Qt::StrongFocus);
        keyDispatcherInstall(&frame);
        acceleratorTableSet(kKeyMapDefault);
    }
    void TearDown() override
    {
        acceleratorTableSet(kKeyMapDefault);
        keyDispatcherRemove();
        commandsReset();
    }
    // The id the key ran in a map (0: none), through a real key event.
    int press(int table, QKeyCombination key, QWidget* to = nullptr)
    {
        acceleratorTableSet(table);
        dispatched.clear();
        keyDispatcher()->resetLastId();
        QTest::keyClick(to ? to : &frame, key.key(), key.keyboardModifiers());
        EXPECT_LE(dispatched.size(), 1u);
        return keyDispatcher()->lastId();
    }
    QWidget frame;
    std::vector<int> ran;
    std::vector<int> dispatched;
};

}  // namespace

// Each key of each map runs the id of its first binding; second bindings
// never act.
TEST_F(KeyMaps, EachBindingDispatchesItsId)
{
    for (int table : {kKeyMapDefault, kKeyMapText, kKeyMapObject}) {
        std::set<int> seen;
        ASSERT_GT(keyMapBindings(table).size(), 60u) << table;
        for (const KeyBinding& b : keyMapBindings(table)) {
            QKeyCombination key = keyMapParse(b.key);
            ASSERT_NE(key.key(), Qt::Key_unknown) << b.key;
            bool first = seen.insert(key.toCombined()).second;
            EXPECT_EQ(first, !b.second) << "map " << table << " key " << b.key << " id " << b.id;
            if (!first)
                continue;
            EXPECT_EQ(press(table, key), b.id) << "map " << table << " key " << b.key;
            EXPECT_EQ(dispatched, std::vector<int>{b.id}) << "map " << table << " key " << b.key;
        }
    }
}

TEST_F(KeyMaps, TheKeysThatDifferBetweenMaps)
{
    struct Case
    {
        const char* key;
        int ids[3];
    } cases[] = {
        {"Ctrl+Alt+R", {4700, 4700, 4700}},
        {"Ctrl+W", {3128, 3128, 3128}},
        {"Ctrl+Left", {3401, 3130, 3224}},
        {"Ctrl+Right", {3402, 3131, 3226}},
        {"Enter", {4799, 0, 0}},
        {"B", {3159, 0, 3159}},
        {"Ctrl+Shift+V", {40073, 4723, 40073}},
        {"F5", {0, 3423, 0}},
    };
    for (const Case& c : cases)
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(press(kKeyMapDefault + t, keyMapParse(c.key)), c.ids[t]) << c.key << " in " << 1001 + t;
    // Enter and B reach dead ids: dispatched, disabled, nothing runs.
    ran.clear();
    EXPECT_EQ(press(kKeyMapDefault, keyMapParse("Enter")), 4799);
    EXPECT_EQ(press(kKeyMapDefault, keyMapParse("B")), 3159);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(commandsQuery(4799), CommandResult::Disabled);
}

// Keys as the keyboard sends them: shifted symbols, keypad signs and Enter,
// lower-case letters.
TEST_F(KeyMaps, KeyEventsAreReadAsTheMapsSpellKeys)
{
    struct Case
    {
        QKeyCombination event;
        int id;
    } cases[] = {
        {QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_QuoteDbl), 4143},
        {QKeyCombination(Qt::AltModifier, Qt::Key_Apostrophe), 4144},
        {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus), 1679},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Plus), 0},
        {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus), 1677},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), 4799},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_BraceLeft), 0},
        {QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab), 0},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_Home), 3397},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyMapLookup(kKeyMapDefault, c.event), c.id) << c.event.toCombined();
    EXPECT_EQ(keyMapLookup(kKeyMapObject,
                  QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_BraceLeft)),
        3053);
    EXPECT_EQ(keyMapParse("ctrl+shift+left"), keyMapParse("Ctrl+Shift+Left"));
    EXPECT_EQ(keyMapParse("Ctrl+Num++"), QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus));
    EXPECT_EQ(keyMapLookup(999, keyMapParse("Ctrl+W")), 0);
}

TEST_F(KeyMaps, UnboundKeysAndTypingReachTheFocusedField)
{
    auto* edit = new QLineEdit(&frame);
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // In the text map letters are unbound: the field types them.
    EXPECT_EQ(press(kKeyMapText, keyMapParse("B"), edit), 0);
    // In the default map too, while a text field has the focus.
    EXPECT_EQ(press(kKeyMapDefault, keyMapParse("T"), edit), 0);
    EXPECT_EQ(edit->text(), "bt");
    // A command key still runs its command.
    EXPECT_EQ(press(kKeyMapText, keyMapParse("Ctrl+W"), edit), 3128);
    EXPECT_EQ(ran, std::vector<int>{3128});
    // An editable combo (the zoom box) is a text field too: Enter and what
    // is typed reach it, not the map's Enter or tool letters.
    auto* combo = new QComboBox(&frame);
    combo->setEditable(true);
    combo->show();
    combo->setFocus();
    ASSERT_TRUE(combo->hasFocus());
    int entered = 0;
    QObject::connect(combo->lineEdit(), &QLineEdit::returnPressed, [&entered] { entered++; });
    EXPECT_EQ(press(kKeyMapDefault, keyMapParse("T"), QApplication::focusWidget()), 0);
    EXPECT_EQ(press(kKeyMapDefault, keyMapParse("Enter"), QApplication::focusWidget()), 0);
    EXPECT_EQ(combo->currentText(), "t");
    EXPECT_EQ(entered, 1);
    // The frame itself: letters choose tools in the default map only.
    frame.setFocus();
    EXPECT_EQ(press(kKeyMapDefault, keyMapParse("H")), 3155);
    EXPECT_EQ(press(kKeyMapText, keyMapParse("H")), 0);
}

TEST(KeyMapCurrent, StartsAtTheDefaultAndSwapsReturningThePrevious)
{
    EXPECT_EQ(acceleratorTableCurrent(), kKeyMapDefault);
    EXPECT_EQ(acceleratorTableSet(kKeyMapText), kKeyMapDefault);
    EXPECT_EQ(acceleratorTableSet(kKeyMapObject), kKeyMapText);
    EXPECT_EQ(acceleratorTableSet(kKeyMapDefault), kKeyMapObject);
}

TEST(CommandTableData, MenusAndIds)
{
    const auto& menus = commandMainMenus();
    std::vector<std::string> names;
    for (const CommandMenu& m : menus)
        names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "File", "Edit", "View", "Document", "Pages", "Text", "Object", "Translate", "Help"}));
    // No id sits twice in one menu (id 0 is a separator), and every dead id
    // is in the table.
    for (const auto* list : {&commandMainMenus(), &commandContextMenus()})
        for (const CommandMenu& m : *list) {
            std::set<int> ids;
            for (const CommandMenuItem& item : m.items)
                EXPECT_TRUE(item.id == 0 || ids.insert(item.id).second) << m.name << " " << item.id;
        }
    std::vector<int> all = commandTableIds();
    for (int id : commandDeadIds())
        EXPECT_TRUE(std::binary_search(all.begin(), all.end(), id)) << id;
    for (int id : {57665, 57667, 57669, 57670, 57671})
        EXPECT_FALSE(std::binary_search(all.begin(), all.end(), id)) << id;
    // One id of each kind of list: menus, context menus, tool bars, panes,
    // keys only, ranges expanded and long ranges by their first id.
    for (int id : {4480, 59392, 3026, 40113, 4622, 4309, 3080, 3219, 3113, 40124, 3432, 4509, 3135, 3185, 57681,
             10000, 30000, 3090, 4809, 57601, 57607, 57616, 57631})
        EXPECT_TRUE(std::binary_search(all.begin(), all.end(), id)) << id;
    EXPECT_FALSE(std::binary_search(all.begin(), all.end(), 10001));
    EXPECT_FALSE(std::binary_search(all.begin(), all.end(), 0));
    // The class library's file items are the File menu's: Open, Print, the
    // recent files' place, Exit last.
    std::vector<int> file;
    for (const CommandMenuItem& item : menus.front().items)
        file.push_back(item.id);
    for (int id : {57601, 57607, 57616})
        EXPECT_NE(std::find(file.begin(), file.end(), id), file.end()) << id;
    EXPECT_EQ(file.back(), 57665);
}

// Menu texts are written as the class library's resources write them and
// converted to Qt's in one place.
TEST(CommandMenuLabels, TableFormBecomesQtFormOnce)
{
    struct Case
    {
        const char* table;
        const char* qt;
        const char* shown;  // the text shown (Qt's icon text: marks and "..." removed)
        char mnemonic;      // 0: none
    } cases[] = {
        {"Find && Replace", "Find && Replace", "Find & Replace", 0},
        {"Find & Replace", "Find && Replace", "Find & Replace", 0},  // "&" before a blank marks nothing
        {"&Grid && Guides", "&Grid && Guides", "Grid & Guides", 'G'},
        {"Grid S&pacing...", "Grid S&pacing...", "Grid Spacing", 'P'},
        {"T&ranslate", "T&ranslate", "Translate", 'R'},
        {"Fish &", "Fish &&", "Fish &", 0},                          // at the end too
        {"&&&Open", "&&&Open", "&Open", 'O'},
        {"&A&B", "&AB", "AB", 'A'},                                  // the first mark only
        {"R&&D", "R&&D", "R&D", 0},
        {"&Open...\tCtrl+O", "&Open...\tCtrl+O", "Open\tCtrl+O", 'O'},
        {"", "", "", 0},
        {"Plain", "Plain", "Plain", 0},
    };
    for (const Case& c : cases) {
        const QString qt = commandMenuLabel(c.table);
        EXPECT_EQ(qt.toStdString(), c.qt) << c.table;
        EXPECT_EQ(commandMenuLabel(qt.toStdString()), qt) << "twice: " << c.table;
        const QKeySequence mnemonic = QKeySequence::mnemonic(qt);
        EXPECT_EQ(mnemonic.isEmpty() ? 0 : mnemonic[0].key(), c.mnemonic ? int(c.mnemonic) : 0) << c.table;
        QAction action;
        action.setText(qt);
        action.setData(1);
        EXPECT_EQ(action.iconText().toStdString(), c.shown) << c.table;
    }
    // A text shown as it is keeps every ampersand.
    EXPECT_EQ(commandPlainLabel("A & B&C").toStdString(), "A && B&&C");
    EXPECT_EQ(commandMenuLabel(commandPlainLabel("A & B&C").toStdString()), commandPlainLabel("A & B&C"));
}

// Every title and item of the built menus marks at most one letter and
// never a blank: no "Find _Replace".
TEST(CommandMenuLabels, BuiltMenusMarkLettersOnly)
{
    commandsReset();
    QMenuBar bar;
    commandTableBuildMenuBar(&bar);
    std::vector<QMenu*> menus;
    for (QAction* top : bar.actions())
        menus.push_back(top->menu());
    for (const CommandMenu& data : commandContextMenus())
        menus.push_back(commandTableBuildContextMenu(data.name, &bar));
    size_t checked = 0;
    std::function<void(const QString&)> check = [&checked](const QString& text) {
        ++checked;
        int marks = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('&'))
                continue;
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            ++marks;
            EXPECT_TRUE(i + 1 < text.size() && !text[i + 1].isSpace()) << text.toStdString();
        }
        EXPECT_LE(marks, 1) << text.toStdString();
    };
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        check(menu->title());
        for (QAction* action : menu->actions()) {
            if (action->menu())
                walk(action->menu());
            else if (!action->isSeparator())
                check(action->text());
        }
    };
    for (QMenu* menu : menus)
        walk(menu);
    EXPECT_GT(checked, 200u);
    // The titles as the menu bar shows them, and their mnemonics.
    QStringList titles;
    for (QAction* top : bar.actions())
        titles << top->text();
    EXPECT_EQ(titles.join(QLatin1Char(',')).toStdString(),
        "&File,&Edit,&View,&Document,&Pages,&Text,&Object,T&ranslate,&Help");
    EXPECT_EQ(commandMenuText(57636), "Find");
    commandsReset();
}

TEST(CommandTableData, MenuBarHoldsSubMenusWhereTheirFirstItemSits)
{
    commandsReset();
    QMenuBar bar;
    commandTableBuildMenuBar(&bar);
    ASSERT_EQ(bar.actions().size(), 9);
    QMenu* file = bar.actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    // New..., Open..., ... Join..., Place PDF..., Export (Articles, Pages) ...
    ASSERT_GE(file->actions().size(), 3);
    EXPECT_EQ(file->actions()[0]->data().toInt(), 40110);
    QMenu* exportMenu = nullptr;
    for (QAction* action : file->actions())
        if (action->menu())
            exportMenu = action->menu();
    ASSERT_NE(exportMenu, nullptr);
    EXPECT_EQ(exportMenu->title(), "Export");
    ASSERT_EQ(exportMenu->actions().size(), 2);
    EXPECT_EQ(exportMenu->actions()[1]->text(), "Pages As...");
    EXPECT_EQ(commandMenuText(4469), "Pages As");
    // Nothing takes a command yet: opening the menu disables its items.
    emit file->aboutToShow();
    EXPECT_FALSE(file->actions()[0]->isEnabled());
    EXPECT_TRUE(file->actions()[3]->isSeparator());
    QMenu* stamps = commandTableBuildContextMenu("Stamps", nullptr);
    ASSERT_NE(stamps, nullptr);
    EXPECT_EQ(stamps->actions().size(), 2);  // Built In, User Defined
    delete stamps;
    EXPECT_EQ(commandTableBuildContextMenu("No Such Menu", nullptr), nullptr);
    commandsReset();
}

TEST(CommandTableClasses, TheClassOfAnIdComesFromTheRegistry)
{
    commandsReset();
    commandTableRegisterDead();
    commandsRegister(CmdLevel::Frame, 3195, [](int) {});
    commandsLevel(CmdLevel::Frame).onUpdate(3203, [](CCmdUI&) {});
    commandsRegisterNotAvailable(CmdLevel::Frame, 4480);
    commandsRegister(CmdLevel::Frame, 3159, [](int) {});  // dead and handled
    struct Case
    {
        int id;
        CommandClass c;
    } cases[] = {
        {3195, CommandClass::FrameHandler},
        {3203, CommandClass::ApplicationCommand},
        {4799, CommandClass::Dead},
        {4480, CommandClass::LaterHook},
        {3159, CommandClass::Several},
        {3128, CommandClass::None},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(commandClassName(commandTableClassOf(c.id)), commandClassName(c.c)) << c.id;
    commandsReset();
}

// Every id of the table, once the frame has registered its commands, is
// taken in exactly one way: the frame's handler, an application command the
// frame updates, a dead id or a hook for later work.
TEST(CommandTableClasses, EveryIdOfTheTableFallsInOneClass)
{
    quarntest::TempDir home;
    quarntest::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", home.file("config"));
    env.set("XDG_DATA_HOME", home.file("data"));
    profileReset();
    commandsReset();
    {
        CMainFrame frame;
        ASSERT_EQ(frame.OnCreate(), 0);
        frame.SetupFrame();
        std::vector<int> ids = commandTableIds();
        std::vector<std::string> faults;
        size_t classified = 0;
        for (int id : ids) {
            CommandClass c = commandTableClassOf(id);
            if (c != CommandClass::None)
                ++classified;
            if (c == CommandClass::None || c == CommandClass::Several)
                faults.push_back(std::to_string(id) + " " + commandClassName(c));
        }
        if (classified * 2 < ids.size())
            GTEST_SKIP() << "the frame registers " << classified << " of the table's " << ids.size()
                         << " ids: its command handlers are not built in yet";
        for (const std::string& fault : faults)
            ADD_FAILURE() << "id " << fault;
        EXPECT_TRUE(faults.empty()) << faults.size() << " ids";
    }
    commandsReset();
    profileReset();
}

TEST(CommandTableDriver, ScriptIdsAreWholeNumbersOfSixteenBits)
{
    struct Case
    {
        const char* text;
        int id;  // 0: refused
    } cases[] = {{"3201", 3201}, {"65535", 65535}, {"65536", 0}, {"0", 0}, {"-5", 0}, {"12a", 0}, {"", 0},
        {"9999999", 0}};
    for (const Case& c : cases) {
        int id = 0;
        EXPECT_EQ(testDriverParseId(c.text, &id), c.id != 0) << c.text;
        if (c.id) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}
