// The ordered tree (an intrusive red-black tree) and the PDF name and number
// trees (Names/Nums, Kids and Limits dictionaries of a file).
#pragma once
#include "global/core/olktypes.h"

struct IPDict;
struct IPObj;

// The first three words of every record stored in an ordered tree.
struct OLKTreeNode {
    OLKTreeNode* left;
    OLKTreeNode* right;
    uintptr_t parentColour; // parent pointer; lowest bit 1 = red, 0 = black
};

// Compares a stored node with a key node: positive when the key sorts before
// the stored node, 0 for a match, negative when it sorts after.
typedef int (*OLKTreeCompare)(const OLKTreeNode* stored, const OLKTreeNode* key);

struct OLKTree {
    OLKTreeNode* root;
    OLKTreeCompare compare;
    OLKTreeNode* first; // leftmost node, NULL when empty
    OLKTreeNode* last; // rightmost node
    void* reserved[2];
};
static_assert(sizeof(OLKTree) == 48, "tree header is 48 bytes");

void olkTreeInit(OLKTree* tree, OLKTreeCompare compare);
// The stored node that compares equal to the key node, or NULL.
OLKTreeNode* olkTreeLookup(const OLKTreeNode* key, const OLKTree* tree);
// Links the node in and returns NULL; when an equal node is stored already,
// returns that one and stores nothing.
OLKTreeNode* olkTreeInsert(OLKTreeNode* node, OLKTree* tree);
// Unlinks a stored node.
void olkTreeRemove(OLKTreeNode* node, OLKTree* tree);
OLKTreeNode* olkTreeNext(const OLKTreeNode* node);
OLKTreeNode* olkTreePrev(const OLKTreeNode* node);
inline OLKTreeNode* olkTreeFirst(const OLKTree* tree)
{
    return tree ? tree->first : nullptr;
}
inline OLKTreeNode* olkTreeLast(const OLKTree* tree)
{
    return tree ? tree->last : nullptr;
}

// Walks over Kids stop with an error at a cycle or beyond this depth.
#define IP_TREE_MAX_DEPTH 100

// Name tree lookup of a string key (bytes and count). Returns 0 and the value
// when found; -1 / 1 when the key sorts below / above the node's Limits; -2
// when it is missing or the tree is malformed (error 3, or 36 for a cycle or
// too deep a tree).
int ipNameTreeGet(IPDict* node, const char* key, int keyLength, IPObj** value);

// Number tree lookup. Returns 0 with the value when the key is present.
// Otherwise -2 with error 3, and the value of the greatest key below the
// requested one (less than 1,000,000 below) with that key in keyFound, or a
// NULL value when there is none.
int ipNumTreeGet(IPDict* node, int key, IPObj** value, int* keyFound);
// Puts a key, replacing an existing value; Limits are brought up to date.
int ipNumTreePut(IPDict* root, int key, const IPObj* value);
// 1 and the two limits when the node's Limits holds two integers; else 0 and zeros.
int ipNumTreeGetLimits(IPDict* node, int* least, int* greatest);
// Recomputes Limits bottom-up from the leaves.
int ipNumTreeUpdateLimits(IPDict* node);
