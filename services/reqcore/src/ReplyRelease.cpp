/*
 * Owns the C-heap tag blocks that travel with result messages, and the release of those messages.
 * Tag blocks come from calloc or malloc. ReleaseRequestUserData frees them after running the
 * block's own release function. ReleaseReplyParams is the callback the parsers attach to each
 * result: with queued false it frees the payload through the free function carried in cbContext
 * and releases the tag. ReleaseUnpostedResult replays that callback for a result that never
 * reached the queue.
 */
#include "ReplyRelease.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "util/StringEncoding.h"

RequestUserData* CopyRequestUserData(const RequestUserData* source)
{
    if (source == nullptr)
        return nullptr;
    auto* copy = static_cast<RequestUserData*>(std::malloc(sizeof(RequestUserData)));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, source, sizeof(RequestUserData));
    // Handlers compare the tag as a C string; a caller's unterminated tag must not
    // make them read on into the words that follow it.
    copy->tag[sizeof(copy->tag) - 1] = '\0';
    return copy;
}

RequestUserData* NewRequestUserData(const char* tag)
{
    auto* block = static_cast<RequestUserData*>(std::calloc(1, sizeof(RequestUserData)));
    if (block == nullptr || tag == nullptr)
        return block;
    // strnlen bounds the read by the field size. utf8Prefix then keeps at most sizeof(tag) - 1
    // bytes without splitting a character, so the last byte stays the zero that calloc wrote.
    const std::string_view text(tag, strnlen(tag, sizeof(block->tag)));
    const std::string_view kept = Util::StringEncoding::utf8Prefix(text, sizeof(block->tag) - 1);
    std::memcpy(block->tag, kept.data(), kept.size());
    return block;
}

void ReleaseRequestUserData(RequestUserData* block)
{
    if (block == nullptr)
        return;
    if (block->release != nullptr)
        block->release(block, &block->data1, &block->data2);
    std::free(block);
}

extern "C" void ReleaseReplyParams(uint32_t /*hcode*/, void*& /*param0*/, void*& param1, void*& param2,
                                   void*& param3, bool queued, void* cbContext)
{
    if (queued)
        return;
    if (cbContext != nullptr && param1 != nullptr) {
        auto payloadFree = reinterpret_cast<PFN_ReplyPayloadFree>(cbContext);
        // param2 carries the record count as a pointer-sized integer; it is narrowed back to the
        // int32_t that the free function takes.
        payloadFree(param1, static_cast<int32_t>(reinterpret_cast<intptr_t>(param2)));
        param1 = nullptr;
    }
    if (param3 != nullptr) {
        ReleaseRequestUserData(static_cast<RequestUserData*>(param3));
        param3 = nullptr;
    }
}

bool PayloadIsWideString(uint32_t msgId, int32_t cmd, PFN_ReplyPayloadFree payloadFree)
{
    if (msgId == E_EVENT_HCODE_TVR_CMD_LOGIN)
        return true;
    // A success payload counts as a wide string only when no free function came with it; a payload
    // with its own free function was already freed by the callback.
    if (msgId != E_EVENT_HCODE_TVR_CMD_SUCCESS || payloadFree != nullptr)
        return false;
    switch (cmd) {
    case E_TVRCMD_PARAMO_PING_SESSION:
    case E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES:
    case E_TVRCMD_PARAMO_REPORT_MY_GAME_PLAY_TIME:
    case E_TVRCMD_PARAMO_CHECK_PURCHASE_GAME:
    case E_TVRCMD_PARAMO_CLIENT_UUID:
    case E_TVRCMD_PARAMO_REGISTER_CLIENT:
        return true;
    default:
        return false;
    }
}

void ReleaseUnpostedResult(const RespRecord& result)
{
    // The record is packed into the callback's parameters in the order OnResponse receives them,
    // so either callback can run on it unchanged.
    void* param0 = reinterpret_cast<void*>(static_cast<intptr_t>(result.cmd));
    void* param1 = result.payload;
    void* param2 = reinterpret_cast<void*>(static_cast<intptr_t>(result.count));
    void* param3 = result.userData;
    void* cbContext = reinterpret_cast<void*>(result.payloadFree);
    // After the callback, param1 is still set only when no free function took the payload, which
    // is the case the wide-string check below handles.
    if (result.cleanup != nullptr) {
        result.cleanup(result.msgId, param0, param1, param2, param3, false, cbContext);
    } else {
        ReleaseReplyParams(result.msgId, param0, param1, param2, param3, false, cbContext);
    }
    // A text has no free function: its consumer would have deleted it.
    if (param1 != nullptr && PayloadIsWideString(result.msgId, result.cmd, result.payloadFree))
        delete static_cast<std::wstring*>(param1);
}
