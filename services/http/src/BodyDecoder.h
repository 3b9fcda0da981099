#pragma once
// Undoes the Content-Encoding of one response body. gzip (and its alias
// x-gzip) and deflate (the zlib format) are decoded, identity passes as it
// came. The end of a compressed stream is checked: gzip's trailer carries the
// CRC and the length of the decoded body, so a body cut short is told from a
// whole one even when the HTTP framing around it was complete.
//
// Thread: one transfer's, on the engine's driver thread.
#include <zlib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace httpengine {

class BodyDecoder {
public:
    enum class Kind {
        Identity,     // no encoding, or only identity
        Gzip,         // gzip or x-gzip; several members in a row are one body
        Deflate,      // deflate: a zlib stream
        Unsupported,  // anything else, or more than one encoding
    };
    enum class Result {
        Ok,       // every byte fed was decoded and taken
        Refused,  // the sink took less than it was given
        Corrupt,  // the bytes are not a stream of the announced encoding
    };
    // Takes one piece of the decoded body; true when it took it whole.
    using Sink = std::function<bool(const char* data, size_t size)>;

    BodyDecoder() = default;
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // Starts over for a body announced with contentEncoding: the values of its
    // Content-Encoding header lines, comma-separated (empty: none).
    void reset(const std::string& contentEncoding);
    Kind kind() const { return m_kind; }

    // Decodes the next bytes of the body and hands what they give to sink.
    // After anything but Ok the decoder takes nothing more.
    Result feed(const char* data, size_t size, const Sink& sink);

    // True when the body fed so far is whole: it was not compressed, nothing of
    // it arrived, or its compressed stream reached its end.
    bool complete() const;

private:
    void end();

    Kind m_kind = Kind::Identity;
    z_stream m_stream{};
    std::vector<char> m_out;   // the decoded piece being made
    bool m_open = false;       // m_stream is initialised
    bool m_fed = false;        // some byte of a compressed body arrived
    bool m_ended = false;      // the compressed stream reached its end
    bool m_failed = false;     // a feed did not end Ok
};

}  // namespace httpengine
