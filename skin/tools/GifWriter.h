#pragma once
// A small writer of animated GIF files (GIF89a, looping), enough for the
// skin's spinner: frames of up to 256 colours with one transparent index,
// written with the LZW variant that resets its table before the code width
// would grow (valid for every reader, a little larger than needed).
#include <QByteArray>
#include <QImage>
#include <QVector>

class GifWriter {
public:
    // width × height frames; delay in hundredths of a second.
    GifWriter(int width, int height, int delayCs);
    // Adds a frame (ARGB); pixels with alpha below 128 become transparent.
    void AddFrame(const QImage& frame);
    bool Save(const QString& path) const;

private:
    QByteArray Encode(const QVector<uchar>& indices) const;
    int m_width;
    int m_height;
    int m_delay;
    QVector<QRgb> m_palette;  // index 0 is transparent
    QVector<QVector<uchar>> m_frames;
};
