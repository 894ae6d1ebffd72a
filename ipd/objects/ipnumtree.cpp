// The ordered tree (intrusive red-black tree) and the PDF name and number trees.
#include "ipnumtree.h"

#include "global/core/diag.h"
#include "ipd.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjpriv.h"
#include "ipstring.h"

#include <cstring>
#include <unordered_set>

// ---------------------------------------------------------------------------
// Ordered tree

namespace {

// The colour lives in the lowest bit of parentColour, beside the parent's address. This needs
// nodes aligned to at least two bytes, so that this bit of a real address is 0.
constexpr uintptr_t kRed = 1;

inline OLKTreeNode* parentOf(const OLKTreeNode* n)
{
    return reinterpret_cast<OLKTreeNode*>(n->parentColour & ~kRed);
}

// A NULL node counts as black, so the fixups can test missing children and uncles without a check
// of their own.
inline bool isRed(const OLKTreeNode* n)
{
    return n && (n->parentColour & kRed);
}

// Changes the parent and keeps the colour bit, so rotations never recolour a node.
inline void setParent(OLKTreeNode* n, OLKTreeNode* p)
{
    n->parentColour = reinterpret_cast<uintptr_t>(p) | (n->parentColour & kRed);
}

inline void setRed(OLKTreeNode* n)
{
    n->parentColour |= kRed;
}

inline void setBlack(OLKTreeNode* n)
{
    n->parentColour &= ~kRed;
}

// Puts child where node hangs under parent (or at the root).
inline void replaceChild(OLKTree* tree, OLKTreeNode* parent, OLKTreeNode* node, OLKTreeNode* child)
{
    // A node without a parent is the root. Only the downward link is set here; the caller sets the
    // child's own parent.
    if (!parent)
        tree->root = child;
    else if (parent->left == node)
        parent->left = child;
    else
        parent->right = child;
}

// The right child y takes x's place and x becomes y's left child. The keys between x and y, y's
// old left subtree, move under x's right, so the sorted order stays the same. x->right must not be
// NULL.
void rotateLeft(OLKTree* tree, OLKTreeNode* x)
{
    OLKTreeNode* y = x->right;
    x->right = y->left;
    if (y->left)
        setParent(y->left, x);
    // x's parent must be read before x is hung under y, or the link from above would be lost.
    OLKTreeNode* p = parentOf(x);
    setParent(y, p);
    replaceChild(tree, p, x, y);
    y->left = x;
    setParent(x, y);
}

// Mirror of rotateLeft: the left child y moves up, and its right subtree becomes x's left. x->left
// must not be NULL.
void rotateRight(OLKTree* tree, OLKTreeNode* x)
{
    OLKTreeNode* y = x->left;
    x->left = y->right;
    if (y->right)
        setParent(y->right, x);
    OLKTreeNode* p = parentOf(x);
    setParent(y, p);
    replaceChild(tree, p, x, y);
    y->right = x;
    setParent(x, y);
}

// Restores the colour rules after z was linked in as a red node. The one rule that can be broken
// on the way up is a red node under a red parent; each round either mends it or moves it two
// levels up.
void insertFixup(OLKTree* tree, OLKTreeNode* z)
{
    while (z != tree->root && isRed(parentOf(z))) {
        OLKTreeNode* p = parentOf(z);
        OLKTreeNode* g = parentOf(p); // exists: a red parent is never the root
        if (p == g->left) {
            OLKTreeNode* u = g->right;
            // With a red uncle, recolouring is enough: every path through g still passes the same
            // number of black nodes. g is now red and may clash with its own parent, so the loop
            // goes on from there.
            if (isRed(u)) {
                setBlack(p);
                setBlack(u);
                setRed(g);
                z = g;
            } else {
                // An inner grandchild is first turned into an outer one. Otherwise the rotation at
                // g would just move the red pair to the other side.
                if (z == p->right) {
                    z = p;
                    rotateLeft(tree, z);
                    p = parentOf(z);
                }
                // p becomes the black head of this subtree with two red children, so the loop ends
                // at its next test.
                setBlack(p);
                setRed(g);
                rotateRight(tree, g);
            }
        } else {
            OLKTreeNode* u = g->left;
            if (isRed(u)) {
                setBlack(p);
                setBlack(u);
                setRed(g);
                z = g;
            } else {
                if (z == p->left) {
                    z = p;
                    rotateRight(tree, z);
                    p = parentOf(z);
                }
                setBlack(p);
                setRed(g);
                rotateLeft(tree, g);
            }
        }
    }
    // The root may be red here, as the first node of the tree or after recolouring reached it.
    // Blackening it adds one black node to every path alike.
    setBlack(tree->root);
}

// x (possibly NULL) under parent carries an extra black.
void removeFixup(OLKTree* tree, OLKTreeNode* x, OLKTreeNode* parent)
{
    // A red x absorbs the extra black by turning black, and at the root it can be dropped, since
    // all paths then shorten together. In every other case it has to be moved or used up.
    while (x != tree->root && !isRed(x)) {
        if (x == parent->left) {
            // The sibling w is never NULL: x's side is one black node short, so the other side
            // must hold at least one.
            OLKTreeNode* w = parent->right;
            // A red sibling is rotated above parent. The new sibling is black and parent is red,
            // which leads into one of the cases below.
            if (isRed(w)) {
                setBlack(w);
                setRed(parent);
                rotateLeft(tree, parent);
                w = parent->right;
            }
            // Both of w's children are black, so w can turn red. That takes one black node from
            // its side too, and the shortage now belongs to parent.
            if (!isRed(w->left) && !isRed(w->right)) {
                setRed(w);
                x = parent;
                parent = parentOf(x);
            } else {
                // Only the near child of w is red. Rotating at w makes the far child red, which
                // the last step needs.
                if (!isRed(w->right)) {
                    setBlack(w->left);
                    setRed(w);
                    rotateRight(tree, w);
                    w = parent->right;
                }
                // w takes over parent's colour because it becomes the head of this subtree, so
                // nothing above notices a change. Its own parent link is kept for the rotation to
                // update.
                w->parentColour = reinterpret_cast<uintptr_t>(parentOf(w)) | (parent->parentColour & kRed);
                setBlack(parent);
                if (w->right)
                    setBlack(w->right);
                rotateLeft(tree, parent);
                // The shortage is repaired, and pointing x at the root makes the final setBlack
                // harmless.
                x = tree->root;
                break;
            }
        } else {
            // Mirror of the branch above, with left and right exchanged.
            OLKTreeNode* w = parent->left;
            if (isRed(w)) {
                setBlack(w);
                setRed(parent);
                rotateRight(tree, parent);
                w = parent->left;
            }
            if (!isRed(w->left) && !isRed(w->right)) {
                setRed(w);
                x = parent;
                parent = parentOf(x);
            } else {
                if (!isRed(w->left)) {
                    setBlack(w->right);
                    setRed(w);
                    rotateLeft(tree, w);
                    w = parent->left;
                }
                w->parentColour = reinterpret_cast<uintptr_t>(parentOf(w)) | (parent->parentColour & kRed);
                setBlack(parent);
                if (w->left)
                    setBlack(w->left);
                rotateRight(tree, parent);
                x = tree->root;
                break;
            }
        }
    }
    // x is NULL here only when the tree has become empty.
    if (x)
        setBlack(x);
}

} // namespace

// Makes the tree empty without touching nodes it held before. compare must be set before any
// lookup or insertion, as both call it unchecked.
void olkTreeInit(OLKTree* tree, OLKTreeCompare compare)
{
    if (!tree)
        return;
    std::memset(tree, 0, sizeof *tree);
    tree->compare = compare;
}

// The key is itself a node, of which only what compare reads has to be filled in; it need not be
// linked into a tree.
OLKTreeNode* olkTreeLookup(const OLKTreeNode* key, const OLKTree* tree)
{
    if (!tree || !key)
        return nullptr;
    OLKTreeNode* n = tree->root;
    while (n) {
        // The tree's node is the first argument, so a positive result means it sorts after the
        // key. With node 8 and key 5 the search goes left.
        int c = tree->compare(n, key);
        if (c == 0)
            return n;
        n = c > 0 ? n->left : n->right;
    }
    return nullptr;
}

// Links the node in and returns NULL. If an equal node is already there, that one is returned, and
// neither the tree nor the new node is changed.
OLKTreeNode* olkTreeInsert(OLKTreeNode* node, OLKTree* tree)
{
    OLKTreeNode* parent = nullptr;
    OLKTreeNode** link = &tree->root;
    // The flags stay true while the descent turns one way only. A node reached by left turns alone
    // is the new first, one reached by right turns alone the new last, and in an empty tree it is
    // both.
    bool leftmost = true;
    bool rightmost = true;
    while (*link) {
        parent = *link;
        int c = tree->compare(parent, node);
        if (c == 0)
            return parent;
        if (c > 0) {
            link = &parent->left;
            rightmost = false;
        } else {
            link = &parent->right;
            leftmost = false;
        }
    }
    node->left = nullptr;
    node->right = nullptr;
    // A new node starts red, which leaves the number of black nodes on each path unchanged. At
    // most the red-red rule is left for insertFixup.
    node->parentColour = reinterpret_cast<uintptr_t>(parent) | kRed;
    *link = node;
    if (leftmost)
        tree->first = node;
    if (rightmost)
        tree->last = node;
    insertFixup(tree, node);
    return nullptr;
}

// Unlinks z, which must be in this tree. The node is not freed.
void olkTreeRemove(OLKTreeNode* z, OLKTree* tree)
{
    if (!z || !tree)
        return;
    // The ends are moved first, because olkTreeNext and olkTreePrev need z's links intact.
    if (tree->first == z)
        tree->first = olkTreeNext(z);
    if (tree->last == z)
        tree->last = olkTreePrev(z);

    OLKTreeNode* child;
    OLKTreeNode* parent;
    bool removedRed;
    if (z->left && z->right) {
        // The successor y takes z's place and colour; y's old place loses a node.
        OLKTreeNode* y = z->right;
        while (y->left)
            y = y->left;
        child = y->right;
        parent = parentOf(y);
        // What counts is the colour missing from y's old place, since y is about to take on z's
        // colour.
        removedRed = isRed(y);
        // When y is z's direct right child it keeps its own right subtree, so the gap lies under y
        // itself and not under z.
        if (parent == z) {
            parent = y;
        } else {
            if (child)
                setParent(child, parent);
            parent->left = child;
            y->right = z->right;
            setParent(z->right, y);
        }
        y->left = z->left;
        setParent(z->left, y);
        OLKTreeNode* zp = parentOf(z);
        // Copies z's parent and colour in one step.
        y->parentColour = z->parentColour;
        replaceChild(tree, zp, z, y);
    } else {
        // At most one child exists here; it moves up into z's place, or NULL does.
        child = z->left ? z->left : z->right;
        parent = parentOf(z);
        removedRed = isRed(z);
        if (child)
            setParent(child, parent);
        replaceChild(tree, parent, z, child);
    }
    // Losing a red node shortens no path in black nodes. After a black one, parent is passed along
    // because child may be NULL and could not tell where it hangs.
    if (!removedRed)
        removeFixup(tree, child, parent);
    // With its links cleared, z has no neighbours: olkTreeNext(z) now gives NULL. A loop that
    // removes nodes must fetch the next one first.
    z->left = z->right = nullptr;
    z->parentColour = 0;
}

// The successor is the leftmost node of the right subtree. Without one, it is the first ancestor
// reached from its left side; climbing past the root gives NULL, so the last node has no
// successor.
OLKTreeNode* olkTreeNext(const OLKTreeNode* node)
{
    if (!node)
        return nullptr;
    if (node->right) {
        OLKTreeNode* n = node->right;
        while (n->left)
            n = n->left;
        return n;
    }
    OLKTreeNode* p = parentOf(node);
    while (p && node == p->right) {
        node = p;
        p = parentOf(p);
    }
    return p;
}

// Mirror of olkTreeNext: the rightmost node of the left subtree, or the first ancestor reached
// from its right side.
OLKTreeNode* olkTreePrev(const OLKTreeNode* node)
{
    if (!node)
        return nullptr;
    if (node->left) {
        OLKTreeNode* n = node->left;
        while (n->right)
            n = n->right;
        return n;
    }
    OLKTreeNode* p = parentOf(node);
    while (p && node == p->left) {
        node = p;
        p = parentOf(p);
    }
    return p;
}

// ---------------------------------------------------------------------------
// PDF name and number trees

namespace {

// Results of the inner walks; the public functions turn them into their codes.
constexpr int kFound = 0;
// ipNameTreeGet hands 0, -1 and 1 on to its caller as they are, so these values are part of its
// contract. kMissing and kMalformed both become -2 there.
constexpr int kBelow = -1;
constexpr int kAbove = 1;
constexpr int kMissing = -2; // not there, no error recorded yet
constexpr int kMalformed = -3; // error recorded

// The dictionaries of one walk: a kid met twice is a cycle.
struct TreeWalk {
    const char* kind; // "Names" or "Nums"
    std::unordered_set<const IPDict*> visited;

    // 0 to go on into node at depth; kMalformed with the error recorded otherwise.
    int enter(const IPDict* node, int depth)
    {
        // The root is at depth 0. The limit also bounds the recursion of the walks.
        if (depth > IP_TREE_MAX_DEPTH) {
            OLK_SET_ERROR(OLK_E_PARSE, "%s tree nested too deeply", kind);
            return kMalformed;
        }
        // Nodes are known by address and stay in the set for the whole walk, so a kid shared by
        // two parents is refused as well when a walk visits both.
        if (!visited.insert(node).second) {
            OLK_SET_ERROR(OLK_E_PARSE, "Cycle in %s tree", kind);
            return kMalformed;
        }
        return 0;
    }
};

// Byte-wise order of two counted strings; a prefix sorts first.
int compareCountedBytes(const char* a, int na, const char* b, int nb)
{
    int n = na < nb ? na : nb;
    // memcmp is skipped for a length of 0, where the pointer may be NULL. For "ab" against "abc"
    // the first two bytes agree, and the shorter length then gives -1.
    int c = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
    if (c)
        return c;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

// A borrowed, counted key: it needs no terminating zero, and bytes may be NULL when length is 0.
struct NameKey {
    const char* bytes;
    int length;
};

// Searches one node and, through recursion, its kids. kBelow and kAbove say on which side of the
// node's Limits the key lies, and the caller's binary search steers by that. A node without usable
// Limits is searched directly.
int nameGet(TreeWalk& walk, IPDict* node, const NameKey& key, IPObj** value, int depth)
{
    if (int r = walk.enter(node, depth))
        return r;
    // Limits (on every node but the root) tell whether the key can be below it.
    if (IPArray* limits = ipDictGetQuietArray(node, "Limits")) {
        if (ipArrayGetCount(limits) >= 2) {
            IPObj* lo = ipArrayGet(limits, 0);
            IPObj* hi = ipArrayGet(limits, 1);
            if (lo && hi && lo->type == IPOBJ_STRING && hi->type == IPOBJ_STRING) {
                const IPString* a = lo->v.string;
                const IPString* b = hi->v.string;
                if (compareCountedBytes(key.bytes, key.length, a->data(), a->length) < 0)
                    return kBelow;
                if (compareCountedBytes(key.bytes, key.length, b->data(), b->length) > 0)
                    return kAbove;
            }
        }
    }
    if (IPArray* names = ipDictGetQuietArray(node, "Names")) {
        int n = ipArrayGetCount(names);
        // The scan is linear and does not depend on the order of the names. A last key without a
        // value is ignored.
        for (int i = 0; i + 1 < n; i += 2) {
            IPObj* k = ipArrayGet(names, i);
            if (!k) {
                OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in names tree");
                return kMalformed;
            }
            if (k->type != IPOBJ_STRING || k->v.string->length != key.length)
                continue;
            if (key.length && std::memcmp(k->v.string->data(), key.bytes, static_cast<size_t>(key.length)))
                continue;
            IPObj* v = ipArrayGet(names, i + 1);
            if (!v) {
                OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in names tree");
                return kMalformed;
            }
            // Drops an error recorded earlier in the search, so a hit leaves none behind.
            olkClearError();
            *value = v;
            return kFound;
        }
        return kMissing;
    }
    if (IPArray* kids = ipDictGetQuietArray(node, "Kids")) {
        int lo = 0;
        int hi = ipArrayGetCount(kids) - 1;
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            IPObj* kid = ipArrayGet(kids, mid);
            if (!kid) {
                OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in names tree");
                return kMalformed;
            }
            if (kid->type != IPOBJ_DICT) {
                OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for names tree");
                return kMalformed;
            }
            // With kids covering A to F, G to M and N to Z and the key "P", mid 1 answers kAbove
            // and mid 2 holds the range. Any answer other than kBelow or kAbove is final, so the
            // kids must be sorted and not overlap.
            int r = nameGet(walk, kid->v.dict, key, value, depth + 1);
            if (r == kBelow)
                hi = mid - 1;
            else if (r == kAbove)
                lo = mid + 1;
            else
                return r;
        }
        return kMissing;
    }
    OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for names tree");
    return kMalformed;
}

// Limits of a number-tree node, quietly: true when it holds two integers.
bool numLimits(IPDict* node, int* least, int* greatest)
{
    IPArray* limits = ipDictGetQuietArray(node, "Limits");
    if (!limits || ipArrayGetCount(limits) < 2)
        return false;
    IPObj* a = ipArrayGet(limits, 0);
    IPObj* b = ipArrayGet(limits, 1);
    if (!a || !b || a->type != IPOBJ_INT || b->type != IPOBJ_INT)
        return false;
    *least = a->v.i;
    *greatest = b->v.i;
    return true;
}

// After kFound, value and key are the match. After kMissing they mean something only when haveNear
// is set.
struct NumResult {
    IPObj* value = nullptr;
    int key = 0;
    bool haveNear = false; // value and key hold the near miss
};

// A node's Limits only steer the search from its parent: a key outside them is
// never taken for one inside (the key is not clamped into the range).
int numGet(TreeWalk& walk, IPDict* node, int key, NumResult& result, int depth)
{
    if (int r = walk.enter(node, depth))
        return r;
    if (IPArray* nums = ipDictGetQuietArray(node, "Nums")) {
        int n = ipArrayGetCount(nums);
        int nearIndex = -1;
        int nearKey = 0;
        for (int i = 0; i + 1 < n; i += 2) {
            IPObj* k = ipArrayGet(nums, i);
            if (!k) {
                OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in num tree");
                return kMalformed;
            }
            if (k->type != IPOBJ_INT)
                continue;
            int kv = k->v.i;
            if (kv == key) {
                IPObj* v = ipArrayGet(nums, i + 1);
                if (!v) {
                    OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in num tree");
                    return kMalformed;
                }
                olkClearError();
                result.value = v;
                result.key = kv;
                result.haveNear = false;
                return kFound;
            }
            // The near miss is the greatest key below the wanted one, less than 1000000 away. With
            // keys 10 and 20, looking for 25 gives 20 and looking for 15 gives 10. The subtraction
            // is done in 64 bits, because two distant ints could overflow.
            if (kv < key && static_cast<int64_t>(key) - kv < 1000000 && (nearIndex < 0 || kv > nearKey)) {
                nearIndex = i;
                nearKey = kv;
            }
        }
        result.value = nullptr;
        result.haveNear = false;
        // A near key whose value cannot be fetched counts as no near miss, and no failure is
        // returned for it.
        if (nearIndex >= 0) {
            IPObj* v = ipArrayGet(nums, nearIndex + 1);
            if (v) {
                result.value = v;
                result.key = nearKey;
                result.haveNear = true;
            }
        }
        return kMissing;
    }
    if (IPArray* kids = ipDictGetQuietArray(node, "Kids")) {
        int lo = 0;
        int hi = ipArrayGetCount(kids) - 1;
        int below = -1; // the last kid seen whose keys all lie below the key
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            IPObj* kid = ipArrayGet(kids, mid);
            if (!kid) {
                OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in num tree");
                return kMalformed;
            }
            if (kid->type != IPOBJ_DICT) {
                OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
                return kMalformed;
            }
            int least = 0;
            int greatest = 0;
            // Without two integer Limits the kid cannot steer the search, so it is entered at once
            // and its answer is final.
            if (!numLimits(kid->v.dict, &least, &greatest))
                return numGet(walk, kid->v.dict, key, result, depth + 1);
            if (key < least) {
                hi = mid - 1;
            } else if (key > greatest) {
                below = mid;
                lo = mid + 1;
            } else {
                return numGet(walk, kid->v.dict, key, result, depth + 1);
            }
        }
        // With kids covering 0 to 9 and 20 to 29 and the key 15, kid 0 sets below, kid 1 lies too
        // high and the loop ends. Kid 0 is then searched just for its near miss, 9 if that key is
        // there.
        if (below >= 0) {
            // The key falls after this kid's keys: its greatest key is the near miss.
            IPObj* kid = ipArrayGet(kids, below);
            if (kid && kid->type == IPOBJ_DICT)
                return numGet(walk, kid->v.dict, key, result, depth + 1);
        }
        result.value = nullptr;
        result.haveNear = false;
        return kMissing;
    }
    OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
    return kMalformed;
}

IPObj intValue(int v)
{
    IPObj o;
    ipObjSetInt(v, &o);
    return o;
}

// Limits = [first key, last key] of a leaf's Nums (made when absent).
int setLimits(IPDict* node, int least, int greatest)
{
    IPName* key = ipNameIntern("Limits");
    if (!key)
        return olkGetError();
    IPArray* limits = ipDictGetQuietArray(node, "Limits");
    // An existing two-element array is overwritten in place; any other shape is replaced by a new
    // one.
    if (!limits || ipArrayGetCount(limits) != 2) {
        // The array comes from the node's own arena, so it lives as long as the dictionary that
        // refers to it.
        limits = ipArrayCreateInArena(node->owner, 2, node->arena);
        if (!limits)
            return olkGetError();
        IPObj v;
        ipObjSetArray(limits, &v);
        if (int rc = ipDictPut(node, key, &v))
            return rc;
    }
    IPObj a = intValue(least);
    IPObj b = intValue(greatest);
    if (int rc = ipArrayPut(limits, 0, &a))
        return rc;
    return ipArrayPut(limits, 1, &b);
}

// Takes the first and last integer keys as they stand, not the smallest and largest, and so relies
// on sorted Nums. [3 a 7 b 12 c] gives Limits [3 12].
int leafLimits(IPDict* node, IPArray* nums)
{
    int n = ipArrayGetCount(nums);
    int first = 0;
    int last = 0;
    bool any = false;
    for (int i = 0; i + 1 < n; i += 2) {
        IPObj* k = ipArrayGet(nums, i);
        if (!k) {
            OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in num tree");
            return OLK_E_NO_SUCH_OBJECT;
        }
        if (k->type != IPOBJ_INT)
            continue;
        if (!any)
            first = k->v.i;
        last = k->v.i;
        any = true;
    }
    if (!any) {
        // An empty leaf has no range.
        if (IPName* key = ipNameLookup("Limits"))
            ipDictDelete(node, key);
        return 0;
    }
    return setLimits(node, first, last);
}

// Works from the bottom up: the kids' Limits are refreshed first, because the node's own are built
// from them. Returns 0 or an error code.
int updateLimits(TreeWalk& walk, IPDict* node, int depth)
{
    if (walk.enter(node, depth))
        return olkGetError();
    if (IPArray* kids = ipDictGetQuietArray(node, "Kids")) {
        int n = ipArrayGetCount(kids);
        for (int i = 0; i < n; i++) {
            IPObj* kid = ipArrayGet(kids, i);
            if (!kid || kid->type != IPOBJ_DICT) {
                char text[128];
                ipObjToStr(kid, text, sizeof text);
                return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid kid in %s tree [%s]", "Nums", text);
            }
            if (int rc = updateLimits(walk, kid->v.dict, depth + 1))
                return rc;
        }
        if (n == 0)
            return 0;
        // Sorted kids make the two end kids enough: 0 to 9 first and 20 to 29 last give [0 29].
        // The loop above has already checked that both are dictionaries.
        int least = 0, greatest = 0, l2 = 0, g2 = 0;
        IPObj* first = ipArrayGet(kids, 0);
        IPObj* last = ipArrayGet(kids, n - 1);
        if (!numLimits(first->v.dict, &least, &g2) || !numLimits(last->v.dict, &l2, &greatest))
            return 0; // empty kids have no range to pass up
        return setLimits(node, least, greatest);
    }
    if (IPArray* nums = ipDictGetQuietArray(node, "Nums"))
        return leafLimits(node, nums);
    return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
}

// Descends to one leaf, stores the pair there in key order, and refreshes the Limits on the way
// back up. Returns 0 on success; on failure the result is an error code or -2.
int numPut(TreeWalk& walk, IPDict* node, int key, const IPObj* value, int depth)
{
    if (walk.enter(node, depth))
        return olkGetError();
    if (IPArray* nums = ipDictGetQuietArray(node, "Nums")) {
        int n = ipArrayGetCount(nums);
        int at = -1;
        for (int i = 0; i + 1 < n; i += 2) {
            IPObj* k = ipArrayGet(nums, i);
            if (!k) {
                OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in num tree");
                return -2;
            }
            if (k->type != IPOBJ_INT)
                continue;
            // A key already present just gets the new value. The leaf's keys stay the same, so its
            // Limits are left alone.
            if (k->v.i == key)
                return ipArrayPut(nums, i + 1, value);
            // The first greater key marks the place, which keeps Nums sorted as leafLimits
            // expects.
            if (k->v.i > key) {
                at = i;
                break;
            }
        }
        IPObj k = intValue(key);
        int rc;
        if (at < 0) {
            // An odd item count leaves a key without value: the pair goes after it.
            rc = ipArrayAppend(nums, &k);
            if (!rc)
                rc = ipArrayAppend(nums, value);
        } else {
            // Both inserts use the same index, so the value goes in first and the key then pushes
            // it back. Putting 3 into [1 a 5 b] gives [1 a v 5 b], then [1 a 3 v 5 b].
            rc = ipArrayInsert(nums, at, value);
            if (!rc)
                rc = ipArrayInsert(nums, at, &k);
        }
        if (rc)
            return rc;
        return leafLimits(node, nums);
    }
    if (IPArray* kids = ipDictGetQuietArray(node, "Kids")) {
        int n = ipArrayGetCount(kids);
        if (n == 0)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
        // The last kid is the default, for keys beyond every range and for an only kid, whose
        // Limits are not looked at.
        int pick = n - 1;
        if (n > 1) {
            for (int i = 0; i < n; i++) {
                IPObj* kid = ipArrayGet(kids, i);
                if (!kid) {
                    OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in num tree");
                    return -2;
                }
                int least = 0, greatest = 0;
                // Takes the first kid that ends at or after the key. With 0 to 9 and 20 to 29, the
                // key 15 goes into the second kid, whose range then starts at 15. Kids without
                // Limits are passed over.
                if (kid->type == IPOBJ_DICT && numLimits(kid->v.dict, &least, &greatest)
                    && (key <= greatest || key < least)) {
                    pick = i;
                    break;
                }
            }
        }
        IPObj* kid = ipArrayGet(kids, pick);
        if (!kid) {
            OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing array element in num tree");
            return -2;
        }
        if (kid->type != IPOBJ_DICT) {
            char text[128];
            ipObjToStr(kid, text, sizeof text);
            return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid kid in %s tree [%s]", "Nums", text);
        }
        if (int rc = numPut(walk, kid->v.dict, key, value, depth + 1))
            return rc;
        // A fresh walk is needed: the first one has already entered this node and would report a
        // cycle. Each level repeats this on return, so the new range climbs up to the root.
        TreeWalk again {"Nums", {}};
        return updateLimits(again, node, 0);
    }
    OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
    return -2;
}

} // namespace

// Returns 0 with the value when the name is found, -1 or 1 when it lies before or after the root's
// own Limits, and -2 with an error recorded otherwise. Without a match *value is NULL.
int ipNameTreeGet(IPDict* node, const char* key, int keyLength, IPObj** value)
{
    if (value)
        *value = nullptr;
    // An empty name may come with a NULL pointer; a NULL key of any other length is refused.
    if (!node || !value || keyLength < 0 || (!key && keyLength > 0)) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for names tree");
        return -2;
    }
    TreeWalk walk {"Names", {}};
    int r = nameGet(walk, node, NameKey {key, keyLength}, value, 0);
    if (r == kFound || r == kBelow || r == kAbove)
        return r;
    if (r == kMissing) {
        // The key is counted and may lack a terminating zero, so the message prints it with a
        // precision, capped at IP_NAME_MAX.
        int shown = keyLength > IP_NAME_MAX ? IP_NAME_MAX : keyLength;
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Name '%.*s' missing from Names tree", shown, key ? key : "");
    }
    *value = nullptr;
    return -2;
}

// Returns 0 for an exact match and -2 otherwise. Both outputs may be NULL.
int ipNumTreeGet(IPDict* node, int key, IPObj** value, int* keyFound)
{
    if (value)
        *value = nullptr;
    if (!node) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
        return -2;
    }
    TreeWalk walk {"Nums", {}};
    NumResult result;
    int r = numGet(walk, node, key, result, 0);
    if (r == kFound) {
        if (value)
            *value = result.value;
        if (keyFound)
            *keyFound = result.key;
        return 0;
    }
    if (r == kMissing) {
        // A near miss still returns -2 with the error set, but fills the outputs. A caller can
        // tell it from a plain miss by *value not being NULL; without a near miss *keyFound is
        // left untouched.
        if (result.haveNear) {
            if (value)
                *value = result.value;
            if (keyFound)
                *keyFound = result.key;
        }
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Number '%d' missing from Number tree", key);
    }
    return -2;
}

// Adds the key or replaces its value. The root must already hold a Nums or a non-empty Kids array,
// as no tree structure is made here.
int ipNumTreePut(IPDict* root, int key, const IPObj* value)
{
    if (!root || !value)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
    TreeWalk walk {"Nums", {}};
    return numPut(walk, root, key, value, 0);
}

// Reads the node's own Limits and nothing below it. Without two integers there both outputs become
// 0, so the result of 1 is what tells a real range of 0 to 0 from none.
int ipNumTreeGetLimits(IPDict* node, int* least, int* greatest)
{
    int lo = 0;
    int hi = 0;
    int found = 0;
    IPArray* limits = node ? ipDictGetQuietArray(node, "Limits") : nullptr;
    if (limits) {
        IPObj* a = ipArrayGet(limits, 0);
        IPObj* b = a ? ipArrayGet(limits, 1) : nullptr;
        if (a && b && a->type == IPOBJ_INT && b->type == IPOBJ_INT) {
            lo = a->v.i;
            hi = b->v.i;
            found = 1;
        }
    }
    if (least)
        *least = lo;
    if (greatest)
        *greatest = hi;
    return found;
}

// Rebuilds the Limits of the whole subtree from the keys in its leaves, for use after Nums or Kids
// were changed by other means than ipNumTreePut.
int ipNumTreeUpdateLimits(IPDict* node)
{
    if (!node)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
    TreeWalk walk {"Nums", {}};
    return updateLimits(walk, node, 0);
}
