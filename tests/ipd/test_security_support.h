// Helpers of the security tests: a file opened through the document, its
// strings and raw stream data compared with what pikepdf reads.
#pragma once
#include "ipd_support.h"
#include "ipmd5.h"
#include "test_filter_support.h"

#include <sstream>
#include <string>
#include <vector>

namespace securitytest {

using namespace filtertest;

// For every object of a file (opened with a password), the object's number
// and generation, "S" for a stream with the MD5 of its raw data (decrypted,
// not decoded) or "D" otherwise, then the hex of every string reached through
// direct nesting, dictionary keys in byte order.
inline const char* const kDumpStrings = R"PY(
import sys, hashlib, pikepdf
pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])
def walk(o, out, depth):
    if depth > 60:
        return
    if isinstance(o, pikepdf.String):
        out.append(bytes(o).hex() or '-')
    elif isinstance(o, pikepdf.Array):
        for x in o:
            if not (isinstance(x, pikepdf.Object) and x.is_indirect):
                walk(x, out, depth + 1)
    elif isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)):
        for k in sorted(o.keys(), key=lambda k: k.encode('latin-1')):
            if k == '/OLUID':
                continue
            x = o.get(k)
            if not (isinstance(x, pikepdf.Object) and x.is_indirect):
                walk(x, out, depth + 1)
size = int(pdf.trailer.get('/Size', 0))
for obj in pdf.objects:
    if not isinstance(obj, pikepdf.Object) or not obj.is_indirect:
        continue
    n, g = obj.objgen
    if n >= size:
        continue  # made by pikepdf while opening, not in the file
    out = []
    try:
        walk(obj, out, 0)
    except Exception:
        continue
    if isinstance(obj, pikepdf.Stream):
        try:
            kind = 'S ' + hashlib.md5(obj.read_raw_bytes()).hexdigest()
        except Exception:
            continue
    else:
        kind = 'D -'
    print(n, g, kind, ' '.join(out))
)PY";

// Every string reached from a value through direct nesting, as hex, in
// the order of the oracle (dictionary keys in byte order).
inline void strings(const IPObj* value, std::vector<std::string>& out, int depth = 0)
{
    if (!value || depth > 60)
        return;
    switch (value->type) {
    case IPOBJ_STRING: {
        std::string h = hex(std::string(
            ipStringGetData(value->v.string), static_cast<size_t>(ipStringGetLength(value->v.string))));
        out.push_back(h.empty() ? "-" : h);
        break;
    }
    case IPOBJ_ARRAY:
        for (int i = 0; i < value->v.array->count; ++i)
            strings(&value->v.array->items[i], out, depth + 1);
        break;
    case IPOBJ_DICT:
    case IPOBJ_STREAM: {
        IPDict* d = value->type == IPOBJ_DICT ? value->v.dict : ipStreamGetDict(value->v.stream);
        for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e)) {
            if (std::strcmp(ipDictEntryGetKey(e), "OLUID") != 0) // the library's private id
                strings(ipDictEntryGetValue(e), out, depth + 1);
        }
        break;
    }
    default: break;
    }
}

// The MD5 of a stream's data as its file feed delivers them (decrypted,
// still encoded).
inline std::string rawDigest(IPStream* stream)
{
    IPFeed* base = ipStreamGetBaseFeed(stream);
    if (!base)
        return "no feed";
    std::string data = drain(base);
    ipStreamRewind(stream);
    MD5 md5;
    md5.update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    md5.finalize();
    char* h = md5.hex_digest();
    std::string digest = h ? h : "";
    std::free(h);
    return digest;
}

// Opens the file through the document and compares every object's strings
// and raw stream data with what pikepdf reads with the same password.
inline void compareWithOracle(const std::string& path, const std::string& password, int* objects)
{
    std::string dump;
    ASSERT_EQ(python(kDumpStrings, {path, password}, &dump), 0);
    ipSetUserPassword(password.data(), static_cast<int>(password.size()));
    olkClearError();
    IPDoc* opened = ipDocCreate(path.c_str());
    ASSERT_NE(opened, nullptr) << olkGetErrorMessage();
    std::istringstream lines(dump);
    int mismatches = 0;
    for (std::string line; std::getline(lines, line) && mismatches < 5;) {
        std::istringstream fields(line);
        int n = 0, g = 0;
        std::string kind, digest;
        fields >> n >> g >> kind >> digest;
        std::vector<std::string> expected;
        for (std::string h; fields >> h;)
            expected.push_back(h);
        IPObj* value = ipDocResolveRef(opened, ipRefMake(n, g));
        olkClearError();
        if (!value) {
            ADD_FAILURE() << "object " << n << " " << g << " not found";
            mismatches++;
            continue;
        }
        std::vector<std::string> got;
        strings(value, got);
        if (got != expected) {
            auto join = [](const std::vector<std::string>& v) {
                std::string t;
                for (const std::string& h : v)
                    t += (t.empty() ? "" : " ") + h.substr(0, 40);
                return t;
            };
            ADD_FAILURE() << "strings of object " << n << " " << g << " differ: " << join(got)
                          << " | expected " << join(expected);
            mismatches++;
        }
        if (kind == "S") {
            if (value->type != IPOBJ_STREAM) {
                ADD_FAILURE() << "object " << n << " is not a stream";
                mismatches++;
            } else if (rawDigest(value->v.stream) != digest) {
                ADD_FAILURE() << "raw data of stream " << n << " " << g << " differ";
                mismatches++;
            }
        }
        ++*objects;
    }
    ipDocFree(opened);
}

} // namespace securitytest
