// Macros naming the document's information: [AUTHOR], [TITLE], [CREATED
// "%d %B %Y"] … and [KEY name] for any entry, for the document being output.
#pragma once

struct Runway;
struct IPDoc;

// Registers both macro families on the engine's macro engine.
void runwayRegisterDocInfoMacros(Runway* engine);
// The raw bytes of an information entry, terminated, at most size - 1 of them:
// their count, 0 (empty) without an information dictionary, -1 when absent.
int olkDocGetInfoBytes(IPDoc* doc, const char* key, char* buffer, int size);
