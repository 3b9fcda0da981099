/*
 * Turns a series of QImages into an animated GIF and writes it to a file. AddFrame reduces each
 * image to one byte per pixel. Each byte indexes a single palette that every frame shares and that
 * becomes the file's global colour table, with index 0 kept for pixels that are mostly
 * transparent. Save writes the header, that table padded to 256 entries and one image block per
 * frame, packing each frame's indices through Encode. Save uses whatever frames and palette exist
 * when it is called.
 */
#include "GifWriter.h"

#include <QFile>

GifWriter::GifWriter(int width, int height, int delayCs) : m_width(width), m_height(height), m_delay(delayCs) {
    // Fills index 0 so that the first real colour lands at index 1; the colour itself only appears
    // in the table for the transparent slot.
    m_palette.append(qRgb(0, 0, 0));
}

void GifWriter::AddFrame(const QImage& source) {
    // scaled() without an aspect mode stretches to exactly m_width × m_height, so every frame has
    // the same pixel count as the indices vector.
    const QImage frame = source.convertToFormat(QImage::Format_ARGB32).scaled(m_width, m_height);
    // Zero-filled, so pixels skipped as transparent keep index 0.
    QVector<uchar> indices(m_width * m_height, 0);
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const QRgb p = frame.pixel(x, y);
            if (qAlpha(p) < 128) continue;
            // Colours are kept exactly while they fit; later ones take the nearest.
            const QRgb rgb = qRgb(qRed(p), qGreen(p), qBlue(p));
            // The search starts at 1, so an opaque black pixel gets its own entry instead of
            // matching the transparent slot.
            int index = m_palette.indexOf(rgb, 1);
            if (index < 0) {
                if (m_palette.size() < 256) {
                    m_palette.append(rgb);
                    index = m_palette.size() - 1;
                } else {
                    // Nearest colour by squared RGB distance over entries 1 to 255: for a palette
                    // entry (10,20,30) and a pixel (13,24,30) the distance is 9+16+0 = 25.
                    int best = 1;
                    int bestDistance = INT_MAX;
                    for (int i = 1; i < m_palette.size(); ++i) {
                        const int dr = qRed(m_palette[i]) - qRed(rgb);
                        const int dg = qGreen(m_palette[i]) - qGreen(rgb);
                        const int db = qBlue(m_palette[i]) - qBlue(rgb);
                        const int d = dr * dr + dg * dg + db * db;
                        if (d < bestDistance) {
                            bestDistance = d;
                            best = i;
                        }
                    }
                    index = best;
                }
            }
            indices[y * m_width + x] = static_cast<uchar>(index);
        }
    }
    m_frames.append(indices);
}

QByteArray GifWriter::Encode(const QVector<uchar>& indices) const {
    // Minimum code size 8: codes are 9 bits wide; clear = 256, end = 257. A
    // clear every 254 codes keeps the reader's table below 512 entries.
    QByteArray out;
    quint32 bits = 0;
    int count = 0;
    // Packs 9-bit codes least significant bit first. For example, put(256) leaves bits=256,
    // count=9, writes 0x00 and keeps bits=1, count=1; a following put(5) gives bits=11, count=10,
    // writes 0x0B and keeps count=2.
    auto put = [&](int code) {
        bits |= static_cast<quint32>(code) << count;
        count += 9;
        while (count >= 8) {
            out.append(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    put(256);
    int sinceClear = 0;
    for (uchar index : indices) {
        if (sinceClear == 254) {
            put(256);
            sinceClear = 0;
        }
        put(index);
        ++sinceClear;
    }
    put(257);
    // Writes the last partial byte, whose upper bits are zero.
    if (count > 0) out.append(static_cast<char>(bits & 0xFF));
    return out;
}

bool GifWriter::Save(const QString& path) const {
    QByteArray gif("GIF89a");
    // Appends a 16-bit value low byte first, so 300 becomes 0x2C then 0x01.
    auto word = [&gif](int v) {
        gif.append(static_cast<char>(v & 0xFF));
        gif.append(static_cast<char>((v >> 8) & 0xFF));
    };
    word(m_width);
    word(m_height);
    gif.append(static_cast<char>(0xF7));  // global table of 256 colours
    gif.append('\0');
    gif.append('\0');
    for (int i = 0; i < 256; ++i) {
        // Entries past the palette's end are written as black so the table always has the 256
        // entries the flag byte declares.
        const QRgb c = i < m_palette.size() ? m_palette[i] : qRgb(0, 0, 0);
        gif.append(static_cast<char>(qRed(c)));
        gif.append(static_cast<char>(qGreen(c)));
        gif.append(static_cast<char>(qBlue(c)));
    }
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const QVector<uchar>& frame : m_frames) {
        // Graphic control: restore to background, transparent index 0.
        gif.append("\x21\xF9\x04\x09", 4);
        word(m_delay);
        gif.append('\0');
        gif.append('\0');
        gif.append(',');
        word(0);
        word(0);
        word(m_width);
        word(m_height);
        gif.append('\0');
        // LZW minimum code size 8, matching the 9-bit codes and the 256/257 clear and end codes
        // that Encode writes.
        gif.append('\x08');
        const QByteArray data = Encode(frame);
        // Splits the data into sub-blocks of at most 255 bytes, each led by its length: 600 bytes
        // become blocks of 255, 255 and 90, followed by the zero terminator.
        for (int pos = 0; pos < data.size(); pos += 255) {
            const int n = qMin(255, static_cast<int>(data.size()) - pos);
            gif.append(static_cast<char>(n));
            gif.append(data.mid(pos, n));
        }
        gif.append('\0');
    }
    gif.append(';');
    QFile file(path);
    // Returns false if the file cannot be opened, and also when fewer bytes were written than the
    // GIF holds.
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(gif) == gif.size();
}
