// The shell's small facts and standard boxes that the controls call: the
// product's name and platform, the language of the user interface, and the
// message boxes that carry the libraries' last error. Start-up completes the
// rest of the shell's utility functions.
#pragma once
#include <string>

class QWidget;

// The product name ("Quarn" unless an edition sets another; empty allowed).
const std::string& getProductName();
void ensureProductName();
void setProductName(const std::string& name);
// "Win" unless a product sets another platform text.
const std::string& getPlatformName();
// The user interface's language tag ("en" until start-up chooses one); setting
// it loads that language's string table.
const std::string& getGuiLanguage();
bool setGuiLanguage(const std::string& tag);

// The main window the boxes belong to (null: none yet).
void setMainWindow(QWidget* window);
QWidget* getMainWindowHandle();

// true for IDOK or IDYES.
bool messageBoxWithError(const char* text, bool ask, bool withError);
bool messageBoxFromResource(int stringId, bool ask, bool withError);
