#include "platform/qt/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <utility>
#include <vector>

namespace {

MsgBoxPresenter presenter;

using Button = QMessageBox::StandardButton;

// The buttons of a type in the order the user reads them (the order the
// default-button flags count in). An unknown type shows OK alone.
std::vector<Button> buttonsOf(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MB_YESNO:
        return {QMessageBox::Yes, QMessageBox::No};
    case MB_RETRYCANCEL:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok};
    }
}

// The button that closing the box stands for.
Button closingButton(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort;
    case MB_YESNO:
        return QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconOf(unsigned type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int idOf(Button button)
{
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

} // namespace

void msgBoxSetPresenter(MsgBoxPresenter p) { presenter = std::move(p); }

QMessageBox* msgBoxMake(QWidget* parent, const std::string& text, const std::string& caption, unsigned type)
{
    auto* box = new QMessageBox(parent);
    box->setIcon(iconOf(type));
    box->setWindowTitle(QString::fromStdString(caption));
    // Texts carry file names and library messages: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    std::vector<Button> buttons = buttonsOf(type);
    QMessageBox::StandardButtons set;
    for (Button b : buttons)
        set |= b;
    box->setStandardButtons(set);
    size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    box->setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]);
    box->setEscapeButton(closingButton(type));
    return box;
}

int msgBoxAnswer(const QMessageBox& box, unsigned type)
{
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return idOf(closingButton(type));
    Button which = box.standardButton(clicked);
    return which == QMessageBox::NoButton ? idOf(closingButton(type)) : idOf(which);
}

int msgBoxShowFor(QWidget* parent, const std::string& text, const std::string& caption, unsigned type,
    int timeoutMs)
{
    if (presenter) {
        // A copy, so a presenter that replaces itself is not destroyed mid-call.
        MsgBoxPresenter answer = presenter;
        return answer(MsgBoxRecord{caption, text, type});
    }
    // Without an application there is no one to show the box to.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return idOf(closingButton(type));
    // The box is its parent's child: if the parent goes while the box is open,
    // the box goes with it, and the answer is that of closing it.
    QPointer<QMessageBox> box(msgBoxMake(parent, text, caption, type));
    if (timeoutMs > 0) {
        // The timer belongs to the box, so it closes this box and nothing else.
        QMessageBox* shown = box.data();
        QTimer::singleShot(timeoutMs, shown, [shown] { shown->close(); });
    }
    box->exec();
    if (!box)
        return idOf(closingButton(type));
    int id = msgBoxAnswer(*box, type);
    delete box.data();
    return id;
}

int msgBoxShow(QWidget* parent, const std::string& text, const std::string& caption, unsigned type)
{
    return msgBoxShowFor(parent, text, caption, type, 0);
}
