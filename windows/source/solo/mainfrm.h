// The program's one frame window: the menu bar, the thirteen tool bars and
// three palettes, the status bar with its nine panes, the rulers, the five
// docking panes and the modeless windows the commands reuse. Built in two
// stages as start-up expects: the constructor and OnCreate make the window,
// SetupFrame (run by start-up once the window is placed) adds the find
// windows, the vertical ruler and the initial tool.
#pragma once
#include <QMainWindow>
#include <QPixmap>
#include <QPoint>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The panes' classes: callers use them as the dock widgets they are.
#include "windows/source/quarn/bookmarkpane.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/solo/framelayout.h"

class CTembraSoloView;
class CTembraSoloDoc;
class QDockWidget;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class TestDriver;
class CTembraSoloApp;
class QToolBar;
class QAction;
struct IPGState;

class CTemToolBar;
class CTransToolBar;
class CTembraSplitterWnd;
class CRulerBar;
class CVRulerBar;
class TextToolBar;
class CClassViewBar;
class CAnnotView;
class ThumbnailPane;
class CollectionPane;
class Ocr;
class CFindRepDialog;
class CFindRepFileDialog;
class CFindRedactDialog;
class CFindResults;
class CFlightCheckResults;
class CLinkDialog;
class FontReportDialog;
class FindRepFontDlg;
class FindRepFontSizeDlg;
class TransformDlg;
class FontDlg;
class TextSpacingDlg;
class CFindRepBookmarkDlg;
class CFindRepAnnotDlg;
class CFindRepHyperlinkDlg;
class CFlightCheckDialog;

// The look a frame starts with. appLook: the look the command line asked for
// (-1 none); runs: the profile's "FirstBoot"/"NofRuns"; storedLook: the
// application setting "ApplicationLook" (4408 when unset); versionCode: the
// system family code the crash guard reports. The first run takes 4405 on a
// system code below 107, else 4408.
int frameInitialLook(int appLook, int runs, int storedLook, unsigned versionCode);

class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    // Layout names of the bars, in the order the layout looks them up.
    static const char* const kBarNames[13];
    // Ids of the five docking panes (bookmarks, layers, comments, thumbnails,
    // portfolios).
    static const int kPaneIds[5];
    // Commands always shown in menus.
    static const int kBasicCommands[12];
    // Commands tool-bar customisation must not offer.
    static const int kNoCustomiseCommands[9];
    // Status bar panes.
    enum StatusPane {
        kPaneSecurity = 0,
        kPaneMessage = 1,
        kPaneObjectSize = 2,
        kPanePageLabel = 3,
        kPanePageSize = 4,
        kPaneOutlines = 5,
        kPaneCaps = 6,
        kPaneNum = 7,
        kPaneScroll = 8,
        kStatusPaneCount = 9,
    };

    // The constructor builds every member and settles the look; OnCreate
    // (run by the document manager right after) builds the window.
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds the bars, panes and windows: 0, or -1 when one cannot be made.
    int OnCreate();
    // The set-up start-up runs after placing the window: -1 on failure, 1
    // when the tool bars are to be reset (first start), else 0.
    int SetupFrame();
    // Shows the frame when it may show, else hides it.
    void ActivateFrame(bool show = true);
    // Fills the dynamic menus (stamps, signatures, fonts) and tidies empty
    // sub-menus and separators; connected to every menu's aboutToShow.
    bool OnShowPopupMenu(QMenu* menu);

    CTembraSoloView* GetActiveSoloView() const { return m_view; }
    CTembraSoloDoc* GetActiveDocument() const { return m_document; }
    void attach(CTembraSoloView* view, CTembraSoloDoc* document);

    // Tool bars back to their built-in layout.
    void ResetToolbars();
    // The configuration name of /mode= (the property "configurationName").
    std::string configurationName() const;
    void setConfigurationName(const std::string& name);
    // The title: the document's, a dash and the product name.
    void updateTitle();

    // A bar by its layout name ("MenuBar", "StdBar", ...), null when unknown.
    QToolBar* findBar(const std::string& layoutName) const;
    // A docking pane by its id, null when unknown.
    QDockWidget* findPane(int id) const;
    QLabel* statusPane(int index) const;
    QMenuBar* menuBarWidget() const { return m_menuBar; }
    CTembraSplitterWnd* bookmarkPane() const { return m_bookmarkPane; }
    CClassViewBar* layersPane() const { return m_layersPane; }
    CAnnotView* commentsPane() const { return m_commentsPane; }
    ThumbnailPane* thumbnailPane() const { return m_thumbnailPane; }
    CollectionPane* collectionPane() const { return m_collectionPane; }
    TextToolBar* textFormatBar() const { return m_textFormatBar; }
    CTemToolBar* editToolBar() const { return m_editBar; }
    QToolBar* extensionBar() const { return m_extensionBar; }
    CRulerBar* ruler() const { return m_ruler; }
    CVRulerBar* verticalRuler() const { return m_verticalRuler; }
    IPGState* borderGState() const { return m_borderGState; }

    // The signatures (loaded on first use from the user data folder's
    // "signatures" folder) and the user stamps.
    const std::vector<FrameSignature>& signatures();
    void setSignatureFolder(const std::string& folder);
    void LoadCurrentSignature();
    void LoadUserStamps();
    const std::vector<std::string>& userStamps() const { return m_userStamps; }
    void setUserStamps(std::vector<std::string> stamps) { m_userStamps = std::move(stamps); }

    // A command's one action (the registry's) as the frame's bars show it:
    // the menu text, else the tool tip, else the prompt, else the id; the
    // icon from the program's icons folder when one is drawn for the id.
    static QAction* barAction(int id);
    // The menu fills and tidies itself when it opens (sub-menus too).
    void watchPopupMenu(QMenu* menu);

    // The menu bar's titles in order, each with its centre in the frame's
    // coordinates and whether a click there reaches the menu bar (no other
    // widget lies over it).
    struct MenuTitle {
        std::string name; // "File" ...
        QPoint centre;
        bool reachable = false;
    };
    std::vector<MenuTitle> menuTitles() const;
    // The buttons of the frame's tool bars (palettes and panes' bars too)
    // with and without an icon; controls that are not buttons (the page box,
    // the zoom box, the menu bar) are not counted. missing: the ids (or
    // texts) of the buttons without one.
    struct ToolBarIcons {
        int with = 0;
        int without = 0;
        std::vector<std::string> missing;
    };
    ToolBarIcons toolBarIcons() const;

    // What the test driver's "frame" verb answers: "bars=<visible bars>
    // panes=<visible panes> look=<id> mode=<work mode> table=<key map id>",
    // each list comma separated ("none" when empty).
    std::string frameDriverReport() const;

    // The profile section of the frame's own settings, "Settings<major>":
    // the window state ("WindowState") and the look ("ApplicationLook").
    static std::string settingsSection();
    // Saves and restores the bars' and panes' placement under that section.
    void saveWindowState() const;
    bool restoreWindowState();

    // ---- members of the frame (construction order) ----
    int m_workMode = 2; // edit mode
    int m_statusFrozen = 0;
    std::int64_t m_statusClock = 0; // milliseconds of the last shown status text
    QPixmap m_securedIcon;
    QPixmap m_unsecuredIcon;
    // Set once start-up placed the window.
    bool m_mayShow = false;
    int m_acceleratorId = 1001;
    std::unique_ptr<Ocr> m_ocr;
    CFindRepDialog* m_findRepDialog = nullptr;
    CFindRepFileDialog* m_findRepFileDialog = nullptr;
    CFindRedactDialog* m_findRedactDialog = nullptr;
    CFindResults* m_findResults = nullptr;
    CFlightCheckResults* m_flightCheckResults = nullptr;
    CLinkDialog* m_linkDialog = nullptr;
    FontReportDialog* m_fontReportDialog = nullptr;
    FindRepFontDlg* m_findRepFontDlg = nullptr;
    FindRepFontSizeDlg* m_findRepFontSizeDlg = nullptr;
    TransformDlg* m_transformDlg = nullptr;
    FontDlg* m_fontDlg = nullptr;
    TextSpacingDlg* m_textSpacingDlg = nullptr;
    CFindRepBookmarkDlg* m_findRepBookmarkDlg = nullptr;
    CFindRepAnnotDlg* m_findRepAnnotDlg = nullptr;
    CFindRepHyperlinkDlg* m_findRepHyperlinkDlg = nullptr;
    CFlightCheckDialog* m_flightCheckDialog = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QToolBar* m_menuBarHost = nullptr; // the dockable bar "MenuBar" holding the menu bar
    CRulerBar* m_ruler = nullptr;
    CVRulerBar* m_verticalRuler = nullptr;
    TextToolBar* m_textFormatBar = nullptr;
    CTemToolBar* m_editBar = nullptr; // "ToolBar"
    QToolBar* m_stdBar = nullptr;
    QToolBar* m_redactBar = nullptr;
    QToolBar* m_navBar = nullptr;
    QToolBar* m_drawBar = nullptr;
    QToolBar* m_annotBar = nullptr;
    QToolBar* m_formBar = nullptr;
    QToolBar* m_pagesBar = nullptr;
    CTransToolBar* m_transBar = nullptr;
    QToolBar* m_alignBar = nullptr;
    QToolBar* m_bulletBar = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusPanes[kStatusPaneCount] = {};
    QToolBar* m_extensionBar = nullptr; // 2881
    QToolBar* m_startArrows = nullptr;
    QToolBar* m_endArrows = nullptr;
    CTembraSplitterWnd* m_bookmarkPane = nullptr;
    CClassViewBar* m_layersPane = nullptr;
    CAnnotView* m_commentsPane = nullptr;
    ThumbnailPane* m_thumbnailPane = nullptr;
    CollectionPane* m_collectionPane = nullptr;
    std::string m_strings[2];
    std::string m_lastStatusText;
    std::vector<int> m_basicCommands;
    IPGState* m_drawingGState = nullptr;
    IPGState* m_borderGState = nullptr;
    int m_lookCommand = 4408;
    std::atomic<int> m_fontSampleRunning{0};
    std::atomic<int> m_fontSampleStop{0};
    int m_verticalRulerAvailable = 0;
    int m_defaultTool = 3318; // the form-text tool
    int m_restToolbars = 0; // "FirstBoot"/"RestToolbars" read by the set-up

    // ---- services ----
    // Status pane 1 through the throttle: true when the text became the
    // last text. Nothing while m_statusFrozen is set.
    bool SetStatusText(const char* text);
    // The throttle's state (tests set its clock).
    class StatusTextThrottle& statusThrottle();
    // A status pane's text ("" for one that does not exist).
    std::string statusPaneText(int pane) const;
    // The panes whose commands' update handlers give them a text (the
    // Outlines pane: "Outline" or "Preview") take it now.
    void UpdateStatusIndicators();
    // Pane 0: the secured or unsecured icon and tip of the active document,
    // cleared without one.
    void UpdateSecurityPane();
    // Makes the key map current (its id in m_acceleratorId).
    bool LoadAcceleratorTable(int id);
    // Runs the first tool command of the mode; an unknown mode does nothing.
    void SelectToolForMode(int mode);
    // The page view's mouse mode, -1 without a view.
    int GetMouseMode() const;
    // The active document's restriction of that name (0 without one).
    int GetDocumentKey(const char* key) const;
    bool IsNoSystemFontsSet() const;
    bool IsRestrictColoursSet() const;
    bool IsLockTopLeftSet() const;
    bool IsLockLeftSet() const;
    bool IsNoTextResizeSet() const;
    bool IsPreserveAspectRatioSet() const;
    bool IsFlightCheckDocsSet() const;
    void ApplyNoSystemFonts();
    void ApplyDocumentFonts(struct IPDoc* document);
    void ApplyUserConfig();
    // The state new drawn objects receive; reset after an open and a Save As.
    IPGState* GetDrawingGState() const { return m_drawingGState; }
    void ResetDrawingGState();
    void SetAppTitle(const char* name);
    void GetServiceBaseUrl(std::string* url) const;
    void UpdateTextBarForObject(void* page, void* object);
    void ClearFindResults();
    // Panes: the show routines show a hidden pane and leave a shown one.
    void ShowBookmarkPane();
    void ShowCommentsPane();
    void ShowThumbnailPane();
    void ShowLayersPane();
    class CTembraSoloBookMrkView* GetBookmarkTree() const;
    CAnnotView* GetCommentsPane() const { return m_commentsPane; }
    // The first and last selected thumbnail; 0 (and -1, -1) while hidden.
    int GetThumbnailSelection(int* first, int* last) const;
    // The pane and display commands.
    void OnTogglePane(int id);
    void OnDisplayToggle(int id);
    // The look's style and palette, written to the profile.
    void OnApplicationLook(int id);
    int applicationLook() const { return m_lookCommand; }
    // Replaces the plain buttons of a bar (2874, 131, 40333, 2877) by their
    // controls: the page box, the zoom combo and the menu buttons.
    void OnToolbarReset(int barId);
    // Registers the handlers of the pane, display, look and customise
    // commands on the frame level.
    void RegisterServiceCommands();
    // Text boxes being marked for translation export (boundaries locked on).
    bool m_markingForExport = false;
    // The application title SetAppTitle gave (empty: the product name).
    std::string m_appTitle;
    std::shared_ptr<class StatusTextThrottle> m_statusThrottle;
    // ---- end of services ----

    // ---- commands and work modes ----
    // Reads the work mode back from the profile (editing by default) and,
    // out of editing, puts the hand tool in place.
    void ApplyWorkMode();
    // Registers the frame's command and update handlers for every id of the
    // command table (run once the frame's services registered theirs): the
    // frame's own, the application commands' update handlers, the dead ids
    // and hooks for later work. Installs the font-size box's key rule.
    void registerFrameCommands();
    // The state the enabling rules read, taken now.
    struct CmdRulesState commandState() const;
    // The shared update routines and predicates.
    void EnableIfDocumentLoaded(class CCmdUI& ui) const;
    bool IsPageShown() const;
    void EnableTextSelectionCommand(class CCmdUI& ui) const;
    void EnableTextBoxCommand(class CCmdUI& ui) const;
    void EnableObjectCommand(class CCmdUI& ui) const;
    bool IsPageAssemblyAllowed() const;
    void EnableIfResourcePages(class CCmdUI& ui) const;
    // The enabling of a command by its group (for the hooks and the
    // application commands).
    void updateByRule(class CCmdUI& ui) const;
    // Work modes 4745-4747.
    void OnWorkMode(int id);
    void OnUpdateWorkMode(class CCmdUI& ui) const;
    // The form widget's close request (its own id, 40050).
    void OnCloseFormWidget();
    void OnRevertToSaved();
    // Runs a command as a key does: Copy, Cut and Paste act on the focused
    // font-size box; anything else goes through the registry. false for an
    // id no level knows.
    bool OnCommand(int id);
    // A Right arrow no key map or widget took turns to the next page.
    void keyPressEvent(class QKeyEvent* event) override;
    static bool IsPageAssemblyAllowedFor(const struct CmdRulesState& s);
    QObject* m_fontBoxKeys = nullptr;
    // ---- end of commands and work modes ----

signals:
    // A status pane was double-clicked (panes 0, 3 and 5); the command runs
    // through the registry.
    void statusPaneDoubleClicked(int index, int command);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolBar* makeBar(QToolBar* bar, const char* layoutName, const std::vector<int>& commands);
    void fillMenuFromModel(QMenu* menu, const std::vector<FrameMenuItem>& items);
    void populateBar(QToolBar* bar, const std::vector<int>& commands);
    void buildStatusBar();
    void buildPanes();
    void applyLayout();
    CTembraSoloView* m_view = nullptr;
    CTembraSoloDoc* m_document = nullptr;
    std::string m_signatureFolder;
    bool m_signaturesLoaded = false;
    std::vector<FrameSignature> m_signatures;
    std::vector<std::string> m_userStamps;
    std::map<int, QAction*> m_actions;
    bool m_created = false;
};

// The test driver's verbs of the frame (solo/frameverbs):
//   toolbar-icons   icons <with> <without>[ missing=<id>,...]   (buttons of
//                   the frame's tool bars with and without an icon)
//   menu-titles     menus <name>=<x>,<y>[!] ...   (each menu title's centre
//                   on the screen; "!" marks one another widget covers)
bool frameDriverVerbs(
    TestDriver* driver, CTembraSoloApp* app, const std::vector<std::string>& words, std::string* line);
