// Fuzz target: the image file readers (JPEG, PNG, TIFF, BMP) over arbitrary
// bytes. Each reader is asked in turn, as the image layer does; what one takes
// is decoded to a data file, which is then deleted.
#include "fuzz_support.h"

#include "global/core/global.h"
#include "global/files/file.h"
#include "global/image/olkimage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void decodeAndDrop(OLKImageStream* stream, int (*writeData)(OLKImageStream*, const char*))
{
    std::string out = fuzzing::workFile("data");
    writeData(stream, out.c_str());
    olkUnlink(out.c_str());
    olkImageStreamClose(stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OLKGlobal* global = olkGlobalInit();
    (void)global;
    std::string path = fuzzing::writeInput("input", data, size);
    if (path.empty())
        return 0;

    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        if (OLKImageStream* s = olkJPEGFileDecompress(file))
            decodeAndDrop(s, olkJPEGWriteDataToFile);
        std::fclose(file);
    }
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        // The PNG reader owns the file once it has taken it.
        if (OLKImageStream* s = olkPNGFileDecompress(file, nullptr))
            decodeAndDrop(s, olkPNGWriteDataToFile);
        else
            std::fclose(file);
    }
    char* converted = nullptr;
    if (OLKImageStream* s = olkTIFFFileDecompress(path.c_str(), &converted))
        decodeAndDrop(s, olkTIFFWriteDataToFile);
    if (converted) {
        olkUnlink(converted);
        std::free(converted);
    }
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        if (OLKImageStream* s = olkBMPFileDecompress(file, path.c_str()))
            decodeAndDrop(s, olkBMPWriteDataToFile);
        else
            std::fclose(file);
    }
    olkUnlink(path.c_str());
    return 0;
}
