/*
 * Runs the commands that write the active document somewhere else, and the Preferences command.
 * Template and final saves go through saveDocument to the installed save service, with a mark on
 * the document or a library setting raised just for that call. Attach to Email has the serialise
 * hook write a copy into a fresh temporary folder instead, then hands the copy's path to
 * xdg-email. The hooks must be installed before that command can work, and the folders stay in one
 * process-wide list until exit.
 */
#include "windows/source/solo/savecmds.h"

#include "ipd/include/ipdocprivate.h"
#include "ipd/include/ipsettings.h"
#include "platform/qt/msgbox.h"
#include "tembra3/tembraprefs.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/solo/filecmds.h"
#include "windows/source/solo/framecmds.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/utils/strres.h"

#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

enum {
    kStrMailMissing = 562,
    kStrMailFailed = 564,
    kStrMailWriteFailed = 565,
    kStrTemplateDialogTitle = 2496,
    kStrTemplateFilter = 2497,
    kStrAllFilesFilter = 61442,
};

SaveCommandHooks g_saveHooks;

// The folders attachments were written into; the mail program reads them
// after xdg-email has returned, so they go at exit.
struct AttachmentFolders {
    std::vector<std::string> paths;
    ~AttachmentFolders() { removeAll(); }
    void removeAll()
    {
        for (const std::string& path : paths) {
            // The error_code form reports a failure without throwing, so a folder that cannot be
            // removed does not keep the others from going.
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
        paths.clear();
    }
};

AttachmentFolders& attachmentFolders()
{
    static AttachmentFolders folders;
    return folders;
}

// The string with "%d" replaced by the number.
std::string withNumber(std::string text, int number)
{
    // Replaces the first "%d" only; a text without one comes back unchanged.
    size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(number));
    return text;
}

void showExclamation(const std::string& text)
{
    msgBoxShow(getMainWindowHandle(), text, getProductName(), MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

bool saveDocument(CTembraSoloDoc* document, const std::string& path, bool replace)
{
    const auto& save = documentServices().doSave;
    return document && save && save(document, path, replace);
}

void setSaveCommandHooks(const SaveCommandHooks& hooks)
{
    g_saveHooks = hooks;
}

std::string templateSuffix()
{
    return "";
}

// "plan.v2.pdf" gives "plan.v2" plus the suffix; ".pdf" has its only full stop at 0 and stays
// whole.
std::string templateSuggestedName(const std::string& title, const std::string& suffix)
{
    std::string name = title.empty() ? std::string("Untitled") : title;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name + suffix;
}

std::string attachmentFileName(const std::string& title)
{
    std::string name = title;
    // Both kinds of separator count, so "docs\a.pdf" gives "a.pdf"; a title that ends in one
    // leaves nothing and gets the fallback name.
    size_t separator = name.find_last_of("/\\");
    if (separator != std::string::npos)
        name.erase(0, separator + 1);
    std::string clean;
    // Drops control bytes. The unsigned cast keeps UTF-8 bytes from 0x80 up, which would be
    // negative in a signed char and fail the test.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20)
            clean += c;
    if (clean.empty() || clean == "." || clean == "..")
        return "Untitled.pdf";
    return clean;
}

void OnSaveAsTemplate()
{
    CTembraSoloDoc* document = getActiveDocument();
    IPDoc* pdf = getDocumentPdf(document);
    if (!getMainWindowHandle() || !pdf)
        return;
    std::string suggested = templateSuggestedName(document->GetTitle(), templateSuffix());
    // Without this hook just the dialog is skipped; the command goes on.
    if (g_saveHooks.userRestrictions)
        g_saveHooks.userRestrictions();
    ipDocSetRestriction(pdf, "Template", 1);
    const std::string ext = templateExtension();
    FileDialogRequest request;
    request.parent = getMainWindowHandle();
    request.title = loadStringResource(kStrTemplateDialogTitle);
    request.filter = loadStringResource(kStrTemplateFilter) + " (*." + ext + ")|*." + ext + "|"
        + loadStringResource(kStrAllFilesFilter) + "|*.*||";
    request.save = true;
    request.defaultExtension = ext;
    request.fileName = suggested;
    std::string path;
    if (runFileChooser(request, &path) != IDOK)
        return;
    // Lowers the mark on every way out once the save has returned. It is raised after the chooser
    // gave a path, so a cancelled chooser never sets it.
    struct Flag {
        CTembraSoloDoc* document;
        ~Flag() { document->m_savingTemplate = 0; }
    } flag {document};
    document->m_savingTemplate = 1;
    saveDocument(document, path, true);
}

void OnSaveAsFinal()
{
    CTembraSoloDoc* document = getActiveDocument();
    if (!getDocumentPdf(document))
        return;
    saveFinalPrompt(getMainWindowHandle());
    // The setting names no document, so left on it would outlast this command; the destructor
    // turns it off whether or not the save succeeded.
    struct Switch {
        ~Switch() { ipSetSaveAsFinal(0); }
    } restore;
    ipSetSaveAsFinal(1);
    // Without a path and replacing nothing: the Save As dialog.
    saveDocument(document, "", false);
}

void OnAttachToEmail()
{
    CTembraSoloDoc* document = getActiveDocument();
    if (!getDocumentPdf(document) || !g_saveHooks.serialise)
        return;
    std::string name = attachmentFileName(document->GetTitle());
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-mail-XXXXXX";
    // mkdtemp writes the folder's real name over the six X's, so it needs a writable buffer that
    // ends in a null byte.
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data())) {
        showExclamation(withNumber(loadStringResourceWith(kStrMailWriteFailed, {pattern}), errno));
        return;
    }
    // Listed before anything is written, so the folder is removed at exit even when the write
    // below fails.
    attachmentFolders().paths.push_back(folder.data());
    std::string path = std::string(folder.data()) + "/" + name;
    if (int rc = g_saveHooks.serialise(path, document, false)) {
        showExclamation(withNumber(loadStringResourceWith(kStrMailWriteFailed, {path}), rc));
        return;
    }
    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    QProcess mail;
    if (!program.isEmpty()) {
        // The arguments go as a list and through no shell, so spaces or quotes in the file name
        // need no escaping.
        mail.start(program, {QStringLiteral("--attach"), QString::fromStdString(path)});
        mail.waitForFinished(60000);
    }
    if (program.isEmpty() || mail.error() == QProcess::FailedToStart) {
        showExclamation(loadStringResource(kStrMailMissing));
        return;
    }
    if (mail.exitStatus() != QProcess::NormalExit || mail.exitCode() != 0)
        showExclamation(withNumber(loadStringResource(kStrMailFailed), mail.exitCode()));
}

void OnPreferences()
{
    CTembraSoloApp* app = getSoloApp();
    if (!getMainWindowHandle())
        return;
    ShowPreferences(true, 0, 0);
    // Read again after the dialog, whatever its outcome, so that the rulers and the open document
    // follow the units now in the record.
    TembraPreferences* prefs = getTembraPreferences();
    if (!prefs)
        return;
    if (app)
        app->rulerUnitsIndex = tembraPrefsGetUnits(prefs, 0);
    if (IPDoc* pdf = getDocumentPdf(getActiveDocument()); pdf && prefs->rulerUnitsName)
        ipDocSetDisplayUnits(pdf, prefs->rulerUnitsName);
}

// ExitInstance calls this because its std::_Exit path runs no static destructors; on a normal exit
// the destructor then finds the list empty.
void removeAttachmentFolders()
{
    attachmentFolders().removeAll();
}
