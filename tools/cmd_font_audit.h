// quarntool font-audit's record lines, shared by the commands that audit
// fonts before new text goes in (token-fonts, flight-check with a
// translation).
#pragma once

struct IPFontAudit;

// Per record: family "<name>" fonts=<n> missing=<n> on-disk=<0|1>
// unembedded=<n> no-tounicode=<n> merged-cases=<n> style=<0-3>, then
// "missing U+XXXX ..." when characters are missing.
void fontAuditPrintRecords(const IPFontAudit* records, int count);
