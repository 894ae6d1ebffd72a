// Inserting and deleting the characters of editable text lines.
#include "iptledit.h"

#include "global/core/diag.h"

#define TLEDIT_TODO OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Not available")

int ipTLInsertChar(TLine*, int, int, IPFont*, float, const IPColour*, const IPColour*) { return TLEDIT_TODO; }
int ipTLInsertCode(TLine*, int, int, IPFont*, float) { return TLEDIT_TODO; }
int ipTLDeleteChar(TLine*, int) { return TLEDIT_TODO; }
int ipTLRemoveChar(TLine*, int) { return TLEDIT_TODO; }
IPFont* ipTLFindAlternateFont(TLine*, IPFont* font, int) { return font; }
const char* ipTLGetLigatureExpansion(int) { return nullptr; }
int ipTLAppendSpacer(TLine*, IPVisText*) { return TLEDIT_TODO; }
int ipTLAppendHyphen(TLine*, TLHyphenHook, void*) { return TLEDIT_TODO; }
int ipTLEndsWithSoftHyphen(TLine*) { return 0; }
int ipTLEndsWithLineBreak(TLine*) { return 0; }
int ipTLEndsWithParaMark(TLine*) { return 0; }
IPVisText* ipTLFindSpacer(TLine*) { return nullptr; }
IPVisText* ipTLGetTemplateChar(TLine*) { return nullptr; }
IPVisText* ipTLMakeChar(TLine*, IPVisText*, int, IPFont*, const IPColour*, const IPColour*) { TLEDIT_TODO; return nullptr; }
IPVisText* ipTLCloneChar(TLine*, IPVisText*, int, IPFont*, const IPColour*, const IPColour*, int, int) { TLEDIT_TODO; return nullptr; }
IPVisText* ipTextMakeSpacer(IPPage*, IPVisText*, float, float) { TLEDIT_TODO; return nullptr; }
int ipFontUnicodeToCode(IPFont*, int u) { return u; }
void ipTextSetFontSize(IPVisText*, float) { }
void ipTextSetFontSizeKeep(IPVisText*, float) { }
float ipTextGetHeight(IPVisText*, float size) { return size; }
float ipTextGetSizeOf(IPVisText*) { return 0; }
int ipTLCanShowStr(TLine*, int, const IChar*, IPFont*, int*) { return 0; }
void ipTLNormaliseBulletRise(TLine*) { }
