// The test driver's hands on widgets: how a script names a dialog and its
// controls, sets them as a user sets them, reads them back and presses OK;
// where its mouse and key events go in the page view; how a progress dialog
// is stopped. Plain functions over Qt widgets, so that a test drives them on
// any dialog.
//
// Names. A dialog is named by its class ("PasswordDlg"). A control that has
// a number is its kind and that number, as its object name carries it
// ("edit1302"; an object name of digits only takes the kind from the
// widget): `button` (push buttons, check boxes, option buttons), `edit`
// (line edits, spin boxes, text edits), `combo`, `list` (list, tree and
// table views), `static` (labels and links). The OK and Cancel of a button
// box are `button1` and `button2` when they carry no name of their own. Any
// other control is named by its accessible name when it has one, else by
// its caption without "&" markers, a trailing ":" or "...": a button's or
// label's own text, a box's or list's label (the label whose buddy it is).
// A list or box without a caption is named by the option button before it
// in the tab order plus " list" or " box" ("Standard size list", "Page
// box"). A dialog's own from-to boxes carry the accessible names "From box"
// and "To box".
#pragma once
#include <QEvent>
#include <QPoint>

#include <string>
#include <vector>

class QDialog;
class QString;
class QWidget;

std::string driverDialogName(const QWidget* dialog);
std::string driverControlName(const QWidget* control);
// A caption as a name: "&" markers out ("&&" is one "&"), then a trailing
// ":" or "..." and the blanks around.
std::string driverCaptionName(const QString& caption);
// The controls of a window in the order of its widget tree; the parts of a
// control (a combo's line edit, a view's scroll bars) are not controls.
std::vector<QWidget*> driverControls(QWidget* window);
// The first control of the window with that name, null when none has it.
QWidget* driverFindControl(QWidget* window, const std::string& name);

// Sets one control of a window as a user sets it, the tab page holding it
// shown first: a check box or option button "on" or "off" (clicked until it
// is), "click" a button or link, a list or combo an index (a whole number) or
// an item's text (then activated), a box the text typed (then
// editingFinished). "" when done, else the error for the answer line: no
// control "<name>", disabled control "<name>", hidden control "<name>", bad
// value "<value>" for "<name>", no item "<value>" in "<name>".
std::string driverFill(QWidget* window, const std::string& name, const std::string& value);
// Types the text into the window's focused box (a line edit, a spin box or
// an editable combo), in place of what it held; false when no box has the
// focus.
bool driverTypeIntoFocus(QWidget* window, const std::string& text);
// The window as it stands: dialog "<title>" and a "<name>=<value>" for each
// shown control that holds a value: a box's text (a password box's as asterisks), a list's or
// combo's "<index>:<text>", a check box's or option button's "on" or "off",
// a numbered label's text; "!" after the name of a disabled control. Names
// and values with blanks in double quotes.
std::string driverDialogState(QWidget* window);

// The buttons a driver's answer presses. Ok: button1, else the button box's
// accepting button, else the default button (a disabled one is not pressed:
// the dialog stays open), else accept(). Yes and No: the box's Yes or No
// button, else as Ok or Cancel. Cancel: button2, else the box's rejecting
// button, else reject().
enum class DriverPress { Ok, Yes, No, Cancel };
void driverPress(QDialog* dialog, DriverPress press);

// A word of an answer line: as it is, or in double quotes (with \" \\ \n)
// when it is empty or holds a blank, a quote or a line break.
std::string driverWord(const std::string& text);
// Always in double quotes, escaped the same way.
std::string driverQuoted(const std::string& text);

// Whether widget is owner or lies inside it, across windows (a pop-up whose
// parent is inside owner counts).
bool driverOwns(const QWidget* owner, const QWidget* widget);
// Where a click at a point of the view's viewport lands, as a real one
// would: a window the view owns lying over the point (a pop-up note, a
// field's drop-down list), else the viewport's child there (a field window)
// or the viewport; *local is the point in that widget.
QWidget* driverMouseTarget(QWidget* viewport, const QPoint& point, QPoint* local);
// Sends one mouse event at a viewport point to the widget under it; while a
// button is held, the widget that took the press takes the moves and the
// release, as the window system's grab does. buttons: those held after the
// event.
void driverSendMouse(QWidget* viewport, QEvent::Type type, const QPoint& point, Qt::MouseButton button,
    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
// Where typed keys go: the focus widget when the view owns it (a field
// window, a pop-up note, a field's drop-down list), else the view, which is
// given the focus first.
QWidget* driverKeyTarget(QWidget* view);

// Presses a progress dialog's Stop (its rejecting or only enabled button):
// false when none can be pressed. The driver never closes a progress dialog
// otherwise.
bool driverStopProgress(QDialog* progress);
