// Shared by the subsetting and embedding tests: the generated fonts of
// subset_fixtures.py (made once per test program), the checking scripts
// beside the tests, and UTF-8 text as distinct 16-bit values.
#pragma once
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace subsettest {

using quarntest::TempDir;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";
const std::string kUrw = "/usr/share/fonts/opentype/urw-base35/";

inline std::vector<uint16_t> unicodeOf(const std::string& utf8)
{
    std::vector<uint16_t> out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < utf8.size(); k++)
            v = (v << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<size_t>(n);
        if (v < 0xFFFF && std::find(out.begin(), out.end(), v) == out.end())
            out.push_back(static_cast<uint16_t>(v));
    }
    return out;
}

inline std::string joinCodes(const std::vector<uint16_t>& codes)
{
    std::string out;
    for (uint16_t c : codes)
        out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

inline std::unique_ptr<TempDir>& fixtureDir()
{
    static std::unique_ptr<TempDir> dir;
    return dir;
}

// Makes the generated fonts once; false (a failure recorded when the script
// fails) when they cannot be had.
inline bool fixturesReady()
{
    if (!quarntest::havePythonModule("fontTools"))
        return false;
    if (!fixtureDir()) {
        fixtureDir() = std::make_unique<TempDir>();
        std::string out;
        if (quarntest::run({"/usr/bin/python3", quarntest::testScript("subset_fixtures.py"), fixtureDir()->path()}, &out,
                "/dev/null", true)
            != 0) {
            ADD_FAILURE() << "subset_fixtures.py: " << out;
            return false;
        }
    }
    return true;
}

inline std::string fixture(const std::string& name)
{
    return fixtureDir()->file(name);
}

} // namespace subsettest
