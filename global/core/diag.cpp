// Error slots and the diagnostic log.
#include "global/core/diag.h"


#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace {

// Every thread has its own slot. A fixed table shared by the process would
// make the errors of any thread beyond its size read as success.
thread_local OLKErrorSlot t_slot;

OLKErrorSlot* threadSlot()
{
    if (!t_slot.inUse) {
        t_slot.thread = pthread_self();
        t_slot.inUse = 1;
        t_slot.code = 0;
    }
    return &t_slot;
}

struct CodeText {
    int code;
    const char* text;
    bool translated;
};

const CodeText kCodeTexts[] = {
    {0, "", false},
    {1, "Buffer too small", true},
    {2, "Badly formed expression", true},
    {3, "No such object", true},
    {4, "Out of memory", true},
    {5, "Open failed", true},
    {6, "Bad filename", true},
    {7, "Too many arguments", true},
    {8, "Missing quote", true},
    {9, "Unknown macro", true},
    {10, "Missing arguments", true},
    {11, "Read failed", true},
    {12, "Syntax error", true},
    {13, "File name too long", true},
    {14, "Unexpected format", true},
    {15, "Does not exist", true},
    {16, "Create failed", true},
    {17, "Invalid image", true},
    {18, "Acrobat internal error", true},
    {19, "Out of range", true},
    {20, "Stack overflow", true},
    {21, "Stack underflow", true},
    {22, "Write failed", true},
    {23, "Bad nozzle", true},
    {24, "Invalid argument", true},
    {25, "Not in scope", true},
    {26, "Not available", true},
    {27, "Toolkit not ready", true},
    {28, "Limit check", true},
    {29, "Mismatch", false},
    {30, "Atomic object", true},
    {31, "Cancel", false},
    {32, "System error", true},
    {33, "Unmatched mark", true},
    {34, "Missing key", true},
    {35, "Type check", true},
    {36, "Parsing error", true},
    {39, "Poor accuracy for story construction", true},
    {40, "Permission denied", true},
    {42, "Invalid data", true},
    {45, "Incorrect XML file", true},
    {48, "Unable to process URL request", true},
    {49, "Rendering failed", true},
    {54, "Overset text", true},
    {58, "Would Block", true},
    {60, "Timeout", false},
    {62, "Upload Failed", false},
    {63, "Download Failed", false},
    {64, "Quarn Online", false},
    {65, "Invalid Uid", false},
    {66, "Html Request Failed", false},
    {67, "TIFF export Error", false},
    {68, "TIFF export Error", false},
};

// The log: off until olkLogSetPath; the file is created by the first line.
std::mutex g_logMutex;
std::atomic<bool> g_logEnabled {false};
char g_logPath[512] = "";
FILE* g_logFile = nullptr;

const char* baseName(const char* path)
{
    const char* name = path ? path : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

void writeLineLocked(const char* text)
{
    if (!g_logEnabled)
        return;
    if (!g_logFile) {
        if (!g_logPath[0])
            return;
        g_logFile = std::fopen(g_logPath, "w");
        if (!g_logFile)
            return;
    }
    std::fputs(text, g_logFile);
    std::fflush(g_logFile);
}

} // namespace

int olkSetErrorV(const char* file, int line, int code, const char* format, va_list args)
{
    OLKErrorSlot* slot = threadSlot();
    slot->message[0] = 0;
    if (format)
        std::vsnprintf(slot->message, sizeof slot->message, format, args);
    if (code == 5 || code == 11 || code == 16 || code == 22) {
        char cwd[512];
        if (!getcwd(cwd, sizeof cwd))
            cwd[0] = 0;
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
    std::memcpy(state->message, slot->message, sizeof state->message);
    state->file = slot->file;
    state->line = slot->line;
}

int olkErrorRestore(const OLKErrorState* state)
{
    if (!state)
        return olkGetError();
    OLKErrorSlot* slot = threadSlot();
    slot->code = state->code;
    std::memcpy(slot->message, state->message, sizeof slot->message);
    slot->file = state->file;
    slot->line = state->line;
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

void olkLogSetPath(const char* folder, unsigned processId)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s_%u", "quarn", processId);
    std::lock_guard<std::mutex> guard(g_logMutex);
    size_t folderLength = folder ? std::strlen(folder) : 0;
    if (folderLength + std::strlen(name) >= 510) {
        g_logPath[0] = 0;
        return;
    }
    std::snprintf(g_logPath, sizeof g_logPath, "%s/%s.txt", folder ? folder : "", name);
    g_logEnabled = true;
}

const char* olkLogGetPath()
{
    return g_logEnabled ? g_logPath : "";
}

void olkLog(const char* file, int line, const char* function, const char* format, ...)
{
    if (!g_logEnabled)
        return;
    char text[1024];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[16];
    strftime(stamp, sizeof stamp, "%M:%S", &local);
    int used = std::snprintf(text, sizeof text, "%s [%s:%d:%s] ", stamp, baseName(file), line,
                             function ? function : "");
    if (used < 0)
        return;
    if (static_cast<size_t>(used) >= sizeof text)
        used = sizeof text - 1;
    // The message part is limited to 511 characters.
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format ? format : "", args);
    va_end(args);
    std::snprintf(text + used, sizeof text - static_cast<size_t>(used), "%s", message);
    olkLogWriteLine(text);
}

void olkLogWriteLine(const char* text)
{
    std::lock_guard<std::mutex> guard(g_logMutex);
    writeLineLocked(text ? text : "");
}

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
