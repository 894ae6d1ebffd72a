// The first analysed text line that holds a keyword of a lookup list.
#include "runway2/olkkeyword.h"

#include "global/core/olkmalloc.h"
#include "global/lookup/lookup.h"
#include "runway2/lines.h"

#include <cstdlib>

AnalysisLine* olkFindLineWithKeyword(AnalysisLine* first, const LookupList* list, const IChar** value)
{
    if (!list || !value)
        return nullptr;
    for (AnalysisLine* line = first; line; line = line->next) {
        IChar* text = convertWordBreak(line->text);
        if (!text)
            return nullptr;
        // Every word is tried, so a keyword late in the line is not lost to
        // an earlier word that only looks like one.
        const IChar* found = lookupFind(text, list, 1, nullptr, nullptr);
        std::free(text);
        if (found) {
            *value = found;
            return line;
        }
    }
    return nullptr;
}
