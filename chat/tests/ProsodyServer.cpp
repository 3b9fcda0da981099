/*
 * Runs a prosody XMPP server as a child process for tests. The constructor makes a private
 * temporary folder. Start fills the folder with certificates and a configuration, launches prosody
 * and polls until its port accepts connections. Stop ends the child, and the destructor also
 * deletes the folder. AddUser reads the configuration path that Start sets, so it works only after
 * Start. Every child process goes through Spawn, which takes no shell and sends the child's output
 * to a log file.
 */
#include "ProsodyServer.h"

#include "LoopbackPort.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// posix_spawnp takes the environment explicitly; passing the parent's lets the child inherit PATH
// and everything else.
extern char** environ;

namespace {

// Starts argv[0], looked up on PATH, and returns its pid, or -1 if it could not be started; it
// does not wait. Standard output and standard error both go to outputFile, or to /dev/null when
// that is empty, and standard input reads /dev/null.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outputFile.empty() ? std::string("/dev/null") : outputFile;
    // O_APPEND lets the openssl runs and prosodyctl all add to one setup.log instead of
    // overwriting one another.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // This runs after the open above, so descriptor 2 copies the log file; in the other order
    // stderr would copy the parent's stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp returns an error number rather than -1, so any nonzero result is mapped to -1.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

// Blocks until the child ends. A child killed by a signal counts as failure, just like a nonzero
// exit code.
bool RunProgram(const std::vector<std::string>& argv, const std::string& outputFile) {
    const pid_t pid = Spawn(argv, outputFile);
    if (pid < 0)
        return false;
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProsodyServer::ProsodyServer(const std::string& caFrom) : m_caFrom(caFrom) {
    // mkdtemp rewrites the XXXXXX in place. On failure m_dir stays empty, and Start then reports
    // it.
    char tmpl[] = "/tmp/tvr-prosody.XXXXXX";
    if (::mkdtemp(tmpl))
        m_dir = tmpl;
}

ProsodyServer::~ProsodyServer() {
    // The server is stopped before its folder is removed. The error_code overload keeps remove_all
    // from throwing inside a destructor.
    Stop();
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string ProsodyServer::Start() {
    if (m_dir.empty())
        return "no temporary folder";
    const std::string log = m_dir + "/setup.log";
    {
        // Used by the signing step below through -extfile, so the leaf certificate names localhost
        // as a subjectAltName.
        std::ofstream ext(m_dir + "/ext.cnf");
        ext << "subjectAltName=DNS:localhost\n";
    }
    if (!m_caFrom.empty()) {
        std::error_code ec;
        std::filesystem::copy_file(m_caFrom + "/ca.crt", m_dir + "/ca.crt", ec);
        std::filesystem::copy_file(m_caFrom + "/ca.key", m_dir + "/ca.key", ec);
        if (ec)
            return "cannot copy the test CA: " + ec.message();
    }
    // Short-circuit order: the CA is created only when none was copied, then the localhost key and
    // CSR, then the CA signs the CSR. The first failure skips the later steps. -CAcreateserial
    // writes its serial file next to ca.crt in this folder.
    if ((m_caFrom.empty() &&
         !RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_dir + "/ca.key",
                      "-out", m_dir + "/ca.crt", "-days", "2", "-subj", "/CN=Chat Test CA"}, log)) ||
        !RunProgram({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", m_dir + "/localhost.key", "-out",
                     m_dir + "/localhost.csr", "-subj", "/CN=localhost"}, log) ||
        !RunProgram({"openssl", "x509", "-req", "-in", m_dir + "/localhost.csr", "-CA", m_dir + "/ca.crt", "-CAkey",
                     m_dir + "/ca.key", "-CAcreateserial", "-out", m_dir + "/localhost.crt", "-days", "2",
                     "-extfile", m_dir + "/ext.cnf"}, log))
        return "openssl could not make the test certificates (see " + log + ")";
    {
        // The server presents its whole chain, up to the CA: gloox checks that the
        // last certificate it is shown is self-signed.
        std::ofstream chain(m_dir + "/chain.crt");
        chain << std::ifstream(m_dir + "/localhost.crt").rdbuf() << std::ifstream(m_dir + "/ca.crt").rdbuf();
    }

    // The port is picked before prosody binds to it, and the configuration below names it.
    m_port = tvrtest::UnusedLoopbackPort();
    m_config = m_dir + "/prosody.cfg.lua";
    std::filesystem::create_directories(m_dir + "/data");
    std::ofstream cfg(m_config);
    // run_as_root lets the tests run as root. Disabling s2s leaves only the client port.
    // c2s_require_encryption makes clients use TLS before they log in.
    cfg << "pidfile = \"" << m_dir << "/prosody.pid\"\n"
        << "data_path = \"" << m_dir << "/data\"\n"
        << "run_as_root = true\n"
        << "interfaces = { \"127.0.0.1\" }\n"
        << "c2s_ports = { " << m_port << " }\n"
        << "modules_enabled = { \"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"ping\" }\n"
        << "modules_disabled = { \"s2s\" }\n"
        << "authentication = \"internal_plain\"\n"
        << "c2s_require_encryption = true\n"
        << "ssl = { certificate = \"" << m_dir << "/chain.crt\"; key = \"" << m_dir << "/localhost.key\" }\n"
        << "log = { { levels = { min = \"info\" }, to = \"file\", filename = \"" << m_dir << "/prosody.log\" } }\n"
        << "VirtualHost \"localhost\"\n";
    cfg.close();

    // -F keeps prosody in the foreground, so the pid is the server itself and Stop can signal it.
    m_pid = Spawn({"prosody", "--config", m_config, "-F"}, m_dir + "/stdout.log");
    if (m_pid < 0)
        return "prosody could not be started";
    // Polls every 50 ms. Each round first tries a connection, then reaps the child if it has
    // exited. On timeout m_pid stays set, so Stop, and therefore the destructor, still ends the
    // process.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (tvrtest::AcceptsOnLoopback(m_port))
            return std::string();
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return "prosody ended at start-up (see " + m_dir + "/stdout.log)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "prosody did not listen within 30 s";
}

void ProsodyServer::Stop() {
    // Guards against signalling pid 0 or -1, which would reach a whole process group or every
    // process. It also makes a second Stop a no-op.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child lives. Polls every 20 ms; after 10 s it
    // sends SIGKILL and waits without a time limit.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
}

// Registers the account on the "localhost" host, which matches the VirtualHost in the
// configuration; prosodyctl's output goes to setup.log.
bool ProsodyServer::AddUser(const std::string& name, const std::string& password) {
    return RunProgram({"prosodyctl", "--config", m_config, "register", name, "localhost", password},
                      m_dir + "/setup.log");
}
