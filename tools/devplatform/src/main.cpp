// devplatform: the development platform server. See README.md beside this folder
// for the command line, the routes and the faults.
#include "DemoSeeder.h"
#include "DevPlatformServer.h"

#include <json/json.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Used unless --http-port or --https-port says otherwise; a port given as 0 lets the system pick a
// free one.
constexpr int kDefaultHttpPort = 18080;
constexpr int kDefaultHttpsPort = 18443;

void Usage(std::ostream& out) {
    out << "usage: devplatform [options]\n"
           "  --http-port N     HTTP port on 127.0.0.1 (default 18080; 0: a free port)\n"
           "  --https-port N    HTTPS port on 127.0.0.1 (default 18443; 0: a free port)\n"
           "  --data DIR        data folder: demo.json, tls/, served files (default ./devplatform-data)\n"
           "  --tls-dir DIR     folder of the test CA and server certificate (default DIR/tls)\n"
           "  --info-file FILE  write the ready line's JSON to FILE once both ports listen\n"
           "  --update-type T   the version check's update_type (NoUpdate, ManualUpdate, Silence, Force, Upgrade)\n"
           "  --update-from DIR the program folder the offered update package is built from\n"
           "                    (default: this program's folder)\n"
           "  --parent-pid PID  exit when that process (the parent) ends\n"
           "  --verbose         one line per request on standard error\n"
           "  --demo-games SET  seed the demo games over BitTorrent: none (default), small (all but\n"
           "                    the big one), all; data generated once in DIR/games\n"
           "  --tracker-port N  the demo games' tracker port on 127.0.0.1 (default 0: a free port)\n"
           "When both servers listen it prints one line to standard output:\n"
           "  DEVPLATFORM_READY {\"http_port\":...,\"https_port\":...,\"http_url\":...,\"https_url\":...,"
           "\"ca_file\":...,\"data_dir\":...,\"pid\":...}\n"
           "and runs until SIGTERM or SIGINT.\n";
}

// Base 10 with nothing after the digits: "8080" passes, while "80x", "-1" and "70000" fail.
bool ParsePort(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < 0 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

// Written to FILE.tmp and renamed, so a script watching FILE never reads a partial line; the
// stream closes at the end of the block, before the rename.
bool WriteInfoFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text << "\n";
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    devplatform::ServerOptions options;
    options.httpPort = kDefaultHttpPort;
    options.httpsPort = kDefaultHttpsPort;
    std::string infoFile;
    long parentPid = 0;
    devplatform::DemoSeeder::Set demoGames = devplatform::DemoSeeder::Set::None;
    int trackerPort = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Takes the next argument as this option's value and skips it in the loop; without a value
        // the program exits with status 2, as other bad arguments do.
        auto needValue = [&]() {
            if (!value) {
                std::cerr << "devplatform: " << arg << " needs a value\n";
                std::exit(2);
            }
            ++i;
            return value;
        };
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            return 0;
        } else if (arg == "--http-port") {
            if (!ParsePort(needValue(), options.httpPort)) {
                std::cerr << "devplatform: bad --http-port\n";
                return 2;
            }
        } else if (arg == "--https-port") {
            if (!ParsePort(needValue(), options.httpsPort)) {
                std::cerr << "devplatform: bad --https-port\n";
                return 2;
            }
        } else if (arg == "--data") {
            options.dataDir = needValue();
        } else if (arg == "--tls-dir") {
            options.tlsDir = needValue();
        } else if (arg == "--info-file") {
            infoFile = needValue();
        } else if (arg == "--update-type") {
            options.updateType = needValue();
        } else if (arg == "--update-from") {
            options.updateFrom = needValue();
        } else if (arg == "--parent-pid") {
            // Text that is no number gives 0 here, which leaves the parent watch off.
            parentPid = std::atol(needValue());
        } else if (arg == "--demo-games") {
            if (!devplatform::DemoSeeder::parseSet(needValue(), demoGames)) {
                std::cerr << "devplatform: --demo-games is none, small or all\n";
                return 2;
            }
        } else if (arg == "--tracker-port") {
            if (!ParsePort(needValue(), trackerPort)) {
                std::cerr << "devplatform: bad --tracker-port\n";
                return 2;
            }
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            std::cerr << "devplatform: unknown argument " << arg << "\n";
            Usage(std::cerr);
            return 2;
        }
    }

    if (parentPid > 0) {
        // The death signal is set before getppid is compared, so a parent that ended just before
        // prctl is still caught by the check.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parentPid)
            return 0;  // the parent is already gone
    }
    // The signals that end the server are taken by sigwait below; every thread
    // inherits the mask. A peer that goes away mid-write must not kill the server.
    sigset_t stopSignals;
    // Blocked before server.start, so the server and seeder threads inherit a mask without these
    // signals and only sigwait in main receives them.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed socket then fails with EPIPE instead of raising a signal that ends the
    // process.
    signal(SIGPIPE, SIG_IGN);

    devplatform::DevPlatformServer server;
    std::string error;
    // A failed start exits with status 1, argument errors with 2 and a normal stop with 0.
    if (!server.start(options, error)) {
        std::cerr << "devplatform: " << error << "\n";
        server.stop();
        return 1;
    }

    const devplatform::ServerInfo& info = server.info();
    devplatform::DemoSeeder seeder;
    if (!seeder.start(info.dataDir, demoGames, trackerPort, error)) {
        std::cerr << "devplatform: demo games: " << error << "\n";
        seeder.stop();
        server.stop();
        return 1;
    }
    Json::Value ready = devplatform::ServerInfoJson(info);
    ready["pid"] = static_cast<Json::Int64>(getpid());
    // The tracker and demo game fields appear only when seeding yields games; otherwise the ready
    // line is ServerInfoJson plus pid.
    if (!seeder.games().empty()) {
        ready["tracker_url"] = seeder.announceUrl();
        ready["seed_port"] = seeder.sessionPort();
        for (const auto& game : seeder.games())
            ready["demo_games"].append(static_cast<Json::Int64>(game.id));
    }
    Json::StreamWriterBuilder writer;
    // No indentation keeps the JSON on one line, as the one-line ready output requires.
    writer["indentation"] = "";
    const std::string line = Json::writeString(writer, ready);
    // The info file is written before the ready line is printed, so a reader of standard output
    // finds it already in place; a failed write is reported but does not stop the server.
    if (!infoFile.empty() && !WriteInfoFile(infoFile, line))
        std::cerr << "devplatform: cannot write " << infoFile << "\n";
    // endl flushes, so the line reaches a parent reading through a pipe without waiting for a full
    // buffer.
    std::cout << "DEVPLATFORM_READY " << line << std::endl;

    int signalNumber = 0;
    // Blocks until SIGTERM, SIGINT or SIGHUP arrives; the seeder is then stopped before the
    // server.
    sigwait(&stopSignals, &signalNumber);
    seeder.stop();
    server.stop();
    return 0;
}
