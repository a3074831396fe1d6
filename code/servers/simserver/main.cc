// simserver: the simulation server of multi-user Rollway (see simserver.h).

#include "simserver.h"

namespace {

// A number of bytes up to 1 PiB.
std::function<bool(const std::string&)> bytesInto(uint64_t& field) {
    // The setter holds a reference to the field, so the options object must outlive it. A value
    // that is refused leaves the field as it was.
    return [&field](const std::string& v) {
        long long n = 0;
        if (!serverOption::toInt(v, 0, 1ll << 50, n)) return false;
        field = (uint64_t)n;
        return true;
    };
}

}  // namespace

int main(int argc, char** argv) {
    simOptions o;
    // The help texts below are put together before parse() runs, so the numbers they show are the
    // defaults and not what the command line sets.
    std::vector<serverOption> all = serverOption::common(o);
    const std::vector<serverOption> own = {
        {"files", "DIR", "where the users' sent files go (" + o.filesDir + ")",
         [&o](const std::string& v) {
             o.filesDir = v;
             return !v.empty();
         }},
        {"max-file-bytes", "N", "largest file a user may send (" + std::to_string(o.maxFileBytes) + ")",
         bytesInto(o.maxFileBytes)},
        {"quota", "N",
         "bytes one user's files may take together, each in whole 4 KiB blocks, an empty one as one (" +
             std::to_string(o.quotaBytes) + ")",
         bytesInto(o.quotaBytes)},
        {"total-quota", "N",
         "bytes all users' files may take together, counted the same way (" + std::to_string(o.totalQuotaBytes) + ")",
         bytesInto(o.totalQuotaBytes)},
        {"create-limit", "N", "new accounts per host per hour (" + std::to_string(o.createLimit) + ")",
         serverOption::intInto(o.createLimit, 0, 1000000)},
        {"total-create-limit", "N",
         "new accounts per hour from all hosts together (" + std::to_string(o.totalCreateLimit) + ")",
         serverOption::intInto(o.totalCreateLimit, 0, 1000000)},
        {"datagram-rate", "N",
         "datagrams a second one session may send, a second's worth at once; more are dropped (" +
             std::to_string(o.datagramRate) + ")",
         serverOption::intInto(o.datagramRate, 1, 1000000)},
        {"resend", "S", "seconds between re-sent poses (1)", [&o](const std::string& v) {
             double s = 0;
             // The explicit test refuses 0, since the interval between re-sent poses must be
             // positive.
             if (!serverOption::toSeconds(v, 0.0, s) || s <= 0) return false;
             o.resendInterval = s;
             return true;
         }},
    };
    // The server's own options go in just before the last common one, which therefore stays last.
    // The common list must not be empty, or end() - 1 would be invalid.
    all.insert(all.end() - 1, own.begin(), own.end());
    int exitCode = 0;
    // The setters write into o while parsing, so the server is built only afterwards. When parse()
    // returns false the program ends here with the exit code it chose.
    if (!serverOption::parse(argc, argv, "simserver", "", all, exitCode)) return exitCode;
    simServer server(o);
    return server.serve();
}
