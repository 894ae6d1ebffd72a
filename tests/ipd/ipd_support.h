// Shared helpers of the PDF library tests.
#pragma once
#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkchainbuff.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfobject.h"
#include "ipfontencoding.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipparsecontext.h"
#include "ipstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

// A fresh global record, library state and empty document for each test.
class IpdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        doc = ipDocCreateEmpty();
        ASSERT_NE(doc, nullptr);
        ctx = ipDocGetParseContext(doc);
        olkClearError();
    }
    void TearDown() override
    {
        ipDocFree(doc);
        ipdTerm();
        olkGlobalTerm();
    }

    IPObj intObj(int v)
    {
        IPObj o;
        return *ipObjSetInt(v, &o);
    }
    IPObj realObj(float v)
    {
        IPObj o;
        return *ipObjSetReal(v, &o);
    }
    IPObj nameObj(const char* t)
    {
        IPObj o;
        return *ipObjSetName(t, &o);
    }
    IPObj refObj(int number, int generation = 0)
    {
        IPObj o;
        return *ipObjSetRef(ipRefMake(number, generation), &o);
    }
    IPObj dictObj(IPDict* d)
    {
        IPObj o;
        return *ipObjSetDict(d, &o);
    }
    IPObj arrayObj(IPArray* a)
    {
        IPObj o;
        return *ipObjSetArray(a, &o);
    }
    IPObj stringObj(const std::string& s, OLKChain* arena = nullptr)
    {
        IPObj o;
        return *ipObjSetString(
            ipStringCreate(arena ? arena : doc->arena, s.data(), static_cast<int>(s.size())), &o);
    }
    IPObj stringObj(const char* s, OLKChain* arena = nullptr) { return stringObj(std::string(s), arena); }

    // Puts key = value into dict (the key interned).
    void put(IPDict* d, const char* key, const IPObj& v)
    {
        ASSERT_EQ(ipDictPut(d, ipNameIntern(key), &v), 0);
    }

    // An array of integers in the document's arena.
    IPArray* ints(std::initializer_list<int> values)
    {
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (int v : values) {
            IPObj o = intObj(v);
            ipArrayAppend(a, &o);
        }
        return a;
    }

    // Stores value as indirect object number n 0 and returns its reference.
    IPObj store(int n, const IPObj& value)
    {
        EXPECT_EQ(ipObjArrayStore(doc, n, 0, &value), 0);
        return refObj(n);
    }

    std::string text(const IPObj& v)
    {
        char* t = ipObjToText(&v);
        std::string s = t ? t : "";
        std::free(t);
        return s;
    }

    IPDoc* doc = nullptr;
    IPParseContext* ctx = nullptr;
};

// A feed over bytes in memory (any length), for operators that read the data
// being scanned. The feed head comes first, so the record is its feed.
struct MemFeed {
    IPFeed head {};
    std::string data;
    size_t pos = 0;

    explicit MemFeed(std::string bytes)
        : data(std::move(bytes))
    {
        head.opGetc = [](IPFeed* f) {
            auto* m = reinterpret_cast<MemFeed*>(f);
            return m->pos < m->data.size() ? static_cast<unsigned char>(m->data[m->pos++]) : -1;
        };
        head.opRead = [](IPFeed* f, void* buffer, int n) {
            auto* m = reinterpret_cast<MemFeed*>(f);
            size_t k = std::min(m->data.size() - m->pos, static_cast<size_t>(n < 0 ? 0 : n));
            std::memcpy(buffer, m->data.data() + m->pos, k);
            m->pos += k;
            return k ? static_cast<int>(k) : -1;
        };
        head.opReset = [](IPFeed* f) {
            reinterpret_cast<MemFeed*>(f)->pos = 0;
            return 0;
        };
    }
    std::string rest() const { return data.substr(pos); }
};
static_assert(std::is_standard_layout<MemFeed>::value, "the feed head comes first");
