// The pictures the demo data names: game pictures and the user's picture, made
// on request so the client's tiles and user area show something of the game.
//
//   GET /static/games/<id>/logo.png    240 x 110, the game tile's picture
//   GET /static/games/<id>/icon.png    32 x 32
//   GET /static/avatar/<name>.png      50 x 50 (3.png, 3_small.png, 3_middle.png ...)
//       200 image/png: a vertical gradient in a colour of the id or name, with a
//       light band at the bottom; 404 for any other path below /static/.
#include "RouteContext.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace {

uint32_t Crc32(const std::string& bytes, size_t from) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ static_cast<uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void Put32(std::string& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.append(type, 4);
    png += data;
    Put32(png, Crc32(png, start));
}

// A w x h RGB picture, its rows from row(y) (3 * w bytes each), as PNG with
// stored (uncompressed) deflate blocks: no compression library needed.
template <class Row>
std::string Png(int w, int h, Row row) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back('\0');  // filter: none
        raw += row(y);
    }
    std::string z = "\x78\x01";
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? '\x01' : '\x00');
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        if (raw.empty())
            break;
    }
    Put32(z, (b << 16) | a);
    std::string ihdr;
    Put32(ihdr, static_cast<uint32_t>(w));
    Put32(ihdr, static_cast<uint32_t>(h));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", std::string());
    return png;
}

// A picture in a colour of seed: darker at the top, a light band at the bottom.
std::string Picture(int w, int h, const std::string& seed) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : seed)
        hash = (hash ^ c) * 16777619u;
    const int base[3] = {60 + static_cast<int>(hash % 140), 60 + static_cast<int>((hash >> 8) % 140),
                         60 + static_cast<int>((hash >> 16) % 140)};
    return Png(w, h, [&](int y) {
        std::string line;
        const bool band = y >= h - h / 6;
        for (int x = 0; x < w; ++x)
            for (int c : base)
                line.push_back(static_cast<char>(band ? std::min(255, c + 80) : c * (h + y) / (2 * h)));
        return line;
    });
}

}  // namespace

void registerDemoPicturesRoutes(devplatform::RouteContext& routes) {
    routes.get(R"(/static/games/(\d{1,18})/(logo|icon)\.png)", [](const httplib::Request& req, httplib::Response& res) {
        const bool logo = req.matches[2] == "logo";
        res.set_content(Picture(logo ? 240 : 32, logo ? 110 : 32, "game" + req.matches[1].str()), "image/png");
    });
    routes.get(R"(/static/avatar/([A-Za-z0-9_]{1,32})\.png)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Picture(50, 50, "avatar" + req.matches[1].str()), "image/png");
    });
}
