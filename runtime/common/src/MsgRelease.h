#pragma once
// Ending a message that is not dispatched. Internal to the common library.
#include "IMsgQueue.h"

namespace IAPP_msgqueue {

// Tells the message's parameter callback, if any, that it was not dispatched or
// is done with; the record itself stays.
inline void TellReleased(TMSGDATA* msg) {
    if (msg->paramCallBack)
        msg->paramCallBack(msg->hcode, msg->param0, msg->param1, msg->param2, msg->param3, false,
                           msg->cbContext);
}

// Tells the message's parameter callback, if any, that it was not dispatched
// (its parameters are the poster's to free), then deletes the message.
inline void ReleaseUnqueued(TMSGDATA* msg) {
    TellReleased(msg);
    delete msg;
}

}  // namespace IAPP_msgqueue
