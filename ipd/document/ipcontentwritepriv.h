// The content writer's shared state: one record per content file being
// written, handed to the writers of each kind of object. Private to the
// document layer.
#pragma once
#include "ipcolour.h"
#include "ipfobject.h"
#include "ipmatrix.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct IPPage;
struct IPDoc;
struct IPDict;
struct IPArray;
struct IPName;
struct IPVis;
struct IPVisPath;
struct IPVisText;
struct IPVisImage;
struct IPVisForm;
struct IPVisGroup;
struct IPFont;

// What stands in force in the output at the current point of the file.
struct IPWriterState {
    IPColour fill;
    IPColour stroke;
    float width;
    int flatness;
    int join;
    int cap;
    float miter;
    IPName* intent;
    IPArray* dash;
    float dashPhase;
    float charSpace;
    float wordSpace;
    float rise;
    IPFont* font;
    float fontSize; // the Tf size written with the font
    int renderMode;
    int invisible;
    int textClip;
    int noWrapper; // 1: no save opened by the graphics-state wrapper is outstanding
    IPDict** extList; // the output's current graphics-state dictionary list
    int extTop;
};

// Names already known per resource dictionary and category: value identity
// (a reference, or the address of a direct value) to name, so that a rewrite
// finds names in time linear in the number of objects.
struct IPResIndexKey {
    const void* resources;
    const void* category;
    uint64_t identity;
    bool operator==(const IPResIndexKey& o) const
    {
        return resources == o.resources && category == o.category && identity == o.identity;
    }
};
struct IPResIndexHash {
    size_t operator()(const IPResIndexKey& k) const
    {
        uint64_t h = reinterpret_cast<uintptr_t>(k.resources) * 0x9E3779B97F4A7C15ull;
        h ^= reinterpret_cast<uintptr_t>(k.category) + 0x7F4A7C15ull + (h << 6) + (h >> 2);
        h ^= k.identity * 0xff51afd7ed558ccdull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

struct IPWriterShared {
    std::unordered_map<IPResIndexKey, IPName*, IPResIndexHash> names;
    std::unordered_map<IPResIndexKey, bool, IPResIndexHash> built;
    int64_t lookups = 0; // look-ups made (tests bound them)
    int64_t scans = 0; // category entries read while building the index
    // Page cursors, kept across the forms written for one page.
    int lastCharId = 0;
    float lastNominal = 0;
    int formDepth = 0; // forms being rewritten, nested
    // LineBreak points written for line-break markers since the last visible
    // text: the paragraph writer's joint point for the same break is left
    // out, so that a reader counts each break once.
    int markerLineBreaks = 0;
    int64_t comparisons = 0; // gap comparisons of the text writer
    // Per font: whether its codes of one byte are written as two.
    std::unordered_map<const void*, bool> twoByteFonts;
    // Written at the start of the next content file (then cleared): a
    // form's content written relative to a corner starts with its shift.
    std::string prelude;
    // The page-level names of forms rewritten under new names, and every
    // (resources, name) a Do was written with: a rewritten form's old name
    // that no Do names any more is dropped from the page's resources.
    std::vector<IPName*> replacedForms;
    std::set<std::pair<const IPDict*, const IPName*>> placedForms;
};

#define IP_WRITER_OC_MAX 100
#define IP_WRITER_FORM_MAX 50
#define IP_WRITER_GROUP_DEPTH_MAX 4096

struct IPContentWriter {
    IPPage* page = nullptr;
    IPDoc* doc = nullptr;
    IPDict* formDict = nullptr; // the form whose content is written; NULL for the page
    IPVis* formGroup = nullptr; // its group
    FILE* file = nullptr;
    void* deflater = nullptr; // z_stream: the content is deflated as it is written
    int64_t written = 0; // compressed bytes written to the file
    int64_t plainBytes = 0; // content bytes before compression
    int outputError = 0;
    std::string out;
    IPWriterState st {};
    std::vector<IPWriterState> stack;
    int mcDepth = -1;
    IPDict* oc[IP_WRITER_OC_MAX] = {};
    int ocTop = -1;
    int ocUntracked = 0; // memberships opened beyond the stack: closed with it
    int groupDepth = 0;
    IPWriterShared* shared = nullptr;
};

// ---------------------------------------------------------------------------
// Output

void ipwPut(IPContentWriter* w, const char* text);
// Appends each piece in turn (no formatting).
template <typename... T> void ipwCat(IPContentWriter* w, const T*... pieces);
void ipwPutN(IPContentWriter* w, const char* text, size_t n);
void ipwPrintf(IPContentWriter* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A number as content prints it: "%.3f" without trailing zeros, 0 for -0 and
// for NaN or infinite values.
const char* ipwNum(double x);
// A number with the given count of decimals (1 to 9), as "%.<n>f" prints it
// in the C locale, without trailing zeros; 0 for -0 and for NaN or infinite
// values.
const char* ipwFixed(double x, int decimals);
// The first and fourth numbers of a matrix: a non-zero value that would print
// as 0 is printed with more digits.
const char* ipwSmall(double x);
// "/Name" with the escapes a name needs.
std::string ipwName(const IPName* name);
std::string ipwNameText(const char* text);
// A matrix as "\n%s %s %s %s %s %s cm".
void ipwMatrix(IPContentWriter* w, const IPMatrix* m, const char* op);
// A value in PDF syntax (private values as null). 0 or the error.
int ipwValue(IPContentWriter* w, const IPObj* value);
int ipwFlush(IPContentWriter* w);

template <typename... T> void ipwCat(IPContentWriter* w, const T*... pieces)
{
    (w->out.append(pieces), ...);
    if (w->out.size() >= (1u << 20))
        ipwFlush(w);
}

// State stack: every q written is a save, every Q a restore.
void ipwSave(IPContentWriter* w);
void ipwRestore(IPContentWriter* w);
void ipwInitState(IPWriterState* st);

// ---------------------------------------------------------------------------
// Resources

// The resource dictionary names are made in for an object: the nearest
// enclosing form being rewritten that has Resources, else the page's.
IPDict* ipwResourcesFor(IPContentWriter* w, IPVis* vis);
// The name of a value (a dictionary, stream or array; an indirect one by its
// reference) in a category of the resources, made when missing. NULL with
// the error.
IPName* ipwNameFor(IPContentWriter* w, IPDict* resources, const char* category, const IPObj* value);
IPName* ipwNameForDict(IPContentWriter* w, IPDict* resources, const char* category, IPDict* dict);
// A colour's colour space (or, for shadings and patterns, its resource) in
// the output: a device family or Pattern as its own name; else the object
// found in the colour's resources under its name, named in the output. NULL
// without error when nothing can be named (the look-up's message stands).
IPName* ipwColourSpaceName(IPContentWriter* w, IPVis* vis, const IPColour* colour);
IPName* ipwPatternName(IPContentWriter* w, IPVis* vis, const IPColour* colour);

// ---------------------------------------------------------------------------
// Writers of each kind

int ipwWalk(IPContentWriter* w, IPVis* first, IPVis* end, bool* reachedEnd);
int ipwExtGState(IPContentWriter* w, IPVis* vis, bool wrap, bool noWrap, const IPMatrix* matrix);
int ipwOCSync(IPContentWriter* w, IPVis* vis);
void ipwOCEndAll(IPContentWriter* w);
int ipwWriteIntent(IPContentWriter* w, IPName* intent);

// Path, paint and colour
IPVis* ipPathToFile(IPContentWriter* w, IPVisPath* path);
int ipwColourDiffers(const IPColour* a, const IPColour* b);
int ipFillColourToFile(IPContentWriter* w, IPVis* vis, const IPColour* colour, int* shading);
int ipStrokeColourToFile(IPContentWriter* w, IPVis* vis, const IPColour* colour);
int ipGStateToFile(IPContentWriter* w, IPVis* vis);

// Images and forms
int ipImageToFile(IPContentWriter* w, IPVisImage* image);
int ipInlineImageToFile(IPContentWriter* w, IPVisImage* image);
int ipFormXObjectToFile(IPContentWriter* w, IPVisForm* group, bool withMatrix);

// Text
IPVis* ipTextToFile(IPContentWriter* w, IPVisText* first, int* rc);

// Forms rewritten
int ipFormModifyStream(IPContentWriter* w, IPVisForm* group);
// A form field's objects written as its widget's normal appearance stream
// (in the widget's space; the Rect becomes their union). Nothing goes into
// the content being written.
int ipFormWriteFieldAppearance(IPContentWriter* w, IPVisGroup* group);
bool ipwGroupHasModifiedForm(IPVis* group);
// Writes a run of objects as a whole content file: deflated (zlib format)
// and appended to the document's content store when path is NULL (a new
// stream object over the stretch goes to *stream, NULL for empty content),
// else plain into the file at path. *plainBytes gets the size of the
// content. 0 or the error; a failed write leaves the store as it was.
int ipwWriteContentFile(IPPage* page, IPWriterShared* shared, IPVis* first, IPVis* end, const char* path,
    IPDict* formDict, IPVis* formGroup, IPStream** stream, int64_t* plainBytes);
