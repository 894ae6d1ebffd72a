// Paragraphs of analysed lines. The word scan marks each line with why a
// paragraph or a kept line break starts with it; the passes here correct
// those marks with page-wide knowledge (indents that are not indents, run-in
// headings, lists, quotations, short last lines, gaps inside a line) and cut
// each galley's line chains into paragraphs at the final starts. Also the
// line queries that output and the style macros share, and a null nozzle for
// output that is to be thrown away.
#pragma once
#include "global/core/olktypes.h"

struct AnalysisLine;
struct FontStat;
struct GalleyItem;
struct OLKNozzle;
struct OLKPage;

// Line flags the paragraph passes read or set beside those of lines.h.
enum : uint32_t {
    LINE_HELD_BREAK = 0x100, // a line break is kept before the line inside its paragraph
    LINE_GAP_SPLIT = 0x200000, // the line was split off another at a wide gap
    LINE_FORCED_PARA = 0x4000000, // the paragraph start is forced and never removed
};

// The kind of the nozzle that writes nothing (beside the file and memory kinds).
enum { OLK_NOZZLE_NULL = 2 };

// Splits the page's current line at a wide gap into two lines (Split Lines);
// the new line starts a new run and becomes the current line. Always 0.
int splitGappyLine(OLKPage* page);

// The paragraph passes of the structure pass, in the order it runs them.
// Each answers 0 (they fail for nothing but memory, which they treat as
// "change nothing").
int dropFalseIndents(OLKPage* page);
int joinIndentedParas(OLKPage* page);
int markHeldLineBreaks(OLKPage* page);
int markListParas(OLKPage* page);
// Ends with splitParasAtStarts.
int markParaGaps(OLKPage* page);
// Cuts every galley's line chains before each line that starts a paragraph.
int splitParasAtStarts(OLKPage* page);
int joinRunInHeadings(OLKPage* page);
int markSpeechParas(OLKPage* page);
int markFootnoteParas(OLKPage* page);
// May double a leading of the statistics and ask for a fresh analysis.
int widenBusyLeading(OLKPage* page);

// 1 when the line is a list line; *index gets the word index of its widest gap.
int isListLine(const AnalysisLine* line, int* index);
// The statistics' font class covering most of the line's characters (the
// first of equal counts), its size in *size; NULL when the statistics have none.
FontStat* getLineDominantFont(const AnalysisLine* line, float* size);

enum { PARA_ALIGN_CENTRED = 1, PARA_ALIGN_JUSTIFIED = 2, PARA_ALIGN_OTHER = 1024 };
// The alignment of the paragraph chain starting with the line.
int getParaAlignment(const AnalysisLine* first);
// The mean drop between the bottoms of successive lines from the line on
// (while no line rises above its predecessor), the number of drops in *count;
// a single line gives its height and 1; 0 (count untouched) when the second
// line already rises.
float getLineSpacing(const AnalysisLine* first, int* count);
// The galley holding the line (its paragraph index in *paraIndex), or NULL.
GalleyItem* findLineGalley(const AnalysisLine* line, int* paraIndex);
// The first line of the run (ParaInfo, or the open run) holding the line; NULL
// when no run holds it.
AnalysisLine* findLineRun(OLKPage* page, const AnalysisLine* line);
// Removes one unit of the line's text (the unit-th of the word-th word); a unit
// standing alone between separators takes its separator and the word's array
// entries with it. 1 when a unit was removed, 0 for indexes outside the line.
int deleteLineUnit(AnalysisLine* line, int wordIndex, int unitIndex);

// A new nozzle that accepts any text and writes nothing; NULL (error 4) when
// memory is short. olkNozzleClose frees it.
OLKNozzle* createNullNozzle();
