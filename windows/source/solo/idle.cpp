/*
 * Runs the program's background duties one pass at a time, driven by a timer or, under the test
 * driver, by a scripted verb. Duties of other modules are reached through g_idleHooks, and an
 * empty hook skips its duty. A pass serves the active document and its view first, then the update
 * reply and the overset flag held by the application. Prompts opened in a pass keep the timer
 * firing, so OnIdle refuses to nest.
 */
#include "windows/source/solo/idle.h"

#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/opener.h"
#include "platform/qt/profile.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/quarn/upgradedialog.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/testdriver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace {

IdleHooks g_idleHooks;
std::string g_lastUpdateReply;
QPointer<QTimer> g_idleTimer;

bool idleBusy()
{
    return g_idleHooks.busy && g_idleHooks.busy();
}

// The auto-save step; whatever it throws is reported and idle goes on.
void idleAutoSave(CTembraSoloDoc* document)
{
    if (!g_idleHooks.autoSave)
        return;
    try {
        g_idleHooks.autoSave(document);
    } catch (const std::exception&) {
        msgBoxShow(getMainWindowHandle(), "Problem during auto-save", getProductName(), MB_OK | MB_ICONEXCLAMATION);
    }
}

} // namespace

void setIdleHooks(const IdleHooks& hooks)
{
    g_idleHooks = hooks;
}

const IdleHooks& idleHooks()
{
    return g_idleHooks;
}

bool OnIdle(CTembraSoloApp* app)
{
    // A dialog of one pass (the update prompt) runs its own event loop: no
    // second pass inside it.
    static bool running = false;
    if (running || idleBusy())
        return false;
    running = true;
    // The destructor clears the flag on every way out, also when a hook throws. Without it one
    // exception would leave running set and stop idle work for good.
    struct Done {
        ~Done() { running = false; }
    } done;
    if (CTembraSoloDoc* document = getActiveDocument()) {
        if (CTembraSoloView* view = getDocumentView(document)) {
            if (g_idleHooks.blinkCaret)
                g_idleHooks.blinkCaret(view);
            if (g_idleHooks.showHoverTip)
                g_idleHooks.showHoverTip(view);
        }
        idleAutoSave(document);
    }
    showUpdateNotice(app);
    checkExternalImageEdits();
    if (app && app->oversetWarningPending) {
        // Cleared before posting, so one pending warning queues one command; posting lets the box
        // open after this pass has ended.
        app->oversetWarningPending = 0;
        postCommand(kCmdOversetWarning);
    }
    return true;
}

void showUpdateNotice(CTembraSoloApp* app)
{
    if (!app)
        return;
    // This copy outlives the clearing below; the comparison, the prompt and the "Ignore" setting
    // all still need the text.
    const std::string reply = app->getUpdateReply();
    if (reply.empty())
        return;
    g_lastUpdateReply = reply;
    // Cleared before the prompt: a second pass while it shows must not
    // announce the same reply again.
    app->setUpdateReply("");
    if (reply == profileGetString("Update", "Ignore", ""))
        return;
    // An answer other than 601 or 603 stores nothing, so the same reply is announced again when a
    // later check delivers it.
    int answer = updateAvailablePrompt(getMainWindowHandle(), reply);
    if (answer == 601) {
        if (getPlatformName() == "Mac") {
            // That platform's product page is a product setting.
            std::string page = profileGetString("Update", "ProductPage", "");
            if (!page.empty())
                openLink(page);
        } else {
            CCheckForUpgradeDHtmlDialog dialog;
            dialog.exec();
        }
    } else if (answer == 603) {
        profileWriteString("Update", "Ignore", reply.c_str());
    }
}

const std::string& lastUpdateReply()
{
    return g_lastUpdateReply;
}

void checkExternalImageEdits()
{
    if (!getMainWindowHandle() || !g_idleHooks.reloadEditedImages)
        return;
    CTembraSoloDoc* document = getActiveDocument();
    CTembraSoloView* view = document ? getDocumentView(document) : nullptr;
    if (view)
        g_idleHooks.reloadEditedImages(view);
}

void startIdleTimer(CTembraSoloApp* app)
{
    if (g_idleTimer || testDriver())
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    // The lambda holds app as a plain pointer, so the timer must be stopped before app is
    // destroyed.
    QObject::connect(timer, &QTimer::timeout, [app]() { OnIdle(app); });
    timer->start();
    g_idleTimer = timer;
}

void stopIdleTimer()
{
    // Deleting null does nothing, and the QPointer clears itself, so the timer can be started
    // again afterwards.
    delete g_idleTimer.data();
}

bool idleDriverVerbs(TestDriver*, CTembraSoloApp* app, const std::vector<std::string>& words, std::string* line)
{
    // Anything but the single word "idle" is declined with line untouched.
    if (words.size() != 1 || words[0] != "idle")
        return false;
    *line = OnIdle(app) ? "idle done" : "idle busy";
    return true;
}
