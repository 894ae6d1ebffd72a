// The test driver's verbs of the document: open, answer, doc and recent.
#include "platform/qt/msgbox.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/passworddlg.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/testdriver.h"

#include <deque>

namespace {

struct DriverAnswers {
    // Texts for the next password prompts, in order.
    std::deque<std::string> texts;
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
// prompt without a dialog; later prompts are the dialog, filled with the next
// queued text and closed by the driver's next queued answer.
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
    if (!state.texts.empty()) {
        dialog.setPassword(QString::fromStdString(state.texts.front()));
        state.texts.pop_front();
    }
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

} // namespace

bool documentDriverVerbs(
    TestDriver* driver, CTembraSoloApp* app, const std::vector<std::string>& words, std::string* line)
{
    const std::string& verb = words[0];
    CTembraSoloDoc* document = app && app->docManager() ? app->docManager()->document() : nullptr;
    if (verb == "answer" && words.size() == 2 && driver) {
        const std::string& word = words[1];
        if (word == "yes") {
            driver->queueAnswer(IDYES);
        } else if (word == "no") {
            driver->queueAnswer(IDNO);
        } else if (word == "cancel") {
            driver->queueAnswer(IDCANCEL);
        } else {
            driver->queueAnswer(IDOK);
            driverAnswers().texts.push_back(word);
        }
        *line = "answer queued";
        return true;
    }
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
    if (verb == "recent" && words.size() == 1 && app) {
        std::string list;
        for (const std::string& path : app->recentFiles())
            list += (list.empty() ? "" : "|") + path;
        *line = "recent " + list;
        return true;
    }
    return false;
}
