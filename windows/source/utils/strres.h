// Texts of the GUI's string table in the forms callers need (UTF-32 "wide",
// 16-bit istr, UTF-8, 8-bit with escapes), the library error texts, the
// document-information labels, two localisable numbers, and a message box that
// can close itself after a time-out. Every load takes the buffer's capacity
// and cuts at a whole character, always terminating.
#pragma once
#include "global/core/olktypes.h"

#include <QObject>
#include <cstddef>
#include <initializer_list>
#include <string>

class QWidget;

// Capacities in units of the buffer (wide: char32_t, istr: IChar, bytes).
char32_t* loadStringResourceW(char32_t* buffer, size_t capacity, int id);
IChar* loadStringResourceIstr(IChar* buffer, size_t capacity, int id);
// With a null buffer, the process-wide 512-byte buffer (overwritten by each
// such call; GUI thread only).
char* loadStringResourceUTF8(char* buffer, int id, size_t capacity = 512);
char* loadDocInfoLabelUTF8(char* buffer, int n, size_t capacity = 512);
char32_t* loadErrorMessageW(char32_t* buffer, size_t capacity, int code);
char* loadErrorMessageC(char* buffer, size_t capacity, int code);
char32_t* loadCopyProtectedMessage(char32_t* buffer, size_t capacity);
int loadDefaultTableIndex();
int loadLastTableIndex();
// The same texts as UTF-8 strings, for C++ callers.
std::string loadStringResource(int id);
std::string loadErrorMessageUTF8(int code);
// The string with each "%s" in turn replaced by the next argument (texts
// from files and users never reach a printf format).
std::string loadStringResourceWith(int id, std::initializer_list<std::string> args);

// The size of the process-wide buffer of loadStringResourceUTF8.
constexpr size_t kStringResourceBufferBytes = 512;

// A message box that may close itself: Show keeps the caption, starts the
// time-out when timed, and shows the box modally; when the time-out passes
// the box it showed is closed as if the user had closed it. Only that box:
// another window with the same caption is left alone. Show returns the ID of
// the answer (msgbox.h).
class CMsgBox : public QObject
{
    Q_OBJECT
public:
    explicit CMsgBox(QWidget* parent);
    int Show(const std::string& text, const std::string& caption, int timeoutMs, unsigned type, bool timed);
    const std::string& caption() const { return caption_; }

private:
    QWidget* parent_;
    std::string caption_;
};
