/*
 * Finds, names, sets, reads and presses Qt widgets for scripted runs, and routes synthetic mouse
 * and key events into a page view. A window's widget tree is filtered down to controls, each gets
 * a name worked out from its object name, role, captions or neighbours, and filling, pressing and
 * state lines all look controls up by that name. Setting a control imitates a user: the tab page
 * comes forward, focus moves, and signals that Qt sends only for user actions are emitted by hand.
 * The one state kept between calls is the widget holding the mouse, which ties a press to the
 * moves and release after it.
 */
#include "windows/source/solo/driverwidgets.h"
#include "windows/source/solo/testdriver.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <cstring>

namespace {

// The order must match kKindWords, because a kind is cast to int to pick its word.
enum class Kind { None, Button, Edit, Combo, List, Static };

// Indexed by Kind. The empty first word stands for None, and numberedName skips it, since each
// object name starts with an empty prefix.
const char* const kKindWords[] = {"", "button", "edit", "combo", "list", "static"};

// Goes by Qt base class, so subclasses count too: a date box is a spin box and therefore an edit.
// The classes tested lie on separate branches of Qt's hierarchy, so the order of the tests does
// not change the result. A null widget gives None, because qobject_cast passes null through.
Kind kindOf(const QWidget* w)
{
    if (qobject_cast<const QAbstractButton*>(w))
        return Kind::Button;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
        || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return Kind::Edit;
    if (qobject_cast<const QComboBox*>(w))
        return Kind::Combo;
    if (qobject_cast<const QAbstractItemView*>(w))
        return Kind::List;
    if (qobject_cast<const QLabel*>(w))
        return Kind::Static;
    return Kind::None;
}

// Nine digits at most keeps toInt() within range: 999999999 still fits a 32-bit int. An empty text
// is refused, so callers may look at the first character after a true result.
bool allDigits(const QString& text)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (QChar c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "edit1302" as it is; "1302" with the widget's kind in front.
std::string numberedName(const QWidget* control, Kind kind)
{
    const QString object = control->objectName();
    for (const char* word : kKindWords) {
        if (!*word || !object.startsWith(QLatin1String(word)))
            continue;
        QString number = object.mid(int(std::strlen(word)));
        // For "edit1302" the word "edit" is cut off and "1302" remains, so the name stands;
        // "editor" leaves "or" and the search goes on. The word is taken from the object name, not
        // checked against the widget's real kind.
        if (allDigits(number) && number[0] != '0')
            return object.toStdString();
    }
    // An object name of "1302" on a line edit becomes "edit1302". A widget of kind None has no
    // word to put in front.
    if (allDigits(object) && object[0] != '0' && kind != Kind::None)
        return kKindWords[int(kind)] + object.toStdString();
    return {};
}

// The label's text as the user reads it: "<b>Name</b>" gives "Name". In AutoText mode
// mightBeRichText decides whether the markup counts, so that plain text holding a "<" is not run
// through the HTML reader without need.
QString plainText(const QLabel* label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText();
}

// A buddy link is stored only in the label, so the way back from a control is a search through all
// labels of its window. The first label found wins.
const QLabel* buddyLabel(const QWidget* control)
{
    for (const QLabel* label : control->window()->findChildren<QLabel*>())
        if (label->buddy() == control)
            return label;
    return nullptr;
}

// The option button just before the control in the tab order (labels and
// other widgets that take no focus passed over).
const QAbstractButton* optionBefore(const QWidget* control)
{
    const QWidget* w = control;
    // The focus chain is a ring, so coming back to the control means nothing was found; the step
    // limit bounds the walk in any case.
    for (int steps = 0; steps < 1000; ++steps) {
        w = w->previousInFocusChain();
        if (!w || w == control)
            return nullptr;
        if (w->window() != control->window() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (qobject_cast<const QRadioButton*>(w) || qobject_cast<const QCheckBox*>(w))
            return static_cast<const QAbstractButton*>(w);
        // The nearest widget that takes Tab decides. If it is no option button the control gets no
        // borrowed name, so of two boxes after one option only the first is named by it.
        return nullptr;
    }
    return nullptr;
}

// Whether a widget is a part of another control (a combo's line edit, a spin
// box's, an editor inside a list, a tab bar's scroll buttons).
bool partOfControl(const QWidget* w, const QWidget* window)
{
    // Climbs from the parent up to, but not including, the window. Buttons and labels do not count
    // as holders, so a control placed inside one is still a control of its own. The tab bar is
    // tested by class because it has no Kind.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        Kind kind = kindOf(p);
        if (kind == Kind::Edit || kind == Kind::Combo || kind == Kind::List || qobject_cast<const QTabBar*>(p))
            return true;
    }
    return false;
}

// A label that names another control is its caption, not a control.
bool captionLabel(const QWidget* w)
{
    auto* label = qobject_cast<const QLabel*>(w);
    // A label with a number of its own stays a control even when it has a buddy, so a script can
    // still read or click it.
    return label && label->buddy() && numberedName(w, Kind::Static).empty();
}

// The pages of tabbed sheets that hold the control come to the front.
void showPageOf(QWidget* window, QWidget* control)
{
    // QTabWidget keeps its pages in a QStackedWidget, so a page is a widget whose parent is the
    // stack and whose grandparent is the tab widget. The climb goes on after a hit, so with nested
    // tabs each level is switched.
    for (QWidget* w = control; w && w != window; w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(w) >= 0)
            tabs->setCurrentWidget(w);
    }
}

void typeInto(QLineEdit* edit, const QString& text)
{
    // Typing over a selection replaces it; the box's validator and length
    // limit take the text as they take keys, and textEdited is sent.
    edit->selectAll();
    // An empty text only deletes the selection, which is how a script clears a box.
    edit->insert(text);
}

// The user moves on from a box: its focus goes, and the box ends its
// editing as it does then. A box that never had the focus (its window not
// active) is told directly.
template <typename Finish>
void leaveBox(QWidget* box, Finish finish)
{
    // Just one of the two ways runs, so the end of editing is not announced twice: losing the
    // focus already makes the box finish by itself.
    if (box->hasFocus())
        box->clearFocus();
    else
        finish();
}

// QAbstractSpinBox::lineEdit() is protected, so the inner box is found as a direct child instead.
QLineEdit* spinLineEdit(QAbstractSpinBox* spin)
{
    return spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

// A whole number within the count is an index; else the first item of that
// text; -1 when neither.
template <typename TextOf>
int itemIndex(const std::string& value, int count, TextOf textOf)
{
    QString text = QString::fromStdString(value);
    // The index reading wins over the text. In a list of "1", "2", "3" the value "2" picks index
    // 2, the item "3"; the value "12" is beyond the count and is looked up as text.
    if (allDigits(text) && text.toInt() < count)
        return text.toInt();
    for (int i = 0; i < count; ++i)
        if (textOf(i) == text)
            return i;
    return -1;
}

QAbstractButton* boxButton(QDialog* dialog, QDialogButtonBox::ButtonRole role)
{
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        // findChildren also reaches into dialogs parented to this one; their button boxes belong
        // to another window and must not be pressed here.
        if (box->window() != dialog)
            continue;
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == role)
                return button;
    }
    return nullptr;
}

QAbstractButton* defaultButton(QDialog* dialog)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->window() == dialog && button->isDefault())
            return button;
    return nullptr;
}

// A QPointer, so that it turns null by itself when the widget holding the mouse is destroyed
// between a press and its release.
QPointer<QWidget>& mouseGrab()
{
    static QPointer<QWidget> widget;
    return widget;
}

} // namespace

// The name comes from the meta-object: a dialog class without Q_OBJECT reports its nearest base
// class that has it.
std::string driverDialogName(const QWidget* dialog)
{
    return dialog ? dialog->metaObject()->className() : "";
}

std::string driverCaptionName(const QString& caption)
{
    QString text;
    for (int i = 0; i < caption.size(); ++i) {
        // "Save && &Exit..." becomes "Save & Exit...": the pair yields one "&" and the second of
        // it is skipped, while the single marker before "E" is dropped.
        if (caption[i] != '&') {
            text += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
            text += '&';
            ++i;
        }
    }
    // Repeats until nothing more comes off, since removing one ending can uncover another: "Range:
    // ..." loses the dots, then the blank, then the colon, and leaves "Range". The single ellipsis
    // character counts like three dots.
    for (;;) {
        text = text.trimmed();
        if (text.endsWith(QLatin1String("...")))
            text.chop(3);
        else if (text.endsWith(QChar(0x2026)) || text.endsWith(':'))
            text.chop(1);
        else
            break;
    }
    return text.toStdString();
}

// Tries the sources from most to least specific: number, OK or Cancel of a button box, accessible
// name, caption, and last the option button before it. The first that applies decides, so scripts
// depend on this order. An empty result means the control cannot be addressed sensibly by name.
std::string driverControlName(const QWidget* control)
{
    if (!control)
        return {};
    Kind kind = kindOf(control);
    std::string name = numberedName(control, kind);
    if (!name.empty())
        return name;
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        // Standard buttons are direct children of their box, so the parent tells whether the role
        // can be asked. standardButton takes a non-const pointer, hence the cast; nothing is
        // changed.
        if (auto* box = qobject_cast<const QDialogButtonBox*>(control->parentWidget())) {
            QDialogButtonBox::StandardButton which = box->standardButton(const_cast<QAbstractButton*>(button));
            if (which == QDialogButtonBox::Ok)
                return "button1";
            if (which == QDialogButtonBox::Cancel)
                return "button2";
        }
    }
    if (!control->accessibleName().isEmpty())
        return driverCaptionName(control->accessibleName());
    switch (kind) {
    case Kind::Button: return driverCaptionName(static_cast<const QAbstractButton*>(control)->text());
    case Kind::Static: return driverCaptionName(plainText(static_cast<const QLabel*>(control)));
    case Kind::Edit:
    case Kind::Combo:
    case Kind::List:
        if (const QLabel* label = buddyLabel(control))
            name = driverCaptionName(plainText(label));
        if (name.empty()) {
            if (const QAbstractButton* option = optionBefore(control)) {
                // The recursion goes one level deep: an option is a button, and the button case
                // never looks for another option. An edit after the option "Page" becomes "Page
                // box"; a combo or list gets " list".
                std::string optionName = driverControlName(option);
                if (!optionName.empty())
                    name = optionName + (kind == Kind::Edit ? " box" : " list");
            }
        }
        return name;
    case Kind::None: break;
    }
    return {};
}

// The argument must be a top-level window, because each widget is kept only if its window() is
// that very one; this also leaves out the contents of child dialogs. Hidden and disabled controls
// are included, so callers test for those themselves.
std::vector<QWidget*> driverControls(QWidget* window)
{
    std::vector<QWidget*> controls;
    if (!window)
        return controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || kindOf(w) == Kind::None || partOfControl(w, window) || captionLabel(w))
            continue;
        controls.push_back(w);
    }
    return controls;
}

// Names are not unique by construction. With two controls of the same name only the earlier one in
// the widget tree can be reached.
QWidget* driverFindControl(QWidget* window, const std::string& name)
{
    for (QWidget* control : driverControls(window))
        if (driverControlName(control) == name)
            return control;
    return nullptr;
}

std::string driverFill(QWidget* window, const std::string& name, const std::string& value)
{
    QWidget* control = driverFindControl(window, name);
    if (!control)
        return "no control " + driverQuoted(name);
    // Must come before the visibility test below: a control on a tab page that lies behind another
    // counts as hidden until its page is shown.
    showPageOf(window, control);
    if (!control->isEnabled())
        return "disabled control " + driverQuoted(name);
    // Asks about visibility relative to the window, so the test also works while the window itself
    // is not on the screen.
    if (!control->isVisibleTo(window))
        return "hidden control " + driverQuoted(name);
    const QString text = QString::fromStdString(value);
    const std::string bad = "bad value " + driverQuoted(value) + " for " + driverQuoted(name);
    const std::string noItem = "no item " + driverQuoted(value) + " in " + driverQuoted(name);

    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (value == "click") {
            button->click();
            return {};
        }
        if ((value != "on" && value != "off") || !button->isCheckable())
            return bad;
        auto* check = qobject_cast<QCheckBox*>(button);
        auto state = [&] {
            // A partly checked box reports 2, which equals neither wanted value, so the loop below
            // keeps clicking. From unchecked, "on" passes through 2 and arrives at 1 with the
            // second click.
            if (check)
                return check->checkState() == Qt::Checked ? 1 : check->checkState() == Qt::Unchecked ? 0 : 2;
            return button->isChecked() ? 1 : 0;
        };
        const int want = value == "on" ? 1 : 0;
        // A three-state box may take two clicks; an option button cannot be
        // clicked off.
        for (int clicks = 0; clicks < 3 && state() != want; ++clicks)
            button->click();
        return state() == want ? std::string() : bad;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setFocus(Qt::MouseFocusReason);
        typeInto(edit, text);
        leaveBox(edit, [edit] {
            // Leaving a box ends its editing only when its validator takes the text.
            if (edit->hasAcceptableInput())
                emit edit->editingFinished();
        });
        return {};
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        spin->setFocus(Qt::MouseFocusReason);
        if (QLineEdit* line = spinLineEdit(spin))
            typeInto(line, text);
        leaveBox(spin, [spin] {
            // The typed text has to become the spin box's value before editingFinished goes out,
            // or its receivers would read the old value.
            spin->interpretText();
            emit spin->editingFinished();
        });
        return {};
    }
    if (auto* edit = qobject_cast<QTextEdit*>(control)) {
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        // Inserted as plain text, so markup in the value stays as typed characters. These editors
        // have no editingFinished signal, so nothing is sent afterwards.
        edit->insertPlainText(text);
        return {};
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        edit->insertPlainText(text);
        return {};
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        int index = itemIndex(value, combo->count(), [combo](int i) { return combo->itemText(i); });
        // Free text is typed only when the value matches no item, so an existing index or item
        // text takes precedence even in an editable combo.
        if (index < 0 && combo->isEditable() && combo->lineEdit()) {
            combo->setFocus(Qt::MouseFocusReason);
            typeInto(combo->lineEdit(), text);
            emit combo->lineEdit()->editingFinished();
            return {};
        }
        if (index < 0)
            return noItem;
        combo->setCurrentIndex(index);
        // setCurrentIndex never sends the activated signals, which Qt keeps for choices made by a
        // user. They are sent here even when the index was already current, as picking the same
        // item again would do.
        emit combo->activated(index);
        emit combo->textActivated(combo->itemText(index));
        return {};
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        QAbstractItemModel* model = view->model();
        if (!model)
            return noItem;
        // Rows are counted below the view's root index, which need not be the top of the model.
        const QModelIndex root = view->rootIndex();
        QModelIndex item;
        if (allDigits(text) && text.toInt() < model->rowCount(root))
            item = model->index(text.toInt(), 0, root);
        // Tried when the value is no usable row number. The match is recursive, so in a tree an
        // item below a closed branch is found too; the first hit is taken.
        if (!item.isValid() && model->rowCount(root) > 0) {
            QModelIndexList hits = model->match(model->index(0, 0, root), Qt::DisplayRole, text, 1,
                Qt::MatchExactly | Qt::MatchRecursive);
            if (!hits.isEmpty())
                item = hits.first();
        }
        if (!item.isValid())
            return noItem;
        view->setFocus(Qt::MouseFocusReason);
        view->scrollTo(item);
        view->setCurrentIndex(item);
        // Making an item current only moves to it; activated is what a double click or Enter
        // sends, and it is sent last so that receivers see the new current item.
        emit view->activated(item);
        return {};
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (value != "click")
            return bad;
        static const QRegularExpression href(QStringLiteral("href\\s*=\\s*[\"']([^\"']*)[\"']"));
        QRegularExpressionMatch link = href.match(label->text());
        // A plain-text label shows its tags literally and so has no link. Otherwise the first
        // quoted href is reported: for <a href="page2"> the signal carries "page2".
        if (label->textFormat() != Qt::PlainText && link.hasMatch()) {
            emit label->linkActivated(link.captured(1));
            return {};
        }
        // A link that draws itself takes a click in its middle.
        QPointF middle = QRectF(label->rect()).center();
        QPointF global = label->mapToGlobal(middle);
        QMouseEvent press(QEvent::MouseButtonPress, middle, middle, global, Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(label, &press);
        // The release names the left button as its cause but reports none as held, since Qt's
        // button state is the one after the event.
        QMouseEvent release(
            QEvent::MouseButtonRelease, middle, middle, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &release);
        return {};
    }
    return bad;
}

bool driverTypeIntoFocus(QWidget* window, const std::string& text)
{
    // The window remembers its focus widget while it is inactive, so this works without the window
    // being in front.
    QWidget* focus = window ? window->focusWidget() : nullptr;
    QLineEdit* edit = qobject_cast<QLineEdit*>(focus);
    QAbstractSpinBox* spin = qobject_cast<QAbstractSpinBox*>(focus);
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        edit = combo->lineEdit();
    if (spin)
        edit = spinLineEdit(spin);
    if (!edit)
        return false;
    typeInto(edit, QString::fromStdString(text));
    // Brings the spin box's value up to date with the text; the focus stays, so editing is not
    // finished here.
    if (spin)
        spin->interpretText();
    return true;
}

std::string driverDialogState(QWidget* window)
{
    std::string line = "dialog " + driverQuoted(window ? window->windowTitle().toStdString() : std::string());
    for (QWidget* control : driverControls(window)) {
        // Leaves out only controls hidden in their own right. Those on a tab page behind another
        // are still listed.
        if (control->isHidden())
            continue;
        std::string name = driverControlName(control);
        if (name.empty())
            continue;
        QString value;
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            if (!button->isCheckable())
                continue;
            auto* check = qobject_cast<QCheckBox*>(button);
            // Tested before isChecked(), which is also true for a partly checked box.
            if (check && check->checkState() == Qt::PartiallyChecked)
                value = QStringLiteral("mixed");
            else
                value = button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // Any echo mode other than Normal gives one asterisk per character, so the length
            // shows but the text does not.
            value = edit->echoMode() == QLineEdit::Normal ? edit->text() : QString(edit->text().size(), '*');
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
            value = spin->text();
        } else if (auto* edit = qobject_cast<QTextEdit*>(control)) {
            value = edit->toPlainText();
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
            value = edit->toPlainText();
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            value = QString::number(combo->currentIndex()) + ':' + combo->currentText();
        } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
            QModelIndex current = view->currentIndex();
            // The row is the one under the item's own parent, so in a tree it is not a position in
            // the whole list. With no current item the value is "-1:".
            value = current.isValid() ? QString::number(current.row()) + ':' + current.data().toString()
                                      : QStringLiteral("-1:");
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            // A label named by its own text is a caption, not a value.
            value = plainText(label);
            if (driverCaptionName(value) == name)
                continue;
        }
        // The "!" follows the name after quoting: a disabled "From box" holding 3 reads "From
        // box"!=3, with the quotes.
        line += ' ' + driverWord(name) + (control->isEnabled() ? "" : "!") + '=' + driverWord(value.toStdString());
    }
    return line;
}

// Each step runs only if the one before found no button, so a Yes without a Yes button falls to
// the OK search and a No to the Cancel search. The default button is tried only when accepting, as
// it usually confirms. A dialog with no button at all is closed directly.
void driverPress(QDialog* dialog, DriverPress press)
{
    if (!dialog)
        return;
    const bool accepting = press == DriverPress::Ok || press == DriverPress::Yes;
    QAbstractButton* button = nullptr;
    if (press == DriverPress::Yes)
        button = boxButton(dialog, QDialogButtonBox::YesRole);
    else if (press == DriverPress::No)
        button = boxButton(dialog, QDialogButtonBox::NoRole);
    if (!button)
        button = qobject_cast<QAbstractButton*>(driverFindControl(dialog, accepting ? "button1" : "button2"));
    if (!button)
        button = boxButton(dialog, accepting ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
    if (!button && accepting)
        button = defaultButton(dialog);
    if (!button) {
        if (accepting)
            dialog->accept();
        else
            dialog->reject();
        return;
    }
    // A button the user cannot press is not pressed: the dialog stays open.
    if (button->isEnabled() && button->isVisibleTo(dialog))
        button->click();
}

std::string driverWord(const std::string& text)
{
    // Quotes keep an answer line splittable at blanks, and an empty word visible. A backslash also
    // forces quotes, because it is the escape character inside them.
    if (text.empty() || text.find_first_of(" \t\r\n\"\\") != std::string::npos)
        return driverQuoted(text);
    return text;
}

std::string driverQuoted(const std::string& text)
{
    return '"' + testDriverEscape(text) + '"';
}

bool driverOwns(const QWidget* owner, const QWidget* widget)
{
    // parentWidget() goes on across window borders, where QWidget::isAncestorOf stops. A null
    // widget is owned by nobody.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == owner)
            return true;
    return false;
}

QWidget* driverMouseTarget(QWidget* viewport, const QPoint& point, QPoint* local)
{
    // The viewport of a scroll area is its child, and pop-ups may be parented to the area itself,
    // so ownership is judged from the parent.
    QWidget* view = viewport->parentWidget() ? viewport->parentWidget() : viewport;
    const QPoint global = viewport->mapToGlobal(point);
    // A window of the view's own lying over the point: the last one shown
    // of them lies on top.
    QWidget* over = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == viewport->window() || !top->isVisible() || !driverOwns(view, top))
            continue;
        if (top->geometry().contains(global))
            over = top;
    }
    QWidget* target = nullptr;
    if (over) {
        // childAt gives null where the window has no child at the point; the window itself then
        // takes the event.
        target = over->childAt(over->mapFromGlobal(global));
        if (!target)
            target = over;
    } else {
        target = viewport->childAt(point);
        if (!target)
            target = viewport;
    }
    if (local)
        *local = target->mapFromGlobal(global);
    return target;
}

void driverSendMouse(QWidget* viewport, QEvent::Type type, const QPoint& point, Qt::MouseButton button,
    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    const QPoint global = viewport->mapToGlobal(point);
    QPoint local;
    QWidget* target = nullptr;
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    // A press is always aimed afresh; moves and releases follow the held widget even when the
    // point has left it.
    if (!press && mouseGrab()) {
        target = mouseGrab();
        local = target->mapFromGlobal(global);
    } else {
        target = driverMouseTarget(viewport, point, &local);
    }
    // A press with the left button held stores the target, moves with it held keep it, and the
    // release with no button left clears it. This is done before sending, since a handler may
    // destroy the widget.
    mouseGrab() = buttons == Qt::NoButton ? nullptr : target;
    QPoint scene = target->mapTo(target->window(), local);
    QMouseEvent event(type, QPointF(local), QPointF(scene), QPointF(global), button, buttons, modifiers);
    // The application gives the focus on a press and hands an event the
    // widget ignores to its parent, as for a real click.
    QCoreApplication::sendEvent(target, &event);
}

QWidget* driverKeyTarget(QWidget* view)
{
    QWidget* focus = QApplication::focusWidget();
    // The application has no focus widget while none of its windows is active; the window's
    // remembered one is used instead.
    if (!focus && view->window())
        focus = view->window()->focusWidget();
    if (focus && driverOwns(view, focus))
        return focus;
    view->setFocus(Qt::OtherFocusReason);
    return view;
}

bool driverStopProgress(QDialog* progress)
{
    if (!progress)
        return false;
    QAbstractButton* stop = boxButton(progress, QDialogButtonBox::RejectRole);
    // Without an enabled rejecting button, the first push button of this dialog that is enabled
    // and visible serves as the stop.
    if (!stop || !stop->isEnabled()) {
        stop = nullptr;
        for (QPushButton* button : progress->findChildren<QPushButton*>())
            if (button->window() == progress && button->isEnabled() && button->isVisibleTo(progress)) {
                stop = button;
                break;
            }
    }
    if (!stop || !stop->isEnabled())
        return false;
    stop->click();
    return true;
}
