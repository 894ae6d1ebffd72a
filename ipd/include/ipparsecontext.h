// The interpreter's state: operand, execution and dictionary stacks, the arena
// in which interpreted objects are made, and the nesting levels of [ << {.
#pragma once
#include "ipfobject.h"

struct IPPage;

#define IP_OPSTACK_INITIAL 1024
#define IP_OPSTACK_MAX_TOP 0x1ffff
#define IP_DICTSTACK_SIZE 512
#define IP_EXECSTACK_SIZE 100

struct IPParseContext {
    OLKChain* currentArena; // where dictionaries, arrays and strings are made
    IPObj* operands;
    int operandCapacity;
    int operandTop; // -1 when empty
    IPDict* dictStack[IP_DICTSTACK_SIZE];
    int dictTop;
    IPObj execStack[IP_EXECSTACK_SIZE];
    int execTop;
    int cmapSlot;
    int openObject;
    int openGeneration;
    uint32_t lastStored;
    int arrayLevel; // nesting of [
    int dictLevel; // nesting of <<
    int procDepth; // 0 outside procedures
    IPPage* page; // page whose content is parsed; NULL for the document's context
    IPDoc* doc;
};

IPParseContext* ipParseContextCreate(IPDoc* doc, IPPage* page, OLKChain* arena);
void ipParseContextReset(IPParseContext* ctx);
void ipParseContextResetStacks(IPParseContext* ctx);
void ipParseContextFree(IPParseContext* ctx);

int ipParseContextPush(IPParseContext* ctx, const IPObj* value);
IPObj* ipParseContextPop(IPParseContext* ctx);
IPObj* ipParseContextPeek(IPParseContext* ctx, int depth);
int ipParseContextCount(const IPParseContext* ctx);
void ipParseContextClearOperands(IPParseContext* ctx);

int ipParseContextExecPush(IPParseContext* ctx, const IPObj* value);
IPObj* ipParseContextExecPop(IPParseContext* ctx);
IPStream* ipParseContextCurrentStream(IPParseContext* ctx);

int ipParseContextDictPush(IPParseContext* ctx, IPDict* dict);
IPDict* ipParseContextDictPop(IPParseContext* ctx);
IPDict* ipParseContextDictTop(IPParseContext* ctx);

OLKChain* ipParseContextGetArena(const IPParseContext* ctx);
OLKChain* ipParseContextSetArena(IPParseContext* ctx, OLKChain* arena);
