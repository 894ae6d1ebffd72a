// Message boxes on QMessageBox with the type flags and answers of the
// specification's message boxes. A presenter can be installed that records a
// box and answers it, so logic tests never block on a window.
#pragma once
#include <functional>
#include <string>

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
    MB_TYPEMASK = 0xF,
    MB_ICONMASK = 0xF0,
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
int msgBoxShow(QWidget* parent, const std::string& text, const std::string& caption, unsigned type);
