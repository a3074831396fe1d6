/*
 * Turns a server's command line into fields of its options struct through a table of named
 * options. Each table entry carries its help text and a setter bound to one field, so the parser
 * knows nothing of the fields themselves. The common entries are built first, a server may append
 * its own, and parse then hands the whole table to getopt_long and calls the setter of each option
 * it meets. Parsing stops at the first error, and setters that have already run are not undone.
 */
#include "serveroptions.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Formats with %g so that a default of 60.0 reads "60" in the help, where std::to_string would
// give "60.000000".
std::string number(double v) {
    char text[32];
    snprintf(text, sizeof(text), "%g", v);
    return text;
}

void usage(FILE* to, const std::string& program, const std::string& usageLines,
           const std::vector<serverOption>& options) {
    fprintf(to, "usage: %s [options]\n", program.c_str());
    if (!usageLines.empty()) fprintf(to, "%s", usageLines.c_str());
    for (const serverOption& o : options) {
        std::string left = "  --" + o.name;
        if (!o.arg.empty()) left += " " + o.arg;
        // Help texts line up at column 24: "  --port N" is 10 characters and gets padded, while "
        // --connection-memory MIB" is 25 and gets a single space instead.
        if (left.size() < 24) left.resize(24, ' ');
        else left += " ";
        fprintf(to, "%s%s\n", left.c_str(), o.help.c_str());
    }
}

}  // namespace

// The whole text must be a number: for "12x" strtoll stops at the x, so *end is not zero and the
// value is refused. Overflow shows only in errno, hence the reset before the call. out is written
// only on success.
bool serverOption::toInt(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (errno || !end || *end || v < low || v > high) return false;
    out = v;
    return true;
}

bool serverOption::toSeconds(const std::string& text, double low, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = strtod(text.c_str(), &end);
    // strtod also accepts "inf" and "nan", and nan would pass v < low because comparisons with it
    // are false, so isfinite has to refuse them.
    if (errno || !end || *end || !std::isfinite(v) || v < low) return false;
    out = v;
    return true;
}

// The setter keeps a reference, so the field must outlive it. The cast to int loses nothing only
// while low and high themselves fit in an int.
std::function<bool(const std::string&)> serverOption::intInto(int& field, long long low, long long high) {
    return [&field, low, high](const std::string& v) {
        long long n = 0;
        if (!toInt(v, low, high, n)) return false;
        field = (int)n;
        return true;
    };
}

std::function<bool(const std::string&)> serverOption::secondsInto(double& field, double low) {
    return [&field, low](const std::string& v) { return toSeconds(v, low, field); };
}

std::vector<serverOption> serverOption::common(serverOptions& o) {
    // Capturing the reference parameter binds to the member of o itself, so the setter stays valid
    // after this helper returns.
    auto text = [](std::string& field) {
        return [&field](const std::string& v) {
            field = v;
            return !v.empty();
        };
    };
    // The help strings are built here, before any setter runs, so they keep showing the defaults
    // even when --help follows other options. The low bound of toSeconds is inclusive; options
    // that must be above 0 therefore add their own test after it.
    return {
        {"address", "ADDR", "IPv4 address to serve on (" + o.address + "; 0.0.0.0 for every interface)",
         text(o.address)},
        {"port", "N", "TCP and UDP port (" + std::to_string(o.port) + "; 0 picks a free one)",
         intInto(o.port, 0, 65535)},
        {"accounts", "FILE", "the accounts file (" + o.accountsFile + ")", text(o.accountsFile)},
        {"port-file", "FILE", "write the port there once serving", text(o.portFile)},
        {"login-failures", "N", "failed logins of one name from one host ...", intInto(o.loginFailures, 1, 1000000)},
        {"host-login-failures", "N", "... or of any names from one host ...",
         intInto(o.hostLoginFailures, 1, 1000000)},
        {"login-window", "S",
         "... within S seconds before those logins are refused (" + std::to_string(o.loginFailures) + ", " +
             std::to_string(o.hostLoginFailures) + ", " + number(o.loginWindow) + ")",
         [&o](const std::string& v) { return toSeconds(v, 0.0, o.loginWindow) && o.loginWindow > 0; }},
        {"host-logins", "N",
         "logins from one host within that window, those being checked counted (" + std::to_string(o.hostLogins) +
             ")",
         intInto(o.hostLogins, 1, 1000000)},
        {"max-connections", "N", "connections at once (" + std::to_string(o.maxConnections) + ")",
         intInto(o.maxConnections, 1, 100000)},
        {"host-connections", "N", "connections from one host (" + std::to_string(o.hostConnections) + ")",
         intInto(o.hostConnections, 1, 100000)},
        {"login-deadline", "S", "seconds a connection may stay without logging in (" + number(o.loginDeadline) + ")",
         [&o](const std::string& v) { return toSeconds(v, 0.0, o.loginDeadline) && o.loginDeadline > 0; }},
        {"silence", "S",
         "seconds a session may send nothing before it ends (" + number(o.silence) + (o.silence > 0 ? ")" : ": never)"),
         secondsInto(o.silence, 0.0)},
        {"line-rate", "N",
         "lines a connection may send a second, ten seconds' worth at once; faster ones wait unread (" +
             std::to_string(o.lineRate) + ")",
         intInto(o.lineRate, 1, 1000000)},
        {"connection-memory", "MIB",
         "MiB held for all connections together (lines being read, answers not yet sent); past it those "
         "holding the most are closed (" +
             std::to_string(o.connectionMemory) + ")",
         intInto(o.connectionMemory, 1, 1 << 20)},
        {"test-clock", "S",
         "for tests: the server's clock stands still and each SIGUSR1 moves it on by S seconds, said in the log",
         [&o](const std::string& v) { return toSeconds(v, 0.0, o.testClock) && o.testClock > 0; }},
        {"quiet", "", "no log lines", [&o](const std::string&) {
             o.quiet = true;
             return true;
         }},
    };
}

bool serverOption::parse(int argc, char** argv, const std::string& program, const std::string& usageLines,
                         const std::vector<serverOption>& options, int& exitCode) {
    // Each option's code is 256 plus its index, clear of the characters 'h', '?' and ':' that
    // getopt_long also returns; the third option gets 258 and is found again as options[2]. The
    // table borrows the name pointers, so options must stay unchanged during the loop.
    std::vector<option> table;
    for (size_t i = 0; i < options.size(); ++i)
        table.push_back({options[i].name.c_str(), options[i].arg.empty() ? no_argument : required_argument, nullptr,
                         (int)(256 + i)});
    table.push_back({"help", no_argument, nullptr, 'h'});
    // getopt_long finds the end of the table by this all-zero entry.
    table.push_back({nullptr, 0, nullptr, 0});
    optind = 0;  // from the start, even when called before
    opterr = 0;  // the reasons are ours
    for (;;) {
        int index = -1;
        // The leading ':' makes a missing value come back as ':' rather than '?', which lets the
        // message tell the two apart; the h accepts -h as well as --help.
        const int c = getopt_long(argc, argv, ":h", table.data(), &index);
        if (c == -1) break;
        if (c == 'h') {
            usage(stdout, program, usageLines, options);
            exitCode = 0;
            return false;
        }
        const char* shown = optind > 0 && optind <= argc ? argv[optind - 1] : "?";
        if (c == '?' || c == ':') {
            fprintf(stderr, "%s: %s %s\n", program.c_str(), c == ':' ? "no value for" : "unknown option", shown);
            usage(stderr, program, usageLines, options);
            exitCode = 2;
            return false;
        }
        const serverOption& o = options[(size_t)(c - 256)];
        // optarg is null for a switch, and a std::string must not be built from null.
        const std::string value = optarg ? optarg : "";
        // Setters run in command-line order, so the last of a repeated option wins.
        if (!o.set(value)) {
            fprintf(stderr, "%s: bad value for --%s: %s\n", program.c_str(), o.name.c_str(), value.c_str());
            usage(stderr, program, usageLines, options);
            exitCode = 2;
            return false;
        }
    }
    // Words that are neither options nor their values remain from optind on.
    if (optind < argc) {
        fprintf(stderr, "%s: unexpected argument %s\n", program.c_str(), argv[optind]);
        usage(stderr, program, usageLines, options);
        exitCode = 2;
        return false;
    }
    return true;
}
