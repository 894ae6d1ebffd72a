// Small services the GUI calls everywhere: window placement kept in the
// profile by window name, the system font folder, settings the installer
// wrote, the user's name and the translation languages in the profile, the
// system's text for an error number, sleeps, and opening the spell checker.
// Nothing here keeps state of its own. Qt appears only where a window does.
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>
#include <string>
#include <vector>

class QPushButton;
class QWidget;
struct SpellChecker;

// Window placement: "Window Positions"/<name> holds "left top width height"
// in screen pixels, "Window Maximised"/<name> "TRUE" or "FALSE";
// "Window Minimised"/<name> is only read.

// Stores the window's placement: its normal size (a maximised or minimised
// window is shown normally first and stays so), the left and top of its frame,
// an edge just off the screen (-19 to -1) counted as 0 and the width or height
// shrunk by as much.
void saveWindowPlacement(const char* name, QWidget* window);
// The stored placement kept on the primary screen's available area; state 1
// maximised, -1 minimised, 0 normal. false when no readable position is
// stored (the outputs other than state are then untouched).
bool readWindowPlacement(const char* name, int* left, int* top, int* width, int* height, int* state);
// The same kept on a screen area of the given size whose top left is 0, 0.
bool readWindowPlacementOn(const char* name, int screenWidth, int screenHeight, int* left, int* top,
    int* width, int* height, int* state);
// Keeps a window on a screen of the given size: width and height at most the
// screen's, then left at most screen width - width and top at most screen
// height - height, and any value below 0 becomes 0.
void clampWindowPlacement(int* left, int* top, int* width, int* height, int screenWidth, int screenHeight);
// Moves the window's frame to the stored left and top, kept on the window's
// screen; its size and state are left as they are. Nothing happens when no
// readable position is stored.
void restoreWindowPlacement(const char* name, QWidget* window);
void restoreDialogPlacement(const char* name, QWidget* dialog);

// The system's font folder as a new string (free()), or null after telling
// the user how to name one: the first existing folder of fontconfig's
// configuration, /usr/share/fonts and /usr/local/share/fonts; else the first
// word of "fontpath.txt" in the program's folder, then in its data folder.
char* getSystemFontPath();
// The search behind getSystemFontPath over given folders: the first existing
// candidate, else the first word of "fontpath.txt" in the first of
// textFolders that has one, else the message box (naming the last of
// textFolders as the place for the file) and null.
char* getSystemFontPathFrom(const std::vector<std::string>& candidates, const std::vector<std::string>& textFolders);

// A value the installer wrote, by company, product and value name: the user's
// <settings folder>/installer.ini first, then quarn/installer.ini in each
// folder of $XDG_CONFIG_DIRS (default /etc/xdg), each in the section
// "SOFTWARE\<company>\<product>"; the default when none has it. Section and
// value names compare ignoring ASCII case, as the registry's do.
std::string readInstallerSetting(
    const char* company, const char* product, const char* valueName, const char* defaultValue);

// The user's name in the profile ("GeneralInfo"/"UserName").
bool hasProfileUserName();
// Copies the name, cut at a whole character, or an empty string.
void getProfileUserName(IChar* buffer, size_t capacity);
void setProfileUserName(const IChar* name);

// The translation service's source and target language indexes
// ("GeneralInfo"/"SourceLang", "TargetLang"); -1 when missing.
void getTranslationLanguages(int* source, int* target);
void setTranslationLanguages(int source, int target);

// The system's text for an errno value, cut at its first line break; the
// string-table text 2000 (with the number where it asks for one) when the
// system has none.
void getSystemErrorText(int code, std::string* text);

void sleepSeconds(int seconds);
void sleepMilliseconds(int milliseconds);

// The spell checker for a language on the program's and the user's "Aspell"
// folders (the user's "personal" folder made), with a reference the caller
// gives back with olkSpellCheckerRelease; null when it cannot be made.
SpellChecker* openSpellChecker(const char* language);
// Whether a checker for the language can be made (one is made and dropped).
bool canOpenSpellChecker(const char* language);

// The OK (id 1, the default button), Cancel (id 2) and Help (id 3153)
// buttons every dialog template ends with, made as children of the dialog.
void makeDialogButtons(QWidget* dialog, QPushButton** ok, QPushButton** cancel, QPushButton** help);
