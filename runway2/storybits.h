// Story bits: the passes that complete a page's stories once they are built
// (bylines, break-outs, items the pro forma asks for, pictures by overlap,
// stray pictures housed nearby) and the analysis confidence measured from
// what no story took. Each page pass fits an analysis hook's signature.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct GalleyItem;
struct PictureInfo;
struct Story;

// Galleys without a previous link, with no next link or fewer than 10 words,
// that intersect the rectangle with more than 95 % of their own area inside
// it: a new array (the caller frees it with olkFree), NULL with count 0 when
// none; NULL with count -1 and 4 "Find galleys by bbox" when memory is short.
GalleyItem** findGalleysByBBox(OLKPage* page, const OLKRect* rect, int* count);

// 1 when the galley is in one of the story's headline, break-out, chain or
// byline chains.
int galleyInStory(const Story* story, const GalleyItem* galley);
// The first story of the galley's page containing the galley, or NULL.
Story* storyOfGalley(const GalleyItem* galley);
// 1 when a story lists the picture or a story's rectangle intersects it.
int pictureInStory(const PictureInfo* picture);
// Smallest positive distance from the galley's bottom down to the top of a
// chain galley of the story below it in the same column; 1000000 when none.
float storyDistance(const Story* story, const GalleyItem* galley);

// Bylines and break-outs of every story (called by the story pass). 0 or 4.
int fillStoryBylines(OLKPage* page);
// Galleys of the current pro forma inside a story's rectangle join its other
// items. 0 or 4.
int fillStoryItems(OLKPage* page);
// Pictures join the story overlapping them by more than half. 0.
int placePicturesInStories(OLKPage* page);
// Captioned pictures of no story go to the nearest qualifying story. 0.
int houseStrayPictures(OLKPage* page);
// The page's analysis confidence in percent: the smaller of the share of
// captioned pictures that a story holds and of body text that lies in stories
// rather than in stray narrow galleys (100 when there is nothing to count).
double measureAnalysisConfidence(OLKPage* page);
// 0, or 39 "Low analysis confidence: %.2f" when the confidence falls below
// the MinAnalAccuracy limit (the document's analysisConfidence gets it).
int checkAnalysisConfidence(OLKPage* page);
// Places the words of the page's fragment table into galley lines. Nothing
// fills that table yet, so the pass has nothing to do and answers 0.
int placeOverlapWords(OLKPage* page);
