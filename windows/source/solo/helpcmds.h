// The Help menu and the frame's notices: help topics (the on-line page when
// it answers, else the local copy), the tutorials, FAQ and support pages,
// the update check, the suggestions page, the text-format shortcuts and the
// text-overflow warning.
#pragma once
#include <string>

struct WebAccessOptions;

// The product's web addresses, product settings in the profile (section
// "Help": "Manual", "Support", "FAQ", "Tutorials"), empty by default. An
// empty address disables its item.
enum class ProductPage { Manual, Support, Faq, Tutorials };
std::string productPageAddress(ProductPage page);

// Where a help topic is looked for.
struct HelpPlace {
    std::string manualBase;  // the on-line manual's base address
    std::string product;     // "Quarn" gives the full help path
    int major = 0;           // the program's major version
    std::string language = "en";
    std::string programData; // the local copy lives in "<programData>/help"
};
// The on-line page of a topic: "<base>/help/<product>/<major>/<lang>/<topic>.html"
// for the product "Quarn", else "<base>/<topic>"; empty without a base.
std::string helpPageUrl(const HelpPlace& place, const std::string& topic);
// "<programData>/help/<lang>/<topic>.html".
std::string localHelpPath(const HelpPlace& place, const std::string& topic);

// What showHelpTopic opened.
enum class HelpShown { Nothing, WebPage, LocalFile };
// The web page when it answers with status 200, else the local copy when it
// exists (opened as a file only inside "<programData>/help"), else nothing.
// An empty topic does nothing.
HelpShown showHelpTopic(const std::string& topic, const HelpPlace& place, const WebAccessOptions* options = nullptr);
// The program's own place (settings, version, program data).
HelpPlace programHelpPlace();
HelpShown showHelpTopic(const std::string& topic);

// The support page; string 526 with the address when it cannot be opened.
void openSupportPage();

// The text-overflow warning (command 40142): nothing once its
// "OversetWarning"/"DontAskAgain" is non-zero; otherwise the notice, whose
// check box stores that value.
void showOversetWarning();
// The text-format shortcuts (command 3012): the text editor's key map.
void showShortcuts();
// The text the shortcuts notice lists: one "<key>\t<command>" line a binding.
std::string shortcutsText();

// The suggestions page (command 3120), modal: where suggestions go, the
// support address when the product has one.
void showSuggestions();
std::string suggestionsText();

// Registers the Help commands and the notices on the frame's level.
void registerHelpCommands();
