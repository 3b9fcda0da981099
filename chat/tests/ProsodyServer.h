#pragma once
// A real XMPP server for tests: prosody as a child process in a temporary folder,
// on 127.0.0.1 and a free port, with TLS on a localhost certificate signed by a
// test CA made here, and accounts made with prosodyctl.
#include <string>
#include <vector>
#include <sys/types.h>

class ProsodyServer {
public:
    // caFrom: the folder of another server whose test CA signs this one's
    // certificate too (so clients need trust one CA only); empty makes a new CA.
    explicit ProsodyServer(const std::string& caFrom = std::string());
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    // Makes the folder, certificates and configuration and starts the server;
    // empty on success, otherwise what went wrong.
    std::string Start();
    // Stops the server (SIGTERM, then SIGKILL); the folder stays until destruction.
    void Stop();
    bool AddUser(const std::string& name, const std::string& password);

    int port() const { return m_port; }
    std::string caFile() const { return m_dir + "/ca.crt"; }
    std::string dir() const { return m_dir; }

private:
    std::string m_caFrom;
    std::string m_dir;
    std::string m_config;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Runs a program with its arguments (no shell); true when it exits with 0.
bool RunProgram(const std::vector<std::string>& argv, const std::string& outputFile = std::string());
