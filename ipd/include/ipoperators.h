// Handlers of the interpreter's keywords that have no module header of their
// own yet. Each takes the parse context, pops its operands (top first) and
// returns 0 or the error code it recorded. Many are still placeholders that
// only keep the operand stack in step (they pop their operands and push a
// neutral result where the operator gives one); their modules replace them.
#pragma once
#include "ipfobject.h"

// The file syntax: obj endobj R stream endstream, and stop (also startxref,
// startref, xref), which ends the reading of one object or trailer.
int ipOpObj(IPParseContext* ctx);
int ipOpEndObj(IPParseContext* ctx);
int ipOpR(IPParseContext* ctx);
int ipOpStream(IPParseContext* ctx);
int ipOpEndStream(IPParseContext* ctx);
int ipOpStop(IPParseContext* ctx);

// Stack, control and graphics-state operators.
int ipOpCIDSystemInfo(IPParseContext* ctx);
int ipOpCvx(IPParseContext* ctx);
int ipOpType(IPParseContext* ctx);
int ipOpExec(IPParseContext* ctx);
int ipOpEq(IPParseContext* ctx);
int ipOpNe(IPParseContext* ctx);
int ipOpGt(IPParseContext* ctx);
int ipOpGe(IPParseContext* ctx);
int ipOpLt(IPParseContext* ctx);
int ipOpLe(IPParseContext* ctx);
int ipOpNot(IPParseContext* ctx);
int ipOpCount(IPParseContext* ctx);
int ipOpFor(IPParseContext* ctx);
int ipOpFindFont(IPParseContext* ctx);
int ipOpIf(IPParseContext* ctx);
int ipOpIfElse(IPParseContext* ctx);
int ipOpClearToMark(IPParseContext* ctx); // cleartomark, endnotdefrange
int ipOpMark(IPParseContext* ctx);
int ipOpIndex(IPParseContext* ctx);
int ipOpExch(IPParseContext* ctx);
int ipOpCurrentFile(IPParseContext* ctx);
int ipOpCopy(IPParseContext* ctx);
int ipOpCMapName(IPParseContext* ctx); // CMapName, null
int ipOpBX(IPParseContext* ctx);
int ipOpEX(IPParseContext* ctx);
int ipOpSetDash(IPParseContext* ctx); // d
int ipOpDo(IPParseContext* ctx); // Do
int ipOpSetExtGState(IPParseContext* ctx); // gs
int ipOpSetFlat(IPParseContext* ctx); // i
int ipOpSetLineJoin(IPParseContext* ctx); // j
int ipOpSetLineCap(IPParseContext* ctx); // J
int ipOpSetMiterLimit(IPParseContext* ctx); // M
int ipOpSetIntent(IPParseContext* ctx); // ri
int ipOpSetLineWidth(IPParseContext* ctx); // w

// Calculator operators of functions.
int ipOpIdiv(IPParseContext* ctx);
int ipOpCvr(IPParseContext* ctx);
int ipOpDiv(IPParseContext* ctx);
int ipOpExp(IPParseContext* ctx);
int ipOpFloor(IPParseContext* ctx);
int ipOpLn(IPParseContext* ctx);
int ipOpLog(IPParseContext* ctx);
int ipOpMod(IPParseContext* ctx);
int ipOpMul(IPParseContext* ctx);
int ipOpRoll(IPParseContext* ctx);
int ipOpNeg(IPParseContext* ctx);
int ipOpOr(IPParseContext* ctx);
int ipOpRound(IPParseContext* ctx);
int ipOpSin(IPParseContext* ctx);
int ipOpBitshift(IPParseContext* ctx);
int ipOpCeiling(IPParseContext* ctx);
int ipOpCos(IPParseContext* ctx);
int ipOpCvi(IPParseContext* ctx);
int ipOpSqrt(IPParseContext* ctx);
int ipOpSub(IPParseContext* ctx);
int ipOpTruncate(IPParseContext* ctx);
int ipOpXor(IPParseContext* ctx);
int ipOpAbs(IPParseContext* ctx);
int ipOpAdd(IPParseContext* ctx);
int ipOpAnd(IPParseContext* ctx);
int ipOpAtan(IPParseContext* ctx);

// Marked content.
int ipOpBDC(IPParseContext* ctx);
int ipOpBMC(IPParseContext* ctx);
int ipOpDP(IPParseContext* ctx);
int ipOpEMC(IPParseContext* ctx);
int ipOpMP(IPParseContext* ctx);

// The literals true and false.
int ipOpTrue(IPParseContext* ctx);
int ipOpFalse(IPParseContext* ctx);

// Text operators.
int ipOpBT(IPParseContext* ctx);
int ipOpET(IPParseContext* ctx);
int ipOpTc(IPParseContext* ctx);
int ipOpTd(IPParseContext* ctx);
int ipOpTD(IPParseContext* ctx);
int ipOpTf(IPParseContext* ctx);
int ipOpTj(IPParseContext* ctx);
int ipOpTJ(IPParseContext* ctx);
int ipOpTL(IPParseContext* ctx);
int ipOpTm(IPParseContext* ctx);
int ipOpTr(IPParseContext* ctx);
int ipOpTs(IPParseContext* ctx);
int ipOpTw(IPParseContext* ctx);
int ipOpTz(IPParseContext* ctx);
int ipOpTStar(IPParseContext* ctx); // T*
int ipOpD0(IPParseContext* ctx); // d0
int ipOpD1(IPParseContext* ctx); // d1
int ipOpQuote(IPParseContext* ctx); // '
int ipOpDoubleQuote(IPParseContext* ctx); // "

// Paths, painting, colour, graphics-state save and restore, shading, inline
// images (the graphics layer).
int ipOpCloseFillStroke(IPParseContext* ctx); // b
int ipOpFillStroke(IPParseContext* ctx); // B
int ipOpCloseEOFillStroke(IPParseContext* ctx); // b*
int ipOpEOFillStroke(IPParseContext* ctx); // B*
int ipOpBI(IPParseContext* ctx);
int ipOpCurveTo(IPParseContext* ctx); // c
int ipOpSetFillSpace(IPParseContext* ctx); // cs
int ipOpSetStrokeSpace(IPParseContext* ctx); // CS
int ipOpFill(IPParseContext* ctx); // f, F
int ipOpEOFill(IPParseContext* ctx); // f*
int ipOpSetFillGray(IPParseContext* ctx); // g
int ipOpSetStrokeGray(IPParseContext* ctx); // G
int ipOpClosePath(IPParseContext* ctx); // h
int ipOpID(IPParseContext* ctx);
int ipOpSetFillCMYK(IPParseContext* ctx); // k
int ipOpSetStrokeCMYK(IPParseContext* ctx); // K
int ipOpLineTo(IPParseContext* ctx); // l
int ipOpMoveTo(IPParseContext* ctx); // m
int ipOpEndPath(IPParseContext* ctx); // n
int ipOpGSave(IPParseContext* ctx); // q
int ipOpGRestore(IPParseContext* ctx); // Q
int ipOpRect(IPParseContext* ctx); // re
int ipOpSetFillRGB(IPParseContext* ctx); // rg
int ipOpSetStrokeRGB(IPParseContext* ctx); // RG
int ipOpCloseStroke(IPParseContext* ctx); // s
int ipOpStroke(IPParseContext* ctx); // S
int ipOpSetFillColour(IPParseContext* ctx); // sc
int ipOpSetStrokeColour(IPParseContext* ctx); // SC
int ipOpSetFillColourN(IPParseContext* ctx); // scn
int ipOpSetStrokeColourN(IPParseContext* ctx); // SCN
int ipOpShade(IPParseContext* ctx); // sh
int ipOpCurveToV(IPParseContext* ctx); // v
int ipOpClip(IPParseContext* ctx); // W
int ipOpEOClip(IPParseContext* ctx); // W*
int ipOpCurveToY(IPParseContext* ctx); // y
// Concatenates a matrix to the current transformation matrix of the page's
// graphics state and scales its line width (used by cm). Does nothing until
// the graphics state exists.
struct IPPage;
struct IPMatrix;
int ipPageConcatMatrix(IPPage* page, const IPMatrix* m);
// The content operator cm: a b c d e f concatenated to the current
// transformation matrix of the page's graphics state (nothing without a page).
int ipOpConcat(IPParseContext* ctx);

// Font programs and the PostScript words of CMaps (the font layer; the CMap
// keywords are in ipcmap.h, definefont in ipfont.h).
int ipOpCloseFile(IPParseContext* ctx);
int ipOpEexec(IPParseContext* ctx);
int ipOpStandardEncoding(IPParseContext* ctx);
int ipOpWMode(IPParseContext* ctx);
int ipOpDup(IPParseContext* ctx);
int ipOpFindResource(IPParseContext* ctx);
int ipOpDefineResource(IPParseContext* ctx);
int ipOpPop(IPParseContext* ctx);
int ipOpDict(IPParseContext* ctx);
int ipOpDef(IPParseContext* ctx);
int ipOpBegin(IPParseContext* ctx);
int ipOpEnd(IPParseContext* ctx);
