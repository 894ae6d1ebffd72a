// Interactive-form appearances shared by widgets and free-text annotations.
#pragma once

#include "global/geometry/quad.h"

struct IPDict;
struct IPDoc;
struct IPFont;
struct IPPage;
struct IPVis;
struct OLKChain;

// Writes the list as the normal (N) appearance stream of a widget or
// annotation dictionary. The AP dictionary and an existing N stream are
// reused (the stream keeps its object number and dictionary); otherwise a new
// form XObject is made with BBox [0 0 w h] (w and h the rectangle's size in
// whole points) and put as AP N. With a font and a font name, the stream's
// Font resources get that name for the font's dictionary. moveIntoForm moves
// the list by minus the rectangle's lower-left corner first; pageSpace moves
// it by plus that corner, and the stream then gets BBox = the rectangle and
// Matrix [1 0 0 1 -left -bottom] (the list stays moved). The program's
// private editing marks are not written into the stream. 0 or the error.
int ipFieldWriteAppearance(IPDoc* doc, IPPage* page, IPDict* widget, const OLKRect* rect, IPVis* list,
    IPFont* font, const char* fontName, int moveIntoForm, int pageSpace);

struct IPField;

// The document's appearance-building flag, set while field appearances are
// rebuilt: reflow leaves the galleys' Overset alone and the text writer
// writes no character spacing. Returns the previous value.
int ipDocSetBuildingAppearance(IPDoc* doc, int on);
int ipDocIsBuildingAppearance(const IPDoc* doc);

// DA = "<name> <size> Tf <r> <g> <b> rg " on the widget, the name written as a
// PDF name and the components (0..1) with at most three decimals.
int ipFieldWriteDA(IPDoc* doc, IPDict* widget, const char* fontName, int size, const float rgb[3]);
// The field's font size, colour (0..255) and, with a non-empty name, font: the
// AcroForm's DR gets a Type 1 font of that base font under the name when it
// has none. DA is written; the field's appearance is rebuilt at save.
int ipFieldSetFont(IPDoc* doc, IPField* field, int size, const int32_t* rgb, const char* fontName,
    const char* baseFont, int pageIndex);

// Removes the widget's AP (combo boxes are drawn by viewers from DA and V).
int ipFieldDeleteAppearance(IPDoc* doc, IPField* field);
// A new normal appearance for the field from its record: text fields draw
// their value, push buttons their caption on the background and border,
// list boxes their visible rows with the selection; a combo box loses its
// appearance; check boxes, radio buttons, signatures, read-only text without
// text and link buttons keep theirs. 0 or the error.
int ipFieldRebuildAppearance(IPPage* page, IPField* field);
// Rebuilds every dirty field of the page's records already read; when one
// was rebuilt, the AcroForm's XFA goes (it would show the old values).
// Returns the number rebuilt.
int ipPageRebuildFieldAppearances(IPPage* page);
// Installed TrueType fonts that rebuilt appearances drew their values in are
// cut down to the characters drawn (the save calls this after the
// appearances are rebuilt); the appearances then name the subset fonts.
// 0 or the error of a failed subset.
int ipDocSubsetAppearanceFonts(IPDoc* doc);
// Drops what the rebuilt appearances noted about their fonts.
void ipDocFreeAppearanceFonts(IPDoc* doc);

// The field's normal appearance parsed into the record's arena (its BBox in
// apBBox), read on first request; NULL when AP N is no stream with a BBox (a
// check box's state dictionary among them).
IPVis* ipFieldGetAppearanceList(IPPage* page, IPField* field);
// The list held (NULL when none), its BBox and arena through the outs.
IPVis* ipFieldGetDisplayList(IPField* field, OLKRect* bbox, OLKChain** arena);
// Forgets the list (its objects stay in the arena until the record goes), so
// that the next request parses the appearance again.
void ipFieldClearDisplayList(IPField* field);
// The field's font: the first text object's of its appearance list, else the
// DA font of DR (through Parent, else the AcroForm's); NULL when none.
IPFont* ipFieldResolveFont(IPPage* page, IPField* field);
// A filled rectangle over the field's rectangle, DeviceRGB 221/255 228/255 1,
// opacity 0.7, in the record's arena (not linked into the page).
IPVis* ipFieldMakeHighlight(IPPage* page, IPField* field);
// The highlight of a signature, static text or link field, made on first
// request; the rectangle and arena through the outs. NULL for other kinds.
IPVis* ipFieldGetSignatureHighlight(IPPage* page, IPField* field, OLKRect* rect, OLKChain** arena);
// The text laid into the rectangle (form space; the field's (0, 0, w, h)
// when NULL) as a text galley with the font (the field's DA font when NULL;
// the DA font's family, "Arial", then "Courier" when it cannot be used), the
// field's size and colour and the alignment letters (the field's when 0), in
// the record's arena and not on the page. Characters the font has no code
// for take a substitute font. With border, the field's background and border
// come first. NULL when there is nothing to draw.
IPVis* ipFieldBuildTextList(IPPage* page, IPField* field, const IChar* text, int hAlign, int vAlign, IPFont* font,
    const OLKRect* rect, int border);
