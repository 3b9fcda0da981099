#pragma once
// The HTTP engine of libHttpPorter.so: HTTP and HTTPS requests over libcurl on a
// driver thread of the engine's own, reported through delegates.
//
// Life of an engine: createHttpEngine, bind the delegates, set options, Start,
// Request..., Stop (never from inside a delegate), unbind, release. Stop must come
// before the last reference goes.
//
// Per request the delegates fire, all on the engine's driver thread:
//   1. OnStarted (code and subCode 0) - unless libcurl refused the transfer; the
//      listener gives the per-request options (SetRequestOption) now;
//   2. OnHeaderData / OnWriteData / OnReadData / OnProgress while data moves;
//   3. one ending: OnErroredDetails + OnErrored (code -14 or -15), or
//      OnCompletedDetails + OnCompleted (code 0), or OnStopped after Cancel(id), or
//      none when the transfer was released by Cancel(0) or Stop;
//   4. OnWillRelease, always, as the last call for that id.
// A refused Request (result -1 or -2) fires nothing.
//
// Every delegate is a multi-threaded Util::Delegate: it fires while holding its own
// lock, and returns the newest binding's result, so each user binds exactly one
// listener to the three data delegates.
#include "comm/Delegate.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace httpengine {

enum HttpMethod : int32_t {
    HM_GET = 0,
    HM_POST = 1,       // the body text is the request body
    HM_POST_FORM = 2,  // multipart form: the body text is split into fields ("a=1&b=2"),
                       // and RO_FORM adds parts
    HM_DELETE = 3,     // no body is sent
};

// Results of Request and outcome codes of a transfer (RequestDetails::code).
enum HttpEngineCode : int32_t {
    HE_OK = 0,
    HE_REQ_FAILED = -1,        // Request: no URL, or the engine was not started
    HE_REQ_LIMIT = -2,         // Request: live transfers at the maximum (EO_MAX_SESSIONS)
    HE_ERR_HTTP_STATUS = -14,  // HTTP status 400 or above; subCode is the status
    HE_ERR_TRANSPORT = -15,    // libcurl failed; subCode is its CURLcode (CURLMcode when
                               // libcurl refused to take the transfer)
};

// Engine options (SetOption / GetOption); they apply to requests issued afterwards.
enum EngineOption : int32_t {
    EO_PROXY = 1,         // ProxySettings, size sizeof(ProxySettings)
    EO_MAX_SESSIONS = 2,  // int32_t, size 4: most live transfers (default 10; < 0 refuses all)
    EO_PROXY_AUTH = 3,    // uint32_t, size 4: libcurl proxy-auth mask (0: libcurl's default)
};

// Per-request options (SetRequestOption, from inside OnStarted only).
enum RequestOption : int32_t {
    RO_FORM = 0,                // (FormOption code, value)... FO_END: adds one form part
    RO_POST_DATA = 1,           // const char*: replaces the body (the engine copies it)
    RO_PROGRESS_INTERVAL = 2,   // int seconds: OnProgress at most that often (0: none)
    RO_HEADERS = 4,             // (const char* name, const char* value)... ended by a null or
                                // empty name; each pair is one "name: value" header
    RO_IF_MODIFIED_SINCE = 11,  // long seconds since 1970: ask for the file time; a time
                                // other than 0 and -1 makes the request conditional
    RO_NO_REUSE = 13,           // no value: fresh connection, no cached name resolution
    RO_LOW_SPEED_TIME = 15,     // int seconds: fail below 1 byte/s for that long
    RO_BUFFER_SIZE = 16,        // long bytes: the receive buffer (libcurl's 16 KiB by default;
                                // clamped to 16 KiB..512 KiB); large downloads read fewer times
};

// Codes of RO_FORM pairs: libcurl's form option codes (CURLFORM_*), with the type of
// the value that follows each code. A code outside 1..19 ends the part there.
enum FormOption : int32_t {
    FO_COPYNAME = 1,         // const char*
    FO_PTRNAME = 2,          // const char* (copied all the same)
    FO_NAMELENGTH = 3,       // long
    FO_COPYCONTENTS = 4,     // const char*
    FO_PTRCONTENTS = 5,      // const char* (copied all the same)
    FO_CONTENTSLENGTH = 6,   // long: length of the contents, or of a stream part
    FO_FILECONTENT = 7,      // const char* path: the part's contents come from that file
    FO_FILE = 10,            // const char* path: the file is uploaded as the part
    FO_BUFFER = 11,          // const char*: file name of a buffer part
    FO_BUFFERPTR = 12,       // const void*: the buffer
    FO_BUFFERLENGTH = 13,    // long: the buffer's length
    FO_CONTENTTYPE = 14,     // const char*
    FO_CONTENTHEADER = 15,   // const curl_slist*: extra part headers (copied)
    FO_FILENAME = 16,        // const char*
    FO_END = 17,             // no value: ends the part
    FO_STREAM = 19,          // PostFormStreamData*: bytes come from OnReadData
};

// Figures of a live transfer (GetInfo, from inside a delegate only).
enum GetInfoType : int32_t {
    GI_CONTENT_LENGTH = 3,    // announced download length in bytes, all 64 bits (-1: none)
    GI_LOCAL_IP = 5,          // const char* (as intptr_t), valid while the transfer lives
    GI_SERVER_IP = 6,         // const char* (as intptr_t), valid while the transfer lives
    GI_NAMELOOKUP_MS = 7,
    GI_CONNECT_MS = 8,
    GI_STARTTRANSFER_MS = 9,
    GI_DOWNLOAD_SPEED = 10,   // bytes per second
    GI_FILETIME = 11,         // seconds since 1970, -1 when unknown or not asked for
    GI_RESPONSE_CODE = 12,
};

// Kinds of OnDebugInfo texts; the engine itself never fires OnDebugInfo.
enum InfoTypeofDebugging : int32_t {
    IT_TEXT = 0,
    IT_HEADER_IN = 1,
    IT_HEADER_OUT = 2,
    IT_DATA_IN = 3,
    IT_DATA_OUT = 4,
    IT_SSL_DATA_IN = 5,
    IT_SSL_DATA_OUT = 6,
};

// One request, shared between the engine and its callbacks. The four times and two
// speeds are filled once, when the transfer ends; serverIp, localIp and
// responseTime at the first response header line or at the end, whichever comes
// first. A pointer handed to a delegate is valid only during the call.
struct RequestDetails {
    uint32_t id = 0;
    int32_t code = 0;             // HE_OK, HE_ERR_HTTP_STATUS, HE_ERR_TRANSPORT
    int32_t subCode = 0;          // 0, the HTTP status, or the libcurl code
    void* userData = nullptr;     // the caller's context given to Request
    std::string postData;         // the body given to Request
    std::string url;
    std::string extra;            // the caller's extra text, kept for it
    uint64_t startTime = 0;       // Util::TimeUtil::getTimeMs when the transfer was set up
    uint64_t responseTime = 0;    // ms when the first header line arrived (or the end)
    int32_t totalTime = 0;        // ms
    int32_t nameLookupTime = 0;   // ms
    int32_t connectTime = 0;      // ms
    int32_t startTransferTime = 0;  // ms until the first byte
    int32_t downloadSpeed = 0;    // bytes per second
    int32_t uploadSpeed = 0;      // bytes per second
    std::string serverIp;
    std::string localIp;
    HttpMethod method = HM_GET;

    RequestDetails() = default;
    // Null texts become empty.
    RequestDetails(unsigned int requestId, HttpMethod requestMethod, const char* requestUrl,
                   const char* requestPostData, const char* requestExtra, void* requestUserData)
        : id(requestId),
          userData(requestUserData),
          postData(requestPostData ? requestPostData : ""),
          url(requestUrl ? requestUrl : ""),
          extra(requestExtra ? requestExtra : ""),
          method(requestMethod) {}
    RequestDetails(const RequestDetails&) = default;
    RequestDetails& operator=(const RequestDetails&) = default;
    virtual ~RequestDetails() = default;
};

// Proxy of an engine (EO_PROXY); the engine copies it, and each request takes a copy
// of the engine's record when it is issued.
struct ProxySettings {
    int32_t type = 0;    // 0 none, 1 HTTP, any other value SOCKS5
    std::string host;
    int32_t port = 8080;
    std::string user;    // empty: no proxy credentials
    std::string password;
};

class IHttpEngine;

// A stream form part's source (FO_STREAM value). The caller keeps the record alive,
// through a boost::shared_ptr, for as long as the request lives; the engine asks for
// the part's bytes through engine->OnReadData with this id and userData.
struct PostFormStreamData {
    uint32_t id = 0;
    IHttpEngine* engine = nullptr;
    void* userData = nullptr;
};

class IHttpEngine {
public:
    IHttpEngine() = default;
    IHttpEngine(const IHttpEngine&) = default;             // copies the bindings
    IHttpEngine& operator=(const IHttpEngine&) = default;  // copies the bindings
    virtual ~IHttpEngine() = default;

    // Makes the driver thread and starts it. Once per engine.
    virtual void Start() = 0;
    // Ends the driver thread and waits for it; every live transfer gets only
    // OnWillRelease first. Not from inside a delegate.
    virtual void Stop() = 0;
    // Asks the driver thread to end without waiting.
    virtual void Shutdown() = 0;
    // Queues a request; any thread. *id 0 is replaced by the URL's hash (h = h*31 + c
    // over its bytes as signed chars). The id must differ from the ids of live
    // transfers (a duplicate is accepted and then dropped without any delegate).
    // postData and extra may be null. Returns HE_OK, HE_REQ_FAILED or HE_REQ_LIMIT.
    virtual int Request(unsigned int* id, const char* url, const char* postData, HttpMethod method,
                        const char* extra, void* userData) = 0;
    // Any thread. id != 0: stop that transfer (OnStopped, OnWillRelease); id 0:
    // release every live transfer (OnWillRelease only). Always -1.
    virtual int Cancel(unsigned int id) = 0;
    // EngineOption; a size that does not match leaves the option unchanged. Always -1.
    virtual int SetOption(int type, const void* value, unsigned int size, int flag) = 0;
    // EO_PROXY (size sizeof(ProxySettings)): pointer to the engine's record;
    // EO_MAX_SESSIONS; EO_PROXY_AUTH; anything else 0.
    virtual intptr_t GetOption(int type, unsigned int size) = 0;
    // RequestOption for the live transfer id; driver thread, from inside OnStarted.
    // Nothing happens when there is no such transfer. Always -1.
    virtual int SetRequestOption(unsigned int id, int option, ...) = 0;
    // GetInfoType of the live transfer id; driver thread, from inside a delegate.
    // 0 when there is none or the type is not listed; size is not used.
    virtual intptr_t GetInfo(unsigned int id, int type, unsigned int size) = 0;

    Util::Delegate<void(unsigned int id, InfoTypeofDebugging kind, const char* text, unsigned int size),
                   Util::PolicyMultiThreaded>
        OnDebugInfo;
    // Bytes of a stream form part: fill at most size*count bytes, return how many
    // (0 ends the part). code and subCode are 0.
    Util::Delegate<unsigned int(unsigned int id, void* buffer, unsigned int size, unsigned int count,
                                int code, int subCode, void* userData),
                   Util::PolicyMultiThreaded>
        OnReadData;
    // A piece of the response body: return size*count; anything else fails the
    // transfer (-15). While nothing is bound the body is dropped. Pieces of a
    // response whose status is 400 or above come with code -14 and the status.
    // The body is decoded: the engine asks for gzip or deflate unless the request
    // has an Accept-Encoding header of its own (RO_HEADERS), and undoes either
    // whenever a server sends it. A body that does not decode, or in another
    // encoding, fails the transfer (-15, CURLE_BAD_CONTENT_ENCODING); one whose
    // compressed stream was cut short too (-15, CURLE_PARTIAL_FILE). The
    // response's own headers (Content-Length, Content-Encoding) and OnProgress
    // count the encoded bytes.
    Util::Delegate<unsigned int(unsigned int id, void* buffer, unsigned int size, unsigned int count,
                                int code, int subCode, void* userData),
                   Util::PolicyMultiThreaded>
        OnWriteData;
    // A response header line: return size*count; anything else fails the transfer.
    // While nothing is bound the line is accepted.
    Util::Delegate<unsigned int(unsigned int id, void* buffer, unsigned int size, unsigned int count,
                                int code, int subCode, void* userData),
                   Util::PolicyMultiThreaded>
        OnHeaderData;
    Util::Delegate<void(unsigned int id, int code, int subCode, void* userData), Util::PolicyMultiThreaded>
        OnStarted;
    Util::Delegate<void(unsigned int id, int code, int subCode, void* userData), Util::PolicyMultiThreaded>
        OnErrored;
    Util::Delegate<void(unsigned int id, int code, int subCode, void* userData), Util::PolicyMultiThreaded>
        OnCompleted;
    Util::Delegate<void(unsigned int id, int code, int subCode, void* userData), Util::PolicyMultiThreaded>
        OnStopped;
    Util::Delegate<void(unsigned int id, int code, int subCode, void* userData), Util::PolicyMultiThreaded>
        OnWillRelease;
    Util::Delegate<void(unsigned int id, int code, int subCode, const RequestDetails* details, void* userData),
                   Util::PolicyMultiThreaded>
        OnErroredDetails;
    Util::Delegate<void(unsigned int id, int code, int subCode, const RequestDetails* details, void* userData),
                   Util::PolicyMultiThreaded>
        OnCompletedDetails;
    // At most once per progress interval, only when total or done is above 0: for
    // HM_GET the download's figures, for the other methods the upload's.
    Util::Delegate<void(unsigned int id, double total, double done, double speed), Util::PolicyMultiThreaded>
        OnProgress;
};

class HttpEngineFactory {
public:
    // A new, unstarted engine; every call makes a new one. Defined in libHttpPorter.so.
    static boost::shared_ptr<IHttpEngine> createHttpEngine();
};

}  // namespace httpengine
