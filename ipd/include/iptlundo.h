// Text undo: the text layer's records on the document's undo store, the
// steps that describe changes of line and galley structure, and the group
// replay that undoes one named group.
//
// A text record is an IPUndoRecord whose kind has the 0x8000 bit set. Its
// saved values live in a typed payload (one struct per kind below) allocated
// in the store's arena right after the record, so releasing the record frees
// the payload too. Every record carries the page it is about (page and
// pageNum): forgetting that page turns it into a do-nothing record before the
// page's arena goes away.
//
// Records hold plain references to lines, galleys and characters. They stay
// valid because a character taken out of a line is unlinked, never freed,
// while the store can reach it; a page's objects go only with the page.
#pragma once
#include <cstdint>

#include "global/geometry/quad.h"
#include "global/text/istr.h"
#include "ipmatrix.h"

struct IPPage;
struct IPVis;
struct IPVisText;
struct IPDict;
struct IPSelect;
struct IPUndoInfo;
struct IPUndoRecord;
struct TLine;
struct TLSelection;

// ---------------------------------------------------------------------------
// Record kinds (0x8018, the paragraph-attribute record, is IP_TL_UNDO_PARA_ATTRIB
// of iptlstyle.h)

enum : uint16_t {
    IP_TL_UNDO_CHAR_SPACES = 0x8013, // TLUndoCharSpace[count]
    IP_TL_UNDO_WORD_SPACE = 0x8014, // TLUndoWordSpace
    IP_TL_UNDO_SIZE = 0x8016, // TLUndoSize
    IP_TL_UNDO_FONT = 0x8017, // TLUndoFont
    IP_TL_UNDO_RISE = 0x801B, // TLUndoRise
    IP_TL_UNDO_COLOUR = 0x8020, // no payload: savedPaint, fill and stroke of the record
    IP_TL_UNDO_STAMP = 0x8021, // TLUndoStamp
    IP_TL_UNDO_PARA_DICT = 0x8022, // TLUndoParaDict
    IP_TL_UNDO_DECORATION = 0x802A, // TLUndoDecoration
    IP_TL_UNDO_STEP = 0x802B, // a TLUndoStep (by its type)
    IP_TL_UNDO_HORIZ_SCALES = 0x8030, // TLUndoHorizScale[count]
    IP_TL_UNDO_TEXT_RUN = 0x8034, // TLUndoTextRun
    IP_TL_UNDO_CHAR_ATTRIBS = 0x8035, // TLUndoCharAttribs[count]
    IP_TL_UNDO_SNAPSHOT = 0xC001, // TLUndoSnapChar[count]: one line's characters
};

// ---------------------------------------------------------------------------
// Payloads

// One character's spacing before a change (bulk kind 0x8013).
struct TLUndoCharSpace {
    float effective; // charSpace
    float stored; // savedCharSpace
    IPVisText* character;
};

struct TLUndoWordSpace {
    float stored; // savedWordSpace
    float effective; // wordSpace
};

struct TLUndoSize {
    float size; // the size before the change
};

struct TLUndoFont {
    uint16_t code; // the first character code
    uint8_t textFlags;
    void* font; // IPFont
    const char* fontName;
};

struct TLUndoRise {
    float rise;
};

struct TLUndoStamp {
    uint32_t stamp;
};

// The paragraph mark's attribute dictionary (its property dictionary,
// props) before a deletion; NULL when it had none. Whether the mark owned it
// is kept in the record's value.
struct TLUndoParaDict {
    IPDict* paraDict;
};

// A copy of a character's decoration record (size bytes follow), or none.
struct TLUndoDecoration {
    int32_t size; // 0: the character had no decoration
    void* record; // the copy, in the arena; NULL when size is 0
};

// One character's horizontal scale before a change (bulk kind 0x8030).
struct TLUndoHorizScale {
    int32_t scale;
    int32_t unused;
    IPVisText* character;
};

// A text object's characters before the content layer replaced them.
struct TLUndoTextRun {
    void* font; // IPFont
    const char* fontName;
    CharRecord first; // the first character record (a zero record when it had none)
    int32_t hadFirst;
    OLKQuad quad;
    OLKQuad layoutQuad;
};

// One character's private attribute dictionary before a change (bulk kind
// 0x8035); NULL when it had none. Dictionaries live as long as the document.
struct TLUndoCharAttribs {
    IPDict* attribs;
    IPVisText* character;
};

// One character of a line snapshot (kind 0xC001).
struct TLUndoSnapChar {
    IPVisText* character;
    IPMatrix textMatrix;
    // The boxes as they were: laid out again, a character measured when the
    // page was read (a joined Arabic letter, say) would come back wider.
    OLKRect bbox;
    OLKQuad quad;
    OLKQuad layoutQuad;
};

// ---------------------------------------------------------------------------
// Steps (kind 0x802B): each step struct starts with its type.

enum : uint8_t {
    TL_STEP_REFLOW = 1,
    TL_STEP_DELETE = 2,
    TL_STEP_INSERT = 3,
    TL_STEP_SNAPSHOT = 4,
    TL_STEP_SELECTION = 5,
    TL_STEP_GALLEY_BBOX = 6,
    TL_STEP_GALLEY_LINK = 9,
    TL_STEP_NEW_GALLEY = 10,
    TL_STEP_MAKE_SPARES = 11,
    TL_STEP_SPLIT_GALLEYS = 12,
    TL_STEP_JOIN_GALLEYS = 13,
    TL_STEP_VALIGN = 14,
    TL_STEP_GALLEY_DELETE = 15,
    TL_STEP_TAB_STOP = 16,
    TL_STEP_REBUILD_GALLEY = 18,
    TL_STEP_INDENT = 19,
    TL_STEP_LIST_LEVEL = 20,
};

struct TLUndoStep {
    uint8_t type;
};

// The four fields of a text selection, as recorded.
struct TLUndoSelFields {
    TLine* line;
    IPVis* first;
    IPVis* last;
    int32_t length;
};

struct TLStepReflow : TLUndoStep {
    TLine* line;
    TLUndoSelFields selection;
    int32_t mode; // 0: the line alone
};

// Types 2, 3, 10, 15 and 18.
struct TLStepEdit : TLUndoStep {
    TLine* line;
    int32_t index;
    IPVis* object;
    IPVis* before; // the character before the position (soft hyphens skipped), or NULL
    IPVis* after; // the character after it, or NULL
};

// Type 15, recorded before the galley is cut out of its chain: the chain's
// lines around it then (on its page only), so undo links it back in.
struct TLStepGalleyDelete : TLStepEdit {
    TLine* chainBefore; // the line before the galley's first line, or NULL
    TLine* chainAfter; // the line after its last line, or NULL
};

// The galley's line structure: lineCount entries of each per-line array
// (the lines themselves too, so lines layout moved away come back) and
// charCount character references, in the arena after the struct.
struct TLStepSnapShot : TLUndoStep {
    TLine* firstLine;
    int32_t lineCount;
    int32_t charCount;
    int32_t snapshotCount; // the galley's counter before the snapshot
    IPVis* galley;
    TLine* lineAfter; // the chain's line after the galley, or NULL
    TLine** lines; // [lineCount]
    int32_t* lineChars; // [lineCount]
    float* baselines; // [lineCount]
    OLKPoint* origins; // [lineCount]
    IPVisText** chars; // [charCount]
};

struct TLStepSelection : TLUndoStep {
    TLine* line;
    TLUndoSelFields selection;
};

struct TLStepGalleyBBox : TLUndoStep {
    TLine* firstLine;
    IPVis* galley;
    OLKRect box;
    OLKQuad quad;
};

struct TLStepGalleyLink : TLUndoStep {
    TLine* line; // the last non-empty line up to the given one
    TLine* next;
    int32_t wasLast; // the line was its galley's last
};

struct TLStepMakeSpares : TLUndoStep {
    TLine* first;
    TLine* last;
};

struct TLStepSplitGalleys : TLUndoStep {
    TLine* line;
    TLine* next;
};

struct TLStepJoinGalleys : TLUndoStep {
    TLine* line;
    TLine* next;
    IPVis* nextGalley;
    IPVis* before; // the object before the next galley
    OLKRect box;
    OLKQuad quad;
};

struct TLStepVAlign : TLUndoStep {
    TLine* firstLine;
    int32_t vAlign;
};

struct TLStepTabStop : TLUndoStep {
    TLine* line;
    void* tabStop;
    float position;
    int32_t leader;
    int32_t kind;
};

struct TLStepIndent : TLUndoStep {
    TLine* line;
    float amount;
};

struct TLStepListLevel : TLUndoStep {
    TLine* line; // the paragraph's first line
    int32_t level;
    int32_t listType;
};

// ---------------------------------------------------------------------------
// Saving

// Saves one text record: values/size is the payload to copy (bytes); for
// 0xC001 values is an array of size character references. 0 without a store
// or while recording is suspended; 3 "No Vis object array for ipTLUndoSave"
// without an object; else 0 or the allocator's error.
int ipTLUndoSave(IPSelect* sel, IPVis* object, const void* values, int size, int kind, int pageNum);
// One bulk record (0x8013, 0x8030, 0x8035) with a copy of count entries; the record's
// object is the first entry's character.
int ipTLUndoSaveCharSpaces(IPSelect* sel, const TLUndoCharSpace* entries, int count);
int ipTLUndoSaveHorizScales(IPSelect* sel, const TLUndoHorizScale* entries, int count);
int ipTLUndoSaveCharAttribs(IPSelect* sel, const TLUndoCharAttribs* entries, int count);
// The content layer is about to replace a text object's characters.
int ipTLUndoSaveTextRun(IPSelect* sel, IPVisText* text);

// ---------------------------------------------------------------------------
// Step recorders: the store is the line's document's; each does nothing while
// recording is suspended or the document's lines are being built. 0 or the
// error.

int ipTLRecordReflow(const TLSelection* selection, int mode);
int ipTLRecordReflowLine(TLine* line);
// Types 2 (delete), 3 (insert), 10 (new galley), 15 (galley deleted), 18
// (rebuilt galley): the record's object is the given object. The neighbours
// recorded are the characters before and after the position, the object
// itself never among them, so a delete step may be recorded before or after
// the character left the line.
int ipTLRecordEdit(int type, TLine* line, int index, IPVis* object);
// Step 4 and one 0xC001 record per non-empty line, unless the galley already
// has a snapshot and force is 0; raises the galley's snapshot counter.
int ipTLRecordSnapShot(IPVis* galley, int force);
int ipTLRecordChainSnapShots(TLine* line);
int ipTLRecordChainSnapShotsForce(TLine* line);
int ipTLRecordSelection(const TLSelection* selection);
int ipTLRecordCaret(TLine* line, int index);
int ipTLRecordGalleyBBox(IPSelect* sel, IPVis* galley);
int ipTLRecordGalleyLink(TLine* line, TLine* next);
int ipTLRecordMakeSpares(TLine* first, TLine* last);
int ipTLRecordSplitGalleys(TLine* line, TLine* next);
int ipTLRecordJoinGalleys(TLine* line);
int ipTLRecordVAlign(IPVis* galley);
int ipTLRecordTabStop(TLine* line, void* tabStop, float position, int leader, int kind);
int ipTLRecordIndent(TLine* line, float amount);
int ipTLRecordListLevel(TLine* line, int listType, int level);

// Records the step that puts back a removed galley (type 15); 0 or the error.
int ipTLUndoRecordGalleyDelete(IPPage* page, IPVis* galley);

// ---------------------------------------------------------------------------
// Undo

// Undoes the top group of the store (from its end mark down to its begin
// mark, nested groups included): text records here, object steps through
// ipSelectUndo, their results merged into info. 0 or the first failure (the
// records not yet undone stay on the stack).
int ipTLUndo(IPSelect* sel, IPUndoInfo* info);
// Undoes one step record; next is the record below it on the stack (or NULL).
int ipTLUndoStep(IPSelect* sel, IPUndoRecord* record, IPUndoInfo* info, IPUndoRecord* next);
// "reflow", "delete", … ; "<unknown>" for another type, "<NULL>" for none.
const char* ipTLUndoStepName(const TLUndoStep* step);

// ---------------------------------------------------------------------------
// Hooks: steps whose operations belong to later layers undo through these.
// Unset, the step fails with 26 and stops the group.

typedef int (*IPTLUndoStepHook)(
    IPSelect* sel, const TLUndoStep* step, IPUndoRecord* record, IPUndoInfo* info);
// type is a step type undone elsewhere (9, 10, 12, 13, 16, 18, 19, 20); NULL
// clears.
void ipTLSetUndoStepHook(int type, IPTLUndoStepHook hook);
// The decoration layer writes a saved decoration record back (NULL: clear).
typedef int (*IPTLUndoDecorationHook)(IPVisText* character, const void* record, int size);
void ipTLSetUndoDecorationHook(IPTLUndoDecorationHook hook);
// Layout after undo: lays the one line out again in place (alignment none),
// or reflows the chain; until layout is installed the request stays in the
// undo information (textChanged, reflowMode) for the caller.
typedef int (*IPTLUndoLayoutHook)(TLine* line, int wholeChain);
void ipTLSetUndoLayoutHook(IPTLUndoLayoutHook hook);
