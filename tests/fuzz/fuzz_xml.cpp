// Fuzz target: the XML parser over arbitrary bytes (it reads translation files
// and clipboard text from outside), then a walk over the tree it built.
#include "global/core/global.h"
#include "global/text/olkxml.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Visits every element without recursion, touching names, texts and attributes.
size_t walk(ezxml_t root)
{
    size_t touched = 0;
    std::vector<ezxml_t> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty() && stack.size() < 100000) {
        ezxml_t e = stack.back();
        stack.pop_back();
        touched += e->name ? std::strlen(e->name) : 0;
        touched += e->text ? std::strlen(e->text) : 0;
        for (char** a = e->attributes; a && a[0]; a += 2)
            touched += std::strlen(a[0]) + (a[1] ? std::strlen(a[1]) : 0);
        for (ezxml_t c = e->child; c; c = c->ordered)
            stack.push_back(c);
    }
    return touched;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OLKGlobal* global = olkGlobalInit();
    (void)global;
    std::vector<char> bytes(data, data + size);
    bytes.push_back(0);
    ezxml_t root = ezxml_parse_str(bytes.data(), size);
    volatile size_t sink = walk(root);
    (void)sink;
    ezxml_free(root);
    return 0;
}
