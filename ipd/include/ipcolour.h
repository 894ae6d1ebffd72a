// Colour values and colour spaces of the PDF library.
//
// An IPColour is a fixed-size value copied whole wherever a colour is stored:
// graphics states, page objects, the drawing defaults of the editing tools. A
// colour of a composite space (Pattern, Indexed, ICCBased, Separation,
// DeviceN) points to a sub colour, its base or alternate, made in the
// document's arena and shared by every copy; conversions write their
// intermediate results into those shared sub colours, so the colours of one
// document must not be converted on two threads at once.
//
// Lab components are stored normalised: L / 100, (a + 128) / 255, (b + 128) / 255.
#pragma once
#include "ipmatrix.h"

struct IPName;
struct IPDict;
struct IPArray;
struct IPObj;
struct IPStream;
struct IPPage;
struct IPDoc;
struct IPParseContext;
struct IPFunction;
struct OLKChain;

enum : uint8_t {
    IP_COLOUR_NONE = 0,
    IP_COLOUR_DEVICE_GRAY = 1,
    IP_COLOUR_DEVICE_RGB = 2,
    IP_COLOUR_DEVICE_CMYK = 3,
    IP_COLOUR_CAL_GRAY = 4,
    IP_COLOUR_CAL_RGB = 5,
    IP_COLOUR_CAL_CMYK = 6,
    IP_COLOUR_LAB = 7,
    IP_COLOUR_ICC = 8,
    IP_COLOUR_SEPARATION = 9,
    IP_COLOUR_DEVICE_N = 10,
    IP_COLOUR_INDEXED = 11,
    IP_COLOUR_PATTERN = 12,
    IP_COLOUR_SHADING = 13,
};

#define IP_COLOUR_MAX_COMPONENTS 13
// Highest Indexed hival: a lookup table has at most 256 entries.
#define IP_COLOUR_MAX_HIVAL 255

// Use markers (spaceId): how a colour read from an object relates to it.
#define IP_COLOUR_USE_PLAIN 0
#define IP_COLOUR_USE_NOT_PAINTING (-1) // the object does not paint with it
#define IP_COLOUR_USE_PAINTING (-3) // the object paints with it (also: space to be written anew)

// Resource kinds of pattern and shading colours.
#define IP_COLOUR_RESOURCE_PATTERN 12
#define IP_COLOUR_RESOURCE_SHADING 13

struct IPColour {
    uint8_t family; // IP_COLOUR_*
    int32_t spaceId; // use marker, IP_COLOUR_USE_*
    uint8_t count; // components in use
    float components[IP_COLOUR_MAX_COMPONENTS];
    IPColour* base; // Pattern: underlying space; Indexed: base; ICCBased, Separation, DeviceN: alternate
    IPFunction* tint; // Separation and DeviceN tint transform
    uint8_t* lookup; // Indexed lookup table, held by the base of the Indexed colour
    uint16_t entries; // Indexed entries (hival + 1), copied into sub colours
    uint8_t resourceKind; // IP_COLOUR_RESOURCE_* or 0
    IPDict* resources; // the Resources dictionary the named space, pattern or shading came from
    IPName* spaceName; // resource name given to cs/CS, or NULL
    IPName* patternName; // pattern or shading resource name
    IPDict* patternDict; // the pattern's (or shading's) dictionary
    IPArray* spaceArray; // the array of an array-form colour space
    const char* colourant; // Separation colourant text (the name atom's text)
    IPStream* patternStream; // the pattern's stream when it is one
    IPMatrix patternMatrix; // the CTM when scn/SCN ran
};

// ---------------------------------------------------------------------------
// Tint transforms call into the function layer through these handlers. A
// function record (IPFunction) belongs to that layer; all this layer relies on
// is that its first field is its type as a 32-bit integer (0 sampled, 2
// exponential, 3 stitching, 4 calculator, 16 identity). Until the handlers are
// installed, a stream or dictionary tint transform loads as a record holding
// only its FunctionType, which cannot be evaluated (the identity always can),
// and converting such a colour gives DeviceGray black.

// Loads a function object (a stream, or a dictionary) into a record made in the
// arena; 0 or the error.
typedef int (*IPColourFunctionLoad)(
    IPParseContext* ctx, IPStream* stream, IPDict* dict, OLKChain* arena, IPFunction** out);
// Evaluates a record: inputs in, outputs out. 0 or the error.
typedef int (*IPColourFunctionEval)(
    IPParseContext* ctx, IPFunction* function, const float* in, float* out, int inputs, int outputs);
// Installs the handlers (NULL restores the default).
void ipColourSetFunctionHandlers(IPColourFunctionLoad load, IPColourFunctionEval eval);

// ---------------------------------------------------------------------------
// Loading (page: the IPPage whose resources and document are used)

// Family of a name atom (0 when none) and the component count a load sets.
int ipColourSpaceFamilyFromName(const IPName* name, int* count);
// Loads a colour space given as a name or an array (indirect references are
// resolved) into the colour; the colour's other fields stay as the caller set them.
int ipColourSpaceLoad(IPPage* page, const IPObj* object, IPColour* colour);
// The array forms, reading the array in colour->spaceArray.
int ipColourSpaceLoadArray(IPPage* page, IPColour* colour);
int ipColourSpaceLoadPattern(IPPage* page, IPColour* colour);
int ipColourSpaceLoadIndexed(IPPage* page, IPColour* colour);
int ipColourSpaceLoadSeparation(IPPage* page, IPColour* colour);
int ipColourSpaceLoadICCBased(IPPage* page, IPColour* colour);
// A zeroed sub colour in the arena (the heap for NULL) with the parent's entry count.
IPColour* ipColourCreateSub(OLKChain* arena, const IPColour* parent);

// Indexed lookup tables: read on the first conversion, kept by the base (and,
// converted to the alternate's space, by the alternate below it).
int ipColourLoadLookupTable(IPPage* page, IPColour* colour);
// The colour that holds the usable table of an Indexed colour (loading it when
// needed), or NULL.
IPColour* ipColourGetIndexedBase(IPPage* page, IPColour* colour);
// First colour of family 1 to 7 down the base chain (the colour itself included), or NULL.
IPColour* ipColourFindDeviceBase(IPColour* colour);
int ipColourConvertLookupTable(IPPage* page, IPColour* colour);

// The components of an ICCBased, Separation or DeviceN colour (the first such
// down the base chain) mapped into its alternate space; out holds
// IP_COLOUR_MAX_COMPONENTS floats. Every component goes to the tint function,
// in the order of the colour space.
int ipColourTintTransform(IPParseContext* ctx, IPColour* colour, float* out);

// ---------------------------------------------------------------------------
// Conversions (out and in may be the same record)

// A device (or CIE) colour; paints (when given) becomes 0 for a Separation
// "None", which leaves out untouched.
int ipColourToDeviceColour(IPPage* page, IPColour* out, const IPColour* in, int* paints);
void ipColourToGray(IPColour* out, const IPColour* in);
void ipColourToRGB(IPColour* out, const IPColour* in);
void ipColourToCMYK(IPColour* out, const IPColour* in);
int ipColourToRGBFloats(IPPage* page, float* out, const IPColour* colour);
// 0xRRGGBB; on failure *out is 0 and the status is returned.
int ipColourToRGBPacked(IPPage* page, uint32_t* out, const IPColour* colour);
void ipColourFromRGBPacked(IPColour* colour, uint32_t packed);
// A DeviceRGB colour of three components 0..1.
IPColour ipColourRGB(const float rgb[3]);
void ipColourNormaliseLab(int family, float* components);
void ipColourLabToRGB(const float* lab, float* rgb);

// ---------------------------------------------------------------------------
// Embedded colour profiles (ICCBased)

struct OLKIccProfile;

// The profile of an ICCBased colour's stream: read and checked against the
// space's /N the first time a colour of the document asks for it, then kept
// by the document (keyed by the stream's object) until it is freed. NULL
// for other colours, and when the profile cannot be used (unreadable, or of
// another component count): the reason is logged once, and such colours
// convert through their alternate space as if the stream held no profile.
OLKIccProfile* ipColourGetProfile(IPDoc* doc, const IPColour* colour);
// Frees the profiles the document read.
void ipDocFreeColourProfiles(IPDoc* doc);
// The colour family (IP_COLOUR_DEVICE_GRAY, _RGB or _CMYK) of the output a
// render on the calling thread draws into, set by the renderer for the
// render's length; returns the family set before (0 outside renders, which
// counts as RGB). Profiles convert into sRGB, from which gray and CMYK
// outputs take their colours, except that on a CMYK output the colours of a
// CMYK profile keep their inks: the output's inks are the document's.
int ipColourSetOutputFamily(int family);

// ---------------------------------------------------------------------------
// Other operations

// 0 when equal, 1 otherwise (components compared to within 0.0005).
int ipColourCompare(const IPColour* a, const IPColour* b);
// 0 when equal: same family; families 1 to 8 with the same count and
// components; Separation and DeviceN also with the same colourant.
int ipColourDiffers(const IPColour* a, const IPColour* b);
int ipColourIsBlack(const IPColour* colour);
// Gray, RGB with every component within 0.0005 of 1, CMYK with every
// component within 0.0005 of 0, after other families are converted to their device colour.
int ipColourIsWhite(IPPage* page, const IPColour* colour);
int ipColourIsComplex(const IPColour* colour); // families 7 to 13
void ipColourFade(IPColour* colour); // DeviceRGB: each component moves 80% towards 1
// An RGB colour of the library's colour table, which repeats after its
// sixteen entries (a negative index counts as 0).
void ipColourFromTable(IPColour* out, int index);
void ipColourReset(IPColour* colour); // DeviceGray black, no table
const char* ipColourSpaceGetName(int family);
const char* ipColourSpaceGetShortName(int family);
IPName* ipColourSpaceGetNameAtom(int family);
void ipColourDump(const IPColour* colour);
