// Placeholder bodies: the work behind these declarations is being built.
#include "runway2/lines.h"

AnalysisLine* createNewLine(OLKPage* page, WordRecord* word)
{
    (void)page;
    (void)word;
    return nullptr;
}

void addWordToLine(AnalysisLine* line, WordRecord* word)
{
    (void)line;
    (void)word;
}

int isNewParagraph(OLKPage* page, WordRecord* word, uint32_t* reason, int skipZoneTest)
{
    (void)page;
    (void)word;
    (void)reason;
    (void)skipZoneTest;
    return 0;
}

void trimLineEnd(OLKPage* page)
{
    (void)page;
}

void joinDropCap(OLKPage* page, AnalysisLine* line, WordRecord* word)
{
    (void)page;
    (void)line;
    (void)word;
}

void freeLines(AnalysisLine* first)
{
    (void)first;
}

int isListMarker(const OLKDoc* doc, const IChar* text, const WordRecord* word)
{
    (void)doc;
    (void)text;
    (void)word;
    return 0;
}

int endsSentence(const IChar* text)
{
    (void)text;
    return 0;
}

int startsLowerCase(const IChar* text)
{
    (void)text;
    return 0;
}

int isLeaderLine(const IChar* text)
{
    (void)text;
    return 0;
}

int isBlankText(const IChar* text)
{
    (void)text;
    return 0;
}

IChar composeAccent(IChar base, IChar accent)
{
    (void)base;
    (void)accent;
    return 0;
}

int lineGapCount(OLKPage* page, uint32_t lineFlags, const OLKRect* upper, const OLKRect* lower, float fontSize)
{
    (void)page;
    (void)lineFlags;
    (void)upper;
    (void)lower;
    (void)fontSize;
    return 0;
}

IChar* convertWordBreak(const IChar* text)
{
    (void)text;
    return nullptr;
}

int lineCharCount(const AnalysisLine* line)
{
    (void)line;
    return 0;
}

int runCharCount(const AnalysisLine* first)
{
    (void)first;
    return 0;
}

int lineWordCount(const AnalysisLine* line)
{
    (void)line;
    return 0;
}

int runWordCount(const AnalysisLine* first)
{
    (void)first;
    return 0;
}

int runLineCount(const AnalysisLine* first)
{
    (void)first;
    return 0;
}

OLKRect runBounds(const AnalysisLine* first)
{
    (void)first;
    return OLKRect{};
}

IChar* lineText(const AnalysisLine* line)
{
    (void)line;
    return nullptr;
}

int sameTaggedParagraph(IPDict* a, IPDict* b)
{
    (void)a;
    (void)b;
    return 0;
}
