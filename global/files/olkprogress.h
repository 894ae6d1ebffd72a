// Progress reporters: connect a long library operation to whatever shows its
// progress. A cancel is reported to the operation as error 31, so it ends
// through its normal failure path.
//
// Every operation accepts NULL as the reporter and then does nothing
// (returning 0 where it returns a value). Callbacks run on the operation's
// thread; each may be absent.
#pragma once
#include "global/core/olktypes.h"

typedef int (*OLKProgressCancelTest)(void* userData);
typedef void (*OLKProgressPercentCallback)(void* userData, int percent);
typedef void (*OLKProgressMessageCallback)(void* userData, int level, const char* text);
typedef void (*OLKProgressIstrCallback)(void* userData, int level, const IChar* text);
typedef void (*OLKProgressCloseCallback)(void* userData);

struct OLKProgress {
    float position;
    float lastReportedPosition;
    float range; // 0: no percentage is reported
    int cancelled; // 1 once cancelled; cleared only by a reset
    char lastMessage[512];
    char title[512];
    OLKProgressCancelTest cancelTest;
    OLKProgressPercentCallback percent;
    OLKProgressMessageCallback message;
    OLKProgressIstrCallback istrMessage;
    OLKProgressCloseCallback close;
    void* userData;
};

OLKProgress* olkProgressCreate(int range);
void olkProgressReset(OLKProgress* progress);
void olkProgressCancel(OLKProgress* progress);
void olkProgressSetRange(OLKProgress* progress, int range);
int olkProgressGetRange(const OLKProgress* progress); // -1 for NULL
void olkProgressSetPosition(OLKProgress* progress, float position);
float olkProgressGetPosition(const OLKProgress* progress);
// Sets the five and resets the reporter.
void olkProgressSetCallbacks(OLKProgress* progress, OLKProgressMessageCallback message,
    OLKProgressPercentCallback percent, OLKProgressCancelTest cancelTest, OLKProgressCloseCallback close,
    void* userData);
void olkProgressSetPercentCallback(OLKProgress* progress, OLKProgressPercentCallback percent);
OLKProgressPercentCallback olkProgressGetPercentCallback(const OLKProgress* progress);
// The application registers its handler for 16-bit status texts once;
// olkProgressUseIstrMessages installs it on a reporter (nothing when none is registered).
void olkProgressSetIstrHandler(OLKProgressIstrCallback handler);
void olkProgressUseIstrMessages(OLKProgress* progress);
void olkProgressSetTitle(OLKProgress* progress, const char* title);
const char* olkProgressGetTitle(const OLKProgress* progress);
// Advances the position; 1 when cancelled (error 31), else 0.
int olkProgressStep(OLKProgress* progress, float increment);
// Reports min(100, 100 * done / total) through the percentage callback.
void olkProgressSetPercent(OLKProgress* progress, int64_t done, int64_t total);
// "<text><percent>%" through the message and percentage callbacks when the
// percentage moved enough; 1 when cancelled, else 0.
int olkProgressMessagePercent(
    OLKProgress* progress, int level, const char* text, uint64_t total, uint64_t done);
// A formatted UTF-8 status text (at most 399 units); 1 when cancelled, else 0.
int olkProgressMessage(OLKProgress* progress, int level, const char* format, ...) OLK_PRINTF(3, 4);
int olkProgressMessageIstr(OLKProgress* progress, int level, const IChar* text);
// 1 and error 31 "User cancelled operation" once the user has cancelled.
int olkProgressCheckCancel(OLKProgress* progress);
// Calls the close callback and frees the reporter.
void olkProgressFree(OLKProgress* progress);
