// The main frame's plain logic, kept apart from its widgets so that it can be
// tested without a window: the default bar layout texts, the dynamic pop-up
// menus over a small menu model, and the signature list.
#pragma once
#include <functional>
#include <string>
#include <vector>

// The default layout: one row per line, bars of a row comma separated.
extern const char* const kFrameLayoutTop;
extern const char* const kFrameLayoutBottom;
extern const char* const kFrameLayoutHidden;

// The rows of a layout text: blanks, tabs and carriage returns are removed,
// each line is a row, and a name that `known` rejects is skipped (so the
// next known name becomes the first of its row). Rows left empty are dropped.
std::vector<std::vector<std::string>> parseFrameLayout(
    const std::string& text, const std::function<bool(const std::string&)>& known);
// The names of a hidden list (comma or line separated) that `known` accepts.
std::vector<std::string> parseFrameHiddenList(
    const std::string& text, const std::function<bool(const std::string&)>& known);

// One entry of a pop-up menu: a command item, a separator or a sub-menu.
struct FrameMenuItem {
    enum Kind { Command, Separator, SubMenu };
    Kind kind = Command;
    int command = 0;
    std::string text;
    std::vector<FrameMenuItem> items; // a sub-menu's entries

    static FrameMenuItem command_(int id, std::string text) { return {Command, id, std::move(text), {}}; }
    static FrameMenuItem separator() { return {Separator, 0, {}, {}}; }
    static FrameMenuItem subMenu(std::string text, std::vector<FrameMenuItem> items)
    {
        return {SubMenu, 0, std::move(text), std::move(items)};
    }
};

// First commands of the dynamic menus.
constexpr int kFrameStampsFirst = 20000;
constexpr int kFrameSignaturesFirst = 15000;
constexpr int kFrameFontsFirst = 10000;

// A menu whose only item is 20000 becomes the stamps menu: one item per
// stamp (20000, 20001, ...), or `emptyText` (command 20000) without stamps.
// Returns whether the menu was a stamps menu.
bool fillFrameStampsMenu(
    std::vector<FrameMenuItem>& menu, const std::vector<std::string>& stamps, const std::string& emptyText);
// A menu holding 15000 becomes the signatures menu: one item per signature
// name (15000, ...), or `emptyText` (disabled) without any.
bool fillFrameSignaturesMenu(
    std::vector<FrameMenuItem>& menu, const std::vector<std::string>& names, const std::string& emptyText);
// A menu holding 10000 becomes the fonts menu: one item per font (10000,
// ...), a lone "-" a separator (never at the top), or `emptyText` without
// fonts.
bool fillFrameFontsMenu(
    std::vector<FrameMenuItem>& menu, const std::vector<std::string>& fonts, const std::string& emptyText);
// Removes every sub-menu left empty, then every separator at the top, at the
// end or after another separator (at every depth).
void tidyFrameMenu(std::vector<FrameMenuItem>& menu);

// One signature: the PDF's name without extension, the first line of its
// text file (at most 100 characters) and four numbers from the next lines.
struct FrameSignature {
    std::string name;
    std::string description;
    double values[4] = {0, 0, 0, 0};
};
// Every "*.pdf" of the folder, sorted by name, that has a text file of the
// same name; a PDF without one is skipped and the rest still load.
std::vector<FrameSignature> loadFrameSignatures(const std::string& folder);

// The tool the set-up chooses: none without a document; the hand tool when
// start-up was asked to place the window by hand or the document forbids
// editing; else the tool of the initial-tool preference.
enum class FrameSetupTool { None, Hand, Preferred };
FrameSetupTool frameSetupTool(bool hasDocument, bool manualAction, bool mayEdit);
