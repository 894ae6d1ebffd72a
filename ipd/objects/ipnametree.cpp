// Name atoms: one IPName per distinct text and thread, kept in the thread's
// name tree and allocated in its library arena.
#include "ipnametree.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipd.h"
#include "ipfontencoding.h"

#include <cstring>

namespace {

int compareNames(const OLKTreeNode* stored, const OLKTreeNode* key)
{
    return std::strcmp(
        reinterpret_cast<const IPName*>(stored)->text, reinterpret_cast<const IPName*>(key)->text);
}

// The thread's name tree; records an error when the library was not started.
OLKTree* threadTree()
{
    IPGlobal* g = ipGetGlobal();
    if (!g || !g->nameTree) {
        OLK_SET_ERROR(OLK_E_NOT_READY, "PDF library not initialised on this thread");
        return nullptr;
    }
    return g->nameTree;
}

constexpr uint32_t kCacheSize = 4096; // a power of two

// The stored atom of the first 255 characters of text. The scanner interns
// every name it reads: the atoms met last are found again through a cache by
// hash of the text (one comparison) before the tree is searched.
// cacheSlot (when given) receives the cache slot of the text, or NULL.
IPName* find(OLKTree* tree, const char* text, IPName*** cacheSlot = nullptr)
{
    IPGlobal* g = ipGetGlobal();
    IPName** slot = nullptr;
    if (cacheSlot)
        *cacheSlot = nullptr;
    if (g && g->nameCache && tree == g->nameTree) {
        uint32_t h = 2166136261u;
        size_t n = 0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && n <= IP_NAME_MAX; p++, n++)
            h = (h ^ *p) * 16777619u;
        if (n <= IP_NAME_MAX) {
            slot = &g->nameCache[h & (kCacheSize - 1)];
            if (cacheSlot)
                *cacheSlot = slot;
            if (*slot && std::strcmp((*slot)->text, text) == 0)
                return *slot;
        }
    }
    IPName key;
    size_t length = strnlen(text, IP_NAME_MAX);
    std::memcpy(key.text, text, length);
    key.text[length] = 0;
    auto* atom = reinterpret_cast<IPName*>(olkTreeLookup(&key.node, tree));
    if (atom && slot)
        *slot = atom;
    return atom;
}

} // namespace

static_assert(offsetof(IPName, node) == 0, "the tree links come first");

IPName* ipNameIntern(const char* text)
{
    if (!text)
        return nullptr;
    OLKTree* tree = threadTree();
    if (!tree)
        return nullptr;
    IPName** slot = nullptr;
    IPName* atom = find(tree, text, &slot);
    if (std::strlen(text) > IP_NAME_MAX) {
        OLK_SET_ERROR(OLK_E_LIMIT, "Name too long");
        return nullptr;
    }
    if (atom)
        return atom;
    atom = olkChainNew<IPName>(ipGetGlobal()->arena);
    if (!atom)
        return nullptr;
    std::strcpy(atom->text, text);
    olkTreeInsert(&atom->node, tree);
    // The next lookup of this text finds it in the cache.
    if (slot)
        *slot = atom;
    return atom;
}

IPName* ipNameLookup(const char* text)
{
    if (!text)
        return nullptr;
    IPGlobal* g = ipGetGlobal();
    if (!g || !g->nameTree)
        return nullptr;
    return find(g->nameTree, text);
}

const char* ipNameGetStr(const IPName* atom)
{
    return atom ? atom->text : "<NULL>";
}

OLKTree* ipNameTreeCreate()
{
    IPGlobal* g = ipGetGlobal();
    if (!g) {
        OLK_SET_ERROR(OLK_E_NOT_READY, "PDF library not initialised on this thread");
        return nullptr;
    }
    auto* tree = olkChainNew<OLKTree>(g->arena);
    if (!tree)
        return nullptr;
    olkTreeInit(tree, compareNames);
    // The cache lives in the same arena and goes with the tree.
    g->nameCache = static_cast<IPName**>(olkChainAllocr(g->arena, sizeof(IPName*) * kCacheSize));
    if (g->nameCache)
        std::memset(g->nameCache, 0, sizeof(IPName*) * kCacheSize);
    else
        olkClearError(); // the cache only saves time
    g->nameTree = tree;
    return tree;
}

int ipEncodingGetCode(const IPFontEncoding* encoding, const IPName* atom)
{
    if (!encoding || !atom)
        return 0;
    for (int code = 0; code < 256; code++)
        if (encoding->glyphNames[code] == atom)
            return code;
    return 0;
}

char* szFormatName(const char* name, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    static const char kHex[] = "0123456789abcdef";
    size_t used = 0;
    auto put = [&](char c) {
        if (used + 1 < size)
            buffer[used++] = c;
    };
    put('/');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; p++) {
        unsigned char c = *p;
        if (c < 0x21 || c > 0x7E || std::strchr("#%()/<>[]{}", c)) {
            if (used + 3 >= size)
                break;
            put('#');
            put(kHex[c >> 4]);
            put(kHex[c & 15]);
        } else {
            put(static_cast<char>(c));
        }
    }
    buffer[used] = 0;
    return buffer;
}
