// The test driver's verbs of the document: open, doc, recent and link.
// (view is the page view's verb, with view-state; answer is the driver's
// own.)
#include "ipd/include/ipdest.h"
#include "runway2/links.h"
#include "runway2/olkdoc.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/passworddlg.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/solo/testdriver.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct DriverAnswers {
    // The password an open verb gives its first prompt.
    std::string firstPrompt;
    bool firstPromptSet = false;
};

DriverAnswers& driverAnswers()
{
    static DriverAnswers state;
    return state;
}

// The prompt under the driver: the open verb's password answers the first
// prompt without a dialog; later prompts are the dialog, which takes the
// driver's next queued answer (a text is typed into its password box).
bool driverPasswordPrompt(int attempts, std::string* password)
{
    DriverAnswers& state = driverAnswers();
    if (state.firstPromptSet) {
        state.firstPromptSet = false;
        *password = state.firstPrompt;
        std::fill(state.firstPrompt.begin(), state.firstPrompt.end(), '\0');
        state.firstPrompt.clear();
        return true;
    }
    PasswordDlg dialog(attempts, getMainWindowHandle());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *password = dialog.password().toStdString();
    return true;
}

std::string driverOneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The n-th link (1-based) of the view's current page, followed as a click
// on it follows it; the answer names the link's kind.
std::string driverFollowLink(CTembraSoloDoc* document, int n)
{
    CTembraSoloView* view = document ? document->GetSoloView() : nullptr;
    OLKDoc* handle = document ? document->GetOlkDoc() : nullptr;
    HyperSrc** lists = handle ? olkDocGetHyperSrcArray(handle) : nullptr;
    int page = view ? view->getCurrentPage() : -1;
    if (!lists || page < 0 || page >= document->GetPageCount())
        return "error no page";
    HyperSrc* link = lists[page];
    for (int i = 1; link && i < n; ++i)
        link = link->next;
    if (!link || n < 1)
        return "error no link " + std::to_string(n);
    ViewDest dest;
    viewDestClear(&dest);
    NavLink target;
    target.fileName = link->address ? link->address : "";
    switch (link->kind) {
    case LINK_KIND_GOTO:
        if (viewDestFromAnnot(document->GetPdDoc(), link->annot, &dest) != 0)
            return "error link " + std::to_string(n) + " has no destination";
        break;
    case LINK_KIND_GOTOR: dest.kind = NAV_KIND_OPEN_FILE; break;
    case LINK_KIND_URI: dest.kind = NAV_KIND_OPEN_URI; break;
    case LINK_KIND_LAUNCH: dest.kind = NAV_KIND_LAUNCH; break;
    default: return "error link " + std::to_string(n) + " does nothing";
    }
    FollowLink(*document, dest, &target);
    return "followed " + std::to_string(n);
}

} // namespace

bool documentDriverVerbs(
    TestDriver*, CTembraSoloApp* app, const std::vector<std::string>& words, std::string* line)
{
    const std::string& verb = words[0];
    CTembraSoloDoc* document = app && app->docManager() ? app->docManager()->document() : nullptr;
    if (verb == "open" && (words.size() == 2 || words.size() == 3)) {
        if (!app) {
            *line = "error no application";
            return true;
        }
        setPasswordPrompt(driverPasswordPrompt);
        driverAnswers().firstPromptSet = words.size() == 3;
        driverAnswers().firstPrompt = words.size() == 3 ? words[2] : std::string();
        bool opened = app->OpenDocumentFile(words[1]);
        driverAnswers().firstPromptSet = false;
        driverAnswers().firstPrompt.clear();
        document = app->docManager() ? app->docManager()->document() : nullptr;
        if (opened && document)
            *line = "opened " + std::to_string(document->GetPageCount());
        else if (document)
            *line = "failed " + std::to_string(document->lastOpenError()) + " "
                + driverOneLine(document->lastOpenMessage());
        else
            *line = "failed 0";
        return true;
    }
    if (verb == "doc" && words.size() == 1) {
        if (!document) {
            *line = "error no document";
            return true;
        }
        *line = "doc title=\"" + document->GetTitle() + "\" path=\"" + document->GetPathName()
            + "\" pages=" + std::to_string(document->GetPageCount())
            + " modified=" + (document->IsModified() ? "1" : "0")
            + " recovered=" + (document->recovered() ? "1" : "0")
            + " password=" + (document->passwordGiven() ? "1" : "0");
        return true;
    }
    if (verb == "link" && words.size() == 2) {
        *line = driverFollowLink(document, std::atoi(words[1].c_str()));
        return true;
    }
    if (verb == "recent" && words.size() == 1 && app) {
        // "recent <n>" and then the n paths, newest first, one a line.
        const std::vector<std::string>& files = app->recentFiles();
        *line = "recent " + std::to_string(files.size());
        for (const std::string& path : files)
            *line += "\n" + driverOneLine(path);
        return true;
    }
    return false;
}
