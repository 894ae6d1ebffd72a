// Error slots and the diagnostic log.
//
// Library functions return 0 (or a pointer) on success. On failure they record
// the reason in the calling thread's error slot and return the code; a caller
// whose callee failed returns olkGetError() without a message of its own, so
// the first, most precise message reaches the user.
#pragma once
#include "global/core/olkerrors.h"
#include "global/core/olktypes.h"

#include <cstdarg>
#include <pthread.h>

struct OLKErrorSlot {
    pthread_t thread;
    char message[1024];
    int code;
    int inUse;
    const char* file; // where the code was set (a string literal: __FILE__)
    int line;
};

// A thread's error kept aside while clean-up after a failure runs calls that
// may record or clear errors of their own (olkErrorSave, olkErrorRestore).
struct OLKErrorState {
    int code;
    char message[1024];
    const char* file;
    int line;
};

// Records an error in the calling thread's slot and returns the code. The
// format is already translated (pass it through ipGStr); NULL gives "".
// Codes 5, 11, 16 and 22 get " [CWD:<working folder>]" appended. With the
// diagnostic log on, the log gets a line naming the file and line that set it.
int olkSetError(const char* file, int line, int code, const char* format, ...) OLK_PRINTF(4, 5);
int olkSetErrorV(const char* file, int line, int code, const char* format, va_list args)
    OLK_PRINTF(4, 0);
int olkGetError();
const char* olkGetErrorMessage();
int olkClearError();
const char* olkErrorCodeText(int code);
// The calling thread's code when a callee recorded one; otherwise records the
// fallback with its code text and returns it. For the step after a callee that
// returned failure: the first, most precise error reaches the caller, and a
// callee that failed without recording one still fails.
int olkErrorOr(int fallback);
// Keeps the thread's error (code, message, place) and puts it back; restore
// returns the kept code.
void olkErrorSave(OLKErrorState* state);
int olkErrorRestore(const OLKErrorState* state);

// Records an error whose message goes through the message table first.
#define OLK_SET_ERROR(code, format, ...) \
    olkSetError(__FILE__, __LINE__, (code), ipGStr(format), ##__VA_ARGS__)
// Records an error whose message is used as it stands (for instance an allocation tag).
#define OLK_SET_ERROR_RAW(code, ...) olkSetError(__FILE__, __LINE__, (code), __VA_ARGS__)
// olkErrorOr with a message of the caller's own for the fallback: the calling
// thread's code when a callee recorded one, otherwise records the code with the
// message (through the message table, or as it stands with the _RAW form).
#define OLK_ERROR_OR(code, format, ...) \
    (olkGetError() ? olkGetError() : OLK_SET_ERROR(code, format, ##__VA_ARGS__))
#define OLK_ERROR_OR_RAW(code, ...) (olkGetError() ? olkGetError() : OLK_SET_ERROR_RAW(code, __VA_ARGS__))

// The diagnostic log: one file per run, "<folder>/quarn_<pid>.txt", deleted at a normal exit.
void olkLogSetPath(const char* folder, unsigned processId);
const char* olkLogGetPath();
void olkLog(const char* file, int line, const char* function, const char* format, ...)
    OLK_PRINTF(4, 5);
void olkLogWriteLine(const char* text);
void olkLogText(const char* text);
void olkLogClose();

#define OLK_LOG(...) olkLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

// ipGStr lives with the message table; declared here too so OLK_SET_ERROR works
// wherever diag.h is included.
const char* ipGStr(const char* english) OLK_FORMAT_ARG(1);
