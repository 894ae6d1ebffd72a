// Display items: what page analysis classifies on a page (galleys of text,
// tables, pictures with their information, paragraph information records and
// form widgets), each with an entity. Every item starts with the DItem header;
// the kinds extend it. Items belong to the OLKPage whose analysis made them.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct OLKBuffer;
struct Runway;
struct OLKDoc;
struct TableCell;
struct TableRow;
struct AnalysisLine;
struct IPDict;
struct IPVis;
struct IPStream;
struct IPImageInfo;
struct IPName;
struct PictureInfo;
struct CaptionLink;

enum DItemKind : int32_t {
    DITEM_GALLEY = 1,
    DITEM_TABLE = 2,
    DITEM_PICTURE = 3,
    DITEM_PARA_INFO = 4,
    DITEM_WIDGET = 6,
};

// Header flags.
enum : uint32_t {
    DITEM_IN_CELL = 0x100000, // excluded from the flow: written with its cell only
    DITEM_IN_ARTICLE = 0x800000, // taken into an article chain
};

// Picture item flags (itemFlags).
enum : uint32_t {
    PICTURE_RENDER_AREA = 0x2, // a covering picture made from a rendered page area
    PICTURE_IMAGE_BOX = 0x4, // the area is an image box
};

struct DItem {
    uint32_t flags;
    int32_t kind; // DItemKind
    int32_t entity; // entity id, 255 none
    uint8_t entityByFont; // the entity came from the item's font
    uint8_t reserved[3];
    TableCell* cell; // the cell holding the item, or null
    OLKRect rect;
    int32_t zone; // number of the page zone the item lies in
    int32_t output; // 1 once written
    OLKPage* page;
    DItem* next; // next item of an item chain
    union {
        uint32_t itemFlags; // picture information
        AnalysisLine* firstLine; // paragraph information
    };
};

// A paragraph information item is the header alone.
typedef DItem ParaInfo;

enum {
    GALLEY_MAX_PARAS = 149,
    GALLEY_MAX_HEADLINES = 10,
};

struct GalleyItem : DItem {
    int32_t galleyIndex; // in the page's galley list
    int32_t savedLineId; // saved line number of the first run's first word, 0 none
    int32_t column; // 1-based column of Column Sorting, 0 none
    int32_t paraCount;
    AnalysisLine* paras[GALLEY_MAX_PARAS]; // first line of each paragraph
    int32_t reserved2;
    DItem* headlines[GALLEY_MAX_HEADLINES];
    int32_t nextHeadline;
    int32_t headlineCount;
    PictureInfo* captionOf;
    GalleyItem* chainNext;
    GalleyItem* chainPrev;
};

struct TableItem : DItem {
    int32_t tableNumber;
    int32_t rowCount;
    TableRow* firstRow;
    TableRow* currentRow; // while written
    int32_t currentRowNumber; // 1-based, while written
    IPDict* element; // structure element of a tagged table
    void* source; // the table structure of table analysis
    TableItem* nextTable; // the page's tables list
};

// A picture: an image of the page or an area of the page to render. The
// output fields after nextPicture are what the picture writers read.
struct PictureInfo : DItem {
    int32_t order; // page-order index
    int32_t number; // document-wide running number
    char* name;
    OLKRect pictureRect; // the image's unit square in analysis space
    OLKRect clipRect;
    OLKRect visibleRect;
    void* data; // owned block
    int32_t pixelWidth; // 0 marks a picture to be removed
    int32_t pixelHeight;
    float placedWidth; // points
    float placedHeight;
    void* nodes; // owned nodes
    PictureInfo* nextPicture; // the page's pictures list
    IPVis* image; // null for a render area
    IPStream* stream; // NULL for an inline image or a render area
    IPImageInfo* info; // the sample description
    uint8_t ownsInfo; // info was made for the item (render areas)
    int components;
    uint8_t maskColour[3]; // the paint of a stencil mask
    uint8_t flipped; // vertical flip mark
    uint8_t mirrored; // horizontal flip mark
    // Set while the picture reads its samples merged with their soft mask: the
    // last of the components is the alpha.
    uint8_t alpha;
    // The loaded colour table of an Indexed picture.
    uint8_t* table;
    IPName* baseName;
    int baseComponents;
    int entries;
    CaptionLink* captionLinks; // candidate captions, best first (captions.h)
    int32_t captionCount; // captions assigned to the picture
};

// The galley display items of a page in creation order and the heads of their
// chains.
struct GalleyInfo {
    GalleyItem** galleys; // the data of galleyBuffer
    int32_t galleyCount;
    GalleyItem** chainHeads;
    int32_t chainCount;
    OLKBuffer* galleyBuffer;
};

// A new zero-filled item of the kind with kind and page set; entity "Text" for
// galleys and tables, "Photo" for pictures, 255 for paragraph information.
// NULL for another kind or when memory is short (no error recorded).
DItem* ditemCreate(int kind, OLKPage* page);
// Frees one item and what it owns (a picture's info when ownsInfo, name, data).
void ditemFree(DItem* item);

// Entities by font and structure.
int findEntityForFont(const Runway* engine, const char* fontName, float fontSize, int matchIndex);
void assignEntityByFont(GalleyItem* galley, int matchIndex);
int olkDocAddStructEntities(OLKDoc* doc);

// Output marks and article chains.
void clearOutputMarks(DItem** items, int count);
GalleyItem* linkItemChain(DItem** items, int count, GalleyItem* previous);

// Items of a page in a rectangle, appended to a buffer of pointers; counts.
int collectGalleysInRect(OLKBuffer* buffer, OLKPage* page, const OLKRect* rect);
int collectTablesInRect(OLKBuffer* buffer, OLKPage* page, const OLKRect* rect);
int collectPicturesInRect(OLKBuffer* buffer, OLKPage* page, const OLKRect* rect);
