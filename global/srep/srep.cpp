// The engine's record and its targets. Expansion answers 26 until it is built.
#include "global/srep/srep.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"

#include <cstdlib>

Srep* srepCreate()
{
    Srep* engine = (Srep*)olkcalloc(sizeof(Srep), "Srep Init");
    if (!engine) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "No memory for search & replace module");
        return nullptr;
    }
    engine->open = '[';
    engine->close = ']';
    return engine;
}

void srepFree(Srep* engine)
{
    if (!engine)
        return;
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
    SrepTarget* target = (SrepTarget*)olkcalloc(sizeof(SrepTarget), "CreatTarget");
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
    if (engine->targetCount + 1 >= SREP_MAX_TARGETS)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Too many macros defined");
    engine->targets[engine->targetCount++] = target;
    return 0;
}

int srepExpand(Srep* /*engine*/, IChar* /*output*/, int* /*length*/, const IChar* /*text*/, OutputMap* /*map*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Macro expansion not available yet");
}
