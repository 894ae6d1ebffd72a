// The main frame as built: its first-start layout, the look it starts with,
// the window state it keeps, its status panes and its dynamic menus.
#include "windows/source/quarn/bookmarkpane.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/solo/filecmds.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/recentfiles.h"

#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "tests/windows/mouse_input.h"
#include "platform/qt/commands.h"
#include "platform/qt/profile.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class MainFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env_.set("XDG_CONFIG_HOME", home_.file("config"));
        env_.set("XDG_DATA_HOME", home_.file("data"));
        profileReset();
    }
    void TearDown() override
    {
        profileReset();
        commandsReset();
    }
    // A frame as start-up makes it: constructed, created, set up.
    std::unique_ptr<CMainFrame> makeFrame(int* setup = nullptr)
    {
        auto frame = std::make_unique<CMainFrame>();
        EXPECT_EQ(frame->OnCreate(), 0);
        int result = frame->SetupFrame();
        if (setup)
            *setup = result;
        return frame;
    }

    quarntest::ScopedEnv env_;
    quarntest::TempDir home_;
};

} // namespace

TEST_F(MainFrame, FirstStartLayout)
{
    int setup = -1;
    auto frame = makeFrame(&setup);
    // A first start asks start-up to reset the bars, and the reset keeps
    // the same layout.
    EXPECT_EQ(setup, 1);
    frame->ResetToolbars();
    EXPECT_EQ(frame->frameDriverReport(),
        "bars=MenuBar,PagesBar,ToolBar,StdBar,TextFormatBar,NavBar panes=none look=4408 mode=2 table=1001");
    EXPECT_EQ(profileGetInt("FirstBoot", "NofRuns", 0), 1);
    EXPECT_EQ(profileGetInt("FirstBoot", "RestToolbars", 1), 0);

    // The rows of the default layout: bars of a row run right to left of
    // the order written, the bottom row holds the navigation bar.
    EXPECT_EQ(frame->toolBarArea(frame->findBar("NavBar")), Qt::BottomToolBarArea);
    EXPECT_EQ(frame->toolBarArea(frame->findBar("StdBar")), Qt::TopToolBarArea);
    QToolBar* std = frame->findBar("StdBar");
    QToolBar* pages = frame->findBar("PagesBar");
    frame->resize(1600, 900);
    frame->m_mayShow = true;
    frame->ActivateFrame();
    EXPECT_LT(std->x(), pages->x());
    EXPECT_EQ(std->y(), pages->y());
    EXPECT_GT(pages->y(), frame->findBar("MenuBar")->y());

    // Panes: the Part's ids, titles and classes; the bookmark pane is the
    // bookmark tree's own pane.
    const struct {
        int id;
        const char* title;
    } panes[] = {{3256, "Bookmarks"}, {3257, "Layers"}, {4479, "Comments"}, {40334, "Thumbnails"},
        {40002, "Portfolios"}};
    for (const auto& pane : panes) {
        QDockWidget* dock = frame->findPane(pane.id);
        ASSERT_NE(dock, nullptr) << pane.id;
        EXPECT_EQ(dock->windowTitle().toStdString(), pane.title) << pane.id;
        EXPECT_FALSE(dock->isVisible()) << pane.id;
    }
    EXPECT_EQ(frame->findPane(3256), frame->bookmarkPane());
    EXPECT_EQ(frame->findBar("Nothing"), nullptr);
    EXPECT_EQ(frame->minimumSize(), QSize(400, 350));
    // The find windows exist hidden once set up.
    ASSERT_NE(frame->m_findRepDialog, nullptr);
    EXPECT_FALSE(frame->m_findRepDialog->isVisible());
    EXPECT_EQ(frame->m_verticalRulerAvailable, 1);
    ASSERT_NE(frame->borderGState(), nullptr);
}

TEST_F(MainFrame, MenusTitleAndTheMayShowRule)
{
    auto frame = makeFrame();
    // The nine menus, each filled and tidied as it opens.
    QStringList menus;
    for (QAction* action : frame->menuBarWidget()->actions())
        menus << action->text().remove(QLatin1Char('&'));
    EXPECT_EQ(menus.join(QLatin1Char(',')).toStdString(), "File,Edit,View,Document,Pages,Text,Object,Translate,Help");
    // Bar buttons are the registry's one action per id.
    QToolBar* std = frame->findBar("StdBar");
    ASSERT_FALSE(std->actions().isEmpty());
    EXPECT_EQ(std->actions().front(), commandFindAction(std->actions().front()->data().toInt()));

    // The document's name comes before the product's.
    CTembraSoloDoc document;
    document.setFrame(frame.get());
    frame->attach(nullptr, &document);
    document.SetTitle("report.pdf");
    EXPECT_EQ(frame->windowTitle().toStdString(), "report.pdf - Quarn");

    // Until start-up placed the window, activating it keeps it hidden.
    frame->ActivateFrame();
    EXPECT_FALSE(frame->isVisible());
    frame->m_mayShow = true;
    frame->ActivateFrame();
    EXPECT_TRUE(frame->isVisible());
    document.setFrame(nullptr);
}

TEST_F(MainFrame, LookFollowsTheRunAndTheStoredChoice)
{
    struct Case {
        const char* name;
        int appLook, runs, stored;
        unsigned code;
        int look;
    } cases[] = {
        {"first run, newest system", -1, 0, 4403, 108, 4408},
        {"first run, older system", -1, 0, 4403, 106, 4405},
        {"later run takes the stored look", -1, 3, 4403, 106, 4403},
        {"command line wins", 4402, 0, 4403, 108, 4402},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameInitialLook(c.appLook, c.runs, c.stored, c.code), c.look) << c.name;

    // Through the profile: a later run reads "ApplicationLook".
    profileWriteInt("FirstBoot", "NofRuns", 1);
    profileWriteInt(CMainFrame::settingsSection().c_str(), "ApplicationLook", 4405);
    EXPECT_NE(makeFrame()->frameDriverReport().find(" look=4405 "), std::string::npos);
}

TEST_F(MainFrame, WindowStateSurvivesARestart)
{
    {
        auto frame = makeFrame();
        frame->findPane(3256)->setVisible(true);
        frame->findBar("DrawBar")->setVisible(true);
        frame->saveWindowState();
    }
    EXPECT_FALSE(profileGetString(CMainFrame::settingsSection().c_str(), "WindowState", "").empty());
    auto frame = makeFrame();
    EXPECT_EQ(frame->frameDriverReport(),
        "bars=MenuBar,PagesBar,ToolBar,StdBar,TextFormatBar,DrawBar,NavBar panes=Bookmarks look=4408 mode=2 "
        "table=1001");
}

TEST_F(MainFrame, StatusPanesAndDoubleClicks)
{
    auto frame = makeFrame();
    std::vector<int> ran;
    for (int id : {4508, 4509, 3433})
        commandsRegister(CmdLevel::Frame, id, [&ran](int id) { ran.push_back(id); });
    const struct {
        int pane;
        int command; // 0: a double-click does nothing
    } cases[] = {{0, 4508}, {1, 0}, {2, 0}, {3, 4509}, {4, 0}, {5, 3433}, {6, 0}};
    for (const auto& c : cases) {
        QLabel* label = frame->statusPane(c.pane);
        ASSERT_NE(label, nullptr) << c.pane;
        ran.clear();
        quarntest::doubleClick(label, Qt::LeftButton);
        EXPECT_EQ(ran, c.command ? std::vector<int> {c.command} : std::vector<int> {}) << c.pane;
    }
    EXPECT_EQ(frame->statusPane(3)->toolTip().toStdString(), "Double-click to edit page labels");
    EXPECT_EQ(frame->statusPane(9), nullptr);
}

TEST_F(MainFrame, PopupMenusFillAndTidyBeforeShowing)
{
    auto frame = makeFrame();
    // Stamps: the marker item becomes the list, or the folder prompt.
    QMenu stamps;
    stamps.addAction(QStringLiteral("marker"))->setData(20000);
    frame->OnShowPopupMenu(&stamps);
    ASSERT_EQ(stamps.actions().size(), 1);
    EXPECT_EQ(stamps.actions()[0]->text().toStdString(), "Set source folder...");
    frame->setUserStamps({"Draft", "Final"});
    QMenu filled;
    filled.addAction(QStringLiteral("marker"))->setData(20000);
    frame->OnShowPopupMenu(&filled);
    ASSERT_EQ(filled.actions().size(), 2);
    EXPECT_EQ(filled.actions()[1]->data().toInt(), 20001);

    // Signatures from the frame's folder (none there: a disabled note).
    frame->setSignatureFolder(home_.file("signatures"));
    QMenu signatures;
    signatures.addAction(QStringLiteral("Define..."))->setData(4132);
    signatures.addAction(QStringLiteral("marker"))->setData(15000);
    frame->OnShowPopupMenu(&signatures);
    ASSERT_EQ(signatures.actions().size(), 1);
    EXPECT_EQ(signatures.actions()[0]->text().toStdString(), "No Signatures Defined");
    EXPECT_FALSE(signatures.actions()[0]->isEnabled());

    // Tidying: an empty sub-menu goes, then the separators it leaves.
    QMenu menu;
    menu.addSeparator();
    menu.addAction(QStringLiteral("One"))->setData(1);
    menu.addSeparator();
    QMenu* empty = menu.addMenu(QStringLiteral("Empty"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Two"))->setData(2);
    menu.addSeparator();
    frame->OnShowPopupMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "One");
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_EQ(menu.actions()[2]->text().toStdString(), "Two");
    delete empty;
}

// No bar lies over the menu bar: each title takes a click at its centre, the
// window narrow or wide.
TEST_F(MainFrame, EveryMenuTitleTakesAClickAtItsCentre)
{
    auto frame = makeFrame();
    frame->m_mayShow = true;
    frame->ActivateFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    for (int width : {800, 1600}) {
        frame->resize(width, 600);
        QApplication::processEvents();
        const std::vector<CMainFrame::MenuTitle> titles = frame->menuTitles();
        ASSERT_EQ(titles.size(), 9u) << width;
        const QRect bar(frame->menuBarWidget()->mapTo(frame.get(), QPoint(0, 0)), frame->menuBarWidget()->size());
        for (const CMainFrame::MenuTitle& title : titles) {
            EXPECT_TRUE(title.reachable) << title.name << " at " << width;
            EXPECT_TRUE(bar.contains(title.centre)) << title.name << " at " << width;
            // Whatever lies there is the menu bar itself.
            EXPECT_EQ(frame->childAt(title.centre), frame->menuBarWidget()) << title.name << " at " << width;
        }
        // Every tool bar shown sits clear of the menu bar.
        for (QToolBar* other : frame->findChildren<QToolBar*>()) {
            if (other == frame->findBar("MenuBar") || !other->isVisible())
                continue;
            const QRect place(other->mapTo(frame.get(), QPoint(0, 0)), other->size());
            EXPECT_FALSE(place.intersects(bar)) << other->objectName().toStdString() << " at " << width;
        }
    }
}

// Every button of every tool bar shows an icon (a theme's or the program's
// own drawing), and so do the menu items of the same commands.
TEST_F(MainFrame, EveryToolBarButtonHasAnIcon)
{
    auto frame = makeFrame();
    const CMainFrame::ToolBarIcons icons = frame->toolBarIcons();
    std::string missing;
    for (const std::string& id : icons.missing)
        missing += id + " ";
    EXPECT_EQ(icons.without, 0) << missing;
    EXPECT_GT(icons.with, 100);
    // The standard commands come from the icon theme, the tools from the
    // program's drawings; each draws at the bar's size.
    for (int id : {57601, 57607, 1679, 3399, 3155, 4766, 3157, 3428, 3160, 3166, 4299}) {
        QAction* action = commandFindAction(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_FALSE(action->icon().pixmap(24, 24).isNull()) << id;
    }
    EXPECT_TRUE(QIcon::hasThemeIcon(QStringLiteral("document-open")));
    // A menu item shares its button's action, and so its icon.
    QMenu* view = nullptr;
    for (QAction* top : frame->menuBarWidget()->actions())
        if (top->menu() && top->menu()->objectName() == QLatin1String("View"))
            view = top->menu();
    ASSERT_NE(view, nullptr);
    bool zoomIn = false;
    for (QAction* action : view->actions())
        if (action->data().toInt() == 1679)
            zoomIn = !action->icon().isNull();
    EXPECT_TRUE(zoomIn);
    EXPECT_FALSE(frame->windowIcon().isNull());
}

// The size, label and outline panes show values, never their names; until
// the document gives one they are empty.
TEST_F(MainFrame, StatusPanesStartWithoutTheirNames)
{
    auto frame = makeFrame();
    for (int pane : {2, 3, 4})
        EXPECT_EQ(frame->statusPaneText(pane), "") << pane;
    const std::string outlines = frame->statusPaneText(5);
    EXPECT_TRUE(outlines == "Preview" || outlines == "Outline") << outlines;
    commandsExecute(3433);
    EXPECT_NE(frame->statusPaneText(5), outlines);
    commandsExecute(3433);
    EXPECT_EQ(frame->statusPaneText(5), outlines);
    // The names stay as the panes' tips.
    EXPECT_EQ(frame->statusPane(4)->toolTip().toStdString(), "Page Size");
    // The Rulers item is checked exactly while the rulers show.
    CCmdUI rulers(3019);
    commandsQuery(3019, &rulers);
    EXPECT_EQ(rulers.m_check.value_or(0) != 0, frame->ruler()->isVisibleTo(frame.get()));
}

// File offers Open, the recent files (numbered, newest first) and Print;
// choosing a recent file opens it.
TEST_F(MainFrame, FileMenuHoldsOpenRecentFilesAndPrint)
{
    const std::string first = home_.write("first.pdf", "%PDF-1.4\n");
    const std::string second = home_.write("second.pdf", "%PDF-1.4\n");
    recentFilesAdd(first);
    recentFilesAdd(second);
    std::vector<std::string> opened;
    FileCommandHooks hooks;
    hooks.openDocumentFile = [&opened](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    setFileCommandHooks(hooks);
    registerFileCommands();
    auto frame = makeFrame();
    QMenu* file = frame->menuBarWidget()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    emit file->aboutToShow();
    std::vector<int> ids;
    std::vector<std::string> texts;
    for (QAction* action : file->actions())
        if (!action->isSeparator() && !action->menu()) {
            ids.push_back(action->data().toInt());
            texts.push_back(action->text().toStdString());
        }
    auto at = [&ids](int id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    ASSERT_LT(size_t(at(57601)), ids.size());
    ASSERT_LT(size_t(at(57607)), ids.size());
    ASSERT_LT(size_t(at(57617)), ids.size());
    EXPECT_LT(at(57601), at(57607));
    EXPECT_EQ(at(57617), at(57616) + 1);
    EXPECT_EQ(ids.back(), 57665);
    EXPECT_EQ(texts[at(57601)], "&Open...");
    EXPECT_EQ(texts[at(57616)].substr(0, 3), "&1 ");
    EXPECT_NE(texts[at(57616)].find("second.pdf"), std::string::npos);
    EXPECT_NE(texts[at(57617)].find("first.pdf"), std::string::npos);
    EXPECT_TRUE(commandAction(57617)->isEnabled());
    commandAction(57617)->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{first});
    setFileCommandHooks({});
}
