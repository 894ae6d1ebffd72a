// A gray band in device space driven directly by the fillers and the stroker
// (y up; device row e covers e - 1 < y <= e, so it is bitmap row rows - e).
#pragma once
#include "ipmatrix.h"
#include "rip/ripprivate.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace riptest {

struct Band {
    RipRenderer* job = nullptr;
    std::vector<uint8_t> bitmap, clip, cover;
    int cols, rows;

    Band(int c, int r, uint32_t device = RIP_DEVICE_GRAY) : cols(c), rows(r)
    {
        job = static_cast<RipRenderer*>(std::calloc(1, sizeof(RipRenderer)));
        job->device.code = static_cast<uint8_t>(device);
        ripSetColourDevice(job);
        job->opacity = 1.0f;
        job->scaleX = job->scaleY = 1;
        job->memoryMode = 1; // no page behind the job
        ipMatrixSetIdentity(&job->pageMatrix);
        job->outCols = cols;
        job->outRows = rows;
        job->curBandRows = rows;
        job->bandRows = rows;
        job->bandBottom = rows;
        job->rowBytes = (job->device.bitsPerPixel * cols + 7) / 8;
        job->areaTop = rows;
        job->areaRight = cols;
        ripReachWholeArea(job);
        bitmap.assign(static_cast<size_t>(job->rowBytes * rows), 255);
        clip.assign(static_cast<size_t>(cols * rows), 255);
        cover.assign(static_cast<size_t>(cols * rows), 0);
        job->bandBitmap = bitmap.data();
        job->clipMap = clip.data();
        job->coverMap = cover.data();
        job->clipMapWidth = cols;
        job->clipMapBytes = cols * rows;
        job->clipBox = OLKRect {static_cast<float>(rows), 0, 0, static_cast<float>(cols)};
        job->clipBoxI[0] = rows;
        job->clipBoxI[3] = cols;
        job->pathPaintOp = 5;
        ripResetWriters(job);
    }
    ~Band()
    {
        std::free(job);
    }
    // The gray value at column x of device row e.
    int at(int x, int e) const
    {
        return bitmap[static_cast<size_t>((rows - e) * job->rowBytes + x)];
    }
    // The columns of device row e that are not white.
    std::vector<int> inked(int e) const
    {
        std::vector<int> xs;
        for (int x = 0; x < cols; x++)
            if (at(x, e) != 255)
                xs.push_back(x);
        return xs;
    }
};

inline const RipColour kBlack {IP_COLOUR_DEVICE_GRAY, 1, {0, 0, 0, 0}};

inline std::vector<RipPathPoint> points(std::initializer_list<std::pair<float, float>> xy)
{
    std::vector<RipPathPoint> p;
    for (auto& q : xy)
        p.push_back(RipPathPoint {q.first, q.second, 0, 0});
    return p;
}


} // namespace riptest
