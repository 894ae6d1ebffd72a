// The PDF library's per-thread state: start-up and shut-down counted by level,
// the keyword table of the interpreter, the per-thread progress record and the
// diagnostic printer of values.
#include "ipd.h"

#include "global/diag.h"
#include "global/olkchainbuff.h"
#include "global/olkmalloc.h"
#include "global/olkthreads.h"
#include "global/utils.h"
#include "ipcolour.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfreetype.h"
#include "ipfstream.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The calling thread's record and how often the thread has started the library.
thread_local IPGlobal* t_global = nullptr;
// Counts the unmatched ipdInit calls of this thread. t_global is handed out only while this is
// above zero, so the two must change together.
thread_local int t_level = 0;

// Short names for the kind masks, combined with | in the table. PS | FN, for example, lets both
// PostScript programs and calculator functions run a keyword; ipKeywordLookupKind tests the mask
// one bit at a time.
constexpr uint32_t OBJ = IP_KINDS_OBJECTS;
constexpr uint32_t CON = IP_KINDS_CONTENT;
constexpr uint32_t PS = IP_KINDS_POSTSCRIPT;
constexpr uint32_t FN = IP_KINDS_FUNCTION;

// The 184 keywords in the order they are registered, with the kinds that may
// run each: file objects see only the object syntax, content only the content
// operators, calculator functions only their arithmetic, comparisons,
// conditionals and stack operators; font programs and CMaps the PostScript set.
const IPKeyword kKeywords[] = {
    {"usecmap", ipOpUseCMap, PS},
    {"CIDSystemInfo", ipOpCIDSystemInfo, PS},
    {"stop", ipOpStop, OBJ},
    {"idiv", ipOpIdiv, PS | FN},
    {"cvr", ipOpCvr, PS | FN},
    {"div", ipOpDiv, PS | FN},
    {"exp", ipOpExp, PS | FN},
    {"floor", ipOpFloor, PS | FN},
    {"ln", ipOpLn, PS | FN},
    {"log", ipOpLog, PS | FN},
    {"mod", ipOpMod, PS | FN},
    {"mul", ipOpMul, PS | FN},
    {"roll", ipOpRoll, PS | FN},
    {"neg", ipOpNeg, PS | FN},
    {"or", ipOpOr, PS | FN},
    {"round", ipOpRound, PS | FN},
    {"sin", ipOpSin, PS | FN},
    {"bitshift", ipOpBitshift, PS | FN},
    {"ceiling", ipOpCeiling, PS | FN},
    {"cos", ipOpCos, PS | FN},
    {"cvi", ipOpCvi, PS | FN},
    {"sqrt", ipOpSqrt, PS | FN},
    {"sub", ipOpSub, PS | FN},
    {"truncate", ipOpTruncate, PS | FN},
    {"xor", ipOpXor, PS | FN},
    {"abs", ipOpAbs, PS | FN},
    {"add", ipOpAdd, PS | FN},
    {"and", ipOpAnd, PS | FN},
    {"atan", ipOpAtan, PS | FN},
    {"restore", ipOpNoop, PS},
    {"cvx", ipOpCvx, PS},
    {"save", ipOpNoop, PS},
    {"type", ipOpType, PS},
    {"exec", ipOpExec, PS},
    {"bind", ipOpNoop, PS},
    {"eq", ipOpEq, PS | FN},
    {"ne", ipOpNe, PS | FN},
    {"gt", ipOpGt, PS | FN},
    {"ge", ipOpGe, PS | FN},
    {"lt", ipOpLt, PS | FN},
    {"le", ipOpLe, PS | FN},
    {"not", ipOpNot, PS | FN},
    {"count", ipOpCount, PS},
    {"userdict", ipOpUserDict, PS},
    {"FontDirectory", ipOpUserDict, PS},
    {"for", ipOpFor, PS},
    {"findfont", ipOpFindFont, PS},
    {"if", ipOpIf, PS | FN},
    {"ifelse", ipOpIfElse, PS | FN},
    {"known", ipOpKnown, PS},
    {"systemdict", ipOpUserDict, PS},
    {"closefile", ipOpCloseFile, PS},
    {"cleartomark", ipOpClearToMark, PS},
    {"mark", ipOpMark, PS},
    {"definefont", ipOpDefineFont, PS},
    {"index", ipOpIndex, PS | FN},
    {"get", ipOpGet, PS},
    {"put", ipOpPut, PS},
    {"readstring", ipOpReadString, PS},
    {"exch", ipOpExch, PS | FN},
    {"string", ipOpString, PS},
    {"eexec", ipOpEexec, PS},
    {"currentfile", ipOpCurrentFile, PS},
    {"StandardEncoding", ipOpStandardEncoding, PS},
    {"{", ipOpBeginProc, PS | FN},
    {"}", ipOpEndProc, PS | FN},
    {"array", ipOpArray, PS},
    {"noaccess", ipOpNoop, PS},
    {"executeonly", ipOpNoop, PS},
    {"readonly", ipOpNoop, PS},
    {"WMode", ipOpWMode, PS},
    {"beginnotdefrange", ipOpBeginNotDefRange, PS},
    {"endnotdefrange", ipOpClearToMark, PS},
    {"dup", ipOpDup, PS | FN},
    {"copy", ipOpCopy, PS | FN},
    {"currentdict", ipOpCurrentDict, PS},
    {"CMapName", ipOpCMapName, PS},
    {"begincmap", ipOpBeginCMap, PS},
    {"endcmap", ipOpEndCMap, PS},
    {"begincodespacerange", ipOpBeginCodeSpaceRange, PS},
    {"endcodespacerange", ipOpEndCodeSpaceRange, PS},
    {"begincidrange", ipOpBeginRange, PS},
    {"endcidrange", ipOpEndCIDRange, PS},
    {"beginbfrange", ipOpBeginRange, PS},
    {"endbfrange", ipOpEndCIDRange, PS},
    {"begincidchar", ipOpBeginRange, PS},
    {"endcidchar", ipOpEndCIDChar, PS},
    {"beginbfchar", ipOpBeginRange, PS},
    {"endbfchar", ipOpEndBFChar, PS},
    {"findresource", ipOpFindResource, PS},
    {"defineresource", ipOpDefineResource, PS},
    {"pop", ipOpPop, PS | FN},
    {"dict", ipOpDict, PS},
    {"def", ipOpDef, PS},
    {"begin", ipOpBegin, PS},
    {"end", ipOpEnd, PS},
    {"obj", ipOpObj, OBJ},
    {"endobj", ipOpEndObj, OBJ},
    {"R", ipOpR, OBJ},
    {"stream", ipOpStream, OBJ},
    {"endstream", ipOpEndStream, OBJ},
    {"<<", ipOpBeginDict, OBJ | CON | PS},
    {">>", ipOpEndDict, OBJ | CON | PS},
    {"true", ipOpTrue, IP_KINDS_ALL},
    {"false", ipOpFalse, IP_KINDS_ALL},
    {"[", ipOpBeginArray, OBJ | CON | PS},
    {"]", ipOpEndArray, OBJ | CON | PS},
    {"startxref", ipOpStop, OBJ},
    {"startref", ipOpStop, OBJ},
    {"xref", ipOpStop, OBJ},
    {"null", ipOpCMapName, OBJ | CON | PS},
    // Content operators.
    {"b", ipOpCloseFillStroke, CON},
    {"B", ipOpFillStroke, CON},
    {"b*", ipOpCloseEOFillStroke, CON},
    {"B*", ipOpEOFillStroke, CON},
    {"BDC", ipOpBDC, CON},
    {"BI", ipOpBI, CON},
    {"BMC", ipOpBMC, CON},
    {"BT", ipOpBT, CON},
    {"BX", ipOpBX, CON},
    {"c", ipOpCurveTo, CON},
    {"cm", ipOpConcat, CON},
    {"cs", ipOpSetFillSpace, CON},
    {"CS", ipOpSetStrokeSpace, CON},
    {"d", ipOpSetDash, CON},
    {"d0", ipOpD0, CON},
    {"d1", ipOpD1, CON},
    {"Do", ipOpDo, CON},
    {"DP", ipOpDP, CON},
    {"EI", ipOpNoop, CON},
    {"EMC", ipOpEMC, CON},
    {"ET", ipOpET, CON},
    {"EX", ipOpEX, CON},
    {"f", ipOpFill, CON},
    {"F", ipOpFill, CON},
    {"f*", ipOpEOFill, CON},
    {"g", ipOpSetFillGray, CON},
    {"G", ipOpSetStrokeGray, CON},
    {"gs", ipOpSetExtGState, CON},
    {"h", ipOpClosePath, CON},
    {"i", ipOpSetFlat, CON},
    {"ID", ipOpID, CON},
    {"j", ipOpSetLineJoin, CON},
    {"J", ipOpSetLineCap, CON},
    {"k", ipOpSetFillCMYK, CON},
    {"K", ipOpSetStrokeCMYK, CON},
    {"l", ipOpLineTo, CON},
    {"m", ipOpMoveTo, CON},
    {"M", ipOpSetMiterLimit, CON},
    {"MP", ipOpMP, CON},
    {"n", ipOpEndPath, CON},
    {"q", ipOpGSave, CON},
    {"Q", ipOpGRestore, CON},
    {"re", ipOpRect, CON},
    {"rg", ipOpSetFillRGB, CON},
    {"RG", ipOpSetStrokeRGB, CON},
    {"ri", ipOpSetIntent, CON},
    {"s", ipOpCloseStroke, CON},
    {"S", ipOpStroke, CON},
    {"sc", ipOpSetFillColour, CON},
    {"SC", ipOpSetStrokeColour, CON},
    {"scn", ipOpSetFillColourN, CON},
    {"SCN", ipOpSetStrokeColourN, CON},
    {"sh", ipOpShade, CON},
    {"Tc", ipOpTc, CON},
    {"Td", ipOpTd, CON},
    {"TD", ipOpTD, CON},
    {"Tf", ipOpTf, CON},
    {"Tj", ipOpTj, CON},
    {"TJ", ipOpTJ, CON},
    {"TL", ipOpTL, CON},
    {"Tm", ipOpTm, CON},
    {"Tr", ipOpTr, CON},
    {"Ts", ipOpTs, CON},
    {"Tw", ipOpTw, CON},
    {"Tz", ipOpTz, CON},
    {"T*", ipOpTStar, CON},
    {"v", ipOpCurveToV, CON},
    {"w", ipOpSetLineWidth, CON},
    {"W", ipOpClip, CON},
    {"W*", ipOpEOClip, CON},
    {"y", ipOpCurveToY, CON},
    {"'", ipOpQuote, CON},
    {"\"", ipOpDoubleQuote, CON},
};
// IP_KEYWORD_MAX is also the limit at which ipKeywordRegister drops entries without a word, so a
// keyword added above without raising the limit would be lost at run time. This stops the build
// instead.
static_assert(sizeof kKeywords / sizeof kKeywords[0] == IP_KEYWORD_MAX, "the keyword table has 184 entries");

// Also runs on a record whose start failed half way, where the later members are still null; hence
// the tests on freeType and the locks. The settings are released first, while the rest of the
// record is still in place, and the record itself goes last.
void freeGlobal(IPGlobal* g)
{
    if (!g)
        return;
    ipSettingsRelease(g);
    if (g->freeType)
        ipFreeTypeDone(g->freeType);
    g->freeType = nullptr;
    if (g->lock)
        olkLockFree(g->lock);
    if (g->lock2)
        olkLockFree(g->lock2);
    olkChainFree(g->arena);
    std::free(g);
}

// Nothing escapes a failed start: the thread is left uninitialised.
int failInit(IPGlobal* g)
{
    // Read before the clean-up, which could change the recorded error. When nothing was recorded,
    // 4 is returned, so the caller of ipdInit cannot take a failed start for a success.
    int rc = olkGetError();
    freeGlobal(g);
    t_global = nullptr;
    t_level = 0;
    return rc ? rc : 4;
}

// Appends formatted text to a bounded buffer.
struct Writer {
    char* buffer;
    size_t size;
    size_t used = 0;

    // Once the buffer is full, further pieces are dropped. vsnprintf returns the length the whole
    // piece needed, not what fitted, so used is held to size - 1: with size 8 and used 5, a piece
    // of 6 characters gives min(7, 11) = 7, and the next call returns at once. The size must not
    // be 0, since size - 1 would wrap; ipObjToStr rules that out first.
    void add(const char* format, ...) OLK_PRINTF(2, 3)
    {
        if (used + 1 >= size)
            return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buffer + used, size - used, format, args);
        va_end(args);
        if (n > 0)
            used = std::min(size - 1, used + static_cast<size_t>(n));
    }
};

// Searches by handler, for which the table is not sorted, so it reads from the start and gives the
// first match. Where keywords share a handler, the first in byte order wins: ipOpFill comes back
// as "F", not "f".
const char* keywordOf(IPOperator handler)
{
    int count = 0;
    IPKeyword* table = ipGetKeywordTable(&count);
    for (int i = 0; i < count; i++)
        if (table[i].handler == handler)
            return table[i].name;
    return nullptr;
}

// The one ordering used by both the sort and the binary search; if they differed, look-ups would
// miss keywords. Capitals come before small letters, so "BT" sorts before "b".
int compareBytes(const char* a, const char* b)
{
    return std::strcmp(a, b); // strcmp compares as unsigned char
}

// A plain range test, independent of the locale and fit for negative char values, which
// std::isdigit does not accept.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// The per-thread state is held in thread_local variables, so there are no keys to create and this
// reports success.
int ipdCreateThreadKeys()
{
    return 0;
}

void ipdDeleteThreadKeys() { }

// Starts the library for the calling thread, or just raises the level when it is already started.
// Each successful call needs its own ipdTerm: after two calls the first ipdTerm only lowers the
// level to 1, and the second frees the record.
int ipdInit()
{
    if (t_level > 0 && t_global) {
        ++t_level;
        return 0;
    }
    // The start relies on zeroed memory: keywordCount is not set before registration counts up
    // from it, and freeGlobal tells unmade members by their null pointers.
    auto* g = static_cast<IPGlobal*>(olkcalloc(sizeof(IPGlobal), "ipdInit"));
    if (!g)
        return olkGetError();
    // Record and level are set before anything else is built, because ipKeywordRegister finds the
    // record through ipGetGlobal, which gives NULL at level 0. Set later, every registration would
    // be silently ignored.
    t_global = g;
    t_level = 1;
    g->lock = olkLockCreate("ipglobal");
    if (!g->lock)
        return failInit(g);
    g->justifySearch = 1;
    for (const IPKeyword& k : kKeywords)
        ipKeywordRegister(k.name, k.handler, k.kinds);
    // kKeywords is not in byte order, while ipKeywordFind halves a sorted table. The sort must
    // therefore follow the last registration and come before the first look-up.
    shell_sort(g->keywords, static_cast<size_t>(g->keywordCount), sizeof(IPKeyword), ipKeywordCompare);
    g->arena = olkChainCreate(0x10000);
    if (!g->arena)
        return failInit(g);
    if (ipSettingsCreateColours(g) != 0)
        return failInit(g);
    g->defaultFontName[0] = 0;
    // A FreeType that is too old is refused with its error recorded; the
    // library still starts, without font rendering.
    g->freeType = ipFreeTypeInit();
    ipSettingsSetDefaults(g);
    if (!ipNameTreeCreate())
        return failInit(g);
    return 0;
}

// Calls beyond the matching number of starts do nothing. At the last one the level is already 0
// when freeGlobal runs, so code called during the release gets NULL from ipGetGlobal.
void ipdTerm()
{
    if (t_level <= 0)
        return;
    if (--t_level > 0)
        return;
    freeGlobal(t_global);
    t_global = nullptr;
}

// NULL on a thread that has not started the library, even if other threads have; the functions
// below turn that into an empty or zero result.
IPGlobal* ipGetGlobal()
{
    return t_level > 0 ? t_global : nullptr;
}

int ipdGetLevel()
{
    return t_level;
}

// Appends without sorting and keeps the name pointer rather than a copy, so the text must outlive
// the record, as the literals in kKeywords do. After a start the table is exactly full, and a
// further call changes nothing.
void ipKeywordRegister(const char* name, IPOperator handler, uint32_t kinds)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !name || g->keywordCount >= IP_KEYWORD_MAX)
        return;
    g->keywords[g->keywordCount].name = name;
    g->keywords[g->keywordCount].handler = handler;
    g->keywords[g->keywordCount].kinds = kinds;
    g->keywordCount++;
}

int ipKeywordCompare(const void* a, const void* b)
{
    return compareBytes(static_cast<const IPKeyword*>(a)->name, static_cast<const IPKeyword*>(b)->name);
}

// Binary search that also accepts a keyword with digits joined to it. It ignores the kinds, which
// ipKeywordLookupKind checks afterwards. NULL means no match or a library not started on this
// thread.
const IPKeyword* ipKeywordFind(const char* token)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !token)
        return nullptr;
    const IPKeyword* table = g->keywords;
    int count = g->keywordCount;
    int lo = 0;
    int hi = count - 1;
    if (hi < 0)
        return nullptr;
    // Throughout, entries before lo sort below the token and entries after hi sort above it. When
    // the loop ends without a match, hi is therefore the last entry below the token, or -1 when
    // the token sorts before the whole table.
    while (hi >= lo) {
        int mid = (lo + hi) / 2;
        int cmp = compareBytes(token, table[mid].name);
        if (cmp == 0)
            return &table[mid];
        if (cmp < 0) {
            // With lo and hi both at 5, mid is 5 too; setting hi to mid would change nothing and
            // the loop would not end, so the bound steps past the entry.
            if (hi == mid)
                hi = mid - 1;
            else
                hi = mid;
        } else {
            // The division rounds down, so with lo 4 and hi 5 mid is 4 again. Leaving lo at mid
            // would repeat the same comparison for ever.
            if (lo == mid)
                lo = mid + 1;
            else
                lo = mid;
        }
    }
    // A keyword written directly before a number ("Tf12") still runs.
    if (hi >= 0 && hi < count) {
        // For "Tf12" the search ends with hi on "Tf", which sorts just below it; the two bytes
        // match and token[2] is '1', so "Tf" is returned. "Tfx" fails the digit test. Reading
        // token[n] stays within the string, because the first n bytes have just matched.
        const char* name = table[hi].name;
        size_t n = std::strlen(name);
        if (std::strncmp(token, name, n) == 0 && isDigit(token[n]))
            return &table[hi];
    }
    return nullptr;
}

IPOperator ipKeywordLookup(const char* token)
{
    const IPKeyword* k = ipKeywordFind(token);
    return k ? k->handler : nullptr;
}

// A keyword the given kind may not run gives the same NULL as an unknown one: "Tf" is found only
// for content. The range of kind is checked before IP_KIND_BIT is applied to it.
IPOperator ipKeywordLookupKind(const char* token, int kind)
{
    const IPKeyword* k = ipKeywordFind(token);
    if (!k || kind < 0 || kind >= IP_PARSE_KIND_COUNT || !(k->kinds & IP_KIND_BIT(kind)))
        return nullptr;
    return k->handler;
}

// Goes through the whole table, since it is ordered by name and not by handler.
int ipKeywordIsHandler(IPOperator handler)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !handler)
        return 0;
    for (int i = 0; i < g->keywordCount; i++)
        if (g->keywords[i].handler == handler)
            return 1;
    return 0;
}

// Hands out the thread's own table, not a copy: a caller that reorders it or changes names breaks
// the binary search, and the pointer is void once the last ipdTerm has freed the record.
IPKeyword* ipGetKeywordTable(int* count)
{
    IPGlobal* g = ipGetGlobal();
    if (count)
        *count = g ? g->keywordCount : 0;
    return g ? g->keywords : nullptr;
}

// Makes the record on first use and returns the same one afterwards. The result can be NULL, when
// the library is not started or no record can be had, so the setters below test it.
IPTLocal* ipGetTLocal()
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !g->lock)
        return nullptr;
    auto* local = static_cast<IPTLocal*>(olkLockGetThreadData(g->lock));
    if (local)
        return local;
    return static_cast<IPTLocal*>(olkLockAllocThreadData(g->lock, sizeof(IPTLocal), "ipGetTLocal()"));
}

void ipSetProgress(OLKProgress* progress)
{
    if (IPTLocal* local = ipGetTLocal())
        local->progress = progress;
}

// Sets both fields, whereas ipSetProgress leaves an earlier reserved value standing.
void ipSetProgressEx(OLKProgress* progress, float reserved)
{
    if (IPTLocal* local = ipGetTLocal()) {
        local->progress = progress;
        local->reserved = reserved;
    }
}

// Asks for the record directly instead of through ipGetTLocal, so that merely reading the progress
// does not allocate one.
OLKProgress* ipGetProgress()
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !g->lock)
        return nullptr;
    auto* local = static_cast<IPTLocal*>(olkLockGetThreadData(g->lock));
    return local ? local->progress : nullptr;
}

// For keywords that are accepted but need no action, such as "bind", "readonly" and "EI". The
// context is left untouched, operands included.
int ipOpNoop(IPParseContext* ctx)
{
    (void)ctx;
    return 0;
}

// Writes a one-line description, cut short where the buffer ends, and returns the buffer it was
// given. A missing value prints as "[NULL]", which keeps it apart from the PDF null object,
// printed as "null".
char* ipObjToStr(const IPObj* value, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    buffer[0] = 0;
    Writer w {buffer, size};
    if (!value) {
        w.add("[NULL]");
        return buffer;
    }
    switch (value->type) {
    case IPOBJ_NULL: w.add("null"); break;
    case IPOBJ_BOOL: w.add("%s", value->v.i ? "true" : "false"); break;
    case IPOBJ_INT: w.add("%d", value->v.i); break;
    case IPOBJ_REAL: {
        char text[64];
        // to_chars ignores the locale, so 0.5 prints as "0.50" everywhere. It writes no
        // terminating zero, which is why one byte is held back for the line below.
        auto r = std::to_chars(
            text, text + sizeof text - 1, static_cast<double>(value->v.r), std::chars_format::fixed, 2);
        *r.ptr = 0;
        w.add("%s", text);
        break;
    }
    case IPOBJ_NAME: w.add("/%s", ipNameGetStr(value->v.name)); break;
    // A dictionary with its own object number is shown by that reference, a direct one by its
    // address, as it has nothing else to identify it.
    case IPOBJ_DICT: {
        const IPDict* d = value->v.dict;
        if (!d)
            w.add("<<null dict!>>");
        else if (d->ownRef)
            w.add("<<dict>> %d %d R", ipRefNumber(d->ownRef), ipRefGeneration(d->ownRef));
        else
            w.add("<<dict>> 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(d)));
        break;
    }
    case IPOBJ_STRING: {
        const IPString* s = value->v.string;
        w.add("(");
        int i = 0;
        int n = s ? s->length : 0;
        // Stops once 94 characters are written, counting the bracket. A byte outside 32 to 126
        // takes four characters, byte 10 showing as "/012", so the text can reach 97 before the
        // loop ends.
        for (; i < n && w.used < 94; i++) {
            unsigned char c = static_cast<unsigned char>(s->data()[i]);
            if (c < 32 || c > 126)
                w.add("/%03o", c);
            else
                w.add("%c", c);
        }
        // The address is that of the first byte not shown, because i has moved on with the loop;
        // for a string shown whole it is the end of the data. A null string prints as "() 0x0".
        w.add(
            ") 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s ? s->data() + i : nullptr)));
        break;
    }
    case IPOBJ_ARRAY:
    case IPOBJ_PROC:
        // Only the count is printed, not the elements, so nested arrays cause no recursion and the
        // text stays short.
        w.add("array %s [%d]", value->type == IPOBJ_PROC ? "exec" : "", ipArrayGetCount(value->v.array));
        break;
    case IPOBJ_REF: w.add("%d %d R", ipRefNumber(value->v.ref), ipRefGeneration(value->v.ref)); break;
    case IPOBJ_STREAM: {
        uint32_t ref = ipStreamGetObjRef(value->v.stream);
        w.add("stream %d %d R", ipRefNumber(ref), ipRefGeneration(ref));
        break;
    }
    case IPOBJ_ARRAYMARK: w.add("array mark"); break;
    case IPOBJ_DICTMARK: w.add("dict mark"); break;
    case IPOBJ_MARK: w.add("mark"); break;
    case IPOBJ_LOOPMARK: w.add("loop mark"); break;
    case IPOBJ_STOP: w.add("stop"); break;
    case IPOBJ_OPERATOR: {
        // keywordOf reads the calling thread's table, so on a thread that has not started the
        // library every operator falls to the address form.
        const char* name = keywordOf(value->v.op);
        if (name)
            w.add("< %s >", name);
        else
            w.add("<UNKNOWN FUNCTION 0x%lx>",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value->v.ptr)));
        break;
    }
    default: w.add("** Unknown object type %d **", value->type); break;
    }
    return buffer;
}
