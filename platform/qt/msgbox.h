// Message boxes on QMessageBox with the type flags and answers of the
// specification's message boxes. A presenter can be installed that records a
// box and answers it, so logic tests never block on a window.
#pragma once
#include <functional>
#include <string>

class QMessageBox;
class QWidget;

enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONHAND = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_TYPEMASK = 0xF,
    MB_ICONMASK = 0xF0,
    MB_DEFMASK = 0xF00,
};
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

struct MsgBoxRecord {
    std::string caption;
    std::string text;
    unsigned type; // MB_ buttons | MB_ icon
};
// Answers a box instead of showing it (an ID); null shows real boxes again.
using MsgBoxPresenter = std::function<int(const MsgBoxRecord& box)>;
void msgBoxSetPresenter(MsgBoxPresenter presenter);

// Shows a modal box (or hands it to the presenter) and returns the ID of the
// button chosen; closing it without a button gives IDCANCEL, or IDOK for MB_OK.
// Closing means Esc or the title bar's close: the Cancel button where there is
// one, else No for MB_YESNO, Abort for MB_ABORTRETRYIGNORE. The text is shown
// as plain text, never as markup.
int msgBoxShow(QWidget* parent, const std::string& text, const std::string& caption, unsigned type);
// The same box, closed after timeoutMs as if the user had closed it (no
// time-out when timeoutMs <= 0). Only this box is closed, whatever other
// windows carry the same caption.
int msgBoxShowFor(QWidget* parent, const std::string& text, const std::string& caption, unsigned type,
    int timeoutMs);

// The pieces of msgBoxShow for a caller that runs the box itself: the box
// with the type's buttons, icon and default button (the caller owns it), and
// the ID its answer stands for once it has been closed.
QMessageBox* msgBoxMake(QWidget* parent, const std::string& text, const std::string& caption, unsigned type);
int msgBoxAnswer(const QMessageBox& box, unsigned type);
