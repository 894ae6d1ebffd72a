// The word-collection pass of page analysis: the page's sorted words become
// lines, runs of lines (ParaInfos) and galleys; and the picture scan's
// ordering, covering and removal of the page's pictures.
#pragma once
#include "global/core/olktypes.h"

struct OLKPage;
struct WordRecord;

// Collects every word of the page into lines, runs and galleys; progress
// advances by span over the 100-word batches. 0 or the failure code.
int collectPageWords(OLKPage* page, float span);
// One word of the pass.
void collectWord(OLKPage* page, WordRecord* word);
// Splits the current galley where consecutive lines stand more than 44 apart
// side by side; drops a blank last line.
void splitDistantLines(OLKPage* page);
// Ends the current galley: its lines become a ParaInfo joined to the last
// galley or to a new one. 0 or the failure code.
int closeGalley(OLKPage* page);
// The text's last unit that is not a space or U+FFFB is a hyphen of the font.
int lineEndsWithHyphen(const IChar* text, const char* fontName);

// Pictures.
int sortPagePictures(OLKPage* page); // 0, or 4 "No memory for sorting images"
void markCoveredPictures(OLKPage* page);
void removeDeletedPictures(OLKPage* page);
int countPagePictures(const OLKPage* page);

// The page's widget list, made once (empty: nothing fills it). 0 or 4.
int olkPageGetWidgetList(OLKPage* page);
