// Helpers of the save tests: a document saved and read back, the saved bytes
// taken apart (object headers, the classic table, the trailer), and files
// whose objects carry chosen generations.
#pragma once
#include "ipserialise.h"
#include "test_open_support.h"

#include <set>

namespace savetest {

using namespace opentest;

// A PDF written from (number, generation, body) triples with a classic table.
inline std::string pdfWithGenerations(const std::vector<std::tuple<int, int, std::string>>& objects,
    const std::string& trailerExtra = "/Root 1 0 R")
{
    std::string out = "%PDF-1.7\n";
    std::map<int, std::pair<int64_t, int>> at;
    int size = 1;
    for (const auto& [n, g, body] : objects) {
        at[n] = {static_cast<int64_t>(out.size()), g};
        out += std::to_string(n) + " " + std::to_string(g) + " obj\n" + body + "\nendobj\n";
        size = std::max(size, n + 1);
    }
    int64_t xref = static_cast<int64_t>(out.size());
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; n++) {
        auto it = at.find(n);
        char gen[8];
        std::snprintf(gen, sizeof gen, "%05d", it != at.end() ? it->second.second : 1);
        out += it != at.end() ? num10(it->second.first) + " " + gen + " n \n" : "0000000000 00001 f \n";
    }
    return out + "trailer\n<< /Size " + std::to_string(size) + " " + trailerExtra + " >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
}

inline int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The "N G obj" headers of a saved file: number -> (generation, offset).
inline std::map<int, std::pair<int, int64_t>> objectHeaders(
    const std::string& bytes, int* duplicates = nullptr)
{
    std::map<int, std::pair<int, int64_t>> out;
    int dup = 0;
    for (size_t at = bytes.find(" obj\n"); at != std::string::npos; at = bytes.find(" obj\n", at + 1)) {
        // Back over "N G" to the start of the line.
        size_t start = bytes.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        int number = 0, generation = 0;
        char tail[8] = {};
        if (std::sscanf(bytes.c_str() + start, "%d %d %4s", &number, &generation, tail) != 3
            || std::strcmp(tail, "obj") != 0)
            continue;
        if (out.count(number))
            dup++;
        out[number] = {generation, static_cast<int64_t>(start)};
    }
    if (duplicates)
        *duplicates = dup;
    return out;
}

// The integer after a key ("/Size 12"), or -1.
inline int intAfter(const std::string& bytes, const std::string& key)
{
    size_t at = bytes.rfind(key + " ");
    return at == std::string::npos ? -1 : std::atoi(bytes.c_str() + at + key.size() + 1);
}

struct TableEntry {
    int64_t field;
    int generation;
    char kind;
};

// The entries of a classic table (one subsection from 0); empty when the file
// has none or a line is not 20 bytes.
inline std::vector<TableEntry> tableEntries(const std::string& bytes)
{
    std::vector<TableEntry> out;
    size_t at = bytes.rfind("\nxref\n");
    if (at == std::string::npos)
        return out;
    at += 6;
    int first = 0, n = 0;
    if (std::sscanf(bytes.c_str() + at, "%d %d", &first, &n) != 2 || first != 0)
        return out;
    at = bytes.find('\n', at) + 1;
    for (int i = 0; i < n; i++, at += 20) {
        if (at + 20 > bytes.size() || bytes[at + 19] != '\n')
            return {};
        TableEntry e {};
        e.field = std::stoll(bytes.substr(at, 10));
        e.generation = std::stoi(bytes.substr(at + 11, 5));
        e.kind = bytes[at + 17];
        out.push_back(e);
    }
    return out;
}

// The test fixture: documents opened from written bytes, saved into the
// temporary folder, and read back.
class SaveTest : public OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        ipSetWritePDF14(0);
    }
    // Saves a document; 0 or the error code (message in lastMessage).
    int save(IPDoc* d, const std::string& path)
    {
        olkClearError();
        int rc = ipDocSerialise(path.c_str(), d, 0, 0, 0, 0, nullptr, 0);
        lastMessage = rc && olkGetErrorMessage() ? olkGetErrorMessage() : "";
        return rc;
    }
    // Opens bytes, saves them, and returns the saved bytes ("" on failure).
    std::string resave(
        const std::string& bytes, const char* password = nullptr, const std::string& name = "out.pdf")
    {
        IPDoc* d = open(bytes, password);
        EXPECT_NE(d, nullptr) << olkGetErrorMessage();
        if (!d)
            return "";
        EXPECT_EQ(save(d, dir.file(name)), 0) << lastMessage;
        return readFile(dir.file(name));
    }
    // qpdf --check of a file: its exit status (-2 when qpdf is missing).
    int qpdfCheck(const std::string& path, const std::string& password = "", std::string* out = nullptr)
    {
        if (!quarntest::haveOracle("/usr/bin/qpdf"))
            return -2;
        std::string text;
        int rc = run({"/usr/bin/qpdf", "--password=" + password, "--check", path}, out ? out : &text);
        return rc;
    }

    // qpdf finds nothing wrong with the file (true without qpdf).
    bool qpdfClean(const std::string& path, const std::string& password = "")
    {
        int rc = qpdfCheck(path, password);
        return rc == -2 || rc == 0;
    }

    std::string lastMessage;
};

} // namespace savetest
