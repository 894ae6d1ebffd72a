// quarntool xml <file>: the parsed tree, one element a line indented two spaces
// a level, "<name>" and its attributes as ` name="value"`, then the element's
// text (trimmed, when not empty) one level deeper in double quotes. A parse
// error goes to stderr with exit code 1.
#include "tools/commands.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/olkxml.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void printElement(ezxml_t e, int depth)
{
    std::printf("%*s<%s>", 2 * depth, "", e->name ? e->name : "");
    for (char** a = e->attributes; a && *a; a += 2)
        std::printf(" %s=\"%s\"", a[0], a[1]);
    std::printf("\n");
    const char* text = e->text ? e->text : "";
    size_t start = 0, end = std::strlen(text);
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    if (end > start)
        std::printf("%*s\"%.*s\"\n", 2 * (depth + 1), "", static_cast<int>(end - start), text + start);
}

// Walks the tree in document order without recursion.
void printTree(ezxml_t root)
{
    int depth = 0;
    ezxml_t e = root;
    while (e) {
        printElement(e, depth);
        if (e->child) {
            e = e->child;
            ++depth;
            continue;
        }
        while (e && !e->ordered && e != root) {
            e = e->parent;
            --depth;
        }
        e = e && e != root ? e->ordered : nullptr;
    }
}

// The whole file in a heap block; NULL with the thread's error set on failure.
char* readWholeFile(const char* path, size_t* length)
{
    FILE* file = olkFopen(path, "rb");
    if (!file)
        return nullptr;
    size_t capacity = 1 << 16, used = 0;
    char* bytes = static_cast<char*>(olkmalloc(capacity, "quarntool xml"));
    while (bytes) {
        used += std::fread(bytes + used, 1, capacity - used, file);
        if (used < capacity)
            break;
        char* grown = static_cast<char*>(std::realloc(bytes, capacity * 2));
        if (!grown) {
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "quarntool xml");
            std::free(bytes);
            bytes = nullptr;
            break;
        }
        bytes = grown;
        capacity *= 2;
    }
    if (bytes && std::ferror(file)) {
        OLK_SET_ERROR(OLK_E_READ_FAILED, "Cannot read %s", path);
        std::free(bytes);
        bytes = nullptr;
    }
    olkFclose(file);
    *length = used;
    return bytes;
}

} // namespace

int cmdXml(int argc, char** argv)
{
    static const ToolCommand self = {"xml", "<file>", cmdXml};
    if (argc != 2)
        return toolUsage(self);
    size_t length = 0;
    char* bytes = readWholeFile(argv[1], &length);
    if (!bytes)
        return toolLibraryError();
    ezxml_t root = ezxml_parse_str(bytes, length);
    if (!root) {
        std::free(bytes);
        return toolLibraryError();
    }
    int rc = 0;
    const char* error = ezxml_error_text(root);
    if (*error) {
        std::fprintf(stderr, "%s\n", error);
        rc = 1;
    } else {
        printTree(root);
    }
    ezxml_free(root);
    std::free(bytes);
    return rc;
}
