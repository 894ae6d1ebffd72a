// sfnt programs built byte by byte for the font-program tests: tables by tag,
// head, maxp, hhea, hmtx, loca, cmap subtables of formats 0, 2, 4, 6, 12 and
// 13, and post tables.
#pragma once
#include <map>
#include <string>
#include <tuple>
#include <cstdint>
#include <vector>

namespace sfnttest {


inline void be16(std::string& s, uint32_t v)
{
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}

inline void be32(std::string& s, uint32_t v)
{
    be16(s, v >> 16);
    be16(s, v & 0xFFFF);
}

// An sfnt program from its tables (tag to bytes), in tag order.
inline std::string sfnt(const std::map<std::string, std::string>& tables)
{
    std::string out;
    be32(out, 0x00010000);
    be16(out, static_cast<uint32_t>(tables.size()));
    be16(out, 0);
    be16(out, 0);
    be16(out, 0);
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
    std::string data;
    for (const auto& [tag, bytes] : tables) {
        out += tag;
        be32(out, 0);
        be32(out, offset + static_cast<uint32_t>(data.size()));
        be32(out, static_cast<uint32_t>(bytes.size()));
        data += bytes;
        while (data.size() % 4)
            data += '\0';
    }
    return out + data;
}

inline std::string head(int unitsPerEm, int locFormat)
{
    std::string s;
    be32(s, 0x00010000);
    be32(s, 0x00018000);
    be32(s, 0);
    be32(s, 0x5F0F3CF5);
    be16(s, 0);
    be16(s, static_cast<uint32_t>(unitsPerEm));
    s += std::string(16, '\0');
    be16(s, static_cast<uint32_t>(-50) & 0xFFFF);
    be16(s, static_cast<uint32_t>(-200) & 0xFFFF);
    be16(s, 900);
    be16(s, 800);
    be16(s, 0);
    be16(s, 8);
    be16(s, 2);
    be16(s, static_cast<uint32_t>(locFormat));
    be16(s, 0);
    return s;
}

inline std::string maxp(int glyphs)
{
    std::string s;
    be32(s, 0x00005000);
    be16(s, static_cast<uint32_t>(glyphs));
    return s;
}

inline std::string hhea(int metrics)
{
    std::string s(34, '\0');
    be16(s, static_cast<uint32_t>(metrics));
    return s;
}

inline std::string hmtx(const std::vector<std::pair<int, int>>& pairs, int extraLsb = 0)
{
    std::string s;
    for (auto [a, l] : pairs) {
        be16(s, static_cast<uint32_t>(a));
        be16(s, static_cast<uint32_t>(l) & 0xFFFF);
    }
    for (int i = 0; i < extraLsb; i++)
        be16(s, 0);
    return s;
}

// Short loca of offsets in bytes (even), and a glyf of the last offset's size.
inline std::string loca(const std::vector<int>& offsets)
{
    std::string s;
    for (int o : offsets)
        be16(s, static_cast<uint32_t>(o / 2));
    return s;
}

// A cmap table of subtables (platform, encoding, subtable bytes).
struct Sub {
    int platform;
    int encoding;
    std::string bytes;
};

inline std::string cmap(const std::vector<Sub>& subs)
{
    std::string s;
    be16(s, 0);
    be16(s, static_cast<uint32_t>(subs.size()));
    uint32_t offset = 4 + 8 * static_cast<uint32_t>(subs.size());
    std::string data;
    for (const Sub& sub : subs) {
        be16(s, static_cast<uint32_t>(sub.platform));
        be16(s, static_cast<uint32_t>(sub.encoding));
        be32(s, offset + static_cast<uint32_t>(data.size()));
        data += sub.bytes;
    }
    return s + data;
}

inline std::string format0(const std::map<int, int>& map)
{
    std::string s;
    be16(s, 0);
    be16(s, 262);
    be16(s, 0);
    for (int c = 0; c < 256; c++)
        s += static_cast<char>(map.count(c) ? map.at(c) : 0);
    return s;
}

// Format 4 from segments (start, end, delta); the 0xFFFF segment is added.
inline std::string format4(std::vector<std::tuple<int, int, int>> segs)
{
    segs.emplace_back(0xFFFF, 0xFFFF, 1);
    std::string s;
    uint32_t n = static_cast<uint32_t>(segs.size());
    be16(s, 4);
    be16(s, 16 + 8 * n);
    be16(s, 0);
    be16(s, n * 2);
    be16(s, 0);
    be16(s, 0);
    be16(s, 0);
    for (auto& [a, b, d] : segs)
        be16(s, static_cast<uint32_t>(b));
    be16(s, 0);
    for (auto& [a, b, d] : segs)
        be16(s, static_cast<uint32_t>(a));
    for (auto& [a, b, d] : segs)
        be16(s, static_cast<uint32_t>(d) & 0xFFFF);
    for (uint32_t i = 0; i < n; i++)
        be16(s, 0);
    return s;
}

inline std::string format6(int first, const std::vector<int>& glyphs)
{
    std::string s;
    be16(s, 6);
    be16(s, 10 + 2 * static_cast<uint32_t>(glyphs.size()));
    be16(s, 0);
    be16(s, static_cast<uint32_t>(first));
    be16(s, static_cast<uint32_t>(glyphs.size()));
    for (int g : glyphs)
        be16(s, static_cast<uint32_t>(g));
    return s;
}

inline std::string format12(const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>& groups)
{
    std::string s;
    be16(s, 12);
    be16(s, 0);
    be32(s, 16 + 12 * static_cast<uint32_t>(groups.size()));
    be32(s, 0);
    be32(s, static_cast<uint32_t>(groups.size()));
    for (auto& [a, b, g] : groups) {
        be32(s, a);
        be32(s, b);
        be32(s, g);
    }
    return s;
}

inline std::string format13()
{
    std::string s;
    be16(s, 13);
    be16(s, 0);
    be32(s, 28);
    be32(s, 0);
    be32(s, 1);
    be32(s, 32);
    be32(s, 126);
    be32(s, 1);
    return s;
}

// Format 2: one-byte codes 0x20-0x7F through subHeader 0, two-byte codes
// 0x81 0x40-0x41 through subHeader 1.
inline std::string format2()
{
    std::string s;
    be16(s, 2);
    uint32_t length = 6 + 512 + 2 * 8 + 2 * (96 + 2);
    be16(s, length);
    be16(s, 0);
    for (int h = 0; h < 256; h++)
        be16(s, h == 0x81 ? 8 : 0);
    // subHeader 0: firstCode 0x20, 96 entries, delta 0, range offset to the
    // array's first word: (2 subHeaders left after it) 8 * 2 - 6 = 10 bytes.
    be16(s, 0x20);
    be16(s, 96);
    be16(s, 0);
    be16(s, 2 * 8 - 6);
    // subHeader 1: firstCode 0x40, 2 entries, delta 100, entries after the 96.
    be16(s, 0x40);
    be16(s, 2);
    be16(s, 100);
    be16(s, 8 - 6 + 96 * 2);
    for (int i = 0; i < 96; i++)
        be16(s, static_cast<uint32_t>(i + 1));
    be16(s, 5);
    be16(s, 6);
    return s;
}

inline std::string postFormat(uint32_t format, const std::vector<int>& indices = {}, const std::vector<std::string>& names = {})
{
    std::string s;
    be32(s, format);
    s += std::string(28, '\0');
    if (format == 0x00020000) {
        be16(s, static_cast<uint32_t>(indices.size()));
        for (int i : indices)
            be16(s, static_cast<uint32_t>(i));
        for (const std::string& n : names) {
            s += static_cast<char>(n.size());
            s += n;
        }
    }
    return s;
}

// A font of n glyphs, each with an outline of 8 bytes, and the given cmap.
inline std::map<std::string, std::string> basicTables(int n, const std::string& cmapTable)
{
    std::vector<int> offsets;
    for (int g = 0; g <= n; g++)
        offsets.push_back(g * 8);
    std::vector<std::pair<int, int>> metrics;
    for (int g = 0; g < n; g++)
        metrics.emplace_back(500 + g, g);
    return {{"head", head(2048, 0)}, {"maxp", maxp(n)}, {"hhea", hhea(n)}, {"hmtx", hmtx(metrics)},
        {"loca", loca(offsets)}, {"glyf", std::string(static_cast<size_t>(n) * 8, '\0')}, {"cmap", cmapTable},
        {"post", postFormat(0x00030000)}};
}

} // namespace sfnttest
