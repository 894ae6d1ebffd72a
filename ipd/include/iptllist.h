// Lists: a paragraph made a list item of some level.
#pragma once

struct TLine;
struct IPDict;

// Makes the line's paragraph (attributes attribs) a list item of the type at
// the level (type 0 or level 0: not a list item; level -1: the level it has,
// 1 when it has none), its StartIndent and TextIndent those of the level.
// 1 when the paragraph changed, 0 otherwise (error 26 when bullet handling is
// off). The bullet characters and the "Bullet" tab stop are not made yet.
int ipTLParaSetList(TLine* line, IPDict* attribs, int type, int level);

// Recognises bulleted paragraphs over the chain that starts at the line:
// the number of paragraphs made list items.
int ipTLDetectLists(TLine* line);
