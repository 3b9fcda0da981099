/*
 * Holds named creators of IPluginJsonCoder objects behind a mutex; createCmd copies the creator
 * under the lock and runs it outside, so a creator may itself register or unregister names without
 * deadlock.
 */
#include "comm/CmdWorkerFactory.h"

#include <exception>

#include "util/Log.h"

namespace ipc {

CmdWorkerFactory& CmdWorkerFactory::instace() {
    static CmdWorkerFactory factory;
    return factory;
}

bool CmdWorkerFactory::registerCmd(const std::string& name, Creator creator) {
    if (name.empty() || !creator)
        return false;
    std::lock_guard<std::mutex> g(m_lock);
    // emplace keeps the first creator of a name, so registering the name again gives false.
    return m_creators.emplace(name, std::move(creator)).second;
}

void CmdWorkerFactory::unregisterCmd(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    m_creators.erase(name);
}

boost::shared_ptr<IPluginJsonCoder> CmdWorkerFactory::createCmd(const std::string& name) {
    Creator creator;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_creators.find(name);
        if (it == m_creators.end())
            return {};
        creator = it->second;
    }
    // The shared pointer takes ownership of what the creator returns; an exception derived from
    // std::exception is logged and gives an empty pointer, as an unknown name does.
    try {
        return boost::shared_ptr<IPluginJsonCoder>(creator());
    } catch (const std::exception& e) {
        TVR_LOG_ERR("TvrComm") << "CmdWorkerFactory::createCmd | creator of " << name << " failed: " << e.what();
        return {};
    }
}

}  // namespace ipc
