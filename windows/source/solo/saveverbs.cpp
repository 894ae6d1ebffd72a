// The test driver's verbs of saving: save, save-as, modify, clock, fault and
// cancel-at.
#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/solo/docsave.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/testdriver.h"

#include <QString>

#include <cstdlib>

namespace {

// Reads the last save's error and message, so call it before another save can replace them. Line
// breaks become a visible \n to keep the answer on one line: a message of "a", a line break and
// "b" is sent as "a\nb".
std::string saveAnswer(bool saved)
{
    if (saved)
        return "saved";
    std::string message;
    for (char c : lastSaveMessage())
        message += c == '\n' || c == '\r' ? std::string("\\n") : std::string(1, c);
    return "failed " + std::to_string(lastSaveError()) + " " + message;
}

} // namespace

// True means the verb was handled, even when *line holds an error; false leaves *line alone, for
// an unknown verb or a wrong number of words. words must not be empty.
bool saveDriverVerbs(TestDriver*, CTembraSoloApp* app, const std::vector<std::string>& words, std::string* line)
{
    const std::string& verb = words[0];
    // May be null; the verbs that need a document test it themselves, and the others work without
    // one.
    CTembraSoloDoc* document = app && app->docManager() ? app->docManager()->document() : nullptr;
    if ((verb == "save" && words.size() == 1) || (verb == "save-as" && words.size() == 2)) {
        if (!document || !document->GetOlkDoc()) {
            *line = "error no document";
            return true;
        }
        // The author-name question, when the profile has no name, is answered.
        setUserNamePrompt([](std::string* name) {
            *name = "Quarn Test";
            return true;
        });
        // An empty path saves to the document's own file; "save-as" passes the path given.
        bool saved = DoSave(document, verb == "save" ? std::string() : words[1], true);
        // Taken out straight after the save, so the test's name does not answer later saves.
        setUserNamePrompt(nullptr);
        *line = saveAnswer(saved);
        return true;
    }
    if (verb == "modify" && words.size() == 2) {
        IPDoc* pdf = document ? document->GetPdDoc() : nullptr;
        if (!pdf) {
            *line = "error no document";
            return true;
        }
        // The cast below relies on IChar being 16 bits wide, like char16_t; title must outlive the
        // call that reads its buffer.
        std::u16string title = QString::fromStdString(words[1]).toStdU16String();
        int rc = ipDocSetInfo(pdf, reinterpret_cast<const IChar*>(title.c_str()), nullptr, nullptr, nullptr);
        if (rc != 0) {
            *line = "failed " + std::to_string(rc) + " " + (olkGetErrorMessage() ? olkGetErrorMessage() : "");
            // Cleared only after the message has been copied into the answer.
            olkClearError();
            return true;
        }
        // Reached only when the title was set, so a failed change does not mark the document
        // modified.
        document->SetModifiedFlag(true);
        *line = "modified";
        return true;
    }
    if (verb == "clock" && words.size() == 2 && words[1].size() > 1 && words[1][0] == '+') {
        char* end = nullptr;
        long long seconds = std::strtoll(words[1].c_str() + 1, &end, 10);
        // The whole word must be a number: "+90" gives 90, "+9x" stops at the x and is refused,
        // and "+-5" parses as -5 and is refused.
        if (!end || *end || seconds < 0) {
            *line = "error bad seconds \"" + words[1] + "\"";
            return true;
        }
        advanceSaveClock(seconds);
        *line = "clock +" + std::to_string(seconds);
        return true;
    }
    if (verb == "cancel-at" && words.size() == 2) {
        // The next save's progress presses Cancel at its n-th cancel test.
        char* end = nullptr;
        long call = std::strtol(words[1].c_str(), &end, 10);
        // The upper bound keeps the value within an int for the cast below; an empty word parses
        // as 0 and is refused.
        if (!end || *end || call < 1 || call > 1000000) {
            *line = "error bad call \"" + words[1] + "\"";
            return true;
        }
        setSaveCancelAt(static_cast<int>(call));
        *line = "cancel-at " + std::to_string(call);
        return true;
    }
    if (verb == "fault" && words.size() == 3) {
        const std::string& mode = words[2];
        // An unknown mode becomes None here too, but the test below answers it with an error
        // before setSaveFault is reached.
        SaveFault fault = mode == "fail" ? SaveFault::Fail : mode == "kill" ? SaveFault::Kill : SaveFault::None;
        if (mode != "fail" && mode != "kill" && mode != "none")
            *line = "error bad fault \"" + mode + "\"";
        else if (!setSaveFault(words[1], fault))
            *line = "error unknown step \"" + words[1] + "\"";
        else
            *line = "fault " + words[1] + " " + mode;
        return true;
    }
    return false;
}
