// The macro engine. A template is walked unit by unit: plain text is copied,
// "[[" stands for one '[', and each bracketed call is split into its name and
// arguments, its arguments expanded first (calls inside them included), and
// the call handed to the first registered target whose matcher takes the name.
//
// The engine's own messages are recorded as they stand: they name macros and
// template text, which the message table cannot know.
#include "global/srep/srep.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/maps/olkoutputmap.h"
#include "global/srep/date_srep.h"
#include "global/text/istr.h"

#include <cstdlib>
#include <cstring>

namespace {

// White space as the C locale counts it; units of 256 and above never are.
bool srepIsBlank(IChar unit)
{
    return unit == ' ' || (unit >= 0x09 && unit <= 0x0D);
}

// One call split in place in its work buffer.
struct SrepCall {
    IChar* entries[SREP_MAX_ENTRIES]; // the name, then the arguments
    int count; // entries in use
    size_t consumed; // template units from the '[' up to the closing ']'
};

// Records and returns 1 with an empty message: the caller retries with a larger buffer.
int srepOutOfRoom()
{
    return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
}

// Splits the call at the start of buffer (its '[') in place. Quotes are taken
// out of the buffer, which therefore shrinks; consumed counts them back so the
// caller can step over the call in the template.
int srepParseMacro(const Srep* engine, IChar* buffer, SrepCall* call)
{
    const IChar open = static_cast<unsigned char>(engine->open);
    const IChar close = static_cast<unsigned char>(engine->close);
    size_t length = istrlen(buffer);
    size_t at = 1;
    while (srepIsBlank(buffer[at]))
        at++;
    // The name's first unit is taken whatever it is.
    call->entries[0] = buffer + at;
    call->count = 1;
    size_t removed = 0;
    int depth = 1;
    bool entryQuoted = false; // a quoted empty argument is kept at the end
    if (buffer[at])
        at++;
    for (;;) {
        IChar unit = buffer[at];
        if (!unit) {
            return OLK_SET_ERROR_RAW(
                OLK_E_BAD_EXPRESSION, "Missing ']' from '%s' macro", istrDebugStr(call->entries[0]));
        }
        if (unit == '\'' || unit == '"') {
            size_t end = at + 1;
            while (buffer[end] && !(buffer[end] == unit && buffer[end - 1] != '\\'))
                end++;
            if (!buffer[end])
                return OLK_SET_ERROR_RAW(OLK_E_MISSING_QUOTE, "Missing quotation mark in macro");
            // The content moves over the opening quote, the rest over both quotes.
            memmove(buffer + at, buffer + at + 1, (end - at - 1) * sizeof(IChar));
            memmove(buffer + end - 1, buffer + end + 1, (length - end) * sizeof(IChar));
            length -= 2;
            removed += 2;
            at = end - 1;
            entryQuoted = true;
        } else if (unit == open) {
            if (buffer[at + 1] == open) {
                at += 2;
            } else {
                depth++;
                at++;
            }
        } else if (unit == close) {
            if (--depth == 0)
                break;
            at++;
        } else if (depth == 1 && srepIsBlank(unit)) {
            buffer[at++] = 0;
            while (srepIsBlank(buffer[at]))
                at++;
            if (call->count == SREP_MAX_ENTRIES)
                return OLK_SET_ERROR_RAW(OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments in macro");
            call->entries[call->count++] = buffer + at;
            entryQuoted = false;
        } else if (unit == '\\' && buffer[at + 1]) {
            at += 2;
        } else {
            at++;
        }
    }
    buffer[at] = 0;
    // A blank before the ']' opened an entry that holds nothing.
    if (call->count > 1 && !call->entries[call->count - 1][0] && !entryQuoted)
        call->count--;
    call->consumed = at + removed;
    return 0;
}

// Expands the arguments of a call, one after the other, into area (the
// argument budget plus a terminator per argument); the entries then point at
// the expanded texts. Macros inside arguments write unmapped.
int srepExpandArguments(Srep* engine, SrepCall* call, IChar* area)
{
    olkClearError();
    engine->argumentDepth++;
    int budget = SREP_ARGUMENT_UNITS;
    IChar* out = area;
    int code = 0;
    for (int i = 1; i < call->count; i++) {
        int units = budget; // at most budget - 1 units and the terminator
        code = srepExpand(engine, out, &units, call->entries[i], engine->outputMap);
        if (code)
            break;
        if (!engine->scanOnly) {
            call->entries[i] = out;
            out += units + 1;
            budget -= units;
        }
    }
    engine->argumentDepth--;
    return code;
}

// Moves the entry after *link to the head of the hot list.
void srepHotToHead(Srep* engine, SrepHotEntry** link)
{
    SrepHotEntry* entry = *link;
    if (entry == engine->hot)
        return;
    *link = entry->next;
    entry->next = engine->hot;
    engine->hot = entry;
}

// Remembers that target answered to name, once per name and target.
void srepHotRemember(Srep* engine, SrepTarget* target, const IChar* name)
{
    for (SrepHotEntry** link = &engine->hot; *link; link = &(*link)->next) {
        if ((*link)->target == target && istrcmp((*link)->name, name) == 0) {
            srepHotToHead(engine, link);
            return;
        }
    }
    // Without an entry the call still runs: keep the thread's error as it was.
    OLKErrorState state;
    olkErrorSave(&state);
    SrepHotEntry* entry = static_cast<SrepHotEntry*>(olkcalloc(sizeof(SrepHotEntry), "Hot macro entry"));
    olkErrorRestore(&state);
    if (!entry)
        return;
    entry->target = target;
    istrcpy(entry->name, name); // the caller checked its length
    entry->next = engine->hot;
    engine->hot = entry;
}

SrepTarget* srepFindTarget(Srep* engine, const IChar* name)
{
    // Matchers are asked on every use, also on a hit: a family's matcher
    // notes which of its names was called.
    for (SrepHotEntry** link = &engine->hot; *link; link = &(*link)->next) {
        SrepHotEntry* entry = *link;
        if (istrcmp(entry->name, name) != 0 || !entry->target->matcher(name, entry->target->data))
            continue;
        srepHotToHead(engine, link);
        return entry->target;
    }
    for (int i = 0; i < engine->targetCount; i++) {
        SrepTarget* target = engine->targets[i];
        if (target->matcher && target->matcher(name, target->data)) {
            srepHotRemember(engine, target, name);
            return target;
        }
    }
    OLK_SET_ERROR_RAW(OLK_E_UNKNOWN_MACRO, "Unknown macro encountered: %s", istrDebugStr(name));
    return nullptr;
}

// Runs the generator or the expander; a position moved outside [start, limit]
// is refused so that the walk never writes past the buffer on its account.
int srepRunOperation(SrepTarget* target, int argc, IChar** argv, IChar** position, IChar* limit)
{
    IChar* start = *position;
    int status = argc == 0 ? target->generator(position, limit, target->data)
                           : target->expander(position, limit, argc, argv, target->data);
    if (*position < start || *position > limit) {
        *position = start;
        return OLK_SET_ERROR_RAW(OLK_E_INTERNAL, "Macro '%s' wrote past its limit", target->name);
    }
    return status;
}

int srepCallTarget(Srep* engine, SrepTarget* target, int argc, IChar** argv, IChar** position, IChar* limit)
{
    if (argc == 0 && !target->generator)
        return OLK_SET_ERROR_RAW(OLK_E_MISSING_ARGUMENTS, "Missing parameters from macro '%s'", target->name);
    if (argc > 0 && !target->expander)
        return OLK_SET_ERROR_RAW(OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments for macro '%s'", target->name);
    // Without a map the mapping would be a copy: the macro writes in place.
    // Taken before the macro runs: a macro may expand a template of its own.
    OutputMap* map = engine->outputMap;
    if (!target->mapOutput || engine->argumentDepth > 0 || !map)
        return srepRunOperation(target, argc, argv, position, limit);

    size_t room = static_cast<size_t>(limit - *position);
    // One unit more than the room, for the terminator the mapping reads up to.
    IChar* scratch = static_cast<IChar*>(olkmalloc((room + 1) * sizeof(IChar), "SREP tmp buffer"));
    if (!scratch)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Out of memory for macro expansion");
    IChar* end = scratch;
    int status = srepRunOperation(target, argc, argv, &end, scratch + room);
    if (status == 0 && end > scratch) {
        *end = 0;
        // The mapping writes its terminator below the limit too.
        int written = olkOutputMapStr(map, *position, limit, scratch);
        if (written < 0)
            status = olkErrorOr(OLK_E_BUFFER_TOO_SMALL);
        else
            *position += written;
    }
    free(scratch);
    return status;
}

// One call at *text (its '['): parsed, its arguments expanded, its target found
// and, unless the engine only scans, run at *position. *text moves past the call.
int srepExpandCall(Srep* engine, const IChar** text, IChar** position, IChar* limit)
{
    IChar work[SREP_CALL_UNITS];
    const IChar* source = *text;
    size_t copied = 0;
    while (copied < SREP_CALL_UNITS - 1 && source[copied]) {
        work[copied] = source[copied];
        copied++;
    }
    work[copied] = 0;

    SrepCall call;
    int code = srepParseMacro(engine, work, &call);
    if (code)
        return code;
    *text = source + call.consumed + 1;

    const IChar* name = call.entries[0];
    if (istrlen(name) > SREP_NAME_UNITS)
        return OLK_SET_ERROR_RAW(OLK_E_SYNTAX, "Macro too long : '%s'", istrDebugStr(name));

    IChar area[SREP_ARGUMENT_UNITS + SREP_MAX_ENTRIES];
    code = srepExpandArguments(engine, &call, area);
    if (code)
        return code;

    SrepTarget* target = srepFindTarget(engine, name);
    if (!target)
        return OLK_E_UNKNOWN_MACRO;
    srepCopyCText(target->name, sizeof target->name, name);
    if (engine->scanOnly)
        return 0;
    int status = srepCallTarget(engine, target, call.count - 1, call.entries + 1, position, limit);
    // A macro that failed without saying why still fails, with its own status.
    return status ? olkErrorOr(status) : 0;
}

} // namespace

void srepCopyCText(char* buffer, size_t size, const IChar* s)
{
    OLKErrorState state;
    olkErrorSave(&state);
    istrtoc(buffer, size, s);
    olkErrorRestore(&state);
}

Srep* srepCreate()
{
    Srep* engine = static_cast<Srep*>(olkcalloc(sizeof(Srep), "Srep Init"));
    if (!engine) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "No memory for search & replace module");
        return nullptr;
    }
    engine->open = '[';
    engine->close = ']';
    SrepTarget* dates = srepCreateDateTarget();
    if (!dates) {
        free(engine);
        return nullptr;
    }
    srepAddTarget(engine, dates); // the first of 149: cannot fail
    return engine;
}

void srepFree(Srep* engine)
{
    if (!engine)
        return;
    while (engine->hot) {
        SrepHotEntry* next = engine->hot->next;
        free(engine->hot);
        engine->hot = next;
    }
    for (int i = 0; i < engine->targetCount; i++) {
        SrepTarget* target = engine->targets[i];
        if (target->release)
            target->release(target->data);
        else if (target->ownsData)
            free(target->data);
        free(target);
    }
    free(engine);
}

SrepTarget* srepCreateTarget(SrepMatcher matcher, SrepGenerator generator, SrepExpander expander, void* data)
{
    SrepTarget* target = static_cast<SrepTarget*>(olkcalloc(sizeof(SrepTarget), "CreatTarget"));
    if (!target)
        return nullptr;
    target->matcher = matcher;
    target->generator = generator;
    target->expander = expander;
    target->data = data;
    target->mapOutput = 1;
    target->ownsData = 1;
    return target;
}

int srepAddTarget(Srep* engine, SrepTarget* target)
{
    // A target whose creation ran out of memory arrives as NULL.
    if (!target)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "CreatTarget");
    if (engine->targetCount + 1 >= SREP_MAX_TARGETS)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Too many macros defined");
    engine->targets[engine->targetCount++] = target;
    return 0;
}

int srepExpand(Srep* engine, IChar* output, int* length, const IChar* text, OutputMap* map)
{
    if (!engine || !length || !text)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "srepExpand");
    const bool scanOnly = engine->scanOnly != 0;
    IChar* position = output;
    IChar* limit = nullptr; // one unit is kept for the terminator
    if (!scanOnly) {
        if (!output || *length < 1)
            return srepOutOfRoom();
        limit = output + (*length - 1);
    }
    engine->outputMap = map;

    const IChar open = static_cast<unsigned char>(engine->open);
    const IChar* t = text;
    while (*t && (scanOnly || position < limit)) {
        if (*t == open && t[1] == open) {
            t++; // "[[" is one literal '['
        } else if (*t == open) {
            int code = srepExpandCall(engine, &t, &position, limit);
            if (code)
                return code;
            engine->outputMap = map; // in case the macro expanded a template of its own
            continue;
        }
        if (!scanOnly)
            *position++ = *t;
        t++;
    }
    if (*t)
        return srepOutOfRoom();
    if (!scanOnly)
        *position = 0;
    *length = scanOnly ? 0 : static_cast<int>(position - output);
    return 0;
}
