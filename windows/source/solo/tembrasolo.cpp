#include "windows/source/solo/tembrasolo.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/gstr.h"
#include "global/files/olkbuffer.h"
#include "global/files/prefs.h"
#include "global/language/spellcheck.h"
#include "ipannot.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipsettings.h"
#include "platform/folders.h"
#include "platform/fontconfig.h"
#include "platform/program.h"
#include "platform/qt/commands.h"
#include "platform/qt/profile.h"
#include "platform/qt/strings.h"
#include "runway2/runway.h"
#include "windows/source/common/statictables.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/quarn/guilangdlg.h"
#include "windows/source/solo/cmdline.h"
#include "windows/source/solo/docsave.h"
#include "windows/source/solo/docservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/idle.h"
#include "windows/source/solo/pagetiles.h"
#include "windows/source/solo/savecmds.h"
#include "windows/source/solo/filecmds.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/recentfiles.h"
#include "windows/source/solo/runwaysetup.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/solo/testdriver.h"
#include "windows/source/solo/updatecheck.h"
#include "windows/source/utils/crashreport.h"
#include "windows/source/utils/oemdll.h"
#include "windows/source/utils/strres.h"
#include "windows/source/utils/winutils.h"

#include <QApplication>
#include <QLocale>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

CTembraSoloApp*& appSlot()
{
    static CTembraSoloApp* app = nullptr;
    return app;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct LookName {
    const char* name;
    int command;
};
constexpr LookName kLooks[] = {
    {"Office2000", 4402},
    {"OfficeXP", 4403},
    {"Office2003", 4404},
    {"VS2005", 4405},
    {"WindowsXP", 4406},
    {"Office2007", 4407},
    {"Windows7", 4408},
};

class ProgramLanguageEnvironment : public GuiLanguageEnvironment
{
public:
    bool tableExists(const std::string& tag) override { return stringsAvailable(tag); }
    bool loadTable(int row) override
    {
        // The built-in language has no table of its own to load.
        const char* tag = guiLanguageTag(row);
        if (row <= 0 || !tag || !stringsAvailable(tag) || !setGuiLanguage(tag))
            return false;
        QLocale::setDefault(QLocale(QString::fromUtf8(guiLanguages[row].code)));
        return true;
    }
    bool chooseLanguage(
        const std::vector<std::pair<std::string, std::string>>& languages, std::string* tag) override
    {
        CGUILangDlg dialog(languages);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *tag = dialog.chosenTag();
        return true;
    }
};

} // namespace

std::unique_ptr<GuiLanguageEnvironment> makeGuiLanguageEnvironment()
{
    return std::make_unique<ProgramLanguageEnvironment>();
}

int lookCommandForName(const std::string& name)
{
    for (const LookName& look : kLooks) {
        if (name == look.name)
            return look.command;
    }
    return -1;
}

std::string stampKeyNameForProduct(const std::string& product)
{
    if (product.find("Quarn") != std::string::npos)
        return "";
    std::string key;
    for (char c : product + "Stamp") {
        if (c != ' ')
            key += c;
    }
    // The PDF library keeps 99 bytes; a cut never splits a UTF-8 sequence.
    if (key.size() > 99) {
        size_t end = 99;
        while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80)
            end--;
        key.resize(end);
    }
    return key;
}

CTembraSoloApp* getSoloApp()
{
    return appSlot();
}

CTembraSoloApp& theApp()
{
    static CTembraSoloApp app;
    return app;
}

CTembraSoloApp::CTembraSoloApp()
{
    appSlot() = this;
    m_language = makeGuiLanguageEnvironment();
    setLastOpenedDocumentName("");
}

void CTembraSoloApp::installShellHooks()
{
    // How the shell's accessors reach the frame, its document and view.
    GuiShellHooks hooks;
    hooks.activeDocument = [this]() -> CTembraSoloDoc* {
        CMainFrame* frame = m_docManager ? m_docManager->frame() : nullptr;
        return frame ? frame->GetActiveDocument() : nullptr;
    };
    hooks.documentView = [](CTembraSoloDoc* document) { return document->GetSoloView(); };
    hooks.documentPdf = [](CTembraSoloDoc* document) { return document->GetPdDoc(); };
    hooks.viewCurrentPage = [](CTembraSoloView* view) { return view->getCurrentPage(); };
    hooks.oemSupport = [this]() { return oemSupport; };
    hooks.preferencesLoaded = []() { return arePreferencesLoaded() != 0; };
    setGuiShellHooks(hooks);
    // The application's file commands and what they open with.
    FileCommandHooks files;
    files.openDocumentFile = [this](const std::string& path) { return OpenDocumentFile(path); };
    files.lastOpenFolder = &lastOpenFolder;
    setFileCommandHooks(files);
    registerFileCommands();
    ipDocSetActiveFileNameSource(getActivePdfFileNameGui);
    // The document's engine, navigation, panes and XFA question.
    installDocumentServices();
    // Saving, the commands that write the document elsewhere, idle work.
    DocumentServices services = documentServices();
    services.doSave = DoSave;
    setDocumentServices(services);
    SaveCommandHooks saving;
    saving.serialise = serialiseForSave;
    saving.userRestrictions = []() { commandsExecute(3006); };
    setSaveCommandHooks(saving);
    IdleHooks idle;
    idle.autoSave = AutoSave;
    idle.busy = documentBusy;
    setIdleHooks(idle);
}

CTembraSoloApp::~CTembraSoloApp()
{
    releaseAll();
}

void CTembraSoloApp::releaseAll()
{
    if (m_released)
        return;
    m_released = true;
    joinThreads();
    if (m_hooksInstalled) {
        setGuiShellHooks(GuiShellHooks());
        setFileCommandHooks(FileCommandHooks());
        setSaveCommandHooks(SaveCommandHooks());
        setIdleHooks(IdleHooks());
        removeDocumentServices();
    }
    m_docManager.reset();
    if (m_ipdStarted)
        ipdTerm();
    if (m_libraryStarted) {
        OLK_LOG("Goodbye\n");
        olkLogClose();
        olkGlobalTerm();
        olkGlobalKeysDelete();
    }
    delete oemSupport;
    oemSupport = nullptr;
    if (appSlot() == this)
        appSlot() = nullptr;
}

void CTembraSoloApp::setLanguageEnvironment(std::unique_ptr<GuiLanguageEnvironment> environment)
{
    m_language = std::move(environment);
}

void CTembraSoloApp::initLogging()
{
    std::string folder = getUserDataFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    olkLogSetPath(folder.c_str(), static_cast<unsigned>(getpid()));
    OLK_LOG("Hello\n");
}

int CTembraSoloApp::isClearTypeEnabled()
{
    static int cached = -1;
    if (cached < 0)
        cached = platformSubpixelText() ? 1 : 0;
    return cached;
}

int CTembraSoloApp::probeLanguageLibraries()
{
    probeGuiLanguages([this](const std::string& tag) { return m_language && m_language->tableExists(tag); });
    int found = 1;
    for (int i = 1; guiLanguages[i].tag; i++)
        found += guiLanguages[i].available;
    return found;
}

int CTembraSoloApp::selectGuiLanguage(std::string savedTag, int variant)
{
    bool beganWithTag = !savedTag.empty();
    int found = probeLanguageLibraries();
    if (savedTag.empty() && found > 2) {
        std::vector<std::pair<std::string, std::string>> offered;
        for (int i = 0; guiLanguages[i].tag; i++) {
            if (guiLanguages[i].available)
                offered.emplace_back(guiLanguages[i].tag, guiLanguages[i].nativeName);
        }
        std::string picked;
        if (!m_language || !m_language->chooseLanguage(offered, &picked))
            return -1;
        if (picked == "en" && variant != 2)
            return 0;
        savedTag = picked;
    }
    if (variant == 2)
        guiLanguages[0].available = 0;
    for (int i = 0; guiLanguages[i].tag; i++) {
        std::string tag = lower(guiLanguages[i].tag);
        if (!savedTag.empty() && tag != lower(savedTag))
            continue;
        if (variant == 2 && tag.compare(0, 2, "ch") != 0)
            continue;
        if (m_language && m_language->loadTable(i))
            return i;
    }
    if (variant == 2)
        return beganWithTag ? selectGuiLanguage("", variant) : -1;
    return 0;
}

void CTembraSoloApp::AddToRecentFileList(const std::string& path)
{
    recentFilesAdd(path);
}

std::vector<std::string> CTembraSoloApp::recentFiles() const
{
    return recentFilesRead();
}

bool CTembraSoloApp::OpenDocumentFile(const std::string& path)
{
    return m_docManager && m_docManager->OpenDocumentFile(path) != nullptr;
}

std::string CTembraSoloApp::getUpdateReply() const
{
    return m_workers.reply()->get();
}

void CTembraSoloApp::setUpdateReply(const std::string& reply)
{
    m_workers.reply()->set(reply);
}

void CTembraSoloApp::joinThreads()
{
    // A worker still on the network after this keeps only its own cell.
    if (!m_workers.finish(2000))
        m_workersAbandoned = true;
}

bool CTembraSoloApp::preferenceText(const std::string& key, std::string* value) const
{
    if (!preferences)
        return false;
    Prefs* prefs = olkPrefsCreate(kPreferencesOwner, kPreferencesVersion);
    if (!prefs)
        return false;
    tembraPrefsWrite(preferences, prefs);
    bool found = olkPrefsGetValue(prefs, "PREFS", key.c_str()) != nullptr;
    if (found) {
        char* text = olkPrefsGetC(prefs, "PREFS", key.c_str());
        *value = text ? text : "";
        std::free(text);
    }
    olkPrefsFree(prefs);
    return found;
}

bool CTembraSoloApp::InitInstance()
{
    bool ok = initInstanceSteps();
    m_initFailed = !ok;
    return ok;
}

bool CTembraSoloApp::initInstanceSteps()
{
    // The libraries' per-thread state and this thread's global record.
    olkGlobalKeysCreate();
    if (!olkGlobalInit())
        return false;
    m_libraryStarted = true;
    startupComplete = 0;
    manualAction = 0;
#if QUARN_WITH_TEST_DRIVER
    // Before anything can show a box, so that start-up boxes follow its rule.
    testDriverInstall(this);
#endif
    // (no OLE on this platform)
    initLogging();
    const std::string& product = getProductName();
    oemSupport = new OEMDLL(platformProgramFolder(), product);
    // Another product's stamps carry its own private key.
    std::string stampKey = stampKeyNameForProduct(product);
    if (!stampKey.empty())
        ipSetStampKeyName(stampKey.c_str());
    // The company key, and settings under the product's own name.
    char16_t company[kOEMCompanyNameSize] = {};
    if (oemSupport->GetCompanyName(company) == 2)
        companyName = QString::fromUtf16(company).toStdString();
    else
        companyName = "Orlec Technology Limited";
    if (!product.empty() && product != "Quarn")
        profileSetName(product);
    // Four recent files (kept in the profile, read where they are shown);
    // the frame's state per major version.
    int major = 0, minor = 0, third = 0;
    getProgramVersion(&major, &minor, &third);
    m_registryBase = "Settings" + std::to_string(major);
    // The interface language.
    readProductVariant(&productVariant);
    std::string stored = profileGetString("GUILang", "Name", "");
    int row = selectGuiLanguage(stored, productVariant);
    if (row < 0)
        return false;
    std::string tag = guiLanguageTag(row) ? guiLanguageTag(row) : "en";
    if (tag != stored) {
        profileWriteString("GUILang", "Name", tag.c_str());
        profileWriteInt("GUILang", "Changed", 1);
    }
    // (Qt has no managers to start)
    // The one template's document manager.
    m_docManager = std::make_unique<CDocManagerEx>();
    installShellHooks();
    m_hooksInstalled = true;
    // The message table, the PDF library, the language.
    std::string table = platformProgramDataFolder() + "/gstr-" + tag + ".txt";
    if (OLKGlobal* global = olkGlobalGet()) {
        if (GStrTable* messages = ipGStrInit(table.c_str())) {
            ipGStrFree(global->messageTable);
            global->messageTable = messages;
        }
    }
    if (ipdInit() == 0)
        m_ipdStarted = true;
    // The library lists installed fonts through fontconfig until the frame
    // decides otherwise.
    registerInstalledFontEnumerator();
    installActiveFileNameHook();
    olkGlobalSetLanguage(tag.c_str());
    // The preferences.
    TembraPreferences* prefs = initTembraPreferences();
    if (!prefs) {
        messageBoxWithError(loadStringResource(2357).c_str(), false, true);
        return false;
    }
    preferences = prefs;
    ipSetShowInvisibles(prefs->showInvisibles);
    ipSetWritePDF14(prefs->savePdf14);
    rulerUnitsIndex = tembraPrefsGetUnits(prefs, 0);
    // The command line.
    CSoloCommandLineInfo info;
    if (!m_argumentsGiven) {
        // Qt has taken its own options out of the line by now.
        QStringList arguments = QCoreApplication::arguments();
        for (int i = 1; i < arguments.size(); i++)
            m_arguments.push_back(arguments[i].toStdString());
    }
    info.ParseCommandLine(m_arguments);
    std::snprintf(commandLineMode, sizeof commandLineMode, "%s", info.mode.c_str());
    if (info.fileCount < 2) {
        info.m_strFileName = info.collectedArguments;
        info.m_nShellCommand
            = info.m_strFileName.empty() ? CSoloCommandLineInfo::FileNew : CSoloCommandLineInfo::FileOpen;
    } else {
        info.m_nShellCommand = CSoloCommandLineInfo::FileNew;
        info.m_strFileName.clear();
    }
    if (!info.look.empty())
        lookCommand = lookCommandForName(info.look);
    // The main frame, its view and the document.
    if (!m_docManager->ProcessShellCommand(info))
        return false;
    CMainFrame* frame = m_docManager->frame();
    if (!frame)
        return false;
    frame->setConfigurationName(info.mode);
    // What the first file shows first.
    if (!info.m_strFileName.empty()) {
        if (info.page != -1)
            pendingPage = info.page;
        if (info.command == "FindReplace")
            pendingFindCommand = kCommandFindReplace;
        else if (info.command == "FindRedact")
            pendingFindCommand = kCommandFindRedact;
        if (info.view == "Actual")
            pendingZoomCommand = kCommandZoomActual;
        else if (info.view == "Fit")
            pendingZoomCommand = kCommandZoomFit;
        else if (info.view == "Width")
            pendingZoomCommand = kCommandZoomWidth;
        else if (info.view == "Visible")
            pendingZoomCommand = kCommandZoomVisible;
    }
    // The preferences' output buffer for this thread.
    if (!prefs->threadOutputBuffer)
        prefs->threadOutputBuffer = olkBufferCreate();
    // Placement.
    if (info.action.empty() || info.action == "manual") {
        if (info.action.empty() && info.windowPositionGiven) {
            frame->showNormal();
            frame->move(info.windowLeft + 50, info.windowTop + 50);
        } else if (info.action.empty()) {
            frame->show();
        } else {
            frame->showNormal();
            frame->move(frame->pos() + QPoint(50, 50));
            manualAction = 1;
        }
        frame->update();
        frame->m_mayShow = true;
    } else {
        frame->show();
    }
    // A project file from the PDF printer.
    CTembraSoloDoc* document = frame->GetActiveDocument();
    if (document) {
        document->m_printerOutput = 0;
        if (!pendingOpenPath.empty()) {
            const std::string& text = info.collectedArguments;
            size_t slash = text.find_last_of('/');
            size_t dot = text.find_last_of('.');
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                && text.compare(dot, std::string::npos, ".ini") == 0) {
                document->SetTitle("Untitled");
                document->m_printerOutput = 1;
            }
        }
    }
    // The frame's set-up.
    frameSetupResult = frame->SetupFrame();
    if (frameSetupResult == -1)
        return false;
    frame->ApplyWorkMode();
    // Tool bars back to their defaults after a change.
    if (frameSetupResult != 0 || commandLineMode[0] || profileGetInt("GUILang", "Changed", 0) != 0) {
        frame->ResetToolbars();
        profileWriteInt("GUILang", "Changed", 0);
        oemSupport->AddMenuImages(nullptr);
    }
    // (the frame's accelerators come with the frame)
    startupComplete = 1;
    startIdleTimer(this);
    // The first document.
    if (!pendingOpenPath.empty()) {
        if (document && info.newDoc == 0) {
            document->OnOpenDocument(info.collectedArguments);
        } else if (document) {
            document->SetTitle("Untitled");
            pendingNewDocument = 1;
            pendingNewWidth = info.width;
            pendingNewHeight = info.height;
            pendingNewPages = info.numNewPages;
            document->OnNewDocument();
            pendingNewDocument = pendingNewWidth = pendingNewHeight = pendingNewPages = 0;
        }
        pendingOpenPath.clear();
        // (named places come with document navigation)
    } else if (info.fileCount >= 2) {
        if (CTembraSoloView* view = frame->GetActiveSoloView())
            view->handleDroppedFiles(info.fileCount, info.fileList);
    } else if (m_welcomeDue) {
        const char* language = olkGlobalGetLanguage();
        std::string welcome
            = platformProgramDataFolder() + "/welcome-" + (language && *language ? language : "en") + ".pdf";
        if (document)
            document->OnOpenDocument(welcome);
    }
    // (the editing language's first-run question comes with the frame)
    // The update check.
    if (readInstallerSetting(companyName.c_str(), "Quarn", "CheckForUpdates", "true") == "true") {
        workerLibraryContext = olkGlobalGet();
        m_workers.startCheck(workerLibraryContext);
    }
    // The first-run report.
    if (profileGetInt("FirstBoot", "Notified", 0) == 0
        && profileGetString("Window Positions", "FindReplaceDialog", "").empty()) {
        workerLibraryContext = olkGlobalGet();
        m_workers.startReport(workerLibraryContext);
        profileWriteInt("FirstBoot", "Notified", 1);
    }
    // (context menus come with the page view)
    // The font cache.
    std::string cache = platformCacheFolder();
    std::error_code error;
    std::filesystem::create_directories(cache, error);
    ipSetFontCacheDir(cache.c_str());
    offerUpdateCheck
        = readInstallerSetting(companyName.c_str(), "Quarn", "RemoveCheckForUpdates", "false") == "true" ? 0
                                                                                                         : 1;
    if (char* system = writeSystemInfoToLog()) {
        olkLogText(system);
        std::free(system);
    }
    OLK_LOG("OUT: %s\n", "CTembraSoloApp::InitInstance");
    return true;
}

int CTembraSoloApp::Run()
{
#if QUARN_WITH_TEST_DRIVER
    testDriverStart();
#endif
    QApplication::exec();
    DestroyMainWindow();
    return ExitInstance();
}

void CTembraSoloApp::DestroyMainWindow()
{
    // The document closes while its window still stands, as File > Close
    // closes it.
    closeDocumentForExit();
    if (m_docManager)
        m_docManager->destroyFrame();
}

void CTembraSoloApp::closeDocumentForExit()
{
    CTembraSoloDoc* document = m_docManager ? m_docManager->document() : nullptr;
    if (!document)
        return;
    // No event of the loop holds the page view's worker off now: the gate is
    // taken here, so that no page is drawn from the document while it goes,
    // and the view lets go of it before the worker may run again.
    GuiGate::Hold gate;
    // The close steps run at exit too: a project's own files and the output
    // of a save that could not replace its target go with the document. A
    // close a running find refuses still lets the document go at exit.
    if (!document->OnCloseDocument())
        document->ReleaseOlkDoc(false);
    if (CTembraSoloView* view = document->GetSoloView())
        view->checkDocument();
}

int CTembraSoloApp::ExitInstance()
{
    if (m_exited)
        return m_initFailed ? 1 : 0;
    m_exited = true;
    stopIdleTimer();
    joinThreads();
    // The workers first: none may read the preferences or the libraries
    // while they go. The open document goes before the engine it was laid
    // out with (closed already when the main window went).
    closeDocumentForExit();
    if (TembraPreferences* prefs = preferences) {
        olkBufferFree(prefs->threadOutputBuffer);
        prefs->threadOutputBuffer = nullptr;
        // The layout engine and the pending annotations go before the record is
        // released, which forgets them.
        runwayFree(prefs->layoutEngine);
        prefs->layoutEngine = nullptr;
        prefs->pendingAnnotationCount = 0;
        // Written back and released.
        releasePreferences();
        preferences = nullptr;
    }
    // The spelling checker's personal word lists; a failure is shown and
    // shut-down goes on.
    if (olkSpellCheckerFree() != 0)
        messageBoxFromResource(2361, false, true);
#if QUARN_WITH_TEST_DRIVER
    testDriverRemove();
#endif
    // The mail program has had the attachments for as long as the program ran.
    removeAttachmentFolders();
    int code = m_initFailed ? 1 : 0;
    if (m_workersAbandoned) {
        // A worker left inside a network call must not meet the process's
        // own exit clean-up (the TLS library's handlers, static destructors):
        // everything of ours is released now and the process ends at once.
        releaseAll();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
