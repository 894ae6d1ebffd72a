// Comparing what two paints left.
#pragma once
#include <QImage>

// The pixels that differ between two images of the same size, as RGB (the
// fourth byte is not compared); -1 when their sizes differ.
inline int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    QImage left = a.convertToFormat(QImage::Format_RGB32);
    QImage right = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < left.height(); y++)
        for (int x = 0; x < left.width(); x++)
            count += left.pixel(x, y) != right.pixel(x, y);
    return count;
}
