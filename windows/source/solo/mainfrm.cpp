/*
 * Builds and runs the main window: its bars, panes, status line, menus, title and saved layout.
 * The constructor settles the size and the look, OnCreate makes the widgets and registers the
 * commands, and SetupFrame then does the start-up choices and restores the user's layout, so they
 * must run in that order. Bars are known by layout names that findBar turns into pointers, which
 * both the layout code and the driver report use. Menus are refilled and tidied just before they
 * open. The destructor takes down the command machinery if OnCreate had finished.
 */
#include "windows/source/solo/mainfrm.h"

#include "global/core/olkmalloc.h"
#include "ipd/include/ipcolour.h"
#include "ipd/include/ipdecrypt.h"
#include "ipd/include/ipgstate.h"
#include "ipd/include/ipsettings.h"
#include "platform/folders.h"
#include "platform/program.h"
#include "platform/qt/commands.h"
#include "platform/qt/profile.h"
#include "platform/qt/strings.h"
#include "tembra3/tembraprefs.h"
#include "windows/source/quarn/bookmarkpane.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/quarn/toolbars.h"
#include "windows/source/solo/cmdrules.h"
#include "windows/source/solo/commandtable.h"
#include "windows/source/solo/framecmds.h"
#include "windows/source/solo/frameicons.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/helpcmds.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/recentfiles.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/utils/crashreport.h"
#include "windows/source/utils/oemdll.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

#include <cstring>
#include <map>
#include <thread>

// The names must match the keys in findBar. applyLayout walks this list to undock the bars and to
// give the unplaced ones a home, so a bar left out here would get neither.
const char* const CMainFrame::kBarNames[13] = {"MenuBar", "AnnotBar", "FormBar", "PagesBar", "ToolBar", "StdBar",
    "AlignBar", "BulletBar", "TextFormatBar", "TransBar", "DrawBar", "NavBar", "RedactBar"};
// The order is shared by index with findPane's array, the dock calls in buildPanes and
// kFramePaneNames. Changing one without the others would make an id show or report the wrong pane.
const int CMainFrame::kPaneIds[5] = {3256, 3257, 4479, 40334, 40002};
const int CMainFrame::kBasicCommands[12]
    = {3281, 57600, 57601, 57603, 57607, 57665, 57635, 57637, 57643, 57664, 59392, 3325};
const int CMainFrame::kNoCustomiseCommands[9] = {3273, 4766, 4708, 4709, 4772, 4773, 4775, 4710, 4713};

namespace {

// A string by id, the part before its tool tip, or the fallback when the
// table has none.
QString frameString(int id, const char* fallback)
{
    const std::string& text = stringsGet(id);
    // An empty string counts as missing and gives the fallback.
    if (text.empty())
        return QString::fromUtf8(fallback);
    // "Open\nOpens a file" gives "Open". Without a line break find returns npos and substr keeps
    // the whole text.
    return QString::fromStdString(text.substr(0, text.find('\n')));
}

// The names the "frame" report gives the panes, in the order of kPaneIds.
const char* const kFramePaneNames[5] = {"Bookmarks", "Layers", "Comments", "Thumbnails", "Portfolios"};

// Status panes: id, text, width, tip string and its fallback. A pane starts
// empty: the names the panes are known by ("Page Size") are their tips, and
// the values the frame puts in them come from the document.
struct FrameStatusPane {
    int id;
    const char* text;
    int width;
    int tipId;
    const char* tip;
};
// A row's position is its pane index (kPaneSecurity and the like), so rows cannot be reordered
// freely. For the panes that take a double-click, the id is also the command that eventFilter
// runs. A tip id of 0 means no tool tip.
const FrameStatusPane kFrameStatusPanes[CMainFrame::kStatusPaneCount] = {
    {4508, "", 20, 0, ""},
    {0, "", 100, 0, ""},
    {4510, "", 80, 211, "Object Size"},
    {4509, "", 100, 210, "Double-click to edit page labels"},
    {4511, "", 100, 212, "Page Size"},
    {3433, "", 70, 213, "Double-click to show Outlines/Preview"},
    {0, "", 30, 0, ""},
    {0, "", 30, 0, ""},
    {0, "", 30, 0, ""},
};

// Both ends are included: 3403 to 3407 gives five ids. A first above last gives an empty list.
std::vector<int> frameRange(int first, int last)
{
    std::vector<int> ids;
    for (int id = first; id <= last; id++)
        ids.push_back(id);
    return ids;
}

} // namespace

// A look from the command line wins, with -1 meaning none was given. After the first run the
// stored look counts; on the first run it is passed over and the version code decides: 106 gives
// 4405, 107 gives 4408.
int frameInitialLook(int appLook, int runs, int storedLook, unsigned versionCode)
{
    if (appLook != -1)
        return appLook;
    if (runs != 0)
        return storedLook;
    return versionCode < 107 ? 4405 : 4408;
}

// Major version 7 gives "Settings7". The look and the window state are kept under this name, so
// each major version has settings of its own.
std::string CMainFrame::settingsSection()
{
    int major = 0, minor = 0, third = 0;
    getProgramVersion(&major, &minor, &third);
    return "Settings" + std::to_string(major);
}

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent)
    , m_ocr(std::make_unique<Ocr>())
{
    setObjectName("CMainFrame");
    setMinimumSize(400, 350);
    resize(800, 600);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);

    // The look: the command line's, else the stored one; the first run
    // chooses by the system family and counts itself.
    CTembraSoloApp* app = getSoloApp();
    // The value is read before 1 is written, so runs stays 0 for this session and frameInitialLook
    // still sees a first run. Later starts leave the stored 1 alone.
    int runs = profileGetInt("FirstBoot", "NofRuns", 0);
    if (runs == 0)
        profileWriteInt("FirstBoot", "NofRuns", 1);
    char16_t name[64] = {};
    char16_t version[64] = {};
    unsigned code = 0;
    getWindowsVersionText(name, 64, &code, version, 64);
    // The look is just remembered here; OnCreate applies it through OnApplicationLook once the
    // bars and commands exist.
    m_lookCommand = frameInitialLook(app ? app->lookCommand : -1, runs,
        profileGetInt(settingsSection().c_str(), "ApplicationLook", 4408), code);
}

CMainFrame::~CMainFrame()
{
    // The text format bar's fonts go to the preferences written at exit.
    CTembraSoloApp* app = getSoloApp();
    TembraPreferences* prefs = app ? app->GetPreferences() : nullptr;
    if (prefs && m_textFormatBar) {
        // Replaces one preference string. An empty name keeps the old value, and the copy is made
        // before the old text is released, so running out of memory loses nothing. The extra byte
        // carries the terminating zero.
        auto keep = [](char** field, const std::string& name) {
            if (name.empty())
                return;
            auto* copy = static_cast<char*>(olkmalloc(name.size() + 1, "prefs string"));
            if (!copy)
                return;
            std::memcpy(copy, name.c_str(), name.size() + 1);
            std::free(*field);
            *field = copy;
        };
        keep(&prefs->fontName, m_textFormatBar->m_fontName1);
        keep(&prefs->textPlusFontName, m_textFormatBar->m_fontName2);
    }
    // The handle is cleared only when it is this frame, so another window registered since then
    // keeps its place.
    if (getMainWindowHandle() == this)
        setMainWindow(nullptr);
    // A frame that never finished OnCreate skips this, as it may not have set up the dispatcher
    // and the registry it would be resetting.
    if (m_created) {
        // The handlers, actions and key maps the frame set up point at it.
        if (keyDispatcher())
            keyDispatcherRemove();
        commandsReset();
        frameCommandClassesClear();
    }
    if (m_drawingGState)
        std::free(m_drawingGState);
    if (m_borderGState)
        std::free(m_borderGState);
    m_drawingGState = m_borderGState = nullptr;
    // The font-sample worker stops before the frame goes.
    if (m_fontSampleRunning.load()) {
        // Setting the flag merely asks the worker to stop. The loop then looks every 100 ms until
        // the worker's running flag falls, so closing the window can take as long as the worker
        // needs to notice.
        m_fontSampleStop = 1;
        while (m_fontSampleRunning.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (m_ocr)
        m_ocr->close();
}

// Fills in whatever the action still lacks and keeps a text or icon it already has. The label
// comes from the menu text, then the tool tip, then the prompt, and at last the id itself, so a
// button is not left without a label.
QAction* CMainFrame::barAction(int id)
{
    QAction* action = commandAction(id);
    if (action->text().isEmpty()) {
        std::string text = commandMenuText(id);
        if (text.empty())
            text = commandToolTip(id);
        if (text.empty())
            text = commandPrompt(id);
        action->setText(text.empty() ? QString::number(id) : commandPlainLabel(text));
    }
    if (action->icon().isNull())
        action->setIcon(frameCommandIcon(id));
    return action;
}

// An id of 0 stands for a separator, so the lists in OnCreate use it to group their buttons.
void CMainFrame::populateBar(QToolBar* bar, const std::vector<int>& commands)
{
    for (int id : commands) {
        if (id == 0)
            bar->addSeparator();
        else
            bar->addAction(barAction(id));
    }
}

QToolBar* CMainFrame::makeBar(QToolBar* bar, const char* layoutName, const std::vector<int>& commands)
{
    // Qt's saveState and restoreState recognise a bar by its object name. Renaming one makes its
    // stored position unusable.
    bar->setObjectName(QString::fromUtf8(layoutName));
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    populateBar(bar, commands);
    // The customise button shows which bars are visible.
    if (std::string(layoutName) != "MenuBar") {
        bar->addAction(barAction(3325));
        commandsWatchToolBar(bar);
    }
    return bar;
}

void CMainFrame::buildStatusBar()
{
    m_statusBar = statusBar();
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    for (int i = 0; i < kStatusPaneCount; i++) {
        const FrameStatusPane& pane = kFrameStatusPanes[i];
        auto* label = new QLabel(QString::fromUtf8(pane.text), m_statusBar);
        label->setObjectName(QStringLiteral("StatusPane%1").arg(i));
        label->setMinimumWidth(pane.width);
        if (pane.tipId)
            label->setToolTip(frameString(pane.tipId, pane.tip));
        if (i == kPaneSecurity)
            label->setFrameShape(QFrame::NoFrame);
        else
            label->setFrameShape(QFrame::Panel), label->setFrameShadow(QFrame::Sunken);
        // A QLabel has no double-click signal, so the three panes that react to one send their
        // events through the frame's eventFilter.
        if (i == kPaneSecurity || i == kPanePageLabel || i == kPaneOutlines)
            label->installEventFilter(this);
        // The message pane takes the free width on the left. The others are permanent widgets,
        // which sit at the right and are not covered by temporary status messages.
        if (i == kPaneMessage)
            m_statusBar->addWidget(label, 1);
        else
            m_statusBar->addPermanentWidget(label);
        m_statusPanes[i] = label;
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (int index : {kPaneSecurity, kPanePageLabel, kPaneOutlines}) {
            if (watched == m_statusPanes[index]) {
                // The command comes from the table row with the pane's own index. The signal goes
                // out before the command runs, and returning true ends the event here.
                const int id = kFrameStatusPanes[index].id;
                emit statusPaneDoubleClicked(index, id);
                commandsExecute(id);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::buildPanes()
{
    // The first pane is named "Pane3256". As with the bars, Qt stores and restores a pane's place
    // by this name, so it has to stay the same between sessions.
    auto dock = [this](QDockWidget* pane, int id) {
        pane->setObjectName(QStringLiteral("Pane%1").arg(id));
        pane->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
            | QDockWidget::DockWidgetFloatable);
        pane->setAllowedAreas(Qt::AllDockWidgetAreas);
        pane->resize(200, 200);
        addDockWidget(Qt::LeftDockWidgetArea, pane);
    };
    m_bookmarkPane = new CTembraSplitterWnd(frameString(145, "Bookmarks"), this);
    // The pane is given a function instead of a value, so it reads the frame's mode at the moment
    // it asks and needs no notice of a change.
    m_bookmarkPane->setWorkModeSource([this] { return m_workMode; });
    dock(m_bookmarkPane, kPaneIds[0]);
    m_layersPane = new CClassViewBar(frameString(146, "Layers"), this);
    dock(m_layersPane, kPaneIds[1]);
    m_commentsPane = new CAnnotView(frameString(147, "Comments"), this);
    dock(m_commentsPane, kPaneIds[2]);
    m_thumbnailPane = new ThumbnailPane(frameString(40335, "Thumbnails"), this);
    dock(m_thumbnailPane, kPaneIds[3]);
    m_collectionPane = new CollectionPane(frameString(610, "Portfolios"), this);
    dock(m_collectionPane, kPaneIds[4]);
    // Panes shown together share the side as tabs.
    for (QDockWidget* pane : {static_cast<QDockWidget*>(m_layersPane), static_cast<QDockWidget*>(m_commentsPane),
             static_cast<QDockWidget*>(m_thumbnailPane), static_cast<QDockWidget*>(m_collectionPane)})
        tabifyDockWidget(m_bookmarkPane, pane);
}

// Builds everything once; a second call returns 0 at once. The order matters: actions get their
// texts and icons before bars show them, all the bars exist before applyLayout, and the look is
// applied after the commands are registered.
int CMainFrame::OnCreate()
{
    if (m_created)
        return 0;
    // The look is applied by the look commands; the frame keeps its id.
    if (m_securedIcon.isNull()) {
        const std::string icons = platformProgramDataFolder() + "/icons/";
        m_securedIcon.load(QString::fromStdString(icons + "2886.png"));
        m_unsecuredIcon.load(QString::fromStdString(icons + "4679.png"));
    }
    m_basicCommands.assign(std::begin(kBasicCommands), std::end(kBasicCommands));
    // Every command has its text and icon before a bar or menu shows it; the
    // ids no handler takes are present and disabled.
    frameIconThemeSetup();
    setWindowIcon(frameProgramIcon());
    commandTableNameActions();
    for (const FrameCommandIcon& entry : frameCommandIcons())
        commandAction(entry.id)->setIcon(frameCommandIcon(entry.id));
    commandTableRegisterDead();

    // The menu bar lives in a dockable bar of its own, as the layout docks it.
    m_menuBarHost = new QToolBar(QStringLiteral("Menu Bar"), this);
    m_menuBar = new QMenuBar(m_menuBarHost);
    // On a platform with a menu bar outside the window, Qt would otherwise move this one there and
    // leave the dockable host empty.
    m_menuBar->setNativeMenuBar(false);
    commandTableBuildMenuBar(m_menuBar);
    // Done before a plugin's menus join below, so those are not refilled or tidied by
    // OnShowPopupMenu.
    for (QAction* top : m_menuBar->actions())
        if (top->menu())
            watchPopupMenu(top->menu());
    // An edition's plugin may add menus of its own: what it puts in the
    // holder joins the menu bar.
    CTembraSoloApp* app = getSoloApp();
    if (app && app->oemSupport && app->oemSupport->IsLoaded()) {
        auto* holder = new QMenu(m_menuBar);
        holder->setObjectName(QStringLiteral("ExtensionMenus"));
        app->oemSupport->InsertMenu(holder);
        // The menu bar merely refers to these actions. The holder is not deleted here, since it
        // may own them; it goes with the menu bar, its parent.
        for (QAction* action : holder->actions())
            m_menuBar->addAction(action);
    }
    m_menuBarHost->addWidget(m_menuBar);
    // The empty list leaves just the name and the docking areas to set. The name "MenuBar" also
    // keeps the customise button off this bar.
    makeBar(m_menuBarHost, "MenuBar", {});
    keyDispatcherInstall(this);
    buildStatusBar();

    m_textFormatBar = new TextToolBar(frameString(314, "Text Format"), this);
    makeBar(m_textFormatBar, "TextFormatBar",
        {1560, 1138, 0, 1665, 1666, 1334, 4664, 1327, 1328, 0, 1320, 1322, 1323, 1324, 40130, 0, 40041, 40042, 40044, 40045});
    m_ruler = new CRulerBar(this);
    m_editBar = new CTemToolBar(frameString(310, "Edit Toolbar"), this);
    makeBar(m_editBar, "ToolBar",
        {3155, 3156, 3163, 3166, 3318, 4766, 3164, 3157, 3160, 3428, 3432, 0, CTemToolBar::kColourCommand, 3233});
    m_stdBar = makeBar(new QToolBar(frameString(307, "Standard"), this), "StdBar",
        {57600, 57601, 57603, 57607, 0, 57635, 57634, 57637, 3057, 0, 57636});
    m_redactBar = makeBar(new QToolBar(frameString(528, "Redact"), this), "RedactBar", {4715, 4720, 4773});
    m_navBar = makeBar(new QToolBar(frameString(313, "Navigation"), this), "NavBar",
        {3397, 3398, 1680, 3399, 3400, 0, 3401, 3402, 0, 1677, 1678, 1679, 3394, 3395, 3396});
    // The arrow palettes are what the drawing bar's arrow buttons drop down;
    // they are never docked, so they stay hidden (a bar of the frame outside
    // its layout would sit over the menu bar).
    m_startArrows = new QToolBar(QStringLiteral("Start Arrows"), this);
    m_startArrows->setObjectName(QStringLiteral("StartArrows"));
    populateBar(m_startArrows, frameRange(4299, 4309));
    m_startArrows->setVisible(false);
    m_endArrows = new QToolBar(QStringLiteral("End Arrows"), this);
    m_endArrows->setObjectName(QStringLiteral("EndArrows"));
    populateBar(m_endArrows, frameRange(4199, 4209));
    m_endArrows->setVisible(false);
    {
        // Gives 3403 to 3407, a separator, 4424, 4425 and the colour command.
        std::vector<int> draw = frameRange(3403, 3407);
        draw.insert(draw.end(), {0, 4424, 4425});
        draw.push_back(CTemToolBar::kColourCommand);
        m_drawBar = makeBar(new QToolBar(frameString(311, "Drawing"), this), "DrawBar", draw);
    }
    {
        // Puts 3428 first and skips it in the range, so it does not appear twice: 3428, 3426,
        // 3427, 3429, 3430, 3431, 3432, then 4474.
        std::vector<int> annot = {3428};
        for (int id : frameRange(3426, 3432))
            if (id != 3428)
                annot.push_back(id);
        annot.push_back(4474);
        m_annotBar = makeBar(new QToolBar(frameString(312, "Commenting"), this), "AnnotBar", annot);
    }
    {
        // Gives the six ids 40149 to 40154, a separator, then 40156 and 40157.
        std::vector<int> form = frameRange(40149, 40154);
        form.insert(form.end(), {0, 40156, 40157});
        m_formBar = makeBar(new QToolBar(frameString(778, "Form Editing"), this), "FormBar", form);
    }
    m_pagesBar = makeBar(new QToolBar(frameString(650, "Page operations"), this), "PagesBar",
        {3180, 3144, 40049, 3145, 3146, 0, 3147, 3148, 3168});

    m_findResults = new CFindResults(this);
    m_flightCheckResults = new CFlightCheckResults(this);
    m_linkDialog = new CLinkDialog(this);
    m_transformDlg = new TransformDlg(this);
    m_textSpacingDlg = new TextSpacingDlg(this);
    m_flightCheckDialog = new CFlightCheckDialog(this);

    m_transBar = new CTransToolBar(frameString(309, "Translation"), this);
    makeBar(m_transBar, "TransBar", {3245, 3305, 3423, 0, 4803, 4804, 4805});
    m_alignBar = makeBar(new QToolBar(frameString(308, "Object Alignment"), this), "AlignBar",
        {3221, 3222, 3223, 0, 3224, 3225, 3226});
    buildPanes();
    m_bulletBar
        = makeBar(new QToolBar(frameString(646, "Bullets and indents"), this), "BulletBar", {40041, 40042, 40044, 40045});

    // Must follow the last makeBar call, since applyLayout can place only bars that findBar
    // already finds.
    applyLayout();
    // The ruler has a row of its own below the top bars, hidden until the
    // Rulers command shows it.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_ruler);
    m_ruler->setVisible(false);
    for (QDockWidget* pane : {static_cast<QDockWidget*>(m_bookmarkPane), static_cast<QDockWidget*>(m_layersPane),
             static_cast<QDockWidget*>(m_commentsPane), static_cast<QDockWidget*>(m_thumbnailPane),
             static_cast<QDockWidget*>(m_collectionPane)})
        pane->setVisible(false);

    // The extension bar, which an edition's plugin may fill.
    m_extensionBar = new QToolBar(QStringLiteral("Extensions"), this);
    m_extensionBar->setObjectName(QStringLiteral("ExtensionBar"));
    addToolBar(Qt::TopToolBarArea, m_extensionBar);
    if (app && app->oemSupport)
        app->oemSupport->AddMenuImages(m_extensionBar);
    // A bar no plugin has filled stays hidden, so it takes no room below the others.
    m_extensionBar->setVisible(!m_extensionBar->actions().isEmpty());

    // From here message boxes belong to this window, and the idle check for edited images, which
    // does nothing without a main window, can start to work.
    setMainWindow(this);
    // The frame owns both graphics states and frees them in its destructor. The drawing state
    // keeps its initial values, while the border state gets a black stroke of width 1.
    m_drawingGState = ipvGStateCreate();
    ipvGStateInit(m_drawingGState);
    m_borderGState = ipvGStateCreate();
    ipvGStateInit(m_borderGState);
    IPColour black;
    ipColourReset(&black);
    ipvGStateSetStrokeColour(m_borderGState, &black);
    ipvGStateSetLineWidth(m_borderGState, 1.0f);

    LoadCurrentSignature();
    LoadUserStamps();
    // The commands of the frame's services, then the frame's own (which keep
    // what the services registered); the look; the bars' controls.
    RegisterServiceCommands();
    registerFrameFileCommands(this);
    registerHelpCommands();
    registerFrameCommands();
    OnApplicationLook(m_lookCommand);
    m_editBar->Reset();
    OnToolbarReset(2874);
    OnToolbarReset(131);
    UpdateStatusIndicators();

    // The library finds system fonts through the font folders alone, except
    // on a product for the Mac platform.
    if (QString::fromStdString(getPlatformName()).compare(QStringLiteral("Mac"), Qt::CaseInsensitive) != 0) {
        ipRegisterSystemFontEnumerator(nullptr);
        ipSetSystemFontEnumerator();
    }
    // Set last, so until now ResetToolbars, closeEvent and the destructor treat the frame as
    // unbuilt.
    m_created = true;
    return 0;
}

void CMainFrame::applyLayout()
{
    // The parsers get this test so that they can leave out bars that do not exist. The code below
    // uses findBar's result for parsed names without a null check and depends on that.
    auto known = [this](const std::string& name) { return findBar(name) != nullptr; };
    // Removing a bar hides it and takes it out of every area. The later loop relies on this: a bar
    // still in no area after the rows are docked is one the layout did not mention.
    for (const char* name : kBarNames)
        if (QToolBar* bar = findBar(name))
            removeToolBar(bar);
    auto dockRows = [this, &known](const char* text, Qt::ToolBarArea area) {
        bool firstRow = true;
        for (const auto& row : parseFrameLayout(text, known)) {
            // The break goes between rows, so the first row starts without an empty line above it.
            if (!firstRow)
                addToolBarBreak(area);
            firstRow = false;
            // Starts as null for each row, so a row's first bar is added to the area instead of
            // being placed beside a bar of the row before.
            QToolBar* previous = nullptr;
            for (const std::string& name : row) {
                QToolBar* bar = findBar(name);
                // Each further bar is docked left of the one before.
                if (previous)
                    insertToolBar(previous, bar);
                else
                    addToolBar(area, bar);
                // Needed because removeToolBar hid the bar; docking it again does not show it.
                bar->setVisible(true);
                // For a row A, B, C, bar A is added, B goes before A and C before B, so the bars
                // stand as C, B, A from the left.
                previous = bar;
            }
        }
    };
    dockRows(kFrameLayoutTop, Qt::TopToolBarArea);
    dockRows(kFrameLayoutBottom, Qt::BottomToolBarArea);
    // Bars of no row start docked at the top and hidden.
    for (const char* name : kBarNames) {
        QToolBar* bar = findBar(name);
        if (bar && toolBarArea(bar) == Qt::NoToolBarArea) {
            addToolBar(Qt::TopToolBarArea, bar);
            bar->setVisible(false);
        }
    }
    for (const std::string& name : parseFrameHiddenList(kFrameLayoutHidden, known))
        findBar(name)->setVisible(false);
    // Comes after the rows and the hidden list, so the Redact bar ends up hidden even when a row
    // has just shown it.
    if (m_redactBar)
        m_redactBar->setVisible(false);
}

// Before OnCreate has finished the bars may be half made, so the request is dropped. The ruler and
// the extension bar are not in kBarNames and keep their places.
void CMainFrame::ResetToolbars()
{
    if (m_created)
        applyLayout();
}

QToolBar* CMainFrame::findBar(const std::string& layoutName) const
{
    // The map is built at each call so that it holds the pointers as they are now, which matters
    // while OnCreate is still making bars. An unknown name gives null.
    const std::map<std::string, QToolBar*> bars = {{"MenuBar", m_menuBarHost}, {"AnnotBar", m_annotBar},
        {"FormBar", m_formBar}, {"PagesBar", m_pagesBar}, {"ToolBar", m_editBar}, {"StdBar", m_stdBar},
        {"AlignBar", m_alignBar}, {"BulletBar", m_bulletBar}, {"TextFormatBar", m_textFormatBar},
        {"TransBar", m_transBar}, {"DrawBar", m_drawBar}, {"NavBar", m_navBar}, {"RedactBar", m_redactBar}};
    auto found = bars.find(layoutName);
    return found == bars.end() ? nullptr : found->second;
}

// Pairs kPaneIds with the pointers by index; an id that belongs to no pane gives null.
QDockWidget* CMainFrame::findPane(int id) const
{
    QDockWidget* panes[5] = {m_bookmarkPane, m_layersPane, m_commentsPane, m_thumbnailPane, m_collectionPane};
    for (int i = 0; i < 5; i++)
        if (kPaneIds[i] == id)
            return panes[i];
    return nullptr;
}

QLabel* CMainFrame::statusPane(int index) const
{
    // An index below 0 or past the last pane gives null instead of reading outside the array.
    return index >= 0 && index < kStatusPaneCount ? m_statusPanes[index] : nullptr;
}

int CMainFrame::SetupFrame()
{
    CTembraSoloApp* app = getSoloApp();
    // A missing setting reads as 1 and marks a first start. It is set to 0 straight away, so the
    // next start counts as a later one even if this one ends early. The member keeps 1 for the
    // tests below and for the return value.
    m_restToolbars = profileGetInt("FirstBoot", "RestToolbars", 1);
    profileWriteInt("FirstBoot", "RestToolbars", 0);
    // The welcome document is shown at the first start only.
    if (app)
        app->setWelcomeDocument(m_restToolbars != 0);
    // The preferences' overset remedy goes to the library (the preferences
    // hold no override of it).
    if (TembraPreferences* prefs = app ? app->GetPreferences() : nullptr)
        ipSetOversetRemedy(prefs->oversetRemedy);
    // One pointer stands for the whole group of dialogs, so a second call creates none of them
    // again. The frame is their parent and deletes them.
    if (!m_findRepFileDialog) {
        m_findRepFileDialog = new CFindRepFileDialog(this);
        m_findRepDialog = new CFindRepDialog(this);
        m_findRedactDialog = new CFindRedactDialog(this);
        m_findRepFontDlg = new FindRepFontDlg(this);
        m_findRepFontSizeDlg = new FindRepFontSizeDlg(this);
        m_findRepBookmarkDlg = new CFindRepBookmarkDlg(this);
        m_findRepAnnotDlg = new CFindRepAnnotDlg(this);
        m_findRepHyperlinkDlg = new CFindRepHyperlinkDlg(this);
    }
    if (!m_verticalRuler) {
        m_verticalRuler = new CVRulerBar(this);
        addToolBar(Qt::LeftToolBarArea, m_verticalRuler);
        m_verticalRuler->setVisible(false);
    }
    m_verticalRulerAvailable = 1;
    // The first tool for a document start-up opened.
    IPDoc* pdf = getDocumentPdf(GetActiveDocument());
    bool mayEdit = false;
    if (pdf) {
        const char* kind = ipDocGetEncryptionKind(pdf);
        const int permissions = ipDocReadPermissions(pdf);
        // A document without encryption may be edited. Otherwise the PDF permission bit for
        // changing contents, value 8, decides: permissions of 4 alone refuse, while -4 has that
        // bit set and allows. The value -1 has every bit set.
        mayEdit = !kind || std::strcmp(kind, "none") == 0 || permissions == -1 || (permissions & 8) != 0;
    }
    switch (frameSetupTool(pdf != nullptr, app && app->manualAction != 0, mayEdit)) {
    case FrameSetupTool::Hand:
        selectToolForMode(0);
        break;
    case FrameSetupTool::Preferred:
        // Without preferences no tool is selected and the current one stays.
        if (TembraPreferences* prefs = app ? app->GetPreferences() : nullptr)
            selectInitialTool(prefs->defaultTool);
        break;
    case FrameSetupTool::None:
        break;
    }
    // The bars and panes as the user left them (not on a first start, whose
    // layout start-up resets).
    if (m_restToolbars == 0)
        restoreWindowState();
    return m_restToolbars != 0 ? 1 : 0;
}

// While m_mayShow is unset, a request to show hides the window instead of leaving it as it was.
void CMainFrame::ActivateFrame(bool show)
{
    if (show && m_mayShow)
        QMainWindow::show();
    else
        QMainWindow::hide();
}

void CMainFrame::saveWindowState() const
{
    // The state is binary, and base64 turns it into text that a profile string can hold. It covers
    // the places of bars and panes, not the window's own size and position.
    const QByteArray state = saveState().toBase64();
    profileWriteString(settingsSection().c_str(), "WindowState", state.constData());
}

bool CMainFrame::restoreWindowState()
{
    const std::string text = profileGetString(settingsSection().c_str(), "WindowState", "");
    if (text.empty())
        return false;
    // Also false when Qt does not accept the stored data. Bars and panes are matched by object
    // name.
    return restoreState(QByteArray::fromBase64(QByteArray::fromStdString(text)));
}

void CMainFrame::attach(CTembraSoloView* view, CTembraSoloDoc* document)
{
    m_view = view;
    m_document = document;
    // The view gets a function for the work mode, as the bookmark pane does, so it reads the
    // current value when it needs it.
    if (view)
        view->setWorkModeSource([this] { return m_workMode; });
    // The window takes ownership of the view, and Qt deletes a different view that was there
    // before. Pointers to the earlier view must not be used after this.
    setCentralWidget(view);
    updateTitle();
}

std::string CMainFrame::configurationName() const
{
    // Kept as a dynamic Qt property instead of a member; before a name is set it reads as an empty
    // string.
    return property("configurationName").toString().toStdString();
}

void CMainFrame::setConfigurationName(const std::string& name)
{
    setProperty("configurationName", QString::fromStdString(name));
}

void CMainFrame::updateTitle()
{
    // A document titled "a.pdf" gives "a.pdf - Quarn"; with no document, or an empty title, the
    // separator is left out and the name stands alone.
    std::string title = m_document ? m_document->GetTitle() : std::string();
    if (!title.empty())
        title += " - ";
    // A title the program set (SetAppTitle) stands in for the product's name.
    setWindowTitle(QString::fromStdString(title + (m_appTitle.empty() ? getProductName() : m_appTitle)));
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Unsaved changes are asked about before the program ends.
    if (m_document && !m_document->SaveModified()) {
        // Ignoring the event keeps the window open, and returning here leaves the stored window
        // state as it was.
        event->ignore();
        return;
    }
    // Written while the bars and panes are still as the user left them. A frame that was never
    // built is skipped, as its empty layout would replace the stored one.
    if (m_created)
        saveWindowState();
    event->accept();
}

// ---- dynamic menus ----

namespace {

// The menu's entries as a model (sub-menus recursively).
std::vector<FrameMenuItem> frameMenuModel(QMenu* menu)
{
    // A command's id is read from the action's data. An action without a number there gets id 0,
    // which fillMenuFromModel turns into a disabled line.
    std::vector<FrameMenuItem> items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            items.push_back(FrameMenuItem::separator());
        else if (action->menu())
            items.push_back(FrameMenuItem::subMenu(action->text().toStdString(), frameMenuModel(action->menu())));
        else
            items.push_back(FrameMenuItem::command_(action->data().toInt(), action->text().toStdString()));
    }
    return items;
}

// Removes the actions the tidied model no longer holds, keeping the order.
void frameMenuApplyTidy(QMenu* menu)
{
    // Sub-menus first, so that emptied ones go too.
    for (QAction* action : menu->actions())
        if (action->menu())
            frameMenuApplyTidy(action->menu());
    // Holds the last entry that was kept, not just the last one seen, so a run of separators
    // shrinks to one even when an empty sub-menu stood between them.
    QAction* previous = nullptr;
    // actions() returns a list of its own, so removing an entry does not disturb the loop.
    // Separator, A, separator, separator, B, separator becomes A, separator, B, separator.
    for (QAction* action : menu->actions()) {
        bool drop = false;
        if (action->menu() && action->menu()->actions().isEmpty())
            drop = true;
        else if (action->isSeparator() && (!previous || previous->isSeparator()))
            drop = true;
        if (drop)
            menu->removeAction(action);
        else
            previous = action;
    }
    // The loop above keeps a separator as soon as something precedes it, so one at the end is
    // removed here.
    while (!menu->actions().isEmpty() && menu->actions().back()->isSeparator())
        menu->removeAction(menu->actions().back());
}

} // namespace

void CMainFrame::fillMenuFromModel(QMenu* menu, const std::vector<FrameMenuItem>& items)
{
    // Clearing also deletes the actions the menu owns, so the model must have been read from the
    // menu beforehand.
    menu->clear();
    for (const FrameMenuItem& item : items) {
        if (item.kind == FrameMenuItem::Separator) {
            menu->addSeparator();
        } else {
            QAction* action;
            if (item.command) {
                // The item runs its id through the registry (ranges pass the
                // id to their handler).
                action = commandAction(item.command);
                action->setText(commandMenuLabel(item.text));
                menu->addAction(action);
            } else {
                // An item without a command is only a text to read. It belongs to this menu and
                // goes at the next clear.
                action = menu->addAction(commandMenuLabel(item.text));
                action->setEnabled(false);
            }
        }
    }
}

void CMainFrame::watchPopupMenu(QMenu* menu)
{
    // The frame is the connection's context, so the connection ends when the frame is destroyed.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { OnShowPopupMenu(menu); });
    // Sub-menus fill when they open; with the platform's menus a sub-menu of
    // an empty parent would never show, so it is tidied with the parent.
    for (QAction* action : menu->actions())
        if (action->menu())
            watchPopupMenu(action->menu());
}

bool CMainFrame::OnShowPopupMenu(QMenu* menu)
{
    if (!menu)
        return false;
    // Recent files are filled in before the model is read, so the model already contains them.
    if (menu->objectName() == QLatin1String("File"))
        commandTableFillRecentFiles(menu, recentFilesRead(), QDir::homePath().toStdString());
    std::vector<FrameMenuItem> model = frameMenuModel(menu);
    // The stamps, signatures and fonts fillers are tried in turn, and the first that reports true
    // has the menu rebuilt from the changed model. When none does, the menu keeps its own actions
    // and is just tidied.
    if (fillFrameStampsMenu(model, m_userStamps, frameString(604, "Set source folder...").toStdString())) {
        fillMenuFromModel(menu, model);
    } else if (model.size() && [&] {
                   // These names are gathered only when the stamps filler declined and the menu
                   // has entries. The first time, that also loads the signatures from disk.
                   std::vector<std::string> names;
                   for (const FrameSignature& signature : signatures())
                       names.push_back(signature.name);
                   return fillFrameSignaturesMenu(
                       model, names, frameString(605, "No Signatures Defined").toStdString());
               }()) {
        fillMenuFromModel(menu, model);
    } else if (m_textFormatBar
        && fillFrameFontsMenu(model, m_textFormatBar->fontList(), frameString(216, "No fonts").toStdString())) {
        fillMenuFromModel(menu, model);
    }
    // Runs for every menu, rebuilt or not, so a separator left at an edge by an empty section does
    // not show.
    frameMenuApplyTidy(menu);
    return true;
}

const std::vector<FrameSignature>& CMainFrame::signatures()
{
    // The signatures are loaded at the first use. A folder set earlier is kept; otherwise
    // "signatures" in the user data folder is taken. The flag is set even when nothing was found,
    // so later calls do not search again until setSignatureFolder clears it.
    if (!m_signaturesLoaded) {
        if (m_signatureFolder.empty()) {
            const std::string data = getUserDataFolder();
            if (!data.empty())
                m_signatureFolder = data + "/signatures";
        }
        m_signatures = loadFrameSignatures(m_signatureFolder);
        m_signaturesLoaded = true;
    }
    return m_signatures;
}

void CMainFrame::setSignatureFolder(const std::string& folder)
{
    m_signatureFolder = folder;
    // The old list stays in place until the next signatures() call replaces it.
    m_signaturesLoaded = false;
}

void CMainFrame::LoadCurrentSignature()
{
    // The current signature comes with the signature commands.
}

void CMainFrame::LoadUserStamps()
{
    // The user stamp list comes with the stamp tool.
}

std::vector<CMainFrame::MenuTitle> CMainFrame::menuTitles() const
{
    std::vector<MenuTitle> titles;
    if (!m_menuBar)
        return titles;
    for (QAction* action : m_menuBar->actions()) {
        if (!action->menu())
            continue;
        MenuTitle title;
        title.name = action->menu()->objectName().toStdString();
        const QRect place = m_menuBar->actionGeometry(action);
        title.centre = m_menuBar->mapTo(this, place.center());
        // childAt gives the topmost visible child at that point in the frame's coordinates. If
        // another bar lies over the title, that bar is returned and the title is reported as not
        // reachable.
        QWidget* under = childAt(title.centre);
        title.reachable = under == m_menuBar;
        titles.push_back(title);
    }
    return titles;
}

CMainFrame::ToolBarIcons CMainFrame::toolBarIcons() const
{
    ToolBarIcons count;
    // The search takes in nested and hidden bars too, so the arrow palettes count although they
    // are never docked.
    for (QToolBar* bar : findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            if (action->isSeparator())
                continue;
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            if (!button)
                continue; // a box, a combo, the menu bar
            // An icon can be set and still have nothing to draw, so the picture is requested at
            // the bar's own icon size before the button counts as having one.
            if (!button->icon().isNull() && !button->icon().pixmap(bar->iconSize()).isNull()) {
                ++count.with;
                continue;
            }
            ++count.without;
            const int id = action->data().toInt();
            // A button without a command id is reported by its text instead.
            count.missing.push_back(id ? std::to_string(id) : button->text().toStdString());
        }
    }
    return count;
}

std::string CMainFrame::frameDriverReport() const
{
    auto joined = [](const std::vector<std::string>& names) {
        if (names.empty())
            return std::string("none");
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ",") + name;
        return text;
    };
    std::vector<std::string> bars;
    for (const char* name : kBarNames) {
        QToolBar* bar = findBar(name);
        // isVisibleTo tells whether the bar would show if the frame did, so the report also works
        // while the frame itself is hidden.
        if (bar && bar->isVisibleTo(this))
            bars.push_back(name);
    }
    std::vector<std::string> panes;
    for (int i = 0; i < 5; i++) {
        QDockWidget* pane = findPane(kPaneIds[i]);
        if (pane && pane->isVisibleTo(this))
            panes.push_back(kFramePaneNames[i]);
    }
    // Gives one line such as "bars=MenuBar,StdBar panes=none look=4408 mode=0 table=1". An empty
    // list is written as "none", so each key has a value.
    return "bars=" + joined(bars) + " panes=" + joined(panes) + " look=" + std::to_string(m_lookCommand)
        + " mode=" + std::to_string(m_workMode) + " table=" + std::to_string(acceleratorTableCurrent());
}
