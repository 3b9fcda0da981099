#pragma once
// One transfer of an engine: its request record, its libcurl easy handle and
// everything the handle points at (header list, form parts, body copy).
//
// Thread: every member function runs on the engine's driver thread; the record
// is built by Request on the caller's thread and handed over through the
// driver's command queue before the driver touches it.
#include "BodyDecoder.h"
#include "IHttpEngine.h"

#include <curl/curl.h>

#include <boost/shared_ptr.hpp>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace httpengine {

class HESessionInfo {
public:
    // Transfer states; the driver's pass over its table acts on them.
    enum State : int32_t {
        HS_RUNNING = 1,    // pending (no easy handle yet) or running
        HS_STOPPING = 2,   // Cancel(id): report OnStopped, then release
        HS_DONE = 3,       // ended with code 0, not yet reported
        HS_REPORTING = 4,  // completion to report
        HS_FAILED = 5,     // failed (code -14 or -15), to report
    };

    HESessionInfo(const boost::shared_ptr<RequestDetails>& details, IHttpEngine* engine,
                  const ProxySettings& proxy, uint32_t proxyAuth);
    virtual ~HESessionInfo();
    HESessionInfo(const HESessionInfo&) = delete;
    HESessionInfo& operator=(const HESessionInfo&) = delete;

    // Configures an easy handle (spare, one that an ended transfer gave back, or
    // a new one when null) and adds it to multi; caFile is the engine's extra CA
    // file (empty: none). Returns the multi code; on anything but CURLM_OK the
    // handle is gone again.
    CURLMcode setUp(CURLM* multi, const std::string& caFile, CURL* spare = nullptr);
    // After OnStarted: hands the form parts to the handle (HM_POST_FORM only),
    // and asks for a compressed body unless the caller named the encodings it
    // accepts (an Accept-Encoding header of its own).
    void finishSetUp();
    // Removes the handle from multi, frees its header list and form parts and
    // gives the handle back (reset, for another transfer or for
    // curl_easy_cleanup); null when there was none.
    CURL* detach(CURLM* multi);

    // RequestOption with its values; see IHttpEngine.h for their types.
    void setOption(int option, va_list args);
    // GetInfoType figure of this transfer; 0 for an unknown type.
    intptr_t info(int type);

    // Fills serverIp, localIp and responseTime where still empty; with withTimes
    // also the four times and two speeds.
    void updateFigures(bool withTimes);
    // Reads download (HM_GET) or upload figures for OnProgress.
    void progressFigures(double& total, double& done, double& speed);

    // Why the body could not be taken (CURLE_BAD_CONTENT_ENCODING: it is not
    // what its Content-Encoding says), 0 when nothing went wrong; it is the
    // cause of libcurl's abort of the transfer.
    int bodyFault() const { return m_bodyFault; }
    // False when the body was compressed and its stream did not reach its end:
    // the body was cut short although the HTTP framing looked whole.
    bool bodyComplete() const { return m_decoder.complete(); }

    CURL* easy() const { return m_easy; }
    int32_t state() const { return m_state; }
    void setState(int32_t state) { m_state = state; }
    RequestDetails& details() { return *m_details; }
    const boost::shared_ptr<RequestDetails>& detailsPtr() const { return m_details; }
    IHttpEngine* engine() const { return m_engine; }
    int progressInterval() const { return m_progressInterval; }
    int64_t lastProgress() const { return m_lastProgress; }
    void setLastProgress(int64_t seconds) { m_lastProgress = seconds; }

private:
    static size_t HeaderCallback(char* buffer, size_t size, size_t count, void* session);
    static size_t WriteCallback(char* buffer, size_t size, size_t count, void* session);
    static int PrereqCallback(void* session, char* primaryIp, char* localIp, int primaryPort, int localPort);
    static CURLcode SslContextCallback(CURL* easy, void* sslContext, void* session);

    // Sets the body from a text the way Request does for the session's method.
    void applyBody(const std::string& text);
    void addFormFields(const std::string& text);
    void addFormPart(va_list args);
    curl_mime* mime();
    // The code and sub-code a body piece is passed with: -14 and the status once a
    // final status of 400 or above is known, else 0.
    void pieceCodes(int& code, int& subCode);
    // Notes the headers the body depends on (a new response starts over).
    void noteHeader(const char* line, size_t size);
    // Hands a piece of the body to OnWriteData, decoded; the result is libcurl's.
    size_t deliverBody(char* buffer, size_t size, size_t count);
    // Drops the engine's own Accept-Encoding line from the header list.
    void dropOwnAcceptEncoding();

    CURL* m_easy = nullptr;
    int32_t m_state = HS_RUNNING;
    boost::shared_ptr<RequestDetails> m_details;
    IHttpEngine* m_engine;
    curl_slist* m_headers = nullptr;
    curl_mime* m_form = nullptr;  // form parts; sent only for HM_POST_FORM
    bool m_hasFormParts = false;
    ProxySettings m_proxy;
    uint32_t m_proxyAuth;
    int m_progressInterval = 0;
    int64_t m_lastProgress = 0;
    std::string m_body;        // the body libcurl points at while the transfer lives
    std::string m_proxyAddress;
    std::string m_caFile;  // the engine's extra CA file, for the TLS context callback
    bool m_sawHttps = false;   // some hop of this transfer used HTTPS
    bool m_callerAcceptEncoding = false;  // the caller gave an Accept-Encoding header
    bool m_ownAcceptEncoding = false;     // the header list holds the engine's own
    std::string m_contentEncoding;  // Content-Encoding of the current response, comma-joined
    bool m_bodyStarted = false;     // a byte of the current response's body arrived
    BodyDecoder m_decoder;
    int m_bodyFault = 0;
};

}  // namespace httpengine
