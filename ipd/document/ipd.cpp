// The PDF library's per-thread state, its keyword table and the diagnostic
// printer of values.
#include "ipd.h"

#include "global/diag.h"
#include "global/olkchainbuff.h"
#include "global/olkmalloc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipstring.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The calling thread's record and how often the thread has started the library.
thread_local IPGlobal* t_global = nullptr;
thread_local int t_level = 0;

void freeGlobal(IPGlobal* g)
{
    if (!g)
        return;
    olkChainFree(g->arena);
    std::free(g);
}

// Appends formatted text to a bounded buffer.
struct Writer {
    char* buffer;
    size_t size;
    size_t used = 0;

    void add(const char* format, ...) OLK_PRINTF(2, 3)
    {
        if (used + 1 >= size)
            return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buffer + used, size - used, format, args);
        va_end(args);
        if (n > 0)
            used = std::min(size - 1, used + static_cast<size_t>(n));
    }
};

const char* keywordOf(IPOperator handler)
{
    int count = 0;
    IPKeyword* table = ipGetKeywordTable(&count);
    for (int i = 0; i < count; i++)
        if (table[i].handler == handler)
            return table[i].name;
    return nullptr;
}

} // namespace

int ipdInit()
{
    if (t_level > 0 && t_global) {
        ++t_level;
        return 0;
    }
    auto* g = static_cast<IPGlobal*>(olkcalloc(sizeof(IPGlobal), "ipdInit"));
    if (!g)
        return olkGetError();
    t_global = g;
    t_level = 1;
    g->arena = olkChainCreate(0x10000);
    if (!g->arena || !ipNameTreeCreate()) {
        int rc = olkGetError();
        freeGlobal(g);
        t_global = nullptr;
        t_level = 0;
        return rc ? rc : 4;
    }
    return 0;
}

void ipdTerm()
{
    if (t_level <= 0)
        return;
    if (--t_level > 0)
        return;
    freeGlobal(t_global);
    t_global = nullptr;
}

IPGlobal* ipGetGlobal()
{
    return t_level > 0 ? t_global : nullptr;
}

void ipKeywordRegister(const char* name, IPOperator handler)
{
    IPGlobal* g = ipGetGlobal();
    if (!g || g->keywordCount >= IP_KEYWORD_MAX)
        return;
    g->keywords[g->keywordCount].name = name;
    g->keywords[g->keywordCount].handler = handler;
    g->keywordCount++;
}

IPKeyword* ipGetKeywordTable(int* count)
{
    IPGlobal* g = ipGetGlobal();
    if (count)
        *count = g ? g->keywordCount : 0;
    return g ? g->keywords : nullptr;
}

char* ipObjToStr(const IPObj* value, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    buffer[0] = 0;
    Writer w {buffer, size};
    if (!value) {
        w.add("[NULL]");
        return buffer;
    }
    switch (value->type) {
    case IPOBJ_NULL: w.add("null"); break;
    case IPOBJ_BOOL: w.add("%s", value->v.i ? "true" : "false"); break;
    case IPOBJ_INT: w.add("%d", value->v.i); break;
    case IPOBJ_REAL: {
        char text[64];
        auto r = std::to_chars(
            text, text + sizeof text - 1, static_cast<double>(value->v.r), std::chars_format::fixed, 2);
        *r.ptr = 0;
        w.add("%s", text);
        break;
    }
    case IPOBJ_NAME: w.add("/%s", ipNameGetStr(value->v.name)); break;
    case IPOBJ_DICT: {
        const IPDict* d = value->v.dict;
        if (!d)
            w.add("<<null dict!>>");
        else if (d->ownRef)
            w.add("<<dict>> %d %d R", ipRefNumber(d->ownRef), ipRefGeneration(d->ownRef));
        else
            w.add("<<dict>> 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(d)));
        break;
    }
    case IPOBJ_STRING: {
        const IPString* s = value->v.string;
        w.add("(");
        int i = 0;
        int n = s ? s->length : 0;
        for (; i < n && w.used < 94; i++) {
            unsigned char c = static_cast<unsigned char>(s->data()[i]);
            if (c < 32 || c > 126)
                w.add("/%03o", c);
            else
                w.add("%c", c);
        }
        w.add(
            ") 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s ? s->data() + i : nullptr)));
        break;
    }
    case IPOBJ_ARRAY:
    case IPOBJ_PROC:
        w.add("array %s [%d]", value->type == IPOBJ_PROC ? "exec" : "", ipArrayGetCount(value->v.array));
        break;
    case IPOBJ_REF: w.add("%d %d R", ipRefNumber(value->v.ref), ipRefGeneration(value->v.ref)); break;
    case IPOBJ_STREAM: {
        uint32_t ref = ipStreamGetObjRef(value->v.stream);
        w.add("stream %d %d R", ipRefNumber(ref), ipRefGeneration(ref));
        break;
    }
    case IPOBJ_ARRAYMARK: w.add("array mark"); break;
    case IPOBJ_DICTMARK: w.add("dict mark"); break;
    case IPOBJ_MARK: w.add("mark"); break;
    case IPOBJ_LOOPMARK: w.add("loop mark"); break;
    case IPOBJ_STOP: w.add("stop"); break;
    case IPOBJ_OPERATOR: {
        const char* name = keywordOf(value->v.op);
        if (name)
            w.add("< %s >", name);
        else
            w.add("<UNKNOWN FUNCTION 0x%lx>",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value->v.ptr)));
        break;
    }
    default: w.add("** Unknown object type %d **", value->type); break;
    }
    return buffer;
}
