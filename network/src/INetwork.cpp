// The network service's factory and the delegate instantiation the library exports.
#include "INetwork.h"

#include "CTvrNetwork.h"

#include <boost/make_shared.hpp>

// The delegate type of the contract's notification members, exported whole so
// that every one of its members is in the library.
template class Util::Delegate<int(void*), Util::PolicySingleThreaded>;

namespace IAPP_interface {

boost::shared_ptr<INetwork> NetworkFactory::createNetwork(const char* logFilePath) {
    return boost::make_shared<network::CTvrNetwork>(logFilePath);
}

NetworkFactory& NetworkFactory::operator=(const NetworkFactory&) { return *this; }

}  // namespace IAPP_interface
