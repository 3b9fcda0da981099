#pragma once
// IPCContentImpl: a message body of a numeric sub-type and a wide text, with its
// JSON form for exchange between processes or plug-ins:
//   {"IPC_CONTENT_CONTENT":"<text in UTF-8>","IPC_CONTENT_SUB_TYPE":<n>,"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE"}
#include <cstdint>
#include <string>

#include "comm/CommExport.h"

enum E_IPC_TYPE : int32_t {
    E_IPC_TYPE_NONE = 0,
};

// No lock: an object, the process instance included, is used from one thread at
// a time.
class TVR_COMM_API IPCContentImpl {
public:
    IPCContentImpl() = default;
    IPCContentImpl(const IPCContentImpl&) = default;
    IPCContentImpl& operator=(const IPCContentImpl&) = default;
    ~IPCContentImpl() = default;

    // One instance of the process, made on the first call.
    static IPCContentImpl& GetInstance();

    E_IPC_TYPE getType() const { return m_type; }
    void setType(E_IPC_TYPE type) { m_type = type; }
    std::wstring getCotent() const { return m_content; }
    void setCotent(const std::wstring& content) { m_content = content; }

    // The compact JSON form, without a final newline. Always true.
    bool toString(std::string& out) const;
    // Reads the JSON form: the type marker, then the sub-type (stored at once),
    // then the content. False at the first of the three that is missing or of the
    // wrong kind, or when the text is no JSON object; what was read before stays.
    bool fromString(const std::string& text);

private:
    std::wstring m_content;
    E_IPC_TYPE m_type = E_IPC_TYPE_NONE;
};
