// The keywords this layer adds to the interpreter's table at start-up.
// Object syntax: dictionaries, arrays, strings, the file's object operators; the
// stack and control operators of PostScript programs and calculator functions,
// and the words of PostScript programs that do nothing here.
#include "ipd.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipoperators.h"
#include "ipregister.h"
#include "ipstring.h"

namespace {

using namespace ipkinds;

// Each row gives a keyword's spelling, the function that runs for it, and a mask of the kinds of
// input in which it is known. Kinds are joined with a bitwise or: the opening brace counts in PS
// and FN only, while the dictionary and array brackets count in OBJ, CON and PS. Several words may
// share one function: startxref, startref, xref and trailer run ipOpStop just as stop does, and
// words that need no action still get a row with ipOpNoop.
const IPKeyword kKeywords[] = {
    {"stop", ipOpStop, OBJ},
    {"restore", ipOpNoop, PS},
    {"save", ipOpNoop, PS},
    {"bind", ipOpNoop, PS},
    {"userdict", ipOpUserDict, PS},
    {"FontDirectory", ipOpUserDict, PS},
    {"known", ipOpKnown, PS},
    {"systemdict", ipOpUserDict, PS},
    {"get", ipOpGet, PS},
    {"put", ipOpPut, PS},
    {"readstring", ipOpReadString, PS},
    {"string", ipOpString, PS},
    {"{", ipOpBeginProc, PS | FN},
    {"}", ipOpEndProc, PS | FN},
    {"array", ipOpArray, PS},
    {"noaccess", ipOpNoop, PS},
    {"executeonly", ipOpNoop, PS},
    {"readonly", ipOpNoop, PS},
    {"currentdict", ipOpCurrentDict, PS},
    {"obj", ipOpObj, OBJ},
    {"endobj", ipOpEndObj, OBJ},
    {"R", ipOpR, OBJ},
    {"stream", ipOpStream, OBJ},
    {"endstream", ipOpEndStream, OBJ},
    {"<<", ipOpBeginDict, OBJ | CON | PS},
    {">>", ipOpEndDict, OBJ | CON | PS},
    {"[", ipOpBeginArray, OBJ | CON | PS},
    {"]", ipOpEndArray, OBJ | CON | PS},
    {"startxref", ipOpStop, OBJ},
    {"startref", ipOpStop, OBJ},
    {"xref", ipOpStop, OBJ},
    {"trailer", ipOpStop, OBJ},
    {"EI", ipOpNoop, CON},
    {"CIDSystemInfo", ipOpCIDSystemInfo, PS},
    {"cvx", ipOpCvx, PS},
    {"type", ipOpType, PS},
    {"exec", ipOpExec, PS},
    {"eq", ipOpEq, PS | FN},
    {"ne", ipOpNe, PS | FN},
    {"gt", ipOpGt, PS | FN},
    {"ge", ipOpGe, PS | FN},
    {"lt", ipOpLt, PS | FN},
    {"le", ipOpLe, PS | FN},
    {"not", ipOpNot, PS | FN},
    {"count", ipOpCount, PS},
    {"for", ipOpFor, PS},
    {"findfont", ipOpFindFont, PS},
    {"if", ipOpIf, PS | FN},
    {"ifelse", ipOpIfElse, PS | FN},
    {"cleartomark", ipOpClearToMark, PS},
    {"mark", ipOpMark, PS},
    {"index", ipOpIndex, PS | FN},
    {"exch", ipOpExch, PS | FN},
    {"currentfile", ipOpCurrentFile, PS},
    {"endnotdefrange", ipOpClearToMark, PS},
    {"copy", ipOpCopy, PS | FN},
    {"CMapName", ipOpCMapName, PS},
    {"null", ipOpCMapName, OBJ | CON | PS},
    {"BX", ipOpBX, CON},
    {"EX", ipOpEX, CON},
};

} // namespace

// Hands the registration's result back unchanged, so the caller is the one to act on a failure.
int ipObjectsRegister()
{
    // Neither a count nor a closing row marks the table's end, so the length has to come from the
    // array's type; a plain pointer would lose it.
    return ipKeywordRegisterTable(kKeywords);
}
