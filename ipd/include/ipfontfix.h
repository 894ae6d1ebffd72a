// Font fixes: the installed fonts that a font audit found able to stand in
// for a document's fonts are put into the document's resource pages, each
// set with every character of the needed set, so that the document carries
// them (embedded, with those glyphs) for the new text that will use them.
#pragma once

struct IPDoc;
struct IPFontAudit;

// Characters per line of the text that carries a fixed font's glyphs.
#define IP_FONT_FIX_LINE_LENGTH 70

// How the fixed resource pages are saved (ipDocSerialise's switches).
struct IPFontFixSave {
    int plain = 0;
    int batch = 0;
    int noSubset = 0;
    int subsetOption = 0;
};

// 1 when an audit record asks for a fix: it has missing characters, or every
// one of its document fonts is unembedded, and its family is installed.
int ipFontFixNeeded(const IPFontAudit* record);

// For every record that needs a fix, the installed font of its name is set
// with every character of the first page of charSetPath in a text box on the
// first of the document's resource pages (made from the first page of
// templatePath when the document has none); the pages are saved (save NULL:
// the default switches) and become the document's resource pages, and *done
// is 1. 31 "Not an error" when no record needs a fix; otherwise 0 or the
// failing step's error (*done stays 0).
int ipDocPerformFontFixes(IPDoc* doc, IPFontAudit* records, int count, const char* charSetPath,
    const char* templatePath, int* done, const IPFontFixSave* save);

