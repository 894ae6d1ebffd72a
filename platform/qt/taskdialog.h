// Task dialogs on QDialog: a window title, a main icon, a main instruction in
// larger bold type, content, radio buttons, common buttons, custom buttons as
// command links (the text after the first "\n" is the note line), a default
// button, a verification check box, details behind "See details" / "Hide
// details", a footer with its icon and links in the content. The dialog
// reports its notifications through a callback in the order the
// specification's task dialogs do.
#pragma once
#include <string>
#include <vector>

class QWidget;

// Flags (TASKDIALOG_FLAGS).
enum : unsigned {
    TDF_ENABLE_HYPERLINKS = 0x0001,
    TDF_USE_HICON_MAIN = 0x0002,
    TDF_USE_HICON_FOOTER = 0x0004,
    TDF_ALLOW_DIALOG_CANCELLATION = 0x0008,
    TDF_USE_COMMAND_LINKS = 0x0010,
    TDF_USE_COMMAND_LINKS_NO_ICON = 0x0020,
    TDF_EXPAND_FOOTER_AREA = 0x0040,
    TDF_EXPANDED_BY_DEFAULT = 0x0080,
    TDF_VERIFICATION_FLAG_CHECKED = 0x0100,
    TDF_SHOW_PROGRESS_BAR = 0x0200,
    TDF_SHOW_MARQUEE_PROGRESS_BAR = 0x0400,
    TDF_CALLBACK_TIMER = 0x0800,
    TDF_POSITION_RELATIVE_TO_WINDOW = 0x1000,
    TDF_RTL_LAYOUT = 0x2000,
    TDF_NO_DEFAULT_RADIO_BUTTON = 0x4000,
    TDF_CAN_BE_MINIMIZED = 0x8000,
};
// Common buttons.
enum : unsigned {
    TDCBF_OK_BUTTON = 0x01,
    TDCBF_YES_BUTTON = 0x02,
    TDCBF_NO_BUTTON = 0x04,
    TDCBF_CANCEL_BUTTON = 0x08,
    TDCBF_RETRY_BUTTON = 0x10,
    TDCBF_CLOSE_BUTTON = 0x20,
};
// Built-in icons (other values are icon resources of the program by id).
enum : int {
    TD_NO_ICON = 0,
    TD_WARNING_ICON = -1,
    TD_ERROR_ICON = -2,
    TD_INFORMATION_ICON = -3,
    TD_SHIELD_ICON = -4,
};
// Notifications (TDN codes).
enum : int {
    TDN_CREATED = 0,
    TDN_NAVIGATED = 1,
    TDN_BUTTON_CLICKED = 2,
    TDN_HYPERLINK_CLICKED = 3,
    TDN_TIMER = 4,
    TDN_DESTROYED = 5,
    TDN_RADIO_BUTTON_CLICKED = 6,
    TDN_DIALOG_CONSTRUCTED = 7,
    TDN_VERIFICATION_CLICKED = 8,
    TDN_HELP = 9,
    TDN_EXPANDO_BUTTON_CLICKED = 10,
};

struct TaskDialogButton {
    int id;
    std::string text; // UTF-8; "&" marks the mnemonic, "&&" a literal "&"
};

// The callback: the dialog (null after DESTROYED), the notification, its
// number argument (button, radio button, milliseconds, expanded, checked) and
// its text argument (a link's target), and the config's callbackData. For
// BUTTON_CLICKED a non-zero answer keeps the dialog open; for TIMER it resets
// the timer.
using TaskDialogCallback = long (*)(QWidget* dialog, int notification, long number, const char* text,
    void* callbackData);

struct TaskDialogConfig {
    QWidget* parent = nullptr;
    unsigned flags = 0;
    unsigned commonButtons = 0;
    std::string windowTitle;
    int mainIcon = TD_NO_ICON;
    std::string mainInstruction;
    std::string content; // links as <a href="...">text</a> with TDF_ENABLE_HYPERLINKS
    std::vector<TaskDialogButton> buttons;
    int defaultButton = 0;
    std::vector<TaskDialogButton> radioButtons;
    int defaultRadioButton = 0;
    std::string verificationText; // empty: no check box
    std::string expandedInformation; // empty: no details
    std::string expandedControlText; // "Hide details"
    std::string collapsedControlText; // "See details"
    int footerIcon = TD_NO_ICON;
    std::string footer;
    TaskDialogCallback callback = nullptr;
    void* callbackData = nullptr;
};

// Shows the dialog modally: 0 and the chosen button (a custom id, or IDOK,
// IDCANCEL, IDYES, IDNO ... for a common one), radio button and verification
// state; a negative code when it cannot be shown (E_INVALIDARG 0x80070057 for
// a config without buttons, content or instruction).
int taskDialogIndirect(const TaskDialogConfig& config, int* button, int* radioButton, bool* verificationChecked);

// The dialog being shown by the innermost taskDialogIndirect, for tests that
// click it (null when none).
QWidget* taskDialogActive();

// The parts of a shown dialog carry object names, so tests and callers can
// find them: "taskDialogInstruction", "taskDialogContent", "taskDialogDetails",
// "taskDialogExpando", "taskDialogVerification", "taskDialogFooter",
// "taskDialogButton<id>" (custom and common buttons), "taskDialogRadio<id>".
class QAbstractButton;
// The button of a shown dialog with that id (a custom id or IDOK, IDCANCEL ...
// of a common button), or the radio button with that id when radio is true;
// null when there is none.
QAbstractButton* taskDialogButton(QWidget* dialog, int id, bool radio = false);
