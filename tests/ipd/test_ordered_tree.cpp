// The ordered tree: a red-black tree checked against std::map.
#include "ipnumtree.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

// The node must stay the first member: the casts below turn a node pointer into an Item pointer,
// which works only while both have the same address.
struct Item {
    OLKTreeNode node;
    int key;
};

// Positive means that the stored node sorts after the key. Comparing instead of subtracting keeps
// the result right for keys whose difference would overflow an int.
int compareItems(const OLKTreeNode* stored, const OLKTreeNode* key)
{
    int a = reinterpret_cast<const Item*>(stored)->key;
    int b = reinterpret_cast<const Item*>(key)->key;
    return a > b ? 1 : (a < b ? -1 : 0);
}

// The parent pointer and the colour share one word, with the colour in the lowest bit. That bit
// must be masked off before the word is used as a pointer.
OLKTreeNode* parentOf(const OLKTreeNode* n)
{
    return reinterpret_cast<OLKTreeNode*>(n->parentColour & ~static_cast<uintptr_t>(1));
}

// A missing child counts as black, so callers can pass left and right without a null check.
bool red(const OLKTreeNode* n)
{
    return n && (n->parentColour & 1);
}

// Black height of the subtree; fails the test on a broken rule.
int checkSubtree(const OLKTreeNode* n, const OLKTreeNode* parent)
{
    // An empty subtree has height 1. A black node with two red leaves therefore gives 1 + 1 = 2,
    // since the red leaves add nothing.
    if (!n)
        return 1;
    EXPECT_EQ(parentOf(n), parent);
    if (red(n)) {
        EXPECT_FALSE(red(n->left)) << "red node with red child";
        EXPECT_FALSE(red(n->right)) << "red node with red child";
    }
    int l = checkSubtree(n->left, n);
    int r = checkSubtree(n->right, n);
    EXPECT_EQ(l, r) << "black heights differ";
    return l + (red(n) ? 0 : 1);
}

void checkTree(const OLKTree& tree, const std::map<int, Item*>& model)
{
    EXPECT_FALSE(red(tree.root));
    checkSubtree(tree.root, nullptr);
    std::vector<int> forward;
    for (OLKTreeNode* n = olkTreeFirst(&tree); n; n = olkTreeNext(n))
        forward.push_back(reinterpret_cast<Item*>(n)->key);
    std::vector<int> backward;
    // Walking from the last node and inserting at the front gives ascending order again, so both
    // walks can be compared with the same list.
    for (OLKTreeNode* n = olkTreeLast(&tree); n; n = olkTreePrev(n))
        backward.insert(backward.begin(), reinterpret_cast<Item*>(n)->key);
    std::vector<int> expected;
    for (auto& kv : model)
        expected.push_back(kv.first);
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
}

} // namespace

TEST(OrderedTree, RandomInsertAndRemoveMatchesStdMap)
{
    OLKTree tree;
    olkTreeInit(&tree, compareItems);
    std::map<int, Item*> model;
    std::vector<std::unique_ptr<Item>> storage;
    // The fixed seed makes every run take the same steps, so a failure can be repeated.
    std::mt19937 random(12345);
    // With 500 keys and 20000 steps a key comes up about 40 times on average, inserted and removed
    // in turn, which keeps the tree changing at a moderate size.
    std::uniform_int_distribution<int> keys(0, 499);
    for (int step = 0; step < 20000; step++) {
        int key = keys(random);
        Item probe {{}, key};
        OLKTreeNode* found = olkTreeLookup(&probe.node, &tree);
        auto it = model.find(key);
        ASSERT_EQ(found != nullptr, it != model.end());
        if (it != model.end()) {
            ASSERT_EQ(found, &it->second->node);
            olkTreeRemove(found, &tree);
            model.erase(it);
        } else {
            // Each item has its own heap block because the tree keeps pointers to the nodes; items
            // held directly in the vector would move when it grows.
            storage.push_back(std::make_unique<Item>(Item {{}, key}));
            ASSERT_EQ(olkTreeInsert(&storage.back()->node, &tree), nullptr);
            model[key] = storage.back().get();
        }
        // The full check visits the whole tree, so it runs at 21 of the 20000 steps only: 0, 997
        // and so on up to 19940.
        if (step % 997 == 0)
            checkTree(tree, model);
    }
    checkTree(tree, model);
    while (!model.empty()) {
        auto it = model.begin();
        // Taking the middle key each time removes nodes from inside the tree, not just from its
        // ends.
        std::advance(it, static_cast<long>(model.size() / 2));
        olkTreeRemove(&it->second->node, &tree);
        model.erase(it);
    }
    checkTree(tree, model);
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.first, nullptr);
    EXPECT_EQ(tree.last, nullptr);
}

TEST(OrderedTree, DuplicateInsertReturnsStoredNodeAndFirstMovesOnRemove)
{
    OLKTree tree;
    olkTreeInit(&tree, compareItems);
    Item a {{}, 5}, b {{}, 3}, c {{}, 8}, again {{}, 5};
    olkTreeInsert(&a.node, &tree);
    olkTreeInsert(&b.node, &tree);
    olkTreeInsert(&c.node, &tree);
    // A duplicate is not linked in: the caller gets the node that already holds the key, and null
    // would have meant success.
    EXPECT_EQ(olkTreeInsert(&again.node, &tree), &a.node);
    EXPECT_EQ(tree.first, &b.node);
    EXPECT_EQ(tree.last, &c.node);
    // 3 is the smallest key, so the cached first pointer has to move on to 5; removing 8 tests the
    // last pointer likewise.
    olkTreeRemove(&b.node, &tree);
    EXPECT_EQ(tree.first, &a.node);
    olkTreeRemove(&c.node, &tree);
    EXPECT_EQ(tree.last, &a.node);
    EXPECT_EQ(olkTreeNext(&a.node), nullptr);
}
