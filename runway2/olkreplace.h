// Replacing what a find found: page text through the text layer's replace
// request (font resolved, case adapted to the found text, characters the
// font cannot show handled through the caller, the text refitted), marking
// it for redaction instead, and search and replace in link addresses.
//
// The request's find* slots hold this layer's state (accessors below): the
// requested reflow mode, the redact flag, the overflow flag, the
// missing-character format, the count of links changed and the last fit.
#pragma once
#include "global/text/istr.h"
#include "ipd/include/iptlreplace.h"

#include <cstdint>

struct OLKFind;
struct HyperSrc;
struct IPFont;

// Kind 1: a character the font cannot show (font given) or missing
// characters reported by the text layer (font null); kind 3: the
// single-line fit failed. Non-zero goes on (kind 1: with the missing
// character format), 0 skips the match.
typedef int (*OLKReplaceProblem)(int kind, TLSelection* match, IPFont* font, void* data);
// Sets the request's text through the user value when the request has none;
// non-zero aborts.
typedef int (*OLKReplaceTextProvider)(TLSelection* match, const char* calloutName, void* data, void* out);
typedef void (*OLKReplaceNotify)(void* data);
// Non-zero aborts before the refit.
typedef int (*OLKReplaceBeforeReflow)(TLSelection* match, void* data);

// A link entry of the log (kind 2): the page index and the link's index
// among that page's link sources with an address.
enum { OLK_LOG_AREA = 1, OLK_LOG_LINK = 2 };

// The request's state kept by this layer.
int olkReplaceGetRequestedMode(const IPReplaceInfo* request);
void olkReplaceSetRequestedMode(IPReplaceInfo* request, int mode);
int olkReplaceGetRedact(const IPReplaceInfo* request);
void olkReplaceSetRedact(IPReplaceInfo* request, int on);
int olkReplaceGetOverflow(const IPReplaceInfo* request);
void olkReplaceSetOverflow(IPReplaceInfo* request, int on);
// The caller's printf format for one missing code unit (not copied).
const char* olkReplaceGetMissingFormat(const IPReplaceInfo* request);
void olkReplaceSetMissingFormat(IPReplaceInfo* request, const char* format);
int olkReplaceGetCount(const IPReplaceInfo* request);
void olkReplaceSetCount(IPReplaceInfo* request, int count);
int olkReplaceGetFitResult(const IPReplaceInfo* request);

// How many conversions a printf format holds, each one of the characters
// of allowed with flags and a width of at most maxWidthDigits digits ("%%"
// not counted), or -1 for any other conversion, precision or length: the
// check before a format from a dialog or settings file reaches snprintf.
int olkFormatCountConversions(const char* format, const char* allowed, int maxWidthDigits);
// Whether a missing-character format holds exactly one conversion of
// %d %i %u %x %X %o %c (flags and width allowed) besides "%%": 1 or 0.
int olkReplaceFormatIsSafe(const char* format);

// Replaces one match, then marks the logged lines changed; the result of
// the single replacement.
int olkReplace(OLKFind* find, IPReplaceInfo* request, TLSelection* match);
// Replaces every match the find yields: 0, 31 when the find was cancelled,
// 50 "Some of the characters are unavailable in the target font" when a
// replacement meets a character the font cannot show and no problem
// callback decides, 19 for an unsafe missing-character format (before
// anything is replaced), else the failing step's code.
int olkReplaceAll(OLKFind* find, IPReplaceInfo* request);
// Wraps the text in the find's leading and trailing remainders: *text a new
// block and *restore the old pointer, or *restore null when nothing changes.
// 0, or 4 "olkReplaceAlterText".
int olkReplaceAlterText(OLKFind* find, const IChar** text, const IChar** restore);
// A new istr in which every unit is written by the format (an empty result
// removes it); null out of memory.
IChar* expandMissingChar(const IChar* text, IChar unit, const char* format);
void olkReplaceMarkChanged(IPReplaceInfo* request);
// The single replacement.
int postreplacefit(OLKFind* find, IPReplaceInfo* request, TLSelection* match);

// The next link source in the find's range whose address holds the pattern,
// logged (kind 2); null when none is left or cancelled.
const ReplaceLogEntry* olkFindNextLink(OLKFind* find, IPReplaceInfo* request);
// Replaces the pattern in every link source of the range; each change adds
// 1 to both counters. 0 or the error.
int olkReplaceLinks(OLKFind* find, IPReplaceInfo* request, int* changed, int* total);
// Replaces the pattern in one link source; 35 "try to replace empty hyperlink"
// without one.
int olkReplaceLink(OLKFind* find, IPReplaceInfo* request, HyperSrc* source);
