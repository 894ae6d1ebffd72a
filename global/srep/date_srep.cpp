// The date macros TODAY, TOMORROW and YESTERDAY: the local date of the day
// asked for, as "%d/%m/%Y" or in the strftime format given as the argument.
// One target answers to all three names; its matcher notes the day offset of
// the name it took, which is why the engine asks the matcher on every call.
#include "global/srep/date_srep.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct DateSrep {
    int dayOffset; // of the name matched last
};

struct DateMacroName {
    const IChar* name;
    int dayOffset;
};

const DateMacroName kDateMacroNames[] = {
    {u"TODAY", 0},
    {u"TOMORROW", 1},
    {u"YESTERDAY", -1},
};

// strftime writes at most this many bytes, terminator included.
constexpr size_t kDateTextBytes = 100;

int dateMatch(const IChar* name, void* data)
{
    for (const DateMacroName& entry : kDateMacroNames) {
        if (istrcmp(name, entry.name) == 0) {
            static_cast<DateSrep*>(data)->dayOffset = entry.dayOffset;
            return 1;
        }
    }
    return 0;
}

int dateGenerate(IChar** position, IChar* limit, const DateSrep* record, const char* format)
{
    time_t when = time(nullptr) + static_cast<time_t>(record->dayOffset) * 86400;
    struct tm local;
    if (!localtime_r(&when, &local))
        return OLK_SET_ERROR_RAW(OLK_E_SYSTEM, "dateGenerate");
    char text[kDateTextBytes];
    // 0 is an empty result, or one longer than the buffer: either writes nothing.
    size_t bytes = strftime(text, sizeof text, format, &local);
    if (bytes == 0)
        return 0;
    IChar units[kDateTextBytes];
    utf8toistr(units, kDateTextBytes, text);
    size_t count = istrlen(units);
    if (count > static_cast<size_t>(limit - *position))
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "dateGenerate");
    memcpy(*position, units, count * sizeof(IChar));
    *position += count;
    return 0;
}

int dateGenerator(IChar** position, IChar* limit, void* data)
{
    return dateGenerate(position, limit, static_cast<DateSrep*>(data), "%d/%m/%Y");
}

int dateExpander(IChar** position, IChar* limit, int argc, IChar** argv, void* data)
{
    if (argc > 1)
        return OLK_SET_ERROR_RAW(OLK_E_TOO_MANY_ARGUMENTS, "Too many parameters for date macro");
    if (argc < 1)
        return dateGenerator(position, limit, data);
    char format[kDateTextBytes];
    srepCopyCText(format, sizeof format, argv[0]);
    return dateGenerate(position, limit, static_cast<DateSrep*>(data), format);
}

} // namespace

SrepTarget* srepCreateDateTarget()
{
    DateSrep* record = static_cast<DateSrep*>(olkcalloc(sizeof(DateSrep), "Date srep"));
    if (!record)
        return nullptr;
    SrepTarget* target = srepCreateTarget(dateMatch, dateGenerator, dateExpander, record);
    if (!target)
        free(record);
    return target;
}
