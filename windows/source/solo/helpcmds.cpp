/*
 * Turns Help menu commands into a web page, a local HTML file or a message box. Addresses are read
 * from the profile at each use, so a changed setting counts from the next click. A topic command
 * gathers the program's HelpPlace, builds the on-line address from it and falls back to the local
 * copy when the page gives no good answer or cannot be opened. registerHelpCommands ties the ids
 * to handlers and enabling rules, and must run before the menu items can do anything.
 */
#include "windows/source/solo/helpcmds.h"

#include "platform/folders.h"
#include "platform/program.h"
#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/opener.h"
#include "platform/qt/profile.h"
#include "windows/source/cwebaccess/cwebaccess.h"
#include "windows/source/quarn/upgradedialog.h"
#include "windows/source/solo/commandtable.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/idle.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/updatecheck.h"
#include "windows/source/utils/strres.h"
#include "windows/source/utils/webutils.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include <memory>
#include <sys/stat.h>

namespace {

enum {
    kStrSupportFailed = 526,
    kStrLatestVersion = 553,
    kCmdQuickStart = 3199,
    kCmdUserManual = 4682,
    kCmdLineWidthHelp = 40127,
    kCmdTutorials = 3310,
    kCmdFaq = 3129,
    kCmdSupport = 4680,
    kCmdCheckForUpdates = 3276,
    kCmdShortcuts = 3012,
    kCmdSuggestions = 3120,
};

// A directory or a failed stat gives false. stat follows links, so a link to a regular file counts
// as the file.
bool helpFileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A notice with a "Don't ask again" box: true when the box was checked.
bool noticeWithDontAsk(const std::string& text, const std::string& caption)
{
    std::unique_ptr<QMessageBox> box(
        msgBoxMake(getMainWindowHandle(), text, caption, MB_OK | MB_ICONINFORMATION));
    auto* check = new QCheckBox(QStringLiteral("Don't ask again"));
    // The message box becomes the check box's parent and deletes it, so the answer has to be read
    // while box is still alive.
    box->setCheckBox(check);
    box->exec();
    return check->isChecked();
}

// An empty address does nothing here, because the menu item is disabled by the same test.
// openSupportPage differs: it tells the user when the page cannot be opened.
void openPageOfSetting(ProductPage page)
{
    std::string address = productPageAddress(page);
    if (!address.empty())
        openLink(address);
}

} // namespace

std::string productPageAddress(ProductPage page)
{
    // The last branch takes whatever the three tests leave over, so a new ProductPage value
    // without its own test would read the "Tutorials" setting.
    const char* key = page == ProductPage::Manual ? "Manual"
        : page == ProductPage::Support           ? "Support"
        : page == ProductPage::Faq               ? "FAQ"
                                                 : "Tutorials";
    return profileGetString("Help", key, "");
}

std::string helpPageUrl(const HelpPlace& place, const std::string& topic)
{
    if (place.manualBase.empty())
        return "";
    // With base "B", major 7 and topic "Introduction", Quarn gets
    // "B/help/Quarn/7/en/Introduction.html" and another product gets "B/Introduction". The slash
    // is added here, so a base that ends in one yields a double slash.
    if (place.product == "Quarn")
        return place.manualBase + "/help/" + place.product + "/" + std::to_string(place.major) + "/"
            + place.language + "/" + topic + ".html";
    return place.manualBase + "/" + topic;
}

std::string localHelpPath(const HelpPlace& place, const std::string& topic)
{
    return place.programData + "/help/" + place.language + "/" + topic + ".html";
}

// A null options picks the two-argument form of urlRespondsOk; the overload that takes just a
// topic goes that way.
HelpShown showHelpTopic(const std::string& topic, const HelpPlace& place, const WebAccessOptions* options)
{
    if (topic.empty())
        return HelpShown::Nothing;
    std::string page = helpPageUrl(place, topic);
    std::string reply;
    // The server is asked before the browser is opened, and a failure at either step falls through
    // to the local copy. The text in reply is not used; the call merely needs somewhere to put it.
    if (!page.empty()
        && (options ? urlRespondsOk(page, reply, *options) : urlRespondsOk(page, reply))
        && openLink(page))
        return HelpShown::WebPage;
    std::string local = localHelpPath(place, topic);
    // Both tests must pass: a local file that exists but cannot be opened still reports Nothing.
    if (helpFileExists(local) && openFileInside(local, place.programData + "/help"))
        return HelpShown::LocalFile;
    return HelpShown::Nothing;
}

// The language keeps its default "en", so topics come up in English whatever the user interface
// speaks. The minor and third numbers are fetched because the call returns them, then dropped:
// help is kept per major version.
HelpPlace programHelpPlace()
{
    HelpPlace place;
    place.manualBase = productPageAddress(ProductPage::Manual);
    place.product = getProductName();
    int minor = 0, third = 0;
    getProgramVersion(&place.major, &minor, &third);
    place.programData = platformProgramDataFolder();
    return place;
}

HelpShown showHelpTopic(const std::string& topic)
{
    return showHelpTopic(topic, programHelpPlace());
}

void openSupportPage()
{
    std::string address = productPageAddress(ProductPage::Support);
    if (address.empty() || !openLink(address))
        msgBoxShow(getMainWindowHandle(), loadStringResourceWith(kStrSupportFailed, {address}), getProductName(),
            MB_OK | MB_ICONINFORMATION);
}

void showOversetWarning()
{
    if (profileGetInt("OversetWarning", "DontAskAgain", 0) != 0)
        return;
    // The flag is written only when the box was checked; otherwise the profile stays as it was and
    // the warning comes back the next time.
    if (noticeWithDontAsk("Some text does not fit in its text box: it flows past the last box of its chain.\n\n"
                          "Enlarge the box, connect another box or let the text fit itself.",
            getProductName()))
        profileWriteInt("OversetWarning", "DontAskAgain", 1);
}

std::string shortcutsText()
{
    std::string text;
    for (const KeyBinding& binding : keyMapBindings(kKeyMapText)) {
        if (binding.second)
            continue;
        // A command without menu text is listed by its number, so that no key stands beside an
        // empty name.
        std::string name = commandMenuText(binding.id);
        text += std::string(binding.key) + "\t" + (name.empty() ? std::to_string(binding.id) : name) + "\n";
    }
    return text;
}

void showShortcuts()
{
    msgBoxShow(getMainWindowHandle(), "Text format shortcuts\n\n" + shortcutsText(), getProductName(),
        MB_OK | MB_ICONINFORMATION);
}

std::string suggestionsText()
{
    std::string address = productPageAddress(ProductPage::Support);
    std::string text = "Your ideas and suggestions for " + getProductName() + " help to make it better.";
    if (!address.empty())
        text += "\n\nSend them through the support page:\n" + address;
    return text;
}

void showSuggestions()
{
    // The page of its own comes with the proofing tools; until then the
    // dialog says where suggestions go.
    QDialog dialog(getMainWindowHandle());
    dialog.setObjectName("CSuggestionsDHtmlDialog");
    dialog.setWindowTitle(QObject::tr("Suggestions"));
    // The layout, label and buttons are children of the dialog on the stack and are destroyed with
    // it.
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QString::fromStdString(suggestionsText()), &dialog);
    // The address is plain text in the label, so the user must be able to select it for copying.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

void registerHelpCommands()
{
    auto enabled = [](CCmdUI& ui) { ui.Enable(true); };
    // The handler keeps name as a bare pointer and outlives this function, so callers must pass
    // string literals. The lambdas are captured by value for the same reason.
    auto topic = [enabled](int id, const char* name) {
        commandsRegister(CmdLevel::Frame, id, [name](int) { showHelpTopic(name); }, enabled);
    };
    topic(kCmdQuickStart, "BasicTextEditing");
    topic(kCmdUserManual, "Introduction");
    // Line Width's help keeps the text commands' enabling.
    commandsRegister(CmdLevel::Frame, kCmdLineWidthHelp, [](int) { showHelpTopic("Flowingtextaroundshapes"); });
    // The enabling rule reads the profile whenever it is asked, so an address set while the
    // program runs enables its item without a restart.
    auto page = [](int id, ProductPage which) {
        commandsRegister(CmdLevel::Frame, id, [which](int) { openPageOfSetting(which); },
            [which](CCmdUI& ui) { ui.Enable(!productPageAddress(which).empty()); });
    };
    page(kCmdTutorials, ProductPage::Tutorials);
    page(kCmdFaq, ProductPage::Faq);
    commandsRegister(CmdLevel::Frame, kCmdSupport, [](int) { openSupportPage(); },
        [](CCmdUI& ui) { ui.Enable(!productPageAddress(ProductPage::Support).empty()); });
    commandsRegister(
        CmdLevel::Frame, kCmdCheckForUpdates,
        [](int) {
            CTembraSoloApp* app = getSoloApp();
            if (getPlatformName() == "Mac" && app) {
                // That platform checks at once and announces the answer.
                auto work = std::make_shared<UpdateWork>();
                // Facts and address are gathered first and TCheckForUpdate is called directly, so
                // the reply can be read as soon as it returns.
                work->facts = gatherUpdateFacts();
                work->address = profileGetString("Update", "Address", "");
                work->library = app->workerLibraryContext;
                work->reply = std::make_shared<UpdateReply>();
                TCheckForUpdate(work);
                if (!work->reply->empty()) {
                    // showUpdateNotice takes the reply from the application, so it must be stored
                    // there first. A reply the user chose to ignore earlier ends without a prompt
                    // here too.
                    app->setUpdateReply(work->reply->get());
                    showUpdateNotice(app);
                } else {
                    msgBoxShow(getMainWindowHandle(), loadStringResource(kStrLatestVersion), getProductName(),
                        MB_OK | MB_ICONINFORMATION);
                }
                return;
            }
            CCheckForUpgradeDHtmlDialog dialog;
            dialog.exec();
        },
        [](CCmdUI& ui) {
            CTembraSoloApp* app = getSoloApp();
            // Without an application the item stays enabled; the handler then skips the Mac branch
            // and opens the upgrade dialog.
            ui.Enable(!app || app->offerUpdateCheck != 0);
        });
    commandsRegister(CmdLevel::Frame, kCmdShortcuts, [](int) { showShortcuts(); }, enabled);
    commandsRegister(CmdLevel::Frame, kCmdSuggestions, [](int) { showSuggestions(); }, enabled);
    // OnIdle posts this command when the application's overset flag is set.
    commandsRegister(CmdLevel::Frame, kCmdOversetWarning, [](int) { showOversetWarning(); }, enabled);
}
