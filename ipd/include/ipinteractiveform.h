// Interactive-form appearances shared by widgets and free-text annotations.
#pragma once

#include "global/geometry/quad.h"

struct IPDict;
struct IPDoc;
struct IPFont;
struct IPPage;

// Least widget appearance writer: the lines of text (UTF-16, '\n' between
// lines) in the font and size as the N appearance of a free-text or widget
// annotation, with DA written from the font's name (escaped as a PDF name).
int ipFieldWriteAppearance(IPDoc* doc, IPPage* page, IPDict* annot, const OLKRect* rect, IPFont* font,
    const char16_t* text, float fontSize, const float colour[3]);
