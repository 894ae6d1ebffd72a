// Interactive-form appearances shared by widgets and free-text annotations.
#pragma once

#include "global/geometry/quad.h"

struct IPDict;
struct IPDoc;
struct IPFont;
struct IPPage;
struct IPVis;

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
