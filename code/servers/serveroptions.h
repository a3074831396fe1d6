#ifndef SERVER_OPTIONS_H
#define SERVER_OPTIONS_H
// The command line of our servers (simserver, hubserver): the options every
// server takes, and a parser (getopt_long) that takes each server's own
// options beside them.
//
//   simOptions o;                              // derives from serverOptions
//   std::vector<serverOption> all = serverOption::common(o);
//   all.push_back({"files", "DIR", "where the users' sent files go (" + o.filesDir + ")",
//                  [&](const std::string& v) { o.filesDir = v; return !v.empty(); }});
//   int exitCode;
//   if (!serverOption::parse(argc, argv, "simserver", "", all, exitCode)) return exitCode;

#include <functional>
#include <string>
#include <vector>

// What every server is told; each server's options derive from it and set
// their own defaults.
struct serverOptions {
    std::string address = "127.0.0.1";
    // 0: a free port (the same number for TCP and UDP).
    int port = 0;
    std::string accountsFile;
    // When set, the port is written there once the server listens.
    std::string portFile;
    // Failed logins of one name from one host, and of any names from one
    // host, within the window (more than 0 seconds) before those logins are
    // refused.
    int loginFailures = 5;
    int hostLoginFailures = 50;
    double loginWindow = 60.0;
    // Logins from one host within the login window, counting those whose
    // passwords are being checked.
    int hostLogins = 60;
    // Connections at once, and from one host (a host at its limit, or the
    // server at its own, gives up its oldest connection that has not logged
    // in for a new one; with none such the new one is refused).
    int maxConnections = 512;
    int hostConnections = 128;
    // Seconds a connection may stay without logging in (after connecting
    // or logging out).
    double loginDeadline = 20.0;
    // Seconds a logged-in session may send nothing before it is ended as
    // if it had left (0: never).
    double silence = 0.0;
    // Lines a connection may send a second (ten seconds' worth at once);
    // faster ones wait unread, so the peer is slowed.
    int lineRate = 10;
    // MiB the server may hold for all connections together: the lines
    // being read and the answers not yet sent.  Past it the connections
    // that hold the most are closed.
    int connectionMemory = 64;
    bool quiet = false;
    // For tests: above 0 the server's clock stands still, and each SIGUSR1
    // moves it on by this many seconds, so that the test, not the speed of
    // the machine, decides when a deadline or a silence has passed.
    double testClock = 0.0;
};

struct serverOption {
    std::string name;  // without the leading "--"
    std::string arg;   // what its value is called in the help; "" for a switch
    std::string help;  // one line, its default in parentheses
    // Takes the value ("" for a switch); false when the value is bad.
    std::function<bool(const std::string&)> set;

    // The options of every server, bound to o; their help shows o's values
    // as the defaults, so o must hold the server's defaults.
    static std::vector<serverOption> common(serverOptions& o);

    // Parses argv.  True when the server is to start; otherwise exitCode is
    // what the program returns: 0 after --help (the usage on standard
    // output), 2 after a bad option or value (the reason and the usage on
    // standard error).  usageLines go below "usage: PROGRAM [options]".
    static bool parse(int argc, char** argv, const std::string& program, const std::string& usageLines,
                      const std::vector<serverOption>& options, int& exitCode);

    // Values: a whole decimal number within [low, high]; a number of
    // seconds, at least low (C locale).
    static bool toInt(const std::string& text, long long low, long long high, long long& out);
    static bool toSeconds(const std::string& text, double low, double& out);
    // A setter for an int or a number of seconds bound to a field.
    static std::function<bool(const std::string&)> intInto(int& field, long long low, long long high);
    static std::function<bool(const std::string&)> secondsInto(double& field, double low);
};

#endif
