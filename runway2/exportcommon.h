// What the four picture writers share: the plan of a picture's rows (what the
// picture feed delivers and how each row becomes the file's row) and the row
// loop over the feed.
#pragma once
#include "runway2/picture.h"

#include "ipimage.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

struct IPPicFeed;

enum ExportFormat { kExportJPEG, kExportPNG, kExportTIFF, kExportBMP };

struct RowPlan {
    uint32_t feedFlags = 0;
    int feedComponents = 1; // per pixel as the feed delivers them
    int feedBits = 8;
    bool indexed = false;
    // The file's rows.
    int outComponents = 1;
    int outBits = 8;
    bool palette = false; // the file keeps indexes and the table
    bool expandIndexes = false; // indexes through the table into the base's colours
    bool expandGray = false; // 1, 2, 4 bits to 8
    bool highBytes = false; // 16 bits to 8
    bool cmyk = false; // CMYK rows kept as such (TIFF)
    bool lab = false; // unconverted Lab rows (TIFF): a* and b* made signed
    bool tint = false; // DeviceN samples through their tint transform into 8-bit RGB
    bool invert = false; // after expansion
    bool alpha = false; // the last component is the soft mask's alpha
    int photometric = -1; // TIFF
};

// Decides the plan of a picture for a format (the colour table loaded where
// needed): 0, or 14 for what the format cannot hold.
int exportPlan(PictureInfo* item, const PicStyle* style, ExportFormat format, RowPlan* plan);

// The samples of a PNG or TIFF picture merged with an 8-bit soft mask of the
// same size, for as long as the object lives: the picture then reads one more
// component, the alpha (TIFF keeps CMYK; PNG reads CMYK as RGB). Nothing
// happens when the style's option forbids it or there is no such mask.
class ExportSoftMask
{
public:
    ExportSoftMask(PictureInfo* item, bool tiff, int noSoftMask);
    ~ExportSoftMask();
    ExportSoftMask(const ExportSoftMask&) = delete;
    ExportSoftMask& operator=(const ExportSoftMask&) = delete;

private:
    PictureInfo* item_;
    IPExportMask mask_ {};
    bool active_ = false;
    int savedComponents_ = 0;
};

// A picture feed over the item's samples, set up to the output size with the
// plan's flags (plus extra flags).
IPPicFeed* exportOpenFeed(PictureInfo* item, const RowPlan& plan, int64_t width, int64_t height, uint32_t extraFlags);

// Reads output row n and turns it into the file's row (out of outRowBytes).
class ExportRows
{
public:
    ExportRows(PictureInfo* item, const RowPlan& plan, int64_t width);
    int64_t outRowBytes() const { return outRowBytes_; }
    // 0 or the error.
    int next(IPPicFeed* feed, uint8_t** row);

private:
    void tintRow(uint8_t* out);

    PictureInfo* item_;
    RowPlan plan_;
    int64_t width_;
    int64_t outRowBytes_;
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> out_;
    // The RGB of each sample value met, by the bytes of its components.
    std::unordered_map<std::string, std::array<uint8_t, 3>> tints_;
};

// The expanded texts of a style for a picture, as UTF-8.
std::string exportText(PictureInfo* item, const IChar* text);
