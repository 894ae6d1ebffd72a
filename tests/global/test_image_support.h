// Helpers of the image file tests: running the oracle tools (argument
// vectors, no shell), reading PNM rasters and raw sample dumps.
#pragma once
#include "test_support.h"
#include "tests/common/oracles.h"

#include "global/files/file.h"
#include "global/image/olkimage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Whether an executable of that name is on PATH.
inline bool haveTool(const std::string& name)
{
    return quarntest::haveProgram(name);
}

// Runs a program with its arguments; its standard output goes to *output
// when given (else it is dropped), its error output is dropped. Returns the
// exit status, or -1 when it could not run.
inline int runTool(const std::vector<std::string>& args, std::string* output = nullptr)
{
    std::string text;
    int rc = quarntest::run(args, output ? &text : nullptr);
    if (output)
        output->append(text);
    return rc;
}

// A decoded raster: rows of width x channels bytes.
struct Raster {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

// Reads a binary PGM (P5) or PPM (P6) file of 8-bit samples.
inline bool readPNM(const std::string& path, Raster& raster)
{
    std::string data = readFile(path);
    if (data.size() < 3 || data[0] != 'P' || (data[1] != '5' && data[1] != '6'))
        return false;
    raster.channels = data[1] == '5' ? 1 : 3;
    size_t pos = 2;
    int values[3];
    for (int& v : values) {
        while (
            pos < data.size() && (std::isspace(static_cast<unsigned char>(data[pos])) || data[pos] == '#')) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        v = 0;
        while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])))
            v = v * 10 + (data[pos++] - '0');
    }
    ++pos; // one white-space byte ends the header
    raster.width = values[0];
    raster.height = values[1];
    size_t size = static_cast<size_t>(raster.width) * raster.height * raster.channels;
    if (values[2] != 255 || data.size() < pos + size)
        return false;
    raster.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
        data.begin() + static_cast<std::ptrdiff_t>(pos + size));
    return true;
}

// Mean absolute difference of two rasters of the same size, in sample units
// (0 to 255); a large value when the sizes differ.
inline double meanAbsDiff(const Raster& a, const Raster& b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i]));
    return sum / static_cast<double>(a.pixels.size());
}

// The largest absolute difference of two byte strings of the same length.
inline int maxAbsDiff(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = std::abs(
            static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<int>(static_cast<uint8_t>(b[i])));
        worst = d > worst ? d : worst;
    }
    return worst;
}

// ImageMagick's convert and identify, found on PATH (an oracle: see
// common/oracles.h).
inline bool haveImageMagick()
{
    return quarntest::oracleAvailable(haveTool("convert") && haveTool("identify"), "ImageMagick");
}

// A file read by the first reader that takes it, in the image layer's order.
struct Opened {
    OLKImageStream* stream = nullptr;
    FILE* jpegFile = nullptr;
    char* temporaryPath = nullptr;
    ~Opened()
    {
        if (stream)
            olkImageStreamClose(stream);
        if (jpegFile)
            std::fclose(jpegFile);
        if (temporaryPath) {
            olkUnlink(temporaryPath);
            std::free(temporaryPath);
        }
    }
};

inline bool openImage(const std::string& path, Opened& o)
{
    FILE* f = olkFopen(path.c_str(), "rb");
    if (!f)
        return false;
    if ((o.stream = olkJPEGFileDecompress(f))) {
        o.jpegFile = f;
        return true;
    }
    std::rewind(f);
    if ((o.stream = olkPNGFileDecompress(f, nullptr)))
        return true;
    std::fclose(f);
    if ((o.stream = olkTIFFFileDecompress(path.c_str(), &o.temporaryPath)))
        return true;
    f = olkFopen(path.c_str(), "rb");
    if (f && (o.stream = olkBMPFileDecompress(f, path.c_str())))
        return true;
    if (f)
        std::fclose(f);
    return false;
}
