/*
 * Holds window-free logic that works on texts, menu models and a folder of signature files. Layout
 * texts are split into rows of names and then filtered; the fill functions recognise a dynamic
 * menu by its placeholder command and rewrite it in place, and tidyFrameMenu removes what is left
 * empty. No state is kept between calls. Each command number in a filled menu is the menu's first
 * id plus an index into the list passed in, so the list must keep its order for as long as the
 * menu is in use.
 */
#include "windows/source/solo/framelayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>

// The names in the hidden list also appear in the top or bottom rows, so a bar that starts hidden
// still has a place in the layout.
const char* const kFrameLayoutTop = "MenuBar\nAnnotBar,RedactBar,FormBar,PagesBar,ToolBar,StdBar\nAlignBar,TextFormatBar\nTransBar";
const char* const kFrameLayoutBottom = "DrawBar,NavBar";
const char* const kFrameLayoutHidden = "DrawBar,AlignBar,TransBar,AnnotBar,FormBar";

namespace {

// Empty rows are kept for the caller to drop: "A, B\n\nC" gives {A, B}, {} and {C}. Blanks vanish
// inside a name too, so "Nav Bar" reads as "NavBar".
std::vector<std::vector<std::string>> frameLayoutSplit(const std::string& text)
{
    std::vector<std::vector<std::string>> rows(1);
    std::string name;
    auto endName = [&] {
        if (!name.empty())
            rows.back().push_back(name);
        name.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r')
            continue;
        if (c == '\n') {
            endName();
            rows.emplace_back();
        } else if (c == ',') {
            endName();
        } else {
            name += c;
        }
    }
    // The last name has no comma or newline after it and would be lost without this call.
    endName();
    return rows;
}

bool frameMenuHolds(const std::vector<FrameMenuItem>& menu, int command)
{
    return std::any_of(menu.begin(), menu.end(),
        [command](const FrameMenuItem& item) { return item.kind == FrameMenuItem::Command && item.command == command; });
}

} // namespace

std::vector<std::vector<std::string>> parseFrameLayout(
    const std::string& text, const std::function<bool(const std::string&)>& known)
{
    std::vector<std::vector<std::string>> rows;
    for (auto& row : frameLayoutSplit(text)) {
        std::vector<std::string> kept;
        // A null `known` accepts every name. For "A,B\nC" with A and C rejected the result is the
        // single row {B}.
        for (auto& name : row)
            if (!known || known(name))
                kept.push_back(name);
        if (!kept.empty())
            rows.push_back(std::move(kept));
    }
    return rows;
}

std::vector<std::string> parseFrameHiddenList(
    const std::string& text, const std::function<bool(const std::string&)>& known)
{
    std::vector<std::string> names;
    for (auto& row : parseFrameLayout(text, known))
        names.insert(names.end(), row.begin(), row.end());
    return names;
}

bool fillFrameStampsMenu(
    std::vector<FrameMenuItem>& menu, const std::vector<std::string>& stamps, const std::string& emptyText)
{
    // The size test means a menu already filled with two or more stamps is left alone and answers
    // false.
    if (menu.size() != 1 || menu[0].kind != FrameMenuItem::Command || menu[0].command != kFrameStampsFirst)
        return false;
    menu.clear();
    for (size_t i = 0; i < stamps.size(); i++)
        menu.push_back(FrameMenuItem::command_(kFrameStampsFirst + static_cast<int>(i), stamps[i]));
    // The placeholder keeps command 20000, so a later call still recognises the menu and can fill
    // it. The signatures and fonts menus use command 0 instead and are not recognised again after
    // that.
    if (menu.empty())
        menu.push_back(FrameMenuItem::command_(kFrameStampsFirst, emptyText));
    return true;
}

bool fillFrameSignaturesMenu(
    std::vector<FrameMenuItem>& menu, const std::vector<std::string>& names, const std::string& emptyText)
{
    // The placeholder may stand anywhere in the menu, but every other item is discarded with it.
    if (!frameMenuHolds(menu, kFrameSignaturesFirst))
        return false;
    menu.clear();
    for (size_t i = 0; i < names.size(); i++)
        menu.push_back(FrameMenuItem::command_(kFrameSignaturesFirst + static_cast<int>(i), names[i]));
    // The placeholder item has no command: it cannot be chosen.
    if (menu.empty())
        menu.push_back(FrameMenuItem::command_(0, emptyText));
    return true;
}

bool fillFrameFontsMenu(
    std::vector<FrameMenuItem>& menu, const std::vector<std::string>& fonts, const std::string& emptyText)
{
    if (!frameMenuHolds(menu, kFrameFontsFirst))
        return false;
    menu.clear();
    for (size_t i = 0; i < fonts.size(); i++) {
        // A separator uses up an index: {"A", "-", "B"} gives 10000, a separator and 10002, so
        // command minus 10000 is still the position in `fonts`. Doubled or trailing separators are
        // left in; tidyFrameMenu removes such ones.
        if (fonts[i] == "-") {
            if (!menu.empty())
                menu.push_back(FrameMenuItem::separator());
        } else {
            menu.push_back(FrameMenuItem::command_(kFrameFontsFirst + static_cast<int>(i), fonts[i]));
        }
    }
    if (menu.empty())
        menu.push_back(FrameMenuItem::command_(0, emptyText));
    return true;
}

void tidyFrameMenu(std::vector<FrameMenuItem>& menu)
{
    std::vector<FrameMenuItem> kept;
    kept.reserve(menu.size());
    for (auto& item : menu) {
        // Sub-menus are tidied first, so one that held nothing but separators counts as empty.
        // Dropping it before the separator test also lets the separators on either side of it
        // merge into one.
        if (item.kind == FrameMenuItem::SubMenu) {
            tidyFrameMenu(item.items);
            if (item.items.empty())
                continue;
        }
        if (item.kind == FrameMenuItem::Separator && (kept.empty() || kept.back().kind == FrameMenuItem::Separator))
            continue;
        kept.push_back(std::move(item));
    }
    while (!kept.empty() && kept.back().kind == FrameMenuItem::Separator)
        kept.pop_back();
    menu = std::move(kept);
}

std::vector<FrameSignature> loadFrameSignatures(const std::string& folder)
{
    std::vector<FrameSignature> signatures;
    // An empty path would make QDir read the current directory.
    if (folder.empty())
        return signatures;
    QDir dir(QString::fromStdString(folder));
    const QFileInfoList files
        = dir.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& info : files) {
        // completeBaseName cuts just the last suffix, so "a.b.pdf" pairs with "a.b.txt".
        QFile text(dir.filePath(info.completeBaseName() + QStringLiteral(".txt")));
        // A signature without its text file is skipped; the others still load.
        if (!text.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        FrameSignature signature;
        signature.name = info.completeBaseName().toStdString();
        QTextStream in(&text);
        signature.description = in.readLine().left(100).toStdString();
        // Values without a line keep their initial 0, and strtod gives 0 for a line that does not
        // start with a number.
        for (double& value : signature.values) {
            if (in.atEnd())
                break;
            value = std::strtod(in.readLine().trimmed().toUtf8().constData(), nullptr);
        }
        signatures.push_back(std::move(signature));
    }
    return signatures;
}

FrameSetupTool frameSetupTool(bool hasDocument, bool manualAction, bool mayEdit)
{
    // Tested first, so without a document the other two flags do not matter.
    if (!hasDocument)
        return FrameSetupTool::None;
    if (manualAction || !mayEdit)
        return FrameSetupTool::Hand;
    return FrameSetupTool::Preferred;
}
