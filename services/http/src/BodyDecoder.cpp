/*
 * Undoes at most one content coding per body. reset turns the header value into a Kind. feed
 * streams the bytes through zlib and hands the output to the sink in pieces of up to 64 KiB.
 * complete reports whether the compressed stream reached its end. Any failure sets m_failed, which
 * stays set until the next reset. end frees the zlib state and is shared by reset and the
 * destructor.
 */
#include "BodyDecoder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>

namespace httpengine {
namespace {

// Decoded bytes are handed on in pieces of at most this size.
constexpr size_t kPieceBytes = 64 * 1024;

// Trims whitespace from both ends of text[begin, end) and lowercases the rest; for example, " GZip
// " gives "gzip". The cast to unsigned char keeps isspace and tolower defined for bytes above 127.
std::string trimmedLower(const std::string& text, size_t begin, size_t end) {
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    std::string out = text.substr(begin, end - begin);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

BodyDecoder::~BodyDecoder() {
    end();
}

void BodyDecoder::end() {
    if (m_open)
        inflateEnd(&m_stream);
    m_open = false;
    // Clearing the stream after inflateEnd means the next inflateInit2 starts with no state left
    // from the previous body.
    m_stream = z_stream{};
}

void BodyDecoder::reset(const std::string& contentEncoding) {
    end();
    m_fed = m_ended = m_failed = false;
    std::vector<std::string> codings;
    size_t begin = 0;
    // The loop condition is <= so the item after the last comma is read too. For example, "gzip,
    // identity" yields "gzip" and "identity"; identity is dropped, which gives Gzip. An empty
    // header yields one empty item, which gives Identity.
    while (begin <= contentEncoding.size()) {
        size_t comma = contentEncoding.find(',', begin);
        if (comma == std::string::npos)
            comma = contentEncoding.size();
        std::string coding = trimmedLower(contentEncoding, begin, comma);
        if (!coding.empty() && coding != "identity")
            codings.push_back(std::move(coding));
        begin = comma + 1;
    }
    if (codings.empty())
        m_kind = Kind::Identity;
    else if (codings.size() > 1)
        m_kind = Kind::Unsupported;
    else if (codings[0] == "gzip" || codings[0] == "x-gzip")
        m_kind = Kind::Gzip;
    else if (codings[0] == "deflate")
        m_kind = Kind::Deflate;
    else
        m_kind = Kind::Unsupported;
}

BodyDecoder::Result BodyDecoder::feed(const char* data, size_t size, const Sink& sink) {
    if (m_failed)
        return Result::Corrupt;
    // An empty feed neither opens zlib nor sets m_fed, so complete() still reports true for a body
    // of no bytes.
    if (size == 0)
        return Result::Ok;
    if (m_kind == Kind::Identity) {
        if (sink(data, size))
            return Result::Ok;
        m_failed = true;
        return Result::Refused;
    }
    m_fed = true;
    if (m_kind == Kind::Unsupported) {
        m_failed = true;
        return Result::Corrupt;
    }
    if (!m_open) {
        // 16 + MAX_WBITS: a gzip wrapper; MAX_WBITS alone: a zlib wrapper.
        if (inflateInit2(&m_stream, m_kind == Kind::Gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) {
            m_failed = true;
            return Result::Corrupt;
        }
        m_open = true;
    }
    std::vector<char>& out = m_out;
    out.resize(kPieceBytes);
    while (size > 0) {
        // avail_in is a uInt, so input longer than UINT_MAX bytes is fed in slices.
        const size_t slice = std::min<size_t>(size, UINT_MAX);
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = static_cast<uInt>(slice);
        data += slice;
        size -= slice;
        for (;;) {
            if (m_ended) {
                if (m_stream.avail_in == 0)
                    break;
                // Several gzip members in a row make one body; nothing may
                // follow a zlib stream.
                if (m_kind != Kind::Gzip || inflateReset(&m_stream) != Z_OK) {
                    m_failed = true;
                    return Result::Corrupt;
                }
                m_ended = false;
            }
            m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
            m_stream.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            const size_t produced = out.size() - m_stream.avail_out;
            // Output is handed to the sink before the return code is judged, so the bytes decoded
            // before an error still reach the sink.
            if (produced > 0 && !sink(out.data(), produced)) {
                m_failed = true;
                return Result::Refused;
            }
            if (rc == Z_STREAM_END) {
                m_ended = true;
                // Goes round again: if input remains after the stream's end, the m_ended branch
                // either starts the next gzip member or fails.
                continue;
            }
            // Z_BUF_ERROR: no progress was possible, which is only right when
            // every byte was taken and nothing is left to put out.
            const bool stuck = rc == Z_BUF_ERROR && m_stream.avail_in > 0;
            if ((rc != Z_OK && rc != Z_BUF_ERROR) || stuck) {
                m_failed = true;
                return Result::Corrupt;
            }
            // Stops once all input is taken and either zlib left output room (nothing more is
            // pending) or it reported that no progress was possible. A full output buffer may hide
            // more output, so inflate runs again.
            if (m_stream.avail_in == 0 && (m_stream.avail_out > 0 || rc == Z_BUF_ERROR))
                break;
        }
    }
    return Result::Ok;
}

bool BodyDecoder::complete() const {
    if (m_kind == Kind::Identity || !m_fed)
        return true;
    return m_ended && !m_failed;
}

}  // namespace httpengine
