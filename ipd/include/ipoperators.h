// Handlers of the interpreter's keywords that have no module header of their
// own. Each takes the parse context, pops its operands (top first) and
// returns 0 or the error code it recorded. The text operators are still
// placeholders that only keep the operand stack in step.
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
// The graphics-state operators and Do (the document layer).
int ipfSetDash(IPParseContext* ctx); // d
int ipfDo(IPParseContext* ctx); // Do
int ipfSetExtGState(IPParseContext* ctx); // gs
int ipfSetFlatness(IPParseContext* ctx); // i
int ipfSetLineJoin(IPParseContext* ctx); // j
int ipfSetLineCap(IPParseContext* ctx); // J
int ipfSetMitreLimit(IPParseContext* ctx); // M
int ipfSetRenderingIntent(IPParseContext* ctx); // ri
int ipfSetLineWidth(IPParseContext* ctx); // w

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

// Colour, paths, painting, clipping and shading (the visual layer); q and Q
// are ipfSaveGState and ipfRestoreGState of the graphics layer (ipgstate.h).
int ipfSetGrayFill(IPParseContext* ctx); // g
int ipfSetGrayStroke(IPParseContext* ctx); // G
int ipfSetRGBColourFill(IPParseContext* ctx); // rg
int ipfSetRGBColourStroke(IPParseContext* ctx); // RG
int ipfSetCMYKColourFill(IPParseContext* ctx); // k
int ipfSetCMYKColourStroke(IPParseContext* ctx); // K
int ipfSetFillColourspace(IPParseContext* ctx); // cs
int ipfSetStrokeColourspace(IPParseContext* ctx); // CS
int ipfSetColourFill(IPParseContext* ctx); // sc
int ipfSetColourStroke(IPParseContext* ctx); // SC
int ipfSetColourFillPattern(IPParseContext* ctx); // scn
int ipfSetColourStrokePattern(IPParseContext* ctx); // SCN
int ipfMoveTo(IPParseContext* ctx); // m
int ipfLineTo(IPParseContext* ctx); // l
int ipfCurveTo(IPParseContext* ctx); // c
int ipfCurveToV(IPParseContext* ctx); // v
int ipfCurveToY(IPParseContext* ctx); // y
int ipfRectangle(IPParseContext* ctx); // re
int ipfClosePath(IPParseContext* ctx); // h
int ipfEndPath(IPParseContext* ctx); // n
int ipfStroke(IPParseContext* ctx); // S
int ipfCloseStroke(IPParseContext* ctx); // s
int ipfFill(IPParseContext* ctx); // f, F
int ipfEOFill(IPParseContext* ctx); // f*
int ipfFillStroke(IPParseContext* ctx); // B
int ipfEOFillStroke(IPParseContext* ctx); // B*
int ipfCloseFillStroke(IPParseContext* ctx); // b
int ipfCloseEOFillStroke(IPParseContext* ctx); // b*
int ipfClip(IPParseContext* ctx); // W
int ipfEOClip(IPParseContext* ctx); // W*
int ipfShadeFill(IPParseContext* ctx); // sh
// ID: the inline image whose dictionary BI (bound to <<) opened; it reads the
// data and the EI after them.
int ipOpID(IPParseContext* ctx);
// Concatenates a matrix to the current transformation matrix of the page's
// graphics state and scales its line width (used by cm).
struct IPPage;
struct IPMatrix;
int ipPageConcatMatrix(IPPage* page, const IPMatrix* m);
// The content operator cm: a b c d e f concatenated to the current
// transformation matrix of the page's graphics state (nothing without a page).
int ipOpConcat(IPParseContext* ctx);
// The interpreter's memory check of a page being read: 28 once the page
// arena holds more than the page memory limit (ipsettings.h).
int ipPageCheckMemory(IPParseContext* ctx);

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
