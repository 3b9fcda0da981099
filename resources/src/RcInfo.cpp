// The resource record and the exported bases of the resource manager.
#include "IRcMgr.h"

namespace RcMgr {

// A new record starts in RC_STATE_NONE until a load sets its state.
RcInfo::RcInfo(uint32_t recordId, int recordType, const std::wstring& recordUrl, const std::wstring& recordSavePath)
    : url(recordUrl), savePath(recordSavePath), id(recordId), state(RC_STATE_NONE), type(recordType)
{
}

RcInfo::~RcInfo() = default;

// The state goes through stateLock because the load thread sets it while callers read it; getType
// and getId take no lock.
int RcInfo::getState() const
{
    std::lock_guard<std::mutex> hold(stateLock);
    return state;
}

void RcInfo::setState(int newState)
{
    std::lock_guard<std::mutex> hold(stateLock);
    state = newState;
}

int RcInfo::getType() const
{
    return type;
}

uint32_t RcInfo::getId() const
{
    return id;
}

// True only for RC_STATE_AVAILABLE, read under the lock through getState.
bool RcInfo::available() const
{
    return getState() == RC_STATE_AVAILABLE;
}

// The exported interface bases get their special members defined out of line here.
IRcMgr::IRcMgr() = default;
IRcMgr::IRcMgr(const IRcMgr&) = default;
IRcMgr& IRcMgr::operator=(const IRcMgr&) = default;
IRcMgr::~IRcMgr() = default;

CRcManagerFactory::CRcManagerFactory() = default;
CRcManagerFactory::CRcManagerFactory(const CRcManagerFactory&) = default;
CRcManagerFactory& CRcManagerFactory::operator=(const CRcManagerFactory&) = default;
CRcManagerFactory::~CRcManagerFactory() = default;

}  // namespace RcMgr
