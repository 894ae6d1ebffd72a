// Progress reporters.
#include "global/files/olkprogress.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Atomic, so one thread can register the handler while another installs it on a reporter, without
// a lock.
std::atomic<OLKProgressIstrCallback> g_istrHandler {nullptr};
// The last percentage olkProgressMessagePercent reported on this thread: an
// operation's reports are measured against its own thread's last one.
thread_local int t_lastPercent = 0;

int& lastPercent()
{
    return t_lastPercent;
}

// Copies at most size - 1 bytes and then the terminator. The size must be at least 1, or size - 1
// would wrap.
void keepText(char* destination, size_t size, const char* text)
{
    size_t n = std::strlen(text);
    if (n >= size)
        n = size - 1;
    std::memcpy(destination, text, n);
    destination[n] = 0;
}

// Compares with the last message as it was kept (cut to 511 bytes).
bool sameAsLast(const OLKProgress* p, const char* text)
{
    return std::strncmp(p->lastMessage, text, sizeof p->lastMessage - 1) == 0;
}

} // namespace

OLKProgress* olkProgressCreate(int range)
{
    auto* p = static_cast<OLKProgress*>(olkcalloc(sizeof(OLKProgress), "Prog Bar"));
    if (p)
        p->range = static_cast<float>(range);
    return p;
}

void olkProgressReset(OLKProgress* progress)
{
    if (!progress)
        return;
    // The thread's last percentage is not reset here, as it belongs to the thread and not to a
    // reporter. Range, title and callbacks also stay.
    progress->position = 0;
    progress->lastReportedPosition = 0;
    progress->lastMessage[0] = 0;
    progress->cancelled = 0;
}

void olkProgressCancel(OLKProgress* progress)
{
    if (progress)
        progress->cancelled = 1;
}

void olkProgressSetRange(OLKProgress* progress, int range)
{
    if (progress)
        progress->range = static_cast<float>(range);
}

int olkProgressGetRange(const OLKProgress* progress)
{
    return progress ? static_cast<int>(progress->range) : -1;
}

void olkProgressSetPosition(OLKProgress* progress, float position)
{
    if (progress)
        progress->position = position;
}

float olkProgressGetPosition(const OLKProgress* progress)
{
    return progress ? progress->position : 0.0f;
}

void olkProgressSetCallbacks(OLKProgress* progress, OLKProgressMessageCallback message,
    OLKProgressPercentCallback percent, OLKProgressCancelTest cancelTest, OLKProgressCloseCallback close,
    void* userData)
{
    if (!progress)
        return;
    // The handler for 16-bit texts is not among these and keeps its value. The reset at the end
    // also withdraws an earlier cancel.
    progress->message = message;
    progress->percent = percent;
    progress->cancelTest = cancelTest;
    progress->close = close;
    progress->userData = userData;
    olkProgressReset(progress);
}

void olkProgressSetPercentCallback(OLKProgress* progress, OLKProgressPercentCallback percent)
{
    if (progress)
        progress->percent = percent;
}

OLKProgressPercentCallback olkProgressGetPercentCallback(const OLKProgress* progress)
{
    return progress ? progress->percent : nullptr;
}

void olkProgressSetIstrHandler(OLKProgressIstrCallback handler)
{
    g_istrHandler = handler;
}

void olkProgressUseIstrMessages(OLKProgress* progress)
{
    // Takes the handler registered at this moment; a later registration does not reach this
    // reporter until the call is repeated.
    if (progress)
        progress->istrMessage = g_istrHandler.load();
}

void olkProgressSetTitle(OLKProgress* progress, const char* title)
{
    if (progress)
        keepText(progress->title, sizeof progress->title, title ? title : "");
}

const char* olkProgressGetTitle(const OLKProgress* progress)
{
    return progress ? progress->title : "";
}

int olkProgressCheckCancel(OLKProgress* progress)
{
    if (!progress)
        return 0;
    // The test is asked only until it first says yes. From then on the flag answers, and the error
    // is recorded again at each check.
    if (!progress->cancelled && progress->cancelTest && progress->cancelTest(progress->userData))
        progress->cancelled = 1;
    if (progress->cancelled) {
        OLK_SET_ERROR(OLK_E_CANCEL, "User cancelled operation");
        return 1;
    }
    return 0;
}

int olkProgressStep(OLKProgress* progress, float increment)
{
    if (!progress)
        return 0;
    // At the end of the range the position stops moving, but the cancel check below still runs.
    if (progress->position < progress->range && increment > 0) {
        progress->position += increment;
        // Only whole numbers are compared, so small steps don't flood the callback. With a range
        // of 50, going from 2.3 to 2.9 reports nothing, while going on to 3.1 reports 6%. The last
        // step may overshoot the range, hence the limit of 100.
        if (static_cast<long long>(progress->position)
                > static_cast<long long>(progress->lastReportedPosition)
            && progress->percent && progress->range > 0) {
            double percent = 100.0 / progress->range * progress->position;
            progress->percent(progress->userData, percent >= 100 ? 100 : static_cast<int>(percent));
        }
        // Updated on every advance, reported or not. No crossing is lost, because each step is
        // compared with the one before it.
        progress->lastReportedPosition = progress->position;
    }
    return olkProgressCheckCancel(progress);
}

void olkProgressSetPercent(OLKProgress* progress, int64_t done, int64_t total)
{
    // A range of 0 silences this call too, although the percentage is computed from done and total
    // alone. No cancel test is made here.
    if (!progress || progress->range <= 0 || !progress->percent || total <= 0)
        return;
    // Computed in double because 100 * done could overflow a 64-bit integer.
    double percent = 100.0 / static_cast<double>(total) * static_cast<double>(done);
    progress->percent(progress->userData,
        percent >= 100     ? 100
            : percent <= 0 ? 0
                           : static_cast<int>(percent));
}

int olkProgressMessagePercent(
    OLKProgress* progress, int level, const char* text, uint64_t total, uint64_t done)
{
    if (!progress || total == 0)
        return 0;
    double value = 100.0 / static_cast<double>(total) * static_cast<double>(done);
    // Here done may exceed total, so the value can pass 100. It is limited because converting a
    // double beyond the range of int is undefined.
    int percent = value >= INT_MAX ? INT_MAX : static_cast<int>(value);
    int& last = lastPercent();
    // Small movements are not worth a report (nor a cancel test); 0% always passes.
    if (percent != 0 && std::abs(static_cast<long long>(percent) - last) < 6)
        return 0;
    char built[201];
    std::snprintf(built, sizeof built, "%s%d%%", text ? text : "", percent);
    // The new base for the threshold: after 10%, a 15% is dropped (5 is less than 6) and 16% goes
    // through. Moves backwards count as well, since the distance is absolute.
    last = percent;
    // The percentage callback runs only along with a new message; without a message callback
    // neither is called, but the cancel test below still happens.
    if (progress->message && !sameAsLast(progress, built)) {
        progress->message(progress->userData, level, built);
        keepText(progress->lastMessage, sizeof progress->lastMessage, built);
        if (progress->percent)
            progress->percent(progress->userData, percent);
    }
    return olkProgressCheckCancel(progress);
}

int olkProgressMessage(OLKProgress* progress, int level, const char* format, ...)
{
    // Without a message callback this returns before the cancel test, so such a reporter has to be
    // polled through olkProgressCheckCancel or another call.
    if (!progress || !progress->message || !format)
        return 0;
    char raw[1600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(raw, sizeof raw, format, args);
    va_end(args);
    // The text is limited to 399 units of 16 bits, as the status line shows it.
    IChar units[400];
    utf8toistr(units, 400, raw);
    // Large enough for the longest text: 399 units take at most 3 bytes each in UTF-8, which makes
    // 1197 and a terminator.
    char text[1300];
    istrtoUTF8(text, sizeof text, units);
    // A repeated text also skips the cancel test. The last message is shared with
    // olkProgressMessagePercent, so a text from either one counts.
    if (sameAsLast(progress, text))
        return 0;
    progress->message(progress->userData, level, text);
    keepText(progress->lastMessage, sizeof progress->lastMessage, text);
    return olkProgressCheckCancel(progress);
}

int olkProgressMessageIstr(OLKProgress* progress, int level, const IChar* text)
{
    if (!progress || !progress->istrMessage)
        return 0;
    // Unlike the 8-bit messages, repeated texts are passed on each time and lastMessage is left
    // alone.
    progress->istrMessage(progress->userData, level, text);
    return olkProgressCheckCancel(progress);
}

void olkProgressFree(OLKProgress* progress)
{
    if (!progress)
        return;
    // Called while the struct is still intact; userData is not freed here, so the callback is the
    // place to release it.
    if (progress->close)
        progress->close(progress->userData);
    std::memset(progress, 0, sizeof *progress);
    std::free(progress);
}
