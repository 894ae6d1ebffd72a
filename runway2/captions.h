// Picture captions: for each picture of a page the galleys that caption it.
// Candidates are scored in five places around a picture (inside, below, left,
// right, above); each picture keeps its two best, and the candidates are then
// shared out so that a galley captions at most one picture with the highest
// total score. The first lines of chosen captions carry the caption line flag.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct GalleyItem;
struct PictureInfo;

// Where a caption stands against its picture; CAPTION_SHARED is added on a
// link copied from an overlapping picture.
enum : uint8_t {
    CAPTION_LEFT = 1,
    CAPTION_RIGHT = 2,
    CAPTION_ABOVE = 4,
    CAPTION_BELOW = 8,
    CAPTION_INSIDE = 16,
    CAPTION_SHARED = 0x20,
};

// The first line of every paragraph of a galley taken as a caption.
enum : uint32_t { CAPTION_LINE_FLAG = 0x40000 };

// One candidate kept for a picture, in a list headed in the picture
// (PictureInfo::captionLinks), best first once gathered.
struct CaptionLink {
    GalleyItem* galley;
    float score;
    uint8_t direction; // CAPTION_* bits
    uint8_t onHeap; // 1: malloc'ed, else a block of the page arena
    CaptionLink* next;
};

// Gathers up to two caption links per picture. 0, or 4 when memory is short.
int findCaptionCandidates(OLKPage* page);
// Shares the candidates out between the pictures and marks caption lines.
// 0, or 4 when memory is short.
int assignCaptions(OLKPage* page);
// Galleys with a caption entity that caption no picture take the entity of
// their font again. Always 0.
int reassignCaptionEntities(OLKPage* page);
// A picture with captions that overlaps the rectangle, directly or through a
// chain of overlapping pictures; NULL when none.
PictureInfo* findOverlappingImage(OLKPage* page, PictureInfo* picture, const OLKRect* rect);
// 1 when some picture holds a caption link to the galley, with that link's
// score in *score (0 and score 0 otherwise).
int pictureCaptionScore(const GalleyItem* galley, float* score);
// Frees every picture's caption links and clears the caption counts.
void freeCaptionLinks(OLKPage* page);
