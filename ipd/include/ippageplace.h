// Placing a page of another PDF file onto a page: as a form XObject painted
// over the page's content (the form way), or as editable objects linked into
// the page's object list (the object way). Both fit a box of the source page,
// turned by the page rotations, into a target area.
#pragma once
#include "global/geometry/quad.h"
#include "ipmatrix.h"

#include <cstdint>
#include <string>

struct IPDoc;
struct IPPage;
struct IPVis;
struct IPDict;
struct IPArray;
struct IPStream;
struct IPSelect;
struct IPField;

// Fit kinds.
enum : uint8_t {
    IP_PLACE_FIT_NONE = 0, // size unchanged, source's top left at the area's
    IP_PLACE_FIT_COVER = 1, // fills the area, one direction overflowing
    IP_PLACE_FIT_INSIDE = 2, // the whole source within the area, aligned
    IP_PLACE_FIT_STRETCH = 3, // both directions scaled apart
    IP_PLACE_FIT_TILE = 4,
    IP_PLACE_FIT_NOT_ENLARGED = 44, // written back when don't-enlarge applied
};

// Source boxes.
enum : int32_t {
    IP_PLACE_BOX_CROP = 0,
    IP_PLACE_BOX_MEDIA = 1,
    IP_PLACE_BOX_BLEED = 2,
    IP_PLACE_BOX_TRIM = 3,
    IP_PLACE_BOX_CONTENTS = 4, // object way: the bounding box of the source objects
};

typedef int (*IPPlaceCancelProc)(void* argument);

// A placing request, filled by the caller; the placing writes placedBox (and,
// for the object way, the placed area into *targetArea).
struct IPPlaceSettings {
    IPDoc* doc = nullptr;
    int32_t pageIndex = 0;
    IPVis* replace = nullptr; // object way: an object of the target replaced by the placing
    std::string sourcePath;
    int32_t sourcePage = 0;
    OLKRect* targetArea = nullptr; // NULL: the whole page
    OLKRect placedBox {};
    OLKRect crop {}; // form way: clip to it when not empty
    float tileX = 0, tileY = 0;
    int32_t dontEnlarge = 0;
    uint8_t fit = IP_PLACE_FIT_INSIDE;
    int32_t rotation = 0; // extra turn of the source: 0, ±90, ±180, ±270 degrees
    int32_t sourceBox = IP_PLACE_BOX_CROP;
    int32_t mergeFonts = 0;
    int32_t border = 0;
    float borderWidth = 0;
    int32_t alignH = 0; // 0, 'C', 'M' centre; 'L'; 'R'
    int32_t alignV = 0; // 0, 'C', 'M' centre; 'B'; 'T'
    int32_t asForm = 0;
    int32_t stampMode = 0;
    int32_t contentsBBox = 0;
    float opacity = 1.0f;
    int32_t behind = 0;
    // The watermark form made for the previous page, with the CropBox and
    // rotation it was made for.
    IPStream* cachedForm = nullptr;
    OLKRect cachedCropBox {};
    int32_t cachedRotation = 0;
    int32_t cachedValid = 0;
    IPPlaceCancelProc cancel = nullptr;
    void* cancelArgument = nullptr;
    IPPage* cachedSourcePage = nullptr;
    IPVis* firstInserted = nullptr;
    IPVis* lastInserted = nullptr;
    // Object way: the group the placed objects were gathered in (a Select
    // group, or the form group of a stamp or an as-form placing).
    IPVis* placedGroup = nullptr;
    int32_t header = 0;
    std::string formName; // form way: empty makes a name
};

// The form way: the source page's content becomes a form XObject drawn over
// the target page's content. 0 or the error (5 "Cannot open %s"; 12 "Contents
// array must contain streams"); streams written before a failure stay
// unreferenced in the document.
int ipPagePlaceFromFile(IPPlaceSettings* settings);

// The object way onto the loaded target page from the loaded source page (of
// the same document). With insertOnly the objects are inserted but neither
// moved nor grouped. 0 or the error.
int ipPagePlaceObjects(IPPage* target, IPPage* source, IPPlaceSettings* settings, int insertOnly);
int ipPagePlaceObjectsNoGuides(IPPage* target, IPPage* source, IPPlaceSettings* settings, int insertOnly);
// Ends the use of a source page (ipDocLoadPageFromFile) whose objects were
// placed: the placed copies share its record's memory (graphics-state
// stacks, dash arrays), which therefore stays until the document is freed.
void ipPageKeepPlacedSource(IPDoc* doc, IPPage* source);
// Turns every object of the page by minus the angle about the CropBox's
// centre; a quarter turn turns the MediaBox and CropBox too. 0 or the error.
int ipPageRotateObjects(IPSelect* sel, IPPage* page, int degrees);

// The matrix that puts the source rectangle into the area by the fit kind (an
// empty area is the page's CropBox when a page is given and the kind is not
// 0); the identity without an area. The settings give the alignment and the
// don't-enlarge rule, whose use is written back as kind 44. Returns 0.
int ipPlaceFitMatrix(IPMatrix* out, IPPage* page, OLKRect* area, const OLKRect* source, int fit,
    IPPlaceSettings* settings);
// Source rotation x extra rotation x inverse target rotation x fit; placedBox
// becomes the source box so mapped.
int ipPagePlaceMatrix(IPMatrix* out, IPPage* target, IPPage* source, IPPlaceSettings* settings);
// A turn by 90, 180 or 270 degrees (either sign, clockwise for positive
// angles as a page's Rotate is) about the rectangle's centre.
void ipRectRotationMatrix(IPMatrix* out, const OLKRect* rect, int degrees);
// The area the object way uses without a target area: the source box's size
// centred on the CropBox when it lies within it, else its proportions at half
// the fitting size.
void ipPlaceFitRect(OLKRect* out, const OLKRect* cropBox, const OLKRect* sourceBox);

// Form way steps.
// Makes the stream a form XObject of the source page and names it in the
// target's XObject resources; the name goes into *name. 0 or the error.
int ipPagePlaceFormXObject(IPPage* target, IPPage* source, IPStream* form, IPPlaceSettings* settings,
    std::string* name);
// The source's Contents array joined into one new stream, each part followed
// by a newline; NULL with the error.
IPStream* placePageCombineContentsArray(IPDoc* doc, IPArray* contents);
// The decoded data of a stream (heap, one zero byte more, the caller frees);
// NULL with the error.
uint8_t* loadStreamToBuffer(IPStream* stream, int64_t* size);
// Writes the two streams around the target's old content and rebuilds Contents.
int plagePageCreateContentsStream(IPPage* target, const IPMatrix* m, const std::string& formName,
    IPPlaceSettings* settings);
// The name a new placed form gets: "OrlecForm1", or one more than the highest
// number after OrlecForm among the category's keys.
std::string ipPlaceNextFormName(IPDict* xobjects);

// Object way steps.
int ipPlaceMakeWatermarkForm(IPPage* target, IPVis* first, IPVis* last, IPPlaceSettings* settings);
// Marks the inserted paths painted with a pattern or shading for rewriting.
void ipPageMarkPatternPaths(IPPage* page, IPVis* first);

// Form-field names for form-data export.
// The field's own name when set, else its partial name through the field
// dictionary, into the buffer; returns the buffer.
char* ipFieldCopyName(IPField* field, char* buffer, size_t size);
// The same as a heap string (free()); NULL when out of memory.
char* ipFieldDupName(IPField* field);
// 1 when a list item is a string equal to the name or a reference to the
// field dictionary; inverted with exclude.
int ipFieldListHas(IPDict* field, const char* name, IPArray* list, int count, int exclude);
