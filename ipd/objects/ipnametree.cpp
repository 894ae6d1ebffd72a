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

// The stored atom of the first 255 characters of text.
IPName* find(OLKTree* tree, const char* text)
{
    IPName key;
    std::strncpy(key.text, text, IP_NAME_MAX);
    key.text[IP_NAME_MAX] = 0;
    return reinterpret_cast<IPName*>(olkTreeLookup(&key.node, tree));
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
    IPName* atom = find(tree, text);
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
