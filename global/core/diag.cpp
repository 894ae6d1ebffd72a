// Error slots and the diagnostic log.
#include "global/core/diag.h"


#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace {

// Every thread has its own slot. A fixed table shared by the process would
// make the errors of any thread beyond its size read as success.
thread_local OLKErrorSlot t_slot;

// The slot starts zeroed, so a thread's first call claims it. olkClearError drops the claim and
// the next call here takes it again, resetting the code but leaving the message text alone.
OLKErrorSlot* threadSlot()
{
    if (!t_slot.inUse) {
        t_slot.thread = pthread_self();
        t_slot.inUse = 1;
        t_slot.code = 0;
    }
    return &t_slot;
}

// With translated set, the text goes through ipGStr at each lookup; otherwise it is returned as it
// stands.
struct CodeText {
    int code;
    const char* text;
    bool translated;
};

// olkErrorCodeText searches this by code and takes the first match, so the order of rows is free
// but a second row for the same code would never be reached. A code without a row reads as
// "(Unknown)".
const CodeText kCodeTexts[] = {
    {OLK_E_NONE, "", false},
    {OLK_E_BUFFER_TOO_SMALL, "Buffer too small", true},
    {OLK_E_BAD_EXPRESSION, "Badly formed expression", true},
    {OLK_E_NO_SUCH_OBJECT, "No such object", true},
    {OLK_E_OUT_OF_MEMORY, "Out of memory", true},
    {OLK_E_OPEN_FAILED, "Open failed", true},
    {OLK_E_BAD_FILENAME, "Bad filename", true},
    {OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments", true},
    {OLK_E_MISSING_QUOTE, "Missing quote", true},
    {OLK_E_UNKNOWN_MACRO, "Unknown macro", true},
    {OLK_E_MISSING_ARGUMENTS, "Missing arguments", true},
    {OLK_E_READ_FAILED, "Read failed", true},
    {OLK_E_SYNTAX, "Syntax error", true},
    {OLK_E_NAME_TOO_LONG, "File name too long", true},
    {OLK_E_UNEXPECTED_FORMAT, "Unexpected format", true},
    {OLK_E_DOES_NOT_EXIST, "Does not exist", true},
    {OLK_E_CREATE_FAILED, "Create failed", true},
    {OLK_E_INVALID_IMAGE, "Invalid image", true},
    {OLK_E_INTERNAL, "Acrobat internal error", true},
    {OLK_E_RANGE, "Out of range", true},
    {OLK_E_STACK_OVERFLOW, "Stack overflow", true},
    {OLK_E_STACK_UNDERFLOW, "Stack underflow", true},
    {OLK_E_WRITE_FAILED, "Write failed", true},
    {OLK_E_BAD_NOZZLE, "Bad nozzle", true},
    {OLK_E_INVALID_ARGUMENT, "Invalid argument", true},
    {OLK_E_NOT_IN_SCOPE, "Not in scope", true},
    {OLK_E_NOT_AVAILABLE, "Not available", true},
    {OLK_E_NOT_READY, "Toolkit not ready", true},
    {OLK_E_LIMIT, "Limit check", true},
    {OLK_E_MISMATCH, "Mismatch", false},
    {OLK_E_ATOMIC_OBJECT, "Atomic object", true},
    {OLK_E_CANCEL, "Cancel", false},
    {OLK_E_SYSTEM, "System error", true},
    {OLK_E_UNMATCHED_MARK, "Unmatched mark", true},
    {OLK_E_MISSING_KEY, "Missing key", true},
    {OLK_E_TYPE_CHECK, "Type check", true},
    {OLK_E_PARSE, "Parsing error", true},
    {OLK_E_POOR_ACCURACY, "Poor accuracy for story construction", true},
    {OLK_E_PERMISSION, "Permission denied", true},
    {OLK_E_INVALID_DATA, "Invalid data", true},
    {OLK_E_BAD_XML, "Incorrect XML file", true},
    {OLK_E_URL_REQUEST, "Unable to process URL request", true},
    {OLK_E_RENDER, "Rendering failed", true},
    {OLK_E_OVERSET, "Overset text", true},
    {OLK_E_WOULD_BLOCK, "Would Block", true},
    {OLK_E_TIMEOUT, "Timeout", false},
    {OLK_E_UPLOAD, "Upload Failed", false},
    {OLK_E_DOWNLOAD, "Download Failed", false},
    {OLK_E_ONLINE, "Quarn Online", false},
    {OLK_E_INVALID_UID, "Invalid Uid", false},
    {OLK_E_HTML_REQUEST, "Html Request Failed", false},
    {OLK_E_TIFF_EXPORT, "TIFF export Error", false},
    {OLK_E_TIFF_TOO_LARGE, "TIFF export Error", false},
};

// The log: off until olkLogSetPath; the file is created by the first line.
std::mutex g_logMutex;
// Atomic so that callers can skip a disabled log without taking g_logMutex; the path and the file
// handle are changed only under that mutex.
std::atomic<bool> g_logEnabled {false};
char g_logPath[PATH_MAX] = ""; // whole, as long as Linux takes
FILE* g_logFile = nullptr;

// Both separators count, so "a/b\c.cpp" gives "c.cpp". The result points into the argument; NULL
// gives "".
const char* baseName(const char* path)
{
    const char* name = path ? path : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// The caller holds g_logMutex. The flag is tested again here because olkLogClose may have run
// between a caller's unlocked test and its taking of the mutex.
void writeLineLocked(const char* text)
{
    if (!g_logEnabled)
        return;
    if (!g_logFile) {
        if (!g_logPath[0])
            return;
        // Mode "w" empties an old file of the same name. If the open fails, g_logFile stays null
        // and the next line tries again.
        g_logFile = std::fopen(g_logPath, "w");
        if (!g_logFile)
            return;
    }
    std::fputs(text, g_logFile);
    // Flushing after each line keeps what was logged so far in the file if the process dies
    // abruptly.
    std::fflush(g_logFile);
}

} // namespace

// Formats into the calling thread's slot, cutting the message to its buffer. The slot's old
// message is emptied before the arguments are read, so no argument may point at
// olkGetErrorMessage's text. The file pointer is stored without a copy and must outlive the slot's
// use, as a __FILE__ literal does.
int olkSetErrorV(const char* file, int line, int code, const char* format, va_list args)
{
    OLKErrorSlot* slot = threadSlot();
    slot->message[0] = 0;
    if (format)
        std::vsnprintf(slot->message, sizeof slot->message, format, args);
    if (code == OLK_E_OPEN_FAILED || code == OLK_E_READ_FAILED || code == OLK_E_CREATE_FAILED
        || code == OLK_E_WRITE_FAILED) {
        char cwd[512];
        if (!getcwd(cwd, sizeof cwd))
            cwd[0] = 0;
        // vsnprintf has ended the text within the buffer, so used is at most 1023 and at least one
        // byte remains. A long message therefore cuts the folder suffix short instead of running
        // over.
        size_t used = std::strlen(slot->message);
        std::snprintf(slot->message + used, sizeof slot->message - used, " [CWD:%s]", cwd);
    }
    slot->code = code;
    slot->file = file;
    slot->line = line;
    if (g_logEnabled)
        olkLog(file, line, "olkSetError", "error %d: %s\n", code, slot->message);
    return code;
}

// Returns the code it was given, so a failing function can record and return in one statement.
int olkSetError(const char* file, int line, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    olkSetErrorV(file, line, code, format, args);
    va_end(args);
    return code;
}

int olkGetError()
{
    return threadSlot()->code;
}

// Points into the thread's own slot, where the next error overwrites it; olkErrorSave makes a copy
// that lasts.
const char* olkGetErrorMessage()
{
    return threadSlot()->message;
}

int olkClearError()
{
    // The message stays readable on this thread until the next error.
    t_slot.code = 0;
    t_slot.inUse = 0;
    return 0;
}

// If a callee recorded code 5, this returns 5 and leaves its message untouched; with no code set,
// the fallback is recorded. The code text is passed as an argument to "%s", so a percent sign in a
// translation is not read as a format.
int olkErrorOr(int fallback)
{
    if (int code = olkGetError())
        return code;
    return olkSetError(__FILE__, __LINE__, fallback, "%s", olkErrorCodeText(fallback));
}

void olkErrorSave(OLKErrorState* state)
{
    if (!state)
        return;
    const OLKErrorSlot* slot = threadSlot();
    state->code = slot->code;
    // Copies the whole buffer by the size of one side, here and in olkErrorRestore, so the message
    // arrays of the two structs must keep the same length.
    std::memcpy(state->message, slot->message, sizeof state->message);
    state->file = slot->file;
    state->line = slot->line;
}

// Writes the slot directly rather than through olkSetError, so putting an error back adds no
// second log line and no second folder suffix. With a NULL state the slot is left as it is and its
// current code is returned.
int olkErrorRestore(const OLKErrorState* state)
{
    if (!state)
        return olkGetError();
    OLKErrorSlot* slot = threadSlot();
    slot->code = state->code;
    std::memcpy(slot->message, state->message, sizeof slot->message);
    slot->file = state->file;
    slot->line = state->line;
    // A kept state without an error also gives up the claim on the slot, as any cleared error
    // does.
    if (!state->code)
        olkClearError();
    return state->code;
}

const char* olkErrorCodeText(int code)
{
    for (const CodeText& ct : kCodeTexts)
        if (ct.code == code)
            return ct.translated ? ipGStr(ct.text) : ct.text;
    return "(Unknown)";
}

// Only stores the path and turns the log on; writeLineLocked creates the file when the first line
// arrives.
void olkLogSetPath(const char* folder, unsigned processId)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s_%u", "quarn", processId);
    std::lock_guard<std::mutex> guard(g_logMutex);
    size_t folderLength = folder ? std::strlen(folder) : 0;
    // sizeof "/.txt" is 6, counting the terminator. With a PATH_MAX of 4096 and the 10 characters
    // of "quarn_1234", a folder of 4080 characters just fits and one of 4081 is refused. A path
    // that does not fit is dropped whole, since a shortened one would name another file.
    if (folderLength + std::strlen(name) + sizeof "/.txt" > sizeof g_logPath) {
        g_logPath[0] = 0;
        return;
    }
    std::snprintf(g_logPath, sizeof g_logPath, "%s/%s.txt", folder ? folder : "", name);
    // Set after the path is complete, because olkLogGetPath tests the flag without taking the
    // mutex.
    g_logEnabled = true;
}

const char* olkLogGetPath()
{
    return g_logEnabled ? g_logPath : "";
}

// Builds the stamp and place first, then the message, and hands over one finished string so that
// lines from several threads do not mix. No newline is added: the format has to end with one.
void olkLog(const char* file, int line, const char* function, const char* format, ...)
{
    if (!g_logEnabled)
        return;
    char text[1024];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[16];
    // Minutes and seconds only, for instance "07:42"; the hour is not logged.
    strftime(stamp, sizeof stamp, "%M:%S", &local);
    int used = std::snprintf(text, sizeof text, "%s [%s:%d:%s] ", stamp, baseName(file), line,
                             function ? function : "");
    if (used < 0)
        return;
    // snprintf returns the length it wanted, not what it stored. A prefix of 1500 characters is
    // brought down to 1023, which leaves room for the terminator alone; without this the size
    // passed below would wrap around.
    if (static_cast<size_t>(used) >= sizeof text)
        used = sizeof text - 1;
    // The message part is limited to 511 characters.
    char message[512] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "%s", message);
    olkLogWriteLine(text);
}

void olkLogWriteLine(const char* text)
{
    std::lock_guard<std::mutex> guard(g_logMutex);
    writeLineLocked(text ? text : "");
}

// Writes the text straight to the file, as olkLog would cut it at 511 characters. The olkLog call
// supplies the prefix and opens the file if need be; it must return before the mutex is taken
// here, since it locks the same non-recursive mutex.
void olkLogText(const char* text)
{
    if (!g_logEnabled)
        return;
    // The system report is filed under the application's start-up.
    olkLog("application.cpp", 1, "CTembraSoloApp::InitInstance", "%s", "");
    std::lock_guard<std::mutex> guard(g_logMutex);
    if (g_logFile) {
        std::fputs(text ? text : "", g_logFile);
        std::fflush(g_logFile);
    }
}

// Closes and deletes the file, then turns the log off; later lines are dropped until olkLogSetPath
// is called again.
void olkLogClose()
{
    // A log that was never written was never created: nothing to delete.
    std::lock_guard<std::mutex> guard(g_logMutex);
    if (g_logFile) {
        std::fclose(g_logFile);
        g_logFile = nullptr;
        ::unlink(g_logPath);
    }
    g_logEnabled = false;
    g_logPath[0] = 0;
}
