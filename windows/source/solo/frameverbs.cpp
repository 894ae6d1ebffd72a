// The test driver's verbs of the main frame: toolbar-icons and menu-titles.
#include "windows/source/quarn/docmanager.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/tembrasolo.h"

#include <string>
#include <vector>

// Answers two questions about the main frame as one line of text: how many tool bar icons are
// present or absent, and where the menu titles sit on the screen. False means the verb belongs to
// another handler and the line is left alone; true means the verb was dealt with, even when the
// answer is an error text.
bool frameDriverVerbs(TestDriver*, CTembraSoloApp* app, const std::vector<std::string>& words, std::string* line)
{
    if (words.empty())
        return false;
    const std::string& verb = words[0];
    if (verb != "toolbar-icons" && verb != "menu-titles")
        return false;
    CMainFrame* frame = app && app->docManager() ? app->docManager()->frame() : nullptr;
    if (!frame) {
        *line = "error no frame";
        return true;
    }
    if (words.size() != 1) {
        *line = "error bad arguments for \"" + verb + "\"";
        return true;
    }
    if (verb == "toolbar-icons") {
        const CMainFrame::ToolBarIcons count = frame->toolBarIcons();
        *line = "icons " + std::to_string(count.with) + " " + std::to_string(count.without);
        if (!count.missing.empty()) {
            std::string missing;
            for (const std::string& id : count.missing)
                missing += (missing.empty() ? "" : ",") + id;
            *line += " missing=" + missing;
        }
        return true;
    }
    std::string out = "menus";
    for (const CMainFrame::MenuTitle& title : frame->menuTitles()) {
        // Centres come in frame coordinates, so they are mapped to the screen; a trailing "!"
        // marks a title that is not reachable.
        const QPoint at = frame->mapToGlobal(title.centre);
        out += " " + title.name + "=" + std::to_string(at.x()) + "," + std::to_string(at.y())
            + (title.reachable ? "" : "!");
    }
    *line = out;
    return true;
}
