/*
 * Hands back the live service object while anyone still holds it; otherwise makes a new one,
 * keeping only a weak reference to it.
 */
#include "CSDKManager.h"

#include <boost/make_shared.hpp>

namespace tolvaren {

boost::weak_ptr<ITolvaren> TvrFactory::mTvrPtr;

boost::shared_ptr<ITolvaren> TvrFactory::getTolvaren() {
    if (boost::shared_ptr<ITolvaren> live = mTvrPtr.lock())
        return live;
    boost::shared_ptr<ITolvaren> made = boost::make_shared<CSDKManager>();
    mTvrPtr = made;
    return made;
}

}  // namespace tolvaren
