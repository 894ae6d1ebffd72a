// Picture captions: candidates around each picture, shared out between pictures.
#include "runway2/captions.h"

int findCaptionCandidates(OLKPage*) { return 0; }
int assignCaptions(OLKPage*) { return 0; }
int reassignCaptionEntities(OLKPage*) { return 0; }
PictureInfo* findOverlappingImage(OLKPage*, PictureInfo*, const OLKRect*) { return nullptr; }
int pictureCaptionScore(const GalleyItem*, float* score)
{
    if (score)
        *score = 0;
    return 0;
}
void freeCaptionLinks(OLKPage*) {}
