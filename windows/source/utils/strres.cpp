#include "windows/source/utils/strres.h"

#include "global/text/istr.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/strings.h"

#include <QString>
#include <QVector>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Library error code n has the text of id 2087 + n.
constexpr int kErrorMessageBase = 2087;
// Document-information label n has the text of id 11 + n.
constexpr int kDocInfoLabelBase = 11;
constexpr int kCopyProtectedId = 42;
constexpr int kDefaultTableIndexId = 2165;
constexpr int kLastTableIndexId = 2322;

char staticUtf8Buffer[kStringResourceBufferBytes];

// The id of an error code's text; -1 (no text) when the sum would not be an
// id at all.
int errorMessageId(int code)
{
    return code >= 0 && code <= INT_MAX - kErrorMessageBase ? kErrorMessageBase + code : -1;
}

const std::string& textOf(int id)
{
    static const std::string none;
    return id < 0 ? none : stringsGet(id);
}

// UTF-8 bytes into a buffer of capacity bytes: as many whole characters as
// fit before the terminator.
char* copyUtf8(char* buffer, size_t capacity, const std::string& text)
{
    if (!buffer || capacity == 0)
        return buffer;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // Step back off the continuation bytes of a character that does not fit.
    for (int back = 0;
         n > 0 && n < text.size() && back < 3 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; back++)
        n--;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return buffer;
}

char32_t* copyWide(char32_t* buffer, size_t capacity, const std::string& text)
{
    if (!buffer || capacity == 0)
        return buffer;
    const QVector<uint> chars = QString::fromStdString(text).toUcs4();
    size_t n
        = static_cast<size_t>(chars.size()) < capacity - 1 ? static_cast<size_t>(chars.size()) : capacity - 1;
    for (size_t i = 0; i < n; i++)
        buffer[i] = static_cast<char32_t>(chars[static_cast<int>(i)]);
    buffer[n] = 0;
    return buffer;
}

std::u16string toUtf16(const std::string& text)
{
    return QString::fromStdString(text).toStdU16String();
}

bool isHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

IChar* copyIstr(IChar* buffer, size_t capacity, const std::string& text)
{
    if (!buffer || capacity == 0)
        return buffer;
    const std::u16string units = toUtf16(text);
    size_t n = units.size() < capacity - 1 ? units.size() : capacity - 1;
    // A surrogate pair is one character: never keep its first half alone.
    if (n > 0 && n < units.size() && isHighSurrogate(units[n - 1]))
        n--;
    std::memcpy(buffer, units.data(), n * sizeof(IChar));
    buffer[n] = 0;
    return buffer;
}

// The 8-bit form of an istr (characters of 256 and above become the library's
// escapes), cut after the last whole character that fits: a character's
// escape is never split.
char* copyEscaped(char* buffer, size_t capacity, const std::string& text)
{
    if (!buffer || capacity == 0)
        return buffer;
    buffer[0] = 0;
    const std::u16string units = toUtf16(text);
    char* whole = istrtocAlloc(units.c_str());
    if (!whole)
        return buffer;
    size_t length = std::strlen(whole);
    if (length >= capacity) {
        // The escaped form is the pieces of the characters one after another;
        // keep the pieces that fit.
        length = 0;
        for (size_t i = 0; i < units.size();) {
            size_t count = isHighSurrogate(units[i]) && i + 1 < units.size() ? 2 : 1;
            IChar piece[3] = {units[i], count == 2 ? units[i + 1] : IChar(0), 0};
            size_t pieceLength = istrtocLength(piece);
            if (length + pieceLength > capacity - 1)
                break;
            length += pieceLength;
            i += count;
        }
    }
    std::memcpy(buffer, whole, length);
    buffer[length] = 0;
    std::free(whole);
    return buffer;
}

// A localisable number: the text read as a decimal number (0 when it is not
// one), less 1.
int numberLessOne(int id)
{
    const std::string& text = stringsGet(id);
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < INT_MIN + 1L || value > INT_MAX)
        value = 0;
    return static_cast<int>(value) - 1;
}

} // namespace

char32_t* loadStringResourceW(char32_t* buffer, size_t capacity, int id)
{
    return copyWide(buffer, capacity, textOf(id));
}

IChar* loadStringResourceIstr(IChar* buffer, size_t capacity, int id)
{
    return copyIstr(buffer, capacity, textOf(id));
}

char* loadStringResourceUTF8(char* buffer, int id, size_t capacity)
{
    if (!buffer) {
        buffer = staticUtf8Buffer;
        capacity = sizeof staticUtf8Buffer;
    }
    return copyUtf8(buffer, capacity, textOf(id));
}

char* loadDocInfoLabelUTF8(char* buffer, int n, size_t capacity)
{
    return loadStringResourceUTF8(
        buffer, n >= 0 && n <= INT_MAX - kDocInfoLabelBase ? kDocInfoLabelBase + n : -1, capacity);
}

char32_t* loadErrorMessageW(char32_t* buffer, size_t capacity, int code)
{
    return copyWide(buffer, capacity, textOf(errorMessageId(code)));
}

char* loadErrorMessageC(char* buffer, size_t capacity, int code)
{
    return copyEscaped(buffer, capacity, textOf(errorMessageId(code)));
}

char32_t* loadCopyProtectedMessage(char32_t* buffer, size_t capacity)
{
    return copyWide(buffer, capacity, textOf(kCopyProtectedId));
}

int loadDefaultTableIndex()
{
    return numberLessOne(kDefaultTableIndexId);
}

int loadLastTableIndex()
{
    return numberLessOne(kLastTableIndexId);
}

std::string loadStringResource(int id)
{
    return textOf(id);
}

std::string loadErrorMessageUTF8(int code)
{
    return textOf(errorMessageId(code));
}

std::string loadStringResourceWith(int id, std::initializer_list<std::string> args)
{
    std::string text = textOf(id);
    size_t from = 0;
    for (const std::string& arg : args) {
        size_t at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, arg);
        from = at + arg.size();
    }
    return text;
}

CMsgBox::CMsgBox(QWidget* parent)
    : QObject(nullptr)
    , parent_(parent)
{ }

int CMsgBox::Show(
    const std::string& text, const std::string& caption, int timeoutMs, unsigned type, bool timed)
{
    caption_ = caption;
    // The box closes itself by identity, not by looking for its caption among
    // the windows, so a window of the same title elsewhere stays open.
    // A time-out of 0 or less closes the box as soon as it is up.
    int closeAfter = timed ? (timeoutMs > 0 ? timeoutMs : 1) : 0;
    return msgBoxShowFor(parent_, text, caption, type, closeAfter);
}
