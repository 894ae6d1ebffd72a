// The translation flight check: before a translated file is imported, the
// fonts each translated segment will be set in (after the document's font
// replacements) are audited against the characters the segment needs. The
// document layer installs it as the translation's font check
// (ipTranslateFlightCheck), so the import runs it unchanged.
#pragma once
#include "global/core/olktypes.h"

struct IPDoc;
struct IPFontAudit;
struct IPTranslate;
struct IPTransFontCheck;

// Segment ids a translation font record keeps.
constexpr int IP_TRANS_FONT_MAX_SEGMENTS = 10;

// The complete check over the context's input file (its target story only
// when one is set): the audit records (*count of them), or NULL with *count 0
// (error 35 "Multiple instances of font: %s in problem report array", or the
// failing step's error; no error when every font shows its characters).
IPFontAudit* ipTranslateFlightCheckAudit(IPTranslate* context, int* count);
// The check as the text layer asks for it: the records above kept in the
// context's font check (which replaces any before it), problems set when a
// record has missing characters and no installed font. NULL with the error.
IPTransFontCheck* ipTranslateFlightCheckInstall(IPTranslate* context);
// Makes ipTranslateFlightCheck run the complete check (at the layer's start-up).
void ipTranslateFlightCheckRegister();

// 1 when a record has missing characters and is not installed.
int ipTransFlightCheckHasProblems(const IPFontAudit* records, int count);
// The records the context's last check found and their count (NULL, 0 when none).
IPFontAudit* ipTransFlightCheckGetResults(IPTranslate* context, int* count);
// 1 when the replacement table has an entry for every record's name.
int ipTransFlightCheckAllReplaced(IPDoc* doc, IPTranslate* context);
// Each record's replacement becomes its second name; 15 "No replacement for
// %s" at the first record without one (those before keep theirs).
int ipTransFlightCheckApplyReplacements(IPDoc* doc, IPTranslate* context);

// The dialogs' view of one record.
IPFontAudit* ipTransFlightCheckGetRecord(IPFontAudit* records, int count, int index);
const uint16_t* ipTransFlightCheckGetChars(const IPFontAudit* record, int* count);
const uint16_t* ipTransFlightCheckGetMissing(const IPFontAudit* record, int* count);
int ipTransFlightCheckIsOnDisk(const IPFontAudit* record);
const int32_t* ipTransFlightCheckGetSegments(const IPFontAudit* record, int* count);
void ipTransFlightCheckSetSecondName(IPFontAudit* record, const char* name);
