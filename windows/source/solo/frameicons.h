// The icons of the frame's commands. A command that a freedesktop icon theme
// names (document-open, zoom-in, edit-cut, go-next ...) takes the theme's
// icon, so the program looks at home on the user's desktop; the tools and
// commands no theme names take one of the program's own drawings
// (icons/<name>.svg in the program's data folder, made by
// resources/icons/make_svg_icons.py). Tool bars and menus share one action
// per command, so a menu item shows its button's icon.
#pragma once
#include <QIcon>
#include <QString>

#include <vector>

struct FrameCommandIcon
{
    int id;
    const char* themeName; // null: the theme has no name for it
    const char* own;       // the program's drawing: null when the theme's icon is enough
};

// Every command with an icon, once each.
const std::vector<FrameCommandIcon>& frameCommandIcons();
// The entry of a command, null when it has none.
const FrameCommandIcon* frameCommandIconEntry(int id);

// Makes theme icons findable wherever the program runs: the XDG icon folders
// join Qt's search path, and when the desktop names no theme that holds the
// standard icons (a bare X server, the offscreen platform), the first
// installed one of a few common themes is taken. Runs once; later calls do
// nothing.
void frameIconThemeSetup();
// The icon of a command: the theme's icon when the theme has it, else the
// program's drawing; a null icon for a command without either.
QIcon frameCommandIcon(int id);
// The file of one of the program's drawings ("tool-hand" gives
// <data>/icons/tool-hand.svg).
QString frameOwnIconPath(const char* name);
// The program's own icon (window and desktop entry).
QIcon frameProgramIcon();
