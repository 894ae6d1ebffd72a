// The output macros of the layout engine that read and switch the output
// state: SECTION switches the current style's section output, HIGHLIGHT sets
// how many further words are highlighted, PAGENUM
// writes the number of the page being output, and the entity macros write the
// items of an article in the order of the current pro forma's scheme.
#pragma once
#include "global/core/olktypes.h"

struct Runway;
struct DItem;

// Installs every output macro on the engine's macro engine, in lookup order.
int runwayInstallMacros(Runway* engine);
void addPageNumMacros(Runway* engine);
void addSectionMacro(Runway* engine);
void addParaIntroMacro(Runway* engine);
void addEntityMacro(Runway* engine);

// Scheme nodes of a pro forma.
struct ProFormaNode;
ProFormaNode* schemeNodeCreate(int entity, int kind);
void schemeNodeListFree(ProFormaNode* list);
ProFormaNode* schemeNodeFind(ProFormaNode* list, int entity);
int schemeRepeatKind(IChar unit);
// The next display item of the engine's display list to write for the entity.
DItem* findEntityItem(Runway* engine, int entity);
