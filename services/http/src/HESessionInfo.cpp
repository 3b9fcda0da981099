#include "HESessionInfo.h"

#include "AddressCache.h"
#include "TlsTrust.h"

#include "util/HttpHeaderLine.h"
#include "util/Log.h"
#include "util/LogMask.h"
#include "util/System.h"

#include <openssl/ssl.h>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace httpengine {
namespace {

// Bounds of every transfer. A request may shorten the low-speed time
// (RO_LOW_SPEED_TIME), never switch it off.
constexpr long kConnectTimeoutMs = 15000;  // includes the TLS handshake
constexpr long kDefaultLowSpeedTimeSec = 60;
constexpr long kMaxRedirects = 10;
// What the engine asks for when the caller names no encodings: the ones
// BodyDecoder undoes.
constexpr const char* kOwnAcceptEncoding = "Accept-Encoding: gzip, deflate";

int32_t ClampToInt32(curl_off_t value) {
    if (value < 0)
        return 0;
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

int32_t MicrosecondsToMs(CURL* easy, CURLINFO what) {
    curl_off_t us = 0;
    if (curl_easy_getinfo(easy, what, &us) != CURLE_OK)
        return 0;
    return ClampToInt32(us / 1000);
}

bool IsHttpsUrl(const char* url) { return url && strncasecmp(url, "https://", 8) == 0; }

// Bytes of a stream form part: the part's PostFormStreamData names the engine
// and the request. Without it the transfer is aborted.
size_t StreamReadCallback(char* buffer, size_t size, size_t count, void* arg) {
    auto* stream = static_cast<PostFormStreamData*>(arg);
    if (!stream || !stream->engine)
        return CURL_READFUNC_ABORT;
    return stream->engine->OnReadData(stream->id, buffer, static_cast<unsigned int>(size),
                                      static_cast<unsigned int>(count), 0, 0, stream->userData);
}

}  // namespace

HESessionInfo::HESessionInfo(const boost::shared_ptr<RequestDetails>& details, IHttpEngine* engine,
                             const ProxySettings& proxy, uint32_t proxyAuth)
    : m_details(details), m_engine(engine), m_proxy(proxy), m_proxyAuth(proxyAuth) {}

HESessionInfo::~HESessionInfo() {
    // The driver detaches every transfer before it drops it; this only guards
    // against a handle that never reached the multi handle.
    if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_mime_free(m_form);
    curl_slist_free_all(m_headers);
}

CURLMcode HESessionInfo::setUp(CURLM* multi, const std::string& caFile, CURL* spare) {
    m_easy = spare ? spare : curl_easy_init();
    if (!m_easy)
        return CURLM_OUT_OF_MEMORY;
    RequestDetails& d = *m_details;
    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(m_easy, CURLOPT_URL, d.url.c_str());
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");

    // Proxy: only the engine's own; proxies named by the environment are not used.
    if (m_proxy.type != 0 && !m_proxy.host.empty()) {
        curl_easy_setopt(m_easy, CURLOPT_PROXYTYPE, m_proxy.type == 1 ? CURLPROXY_HTTP : CURLPROXY_SOCKS5);
        m_proxyAddress = m_proxy.host + ":" + std::to_string(m_proxy.port);
        curl_easy_setopt(m_easy, CURLOPT_PROXY, m_proxyAddress.c_str());
        if (!m_proxy.user.empty()) {
            curl_easy_setopt(m_easy, CURLOPT_PROXYUSERNAME, m_proxy.user.c_str());
            curl_easy_setopt(m_easy, CURLOPT_PROXYPASSWORD, m_proxy.password.c_str());
        }
        if (m_proxyAuth != 0)
            curl_easy_setopt(m_easy, CURLOPT_PROXYAUTH, static_cast<unsigned long>(m_proxyAuth));
    } else {
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
    }

    switch (d.method) {
    case HM_POST:
        applyBody(d.postData);
        break;
    case HM_POST_FORM:
        applyBody(d.postData);
        break;
    case HM_DELETE:
        curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    default:
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
        break;
    }
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &HESessionInfo::WriteCallback);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &HESessionInfo::HeaderCallback);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    d.startTime = Util::TimeUtil::getTimeMs();

    // Redirects: limited, and never from HTTPS down to HTTP. A transfer that starts
    // on HTTPS may only be redirected to HTTPS; the pre-request check also stops a
    // chain that went up to HTTPS and would come down again.
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, IsHttpsUrl(d.url.c_str()) ? "https" : "http,https");
    curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &HESessionInfo::PrereqCallback);
    curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);

    // TLS: always verified, against the default trust plus the deployment's CA
    // file. libcurl keeps its store per engine (its multi handle) instead of
    // parsing it for every new connection; with a CA file the context gets
    // TlsTrust's store, built again when the file changes.
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
    m_caFile = caFile;
    if (!m_caFile.empty()) {
        // libcurl then parses this small file, not the whole system bundle; the
        // context's store is replaced with TlsTrust's anyway.
        curl_easy_setopt(m_easy, CURLOPT_CAINFO, m_caFile.c_str());
    }
    curl_easy_setopt(m_easy, CURLOPT_SSL_CTX_FUNCTION, &HESessionInfo::SslContextCallback);
    curl_easy_setopt(m_easy, CURLOPT_SSL_CTX_DATA, this);

    // Every wait is bounded: the connection (with its handshake) and the flow.
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, kDefaultLowSpeedTimeSec);

    const CURLMcode added = curl_multi_add_handle(multi, m_easy);
    if (added != CURLM_OK) {
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    return added;
}

void HESessionInfo::finishSetUp() {
    if (!m_easy)
        return;
    if (m_hasFormParts && m_details->method == HM_POST_FORM)
        curl_easy_setopt(m_easy, CURLOPT_MIMEPOST, m_form);
    // libcurl's own decoding (CURLOPT_ACCEPT_ENCODING) stays off: it does not
    // notice a compressed stream that was cut short. BodyDecoder does.
    if (!m_callerAcceptEncoding && !m_ownAcceptEncoding) {
        if (curl_slist* grown = curl_slist_append(m_headers, kOwnAcceptEncoding)) {
            m_headers = grown;
            m_ownAcceptEncoding = true;
            curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        }
    }
}

void HESessionInfo::dropOwnAcceptEncoding() {
    if (!m_ownAcceptEncoding)
        return;
    curl_slist* kept = nullptr;
    for (const curl_slist* h = m_headers; h; h = h->next)
        if (std::strcmp(h->data, kOwnAcceptEncoding) != 0)
            kept = curl_slist_append(kept, h->data);
    curl_slist_free_all(m_headers);
    m_headers = kept;
    m_ownAcceptEncoding = false;
}

CURL* HESessionInfo::detach(CURLM* multi) {
    CURL* easy = m_easy;
    if (easy) {
        curl_multi_remove_handle(multi, easy);
        // Nothing of this transfer stays on the handle: every option goes back
        // to its default (what setUp does not set is libcurl's default again).
        curl_easy_reset(easy);
        m_easy = nullptr;
    }
    curl_mime_free(m_form);
    m_form = nullptr;
    m_hasFormParts = false;
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    m_ownAcceptEncoding = false;
    return easy;
}

void HESessionInfo::applyBody(const std::string& text) {
    if (m_details->method == HM_POST) {
        // An empty body is still sent as a POST with a zero length.
        m_body = text;
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_body.c_str());
    } else if (m_details->method == HM_POST_FORM && !text.empty()) {
        addFormFields(text);
    }
}

curl_mime* HESessionInfo::mime() {
    if (!m_form && m_easy)
        m_form = curl_mime_init(m_easy);
    return m_form;
}

// "a=1&b=2": a pair becomes a field only when both its name and its value are
// non-empty; a second '=' inside a value is dropped; nothing is decoded.
void HESessionInfo::addFormFields(const std::string& text) {
    std::string name;
    std::string value;
    bool inValue = false;
    auto flush = [&] {
        if (!name.empty() && !value.empty()) {
            if (curl_mime* form = mime()) {
                curl_mimepart* part = curl_mime_addpart(form);
                curl_mime_name(part, name.c_str());
                curl_mime_data(part, value.data(), value.size());
                m_hasFormParts = true;
            }
        }
        name.clear();
        value.clear();
        inValue = false;
    };
    for (char c : text) {
        if (c == '&') {
            flush();
        } else if (c == '=') {
            inValue = true;
        } else {
            (inValue ? value : name).push_back(c);
        }
    }
    flush();
}

void HESessionInfo::addFormPart(va_list args) {
    const char* name = nullptr;
    long nameLength = -1;
    const char* contents = nullptr;
    long contentsLength = -1;
    const char* fileContent = nullptr;
    const char* file = nullptr;
    const char* bufferName = nullptr;
    const void* buffer = nullptr;
    long bufferLength = 0;
    const char* contentType = nullptr;
    const curl_slist* partHeaders = nullptr;
    const char* fileName = nullptr;
    bool hasStream = false;
    PostFormStreamData* stream = nullptr;

    for (;;) {
        const int code = va_arg(args, int);
        if (code < FO_COPYNAME || code > FO_STREAM || code == FO_END)
            break;
        bool stop = false;
        switch (code) {
        case FO_COPYNAME:
        case FO_PTRNAME: name = va_arg(args, const char*); break;
        case FO_NAMELENGTH: nameLength = va_arg(args, long); break;
        case FO_COPYCONTENTS:
        case FO_PTRCONTENTS: contents = va_arg(args, const char*); break;
        case FO_CONTENTSLENGTH: contentsLength = va_arg(args, long); break;
        case FO_FILECONTENT: fileContent = va_arg(args, const char*); break;
        case FO_FILE: file = va_arg(args, const char*); break;
        case FO_BUFFER: bufferName = va_arg(args, const char*); break;
        case FO_BUFFERPTR: buffer = va_arg(args, const void*); break;
        case FO_BUFFERLENGTH: bufferLength = va_arg(args, long); break;
        case FO_CONTENTTYPE: contentType = va_arg(args, const char*); break;
        case FO_CONTENTHEADER: partHeaders = va_arg(args, const curl_slist*); break;
        case FO_FILENAME: fileName = va_arg(args, const char*); break;
        case FO_STREAM:
            hasStream = true;
            stream = va_arg(args, PostFormStreamData*);
            break;
        default:
            // Nested arrays and the obsolete codes carry values of unknown type:
            // the part ends before them.
            TVR_LOG_WARN("HttpPorter") << "HESessionInfo::addFormPart | unsupported form option " << code;
            stop = true;
            break;
        }
        if (stop)
            break;
    }

    curl_mime* form = mime();
    if (!form)
        return;
    curl_mimepart* part = curl_mime_addpart(form);
    if (!part)
        return;
    if (name) {
        const std::string partName = nameLength >= 0 ? std::string(name, static_cast<size_t>(nameLength))
                                                     : std::string(name);
        curl_mime_name(part, partName.c_str());
    }
    if (hasStream) {
        curl_mime_data_cb(part, contentsLength >= 0 ? contentsLength : -1, &StreamReadCallback, nullptr, nullptr,
                          stream);
    } else if (contents) {
        curl_mime_data(part, contents, contentsLength >= 0 ? static_cast<size_t>(contentsLength)
                                                           : CURL_ZERO_TERMINATED);
    } else if (buffer) {
        curl_mime_data(part, static_cast<const char*>(buffer), static_cast<size_t>(std::max(bufferLength, 0L)));
        if (bufferName)
            curl_mime_filename(part, bufferName);
    } else if (file) {
        curl_mime_filedata(part, file);
    } else if (fileContent) {
        curl_mime_filedata(part, fileContent);
        curl_mime_filename(part, nullptr);
    }
    if (contentType)
        curl_mime_type(part, contentType);
    if (fileName)
        curl_mime_filename(part, fileName);
    if (partHeaders) {
        curl_slist* copy = nullptr;
        for (const curl_slist* h = partHeaders; h; h = h->next)
            copy = curl_slist_append(copy, h->data);
        curl_mime_headers(part, copy, 1);
    }
    m_hasFormParts = true;
}

void HESessionInfo::setOption(int option, va_list args) {
    if (!m_easy)
        return;
    switch (option) {
    case RO_FORM:
        addFormPart(args);
        break;
    case RO_POST_DATA:
        if (const char* text = va_arg(args, const char*))
            applyBody(text);
        break;
    case RO_PROGRESS_INTERVAL:
        m_progressInterval = std::max(va_arg(args, int), 0);
        break;
    case RO_HEADERS: {
        for (;;) {
            const char* name = va_arg(args, const char*);
            if (!name || !*name)
                break;
            const char* value = va_arg(args, const char*);
            if (strcasecmp(name, "Accept-Encoding") == 0) {
                // The caller's choice replaces the engine's (a later call too).
                m_callerAcceptEncoding = true;
                dropOwnAcceptEncoding();
            }
            const std::string line = std::string(name) + ": " + (value ? value : "");
            if (curl_slist* grown = curl_slist_append(m_headers, line.c_str()))
                m_headers = grown;
        }
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        break;
    }
    case RO_IF_MODIFIED_SINCE: {
        const long since = va_arg(args, long);
        curl_easy_setopt(m_easy, CURLOPT_FILETIME, 1L);
        if (since != 0 && since != -1) {
            curl_easy_setopt(m_easy, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
            curl_easy_setopt(m_easy, CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(since));
        }
        break;
    }
    case RO_NO_REUSE:
        curl_easy_setopt(m_easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(m_easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(m_easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
        break;
    case RO_BUFFER_SIZE: {
        // libcurl's own bounds: CURL_MAX_WRITE_SIZE and CURL_MAX_READ_SIZE.
        const long bytes = std::clamp(va_arg(args, long), 16L * 1024, 512L * 1024);
        curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, bytes);
        break;
    }
    case RO_LOW_SPEED_TIME: {
        const int seconds = va_arg(args, int);
        if (seconds > 0) {  // the limit can be shortened, never switched off
            curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
        }
        break;
    }
    default:
        break;
    }
}

intptr_t HESessionInfo::info(int type) {
    if (!m_easy)
        return 0;
    switch (type) {
    case GI_CONTENT_LENGTH: {
        // The whole 64-bit length: bodies of several gigabytes are common.
        curl_off_t length = -1;
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return static_cast<intptr_t>(length);
    }
    case GI_LOCAL_IP:
        return reinterpret_cast<intptr_t>(m_details->localIp.c_str());
    case GI_SERVER_IP:
        return reinterpret_cast<intptr_t>(m_details->serverIp.c_str());
    case GI_NAMELOOKUP_MS:
        return MicrosecondsToMs(m_easy, CURLINFO_NAMELOOKUP_TIME_T);
    case GI_CONNECT_MS:
        return MicrosecondsToMs(m_easy, CURLINFO_CONNECT_TIME_T);
    case GI_STARTTRANSFER_MS:
        return MicrosecondsToMs(m_easy, CURLINFO_STARTTRANSFER_TIME_T);
    case GI_DOWNLOAD_SPEED: {
        curl_off_t speed = 0;
        curl_easy_getinfo(m_easy, CURLINFO_SPEED_DOWNLOAD_T, &speed);
        return ClampToInt32(speed);
    }
    case GI_FILETIME: {
        curl_off_t time = -1;
        curl_easy_getinfo(m_easy, CURLINFO_FILETIME_T, &time);
        return static_cast<intptr_t>(time);
    }
    case GI_RESPONSE_CODE: {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
    default:
        return 0;
    }
}

void HESessionInfo::updateFigures(bool withTimes) {
    if (!m_easy)
        return;
    RequestDetails& d = *m_details;
    if (withTimes) {
        d.totalTime = MicrosecondsToMs(m_easy, CURLINFO_TOTAL_TIME_T);
        d.nameLookupTime = MicrosecondsToMs(m_easy, CURLINFO_NAMELOOKUP_TIME_T);
        d.connectTime = MicrosecondsToMs(m_easy, CURLINFO_CONNECT_TIME_T);
        d.startTransferTime = MicrosecondsToMs(m_easy, CURLINFO_STARTTRANSFER_TIME_T);
        curl_off_t speed = 0;
        if (curl_easy_getinfo(m_easy, CURLINFO_SPEED_DOWNLOAD_T, &speed) == CURLE_OK)
            d.downloadSpeed = ClampToInt32(speed);
        speed = 0;
        if (curl_easy_getinfo(m_easy, CURLINFO_SPEED_UPLOAD_T, &speed) == CURLE_OK)
            d.uploadSpeed = ClampToInt32(speed);
    }
    if (d.responseTime == 0)
        d.responseTime = Util::TimeUtil::getTimeMs();
    if (d.serverIp.empty()) {
        char* ip = nullptr;
        if (curl_easy_getinfo(m_easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
            d.serverIp = ip;
    }
    if (d.localIp.empty()) {
        char* ip = nullptr;
        if (curl_easy_getinfo(m_easy, CURLINFO_LOCAL_IP, &ip) == CURLE_OK && ip && *ip) {
            d.localIp = ip;
            if (!d.serverIp.empty())
                AddressCache::remember(d.serverIp, d.localIp);
        } else if (!d.serverIp.empty()) {
            d.localIp = AddressCache::lookup(d.serverIp);
        }
    }
}

void HESessionInfo::progressFigures(double& total, double& done, double& speed) {
    curl_off_t t = 0, n = 0, s = 0;
    if (m_details->method == HM_GET) {
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t);
        curl_easy_getinfo(m_easy, CURLINFO_SIZE_DOWNLOAD_T, &n);
        curl_easy_getinfo(m_easy, CURLINFO_SPEED_DOWNLOAD_T, &s);
    } else {
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &t);
        curl_easy_getinfo(m_easy, CURLINFO_SIZE_UPLOAD_T, &n);
        curl_easy_getinfo(m_easy, CURLINFO_SPEED_UPLOAD_T, &s);
    }
    total = t > 0 ? static_cast<double>(t) : 0.0;
    done = n > 0 ? static_cast<double>(n) : 0.0;
    speed = s > 0 ? static_cast<double>(s) : 0.0;
}

void HESessionInfo::pieceCodes(int& code, int& subCode) {
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        code = HE_ERR_HTTP_STATUS;
        subCode = static_cast<int>(status);
    } else {
        code = 0;
        subCode = 0;
    }
}

void HESessionInfo::noteHeader(const char* line, size_t size) {
    std::string value;
    if (size >= 5 && std::strncmp(line, "HTTP/", 5) == 0) {
        // A new response (after a redirect or an interim 100): its own headers count.
        m_contentEncoding.clear();
        m_bodyStarted = false;
    } else if (Util::HttpHeaderValue(line, size, "Content-Encoding:", value)) {
        if (!m_contentEncoding.empty())
            m_contentEncoding += ", ";
        m_contentEncoding += value;
    }
}

size_t HESessionInfo::deliverBody(char* buffer, size_t size, size_t count) {
    int code = 0;
    int subCode = 0;
    pieceCodes(code, subCode);
    const RequestDetails& d = *m_details;
    if (!m_bodyStarted) {
        m_bodyStarted = true;
        m_decoder.reset(m_contentEncoding);
    }
    const BodyDecoder::Kind kind = m_decoder.kind();
    // An error page in an encoding the engine cannot undo goes on as it came:
    // the status is the outcome either way.
    if (kind == BodyDecoder::Kind::Identity || (kind == BodyDecoder::Kind::Unsupported && code != 0))
        return m_engine->OnWriteData(d.id, buffer, static_cast<unsigned int>(size), static_cast<unsigned int>(count),
                                     code, subCode, d.userData);
    const size_t bytes = size * count;
    const auto hand = [&](const char* piece, size_t pieceBytes) {
        const auto n = static_cast<unsigned int>(pieceBytes);
        return m_engine->OnWriteData(d.id, const_cast<char*>(piece), 1, n, code, subCode, d.userData) == n;
    };
    switch (m_decoder.feed(buffer, bytes, hand)) {
    case BodyDecoder::Result::Ok:
        return bytes;
    case BodyDecoder::Result::Refused:
        return 0;  // the listener's refusal fails the transfer, as for a plain body
    case BodyDecoder::Result::Corrupt:
        break;
    }
    if (code != 0)
        return bytes;  // an error page that does not decode is dropped; the status stands
    if (m_bodyFault == 0) {
        m_bodyFault = CURLE_BAD_CONTENT_ENCODING;
        TVR_LOG_WARN("HttpPorter") << "HESessionInfo | request " << d.id << ": the body is not what its "
                                   << "Content-Encoding \"" << m_contentEncoding << "\" says, or an encoding "
                                   << "the engine cannot undo; the transfer fails";
    }
    return 0;
}

size_t HESessionInfo::HeaderCallback(char* buffer, size_t size, size_t count, void* arg) {
    auto* self = static_cast<HESessionInfo*>(arg);
    self->updateFigures(false);
    self->noteHeader(buffer, size * count);
    const RequestDetails& d = *self->m_details;
    // Nobody listening takes nothing: the line is accepted, not a reason to fail.
    if (self->m_engine->OnHeaderData.IsEmpty())
        return size * count;
    return self->m_engine->OnHeaderData(d.id, buffer, static_cast<unsigned int>(size),
                                        static_cast<unsigned int>(count), 0, 0, d.userData);
}

size_t HESessionInfo::WriteCallback(char* buffer, size_t size, size_t count, void* arg) {
    auto* self = static_cast<HESessionInfo*>(arg);
    if (self->m_engine->OnWriteData.IsEmpty())
        return size * count;  // nobody wants the body: dropped, the transfer goes on
    return self->deliverBody(buffer, size, count);
}

int HESessionInfo::PrereqCallback(void* arg, char*, char*, int, int) {
    auto* self = static_cast<HESessionInfo*>(arg);
    char* url = nullptr;
    curl_easy_getinfo(self->m_easy, CURLINFO_EFFECTIVE_URL, &url);
    if (IsHttpsUrl(url)) {
        self->m_sawHttps = true;
    } else if (self->m_sawHttps) {
        TVR_LOG_WARN("HttpPorter") << "HESessionInfo | refused a redirect from HTTPS to HTTP: "
                                   << Util::LogMask::url(url ? url : "");
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

CURLcode HESessionInfo::SslContextCallback(CURL*, void* sslContext, void* arg) {
    const auto* self = static_cast<HESessionInfo*>(arg);
    return TlsTrust::addTo(static_cast<SSL_CTX*>(sslContext), self->m_caFile) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

}  // namespace httpengine
