// The interpreter's state and its loop. A document has one parse context for
// reading objects, each page one for its content. The loop takes items from
// the execution stack: a stream yields its next token (ipscan.h), a procedure
// its next item, an operator runs its handler.
//
// Every context has a parse kind (ipd.h) that decides which keywords it may
// run, and every run has a work budget: at most opBudget operators and
// procedure steps per outermost run (nested runs share it), procedures nested
// at most procDepthMax deep and runs at most IP_RUN_DEPTH_MAX deep. Exceeding
// the budget ends the run, keep-going or not, with 28 "Limit check".
#pragma once
#include "ipd.h"
#include "ipfobject.h"

struct IPPage;
struct IPMatrix;
struct IPCMap;

#define IP_SCRATCH_SIZE (256 * 1024)
#define IP_OPSTACK_INITIAL 1024
#define IP_OPSTACK_MAX_TOP 0x1ffff
#define IP_DICTSTACK_SIZE 512
#define IP_EXECSTACK_SIZE 100
#define IP_TAGSTACK_SIZE 1000
#define IP_OCSTACK_SIZE 100
// Work budget defaults.
#define IP_DEFAULT_OP_BUDGET 50000000LL
#define IP_DEFAULT_PROC_DEPTH 100
#define IP_RUN_DEPTH_MAX 64 // forms nest 50 deep, each one run
// CMaps open at once on one context (the CMap stack of the font layer).
#define IP_PARSE_CMAP_SLOTS 5

struct IPParseContext {
    char* scratch; // the scanner's token buffer, IP_SCRATCH_SIZE bytes
    const char* currentToken; // text of the last token scanned (in scratch)
    int currentTokenLength;
    OLKChain* currentArena; // where dictionaries, arrays and strings are made
    IPObj* operands;
    int operandCapacity;
    int operandTop; // -1 when empty
    IPDict* dictStack[IP_DICTSTACK_SIZE];
    int dictTop;
    IPObj execStack[IP_EXECSTACK_SIZE];
    int execTop;
    IPObj tagStack[IP_TAGSTACK_SIZE]; // marked-content tags
    int tagTop;
    int tagFloor; // EMC pops no tag at or below this index (a form's caller's); -1

    IPDict* ocStack[IP_OCSTACK_SIZE]; // optional-content groups in force
    int ocTop;
    int cmapSlot; // -1 at creation: the index of the open CMap in cmaps
    IPCMap* cmaps[IP_PARSE_CMAP_SLOTS]; // the CMap stack of the CMap keywords
    int cmapLoads; // named CMap files being read on this context
    uint8_t stopAtBase; // end stops the run when only the base dictionary is left
    IPName* lastFontName; // the last font definefont defined
    IPDict* lastFont;
    int visFlag;
    int openObject; // object number given by obj (1 when not encrypted); 0 when none is open
    int openGeneration;
    uint32_t lastStored; // reference of the last object stored by endobj
    int arrayLevel; // nesting of [
    int dictLevel; // nesting of <<
    void* form; // saved, cleared and restored by the form XObject code
    int formIndex;
    int appearanceMode; // set while a default-appearance string is read
    int procDepth; // 0 outside procedures
    IPPage* page; // page whose content is parsed; NULL for the document's context
    IPDoc* doc;

    // Marks the next text object takes over (set by marked-content operators).
    int32_t galleyNumber;
    IPDict* paragraph;
    IPDict* textAttributes;
    uint16_t markFlags;
    uint16_t lineBreaks;
    uint16_t tabs;
    float recordedFontSize;

    uint8_t kind; // IPParseKind: which keywords this context may run
    uint8_t cmapMode; // a zero byte separates tokens and, first in a token, ends the data
    int compatLevel; // raised by BX, lowered by EX
    int scanError; // code of the last scanner failure, 0 at a clean end of data
    // Work budget of the outermost run and what it has used.
    int64_t opBudget;
    int procDepthMax;
    int runDepth;
    int64_t work;
    int budgetExceeded;
    // Tf only records the font's resource name and size (the graphics state's
    // fontName), without loading the font: for readers that want names alone.
    uint8_t fontNamesOnly;
};

IPParseContext* ipParseContextCreate(IPDoc* doc, IPPage* page, OLKChain* arena);
void ipParseContextReset(IPParseContext* ctx);
void ipParseContextResetStacks(IPParseContext* ctx);
void ipParseContextFree(IPParseContext* ctx);

// The parse kind (a document's context starts with IP_PARSE_OBJECTS, a page's
// with IP_PARSE_CONTENT). Returns the previous kind, to be restored after the run.
int ipParseContextSetKind(IPParseContext* ctx, int kind);
int ipParseContextGetKind(const IPParseContext* ctx);
// Sets the work budget: operators and procedure steps per outermost run, and
// the deepest nesting of procedures being built. Values of 0 or less restore the defaults.
void ipParseContextSetBudget(IPParseContext* ctx, int64_t operators, int procDepth);
void ipParseContextSetCMapMode(IPParseContext* ctx, int on);

// Operand stack
int ipParseContextPush(IPParseContext* ctx, const IPObj* value);
IPObj* ipParseContextPop(IPParseContext* ctx);
IPObj* ipParseContextPeek(IPParseContext* ctx, int depth);
int ipParseContextCount(const IPParseContext* ctx);
void ipParseContextClearOperands(IPParseContext* ctx);
// Pops n operands; with fewer on the stack it empties it and records 21 "Operand stack".
int ipParseContextDiscard(IPParseContext* ctx, int n);
// Pops n operands one by one; the pop's 21 "Operand stack" when the stack runs
// out first (what was popped stays popped).
int ipParseContextPopN(IPParseContext* ctx, int n);
// Pops min(n, max) numbers into out, the top operand into the last place.
int ipPopReals(IPParseContext* ctx, float* out, int max, int n);

// Execution stack
int ipParseContextExecPush(IPParseContext* ctx, const IPObj* value);
IPObj* ipParseContextExecPop(IPParseContext* ctx);
IPStream* ipParseContextCurrentStream(IPParseContext* ctx);

// Dictionary stack
int ipParseContextDictPush(IPParseContext* ctx, IPDict* dict);
IPDict* ipParseContextDictPop(IPParseContext* ctx);
IPDict* ipParseContextDictTop(IPParseContext* ctx);
IPObj* ipParseContextLookup(IPParseContext* ctx, const IPName* atom);

// Tag and optional-content stacks
int ipParseContextTagPush(IPParseContext* ctx, const IPObj* tag);
IPObj* ipParseContextTagPop(IPParseContext* ctx);
IPObj* ipParseContextFindTag(IPParseContext* ctx, int* lock, int* redact);
int ipParseContextOCPush(IPParseContext* ctx, IPDict* group);
IPDict* ipParseContextOCPop(IPParseContext* ctx);
IPDict* ipParseContextGetOC(IPParseContext* ctx);

// Other fields
OLKChain* ipParseContextGetArena(const IPParseContext* ctx);
OLKChain* ipParseContextSetArena(IPParseContext* ctx, OLKChain* arena);
void ipParseContextSetAppearanceMode(IPParseContext* ctx, int mode);
int ipParseContextGetAppearanceMode(const IPParseContext* ctx);
void* ipParseContextGetForm(const IPParseContext* ctx, int* index);
void ipParseContextSetForm(IPParseContext* ctx, void* form, int index);
void ipParseContextClearForm(IPParseContext* ctx);
void ipParseContextClearVisFlag(IPParseContext* ctx);

// A check the interpreter makes every IP_WORK_CHECK_INTERVAL units of work of
// a page's run (the layer that owns pages installs it: the display list's
// memory). A non-zero result ends the run, as an exceeded budget does.
#define IP_WORK_CHECK_INTERVAL 4096
typedef int (*IPWorkCheck)(IPParseContext* ctx);
void ipParseContextSetWorkCheck(IPWorkCheck check);

// Running the interpreter. keepGoing is non-zero for page content (an
// operator's error is recorded and reading goes on) and zero for file objects
// (the first error ends the run).
int ipParseStream(IPParseContext* ctx, IPStream* stream, int keepGoing);
int ipInterpret(IPParseContext* ctx, int keepGoing);

// Numbers: integers and reals as a float; NULL gives 3 "Bad real object", any
// other type 35 "Cannot convert to real".
int ipObjToReal(float* out, const IPObj* value);
// An integer, a real truncated toward zero (saturated to the int range), 0 otherwise.
int ipNumberToInt(const IPObj* value);
float ipNumberToReal(const IPObj* value);
