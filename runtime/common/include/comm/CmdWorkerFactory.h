#pragma once
// ipc::CmdWorkerFactory: makes the JSON coder of a command by the command's name.
#include <boost/shared_ptr.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "comm/CommExport.h"

namespace ipc {

// A command's coder between its fields and its JSON text.
class IPluginJsonCoder {
public:
    virtual ~IPluginJsonCoder() = default;
    virtual bool toString(std::string& out) = 0;
    virtual bool fromString(const std::string& text) = 0;
};

// Thread-safe: registration and creation take the factory's lock; a creator runs
// without it.
class TVR_COMM_API CmdWorkerFactory {
public:
    // Returns a new coder, or null.
    using Creator = std::function<IPluginJsonCoder*()>;

    // The one factory of the process, made on the first call.
    static CmdWorkerFactory& instace();

    // False (and nothing changes) for an empty name or creator, or a name that is
    // already registered.
    bool registerCmd(const std::string& name, Creator creator);
    void unregisterCmd(const std::string& name);
    // A new coder from the name's creator; empty when nothing is registered under
    // the name or the creator gave nothing.
    boost::shared_ptr<IPluginJsonCoder> createCmd(const std::string& name);

private:
    std::mutex m_lock;  // guards m_creators
    std::map<std::string, Creator> m_creators;
};

}  // namespace ipc
