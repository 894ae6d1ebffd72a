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

// One slot a function; a slot's name is the function's with "Fn" appended, so
// that the names below, which stand for the slots, leave the table itself alone.
struct OLKTiffApi {
#define OLK_TIFF_POINTER(name) decltype(&::name) name##Fn;
    OLK_TIFF_FUNCTIONS(OLK_TIFF_POINTER)
#undef OLK_TIFF_POINTER
};

// The table, the library loaded on the first call (from any thread).
const OLKTiffApi& olkTiffApi();

// The library's names of these functions stand for the table's slots from here on.
#define TIFFClientOpen (olkTiffApi().TIFFClientOpenFn)
#define TIFFClose (olkTiffApi().TIFFCloseFn)
#define TIFFComputeStrip (olkTiffApi().TIFFComputeStripFn)
#define TIFFDefaultStripSize (olkTiffApi().TIFFDefaultStripSizeFn)
#define TIFFFdOpen (olkTiffApi().TIFFFdOpenFn)
#define TIFFGetField (olkTiffApi().TIFFGetFieldFn)
#define TIFFGetFieldDefaulted (olkTiffApi().TIFFGetFieldDefaultedFn)
#define TIFFGetStrileByteCountWithErr (olkTiffApi().TIFFGetStrileByteCountWithErrFn)
#define TIFFGetStrileOffsetWithErr (olkTiffApi().TIFFGetStrileOffsetWithErrFn)
#define TIFFIsCODECConfigured (olkTiffApi().TIFFIsCODECConfiguredFn)
#define TIFFIsTiled (olkTiffApi().TIFFIsTiledFn)
#define TIFFNumberOfDirectories (olkTiffApi().TIFFNumberOfDirectoriesFn)
#define TIFFNumberOfStrips (olkTiffApi().TIFFNumberOfStripsFn)
#define TIFFNumberOfTiles (olkTiffApi().TIFFNumberOfTilesFn)
#define TIFFOpen (olkTiffApi().TIFFOpenFn)
#define TIFFOpenExt (olkTiffApi().TIFFOpenExtFn)
#define TIFFOpenOptionsAlloc (olkTiffApi().TIFFOpenOptionsAllocFn)
#define TIFFOpenOptionsFree (olkTiffApi().TIFFOpenOptionsFreeFn)
#define TIFFOpenOptionsSetMaxSingleMemAlloc (olkTiffApi().TIFFOpenOptionsSetMaxSingleMemAllocFn)
#define TIFFReadEncodedStrip (olkTiffApi().TIFFReadEncodedStripFn)
#define TIFFReadEncodedTile (olkTiffApi().TIFFReadEncodedTileFn)
#define TIFFReadRGBAImageOriented (olkTiffApi().TIFFReadRGBAImageOrientedFn)
#define TIFFReadRawStrip (olkTiffApi().TIFFReadRawStripFn)
#define TIFFReadRawTile (olkTiffApi().TIFFReadRawTileFn)
#define TIFFReadScanline (olkTiffApi().TIFFReadScanlineFn)
#define TIFFReadTile (olkTiffApi().TIFFReadTileFn)
#define TIFFReverseBits (olkTiffApi().TIFFReverseBitsFn)
#define TIFFScanlineSize (olkTiffApi().TIFFScanlineSizeFn)
#define TIFFScanlineSize64 (olkTiffApi().TIFFScanlineSize64Fn)
#define TIFFSetDirectory (olkTiffApi().TIFFSetDirectoryFn)
#define TIFFSetErrorHandler (olkTiffApi().TIFFSetErrorHandlerFn)
#define TIFFSetField (olkTiffApi().TIFFSetFieldFn)
#define TIFFSetWarningHandler (olkTiffApi().TIFFSetWarningHandlerFn)
#define TIFFTileSize (olkTiffApi().TIFFTileSizeFn)
#define TIFFWriteDirectory (olkTiffApi().TIFFWriteDirectoryFn)
#define TIFFWriteEncodedStrip (olkTiffApi().TIFFWriteEncodedStripFn)
#define TIFFWriteScanline (olkTiffApi().TIFFWriteScanlineFn)
