// The TIFF library, loaded when a TIFF is first read or written rather than
// with the program: most runs never touch a TIFF, and loading the library and
// the codecs it depends on costs every start a millisecond. Include this after
// <tiffio.h>; the TIFF functions this layer calls then go through the table.
// When the library cannot be loaded the opening functions (and the options
// they take) give NULL with 26 recorded and the others do nothing.
#pragma once
#include <tiffio.h>

#define OLK_TIFF_FUNCTIONS(X)                                                                          \
    X(TIFFClientOpen)                                                                                  \
    X(TIFFClose)                                                                                       \
    X(TIFFComputeStrip)                                                                                \
    X(TIFFDefaultStripSize)                                                                            \
    X(TIFFFdOpen)                                                                                      \
    X(TIFFGetField)                                                                                    \
    X(TIFFGetFieldDefaulted)                                                                           \
    X(TIFFGetStrileByteCountWithErr)                                                                   \
    X(TIFFGetStrileOffsetWithErr)                                                                      \
    X(TIFFIsCODECConfigured)                                                                           \
    X(TIFFIsTiled)                                                                                     \
    X(TIFFNumberOfDirectories)                                                                         \
    X(TIFFNumberOfStrips)                                                                              \
    X(TIFFNumberOfTiles)                                                                               \
    X(TIFFOpen)                                                                                        \
    X(TIFFOpenExt)                                                                                     \
    X(TIFFOpenOptionsAlloc)                                                                            \
    X(TIFFOpenOptionsFree)                                                                             \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc)                                                             \
    X(TIFFReadEncodedStrip)                                                                            \
    X(TIFFReadEncodedTile)                                                                             \
    X(TIFFReadRGBAImageOriented)                                                                       \
    X(TIFFReadRawStrip)                                                                                \
    X(TIFFReadRawTile)                                                                                 \
    X(TIFFReadScanline)                                                                                \
    X(TIFFReadTile)                                                                                    \
    X(TIFFReverseBits)                                                                                 \
    X(TIFFScanlineSize)                                                                                \
    X(TIFFScanlineSize64)                                                                              \
    X(TIFFSetDirectory)                                                                                \
    X(TIFFSetErrorHandler)                                                                             \
    X(TIFFSetField)                                                                                    \
    X(TIFFSetWarningHandler)                                                                           \
    X(TIFFTileSize)                                                                                    \
    X(TIFFWriteDirectory)                                                                              \
    X(TIFFWriteEncodedStrip)                                                                           \
    X(TIFFWriteScanline)

struct OLKTiffApi {
#define OLK_TIFF_POINTER(name) decltype(&::name) name;
    OLK_TIFF_FUNCTIONS(OLK_TIFF_POINTER)
#undef OLK_TIFF_POINTER
};

// The table, the library loaded on the first call (from any thread).
const OLKTiffApi& olkTiffApi();

#ifndef OLK_TIFF_API_TABLE
#define TIFFClientOpen (olkTiffApi().TIFFClientOpen)
#define TIFFClose (olkTiffApi().TIFFClose)
#define TIFFComputeStrip (olkTiffApi().TIFFComputeStrip)
#define TIFFDefaultStripSize (olkTiffApi().TIFFDefaultStripSize)
#define TIFFFdOpen (olkTiffApi().TIFFFdOpen)
#define TIFFGetField (olkTiffApi().TIFFGetField)
#define TIFFGetFieldDefaulted (olkTiffApi().TIFFGetFieldDefaulted)
#define TIFFGetStrileByteCountWithErr (olkTiffApi().TIFFGetStrileByteCountWithErr)
#define TIFFGetStrileOffsetWithErr (olkTiffApi().TIFFGetStrileOffsetWithErr)
#define TIFFIsCODECConfigured (olkTiffApi().TIFFIsCODECConfigured)
#define TIFFIsTiled (olkTiffApi().TIFFIsTiled)
#define TIFFNumberOfDirectories (olkTiffApi().TIFFNumberOfDirectories)
#define TIFFNumberOfStrips (olkTiffApi().TIFFNumberOfStrips)
#define TIFFNumberOfTiles (olkTiffApi().TIFFNumberOfTiles)
#define TIFFOpen (olkTiffApi().TIFFOpen)
#define TIFFOpenExt (olkTiffApi().TIFFOpenExt)
#define TIFFOpenOptionsAlloc (olkTiffApi().TIFFOpenOptionsAlloc)
#define TIFFOpenOptionsFree (olkTiffApi().TIFFOpenOptionsFree)
#define TIFFOpenOptionsSetMaxSingleMemAlloc (olkTiffApi().TIFFOpenOptionsSetMaxSingleMemAlloc)
#define TIFFReadEncodedStrip (olkTiffApi().TIFFReadEncodedStrip)
#define TIFFReadEncodedTile (olkTiffApi().TIFFReadEncodedTile)
#define TIFFReadRGBAImageOriented (olkTiffApi().TIFFReadRGBAImageOriented)
#define TIFFReadRawStrip (olkTiffApi().TIFFReadRawStrip)
#define TIFFReadRawTile (olkTiffApi().TIFFReadRawTile)
#define TIFFReadScanline (olkTiffApi().TIFFReadScanline)
#define TIFFReadTile (olkTiffApi().TIFFReadTile)
#define TIFFReverseBits (olkTiffApi().TIFFReverseBits)
#define TIFFScanlineSize (olkTiffApi().TIFFScanlineSize)
#define TIFFScanlineSize64 (olkTiffApi().TIFFScanlineSize64)
#define TIFFSetDirectory (olkTiffApi().TIFFSetDirectory)
#define TIFFSetErrorHandler (olkTiffApi().TIFFSetErrorHandler)
#define TIFFSetField (olkTiffApi().TIFFSetField)
#define TIFFSetWarningHandler (olkTiffApi().TIFFSetWarningHandler)
#define TIFFTileSize (olkTiffApi().TIFFTileSize)
#define TIFFWriteDirectory (olkTiffApi().TIFFWriteDirectory)
#define TIFFWriteEncodedStrip (olkTiffApi().TIFFWriteEncodedStrip)
#define TIFFWriteScanline (olkTiffApi().TIFFWriteScanline)
#endif
