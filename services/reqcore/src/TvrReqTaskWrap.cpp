#include "TvrReqTaskWrap.h"

#include <utility>

#include "ReplyRelease.h"

TvrReqTaskWrap::~TvrReqTaskWrap()
{
    ReleaseRequestUserData(std::exchange(userData, nullptr));
}

RequestUserData* TvrReqTaskWrap::TakeUserData()
{
    return std::exchange(userData, nullptr);
}
