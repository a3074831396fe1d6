#include "echowalk/ewhubprotocol.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Lines

void ewLineBuffer::append(const char* data, size_t length) {
    if (start > 0 && start == buffer.size()) {
        buffer.clear();
        start = 0;
    }
    buffer.append(data, length);
}

bool ewLineBuffer::next(std::string& line) {
    for (;;) {
        const size_t nl = buffer.find('\n', start);
        if (nl == std::string::npos) {
            // (A line may still end with a CR before its LF.)
            if (pending() > MaxLine + 1) {
                // Too long to be a line of ours: dropped up to its end.
                if (!skipping) ++dropped;
                skipping = true;
                buffer.clear();
                start = 0;
            } else if (start > MaxLine) {
                buffer.erase(0, start);
                start = 0;
            }
            return false;
        }
        size_t end = nl;
        if (end > start && buffer[end - 1] == '\r') --end;
        const bool tooLong = skipping || end - start > MaxLine;
        if (tooLong && !skipping) ++dropped;
        if (!tooLong) line.assign(buffer, start, end - start);
        start = nl + 1;
        skipping = false;
        if (!tooLong) return true;
    }
}

void ewLineBuffer::clear() {
    buffer.clear();
    start = 0;
    skipping = false;
}

std::string ewHubTrace::redact(const char* data, size_t length) {
    static const std::string loginAck = "ack login ";
    std::string out(data, length);
    for (char& c : out) {
        if (c == '\n' || c == '\r') {
            prefix.clear();
            hiding = false;
        } else if (hiding) {
            c = '*';
        } else if (prefix.size() < loginAck.size()) {
            prefix += c;
            hiding = prefix == loginAck;
        }
    }
    return out;
}

void ewHubTrace::clear() {
    prefix.clear();
    hiding = false;
}

ewHubLine ewParseHubLine(const std::string& line) {
    ewHubLine h;
    const size_t b1 = line.find(' ');
    h.cmd = line.substr(0, b1);
    if (b1 == std::string::npos) return h;
    const size_t b2 = line.find(' ', b1 + 1);
    h.type = line.substr(b1 + 1, b2 == std::string::npos ? std::string::npos : b2 - b1 - 1);
    if (b2 != std::string::npos) h.data = line.substr(b2 + 1);
    return h;
}

// ---------------------------------------------------------------------------
// The partner's commands

namespace {

enum Kind { Id, TargetId, Foot, Mode, Bool, PartnerNode, PathOrEmpty, Type, Text };

struct Entry {
    const char* object;
    const char* className;
    const char* command;
    std::vector<Kind> args;
    int receivers;
};

const Entry kMirrored[] = {
    {"/sys/ew/client", "ewclient", "regremoteobj", {Id, PartnerNode}, ewToBoth},
    {"/sys/ew/link", "ewlink", "loadsndobj", {Id, Type}, ewToStudent},
    {"/sys/ew/link", "ewlink", "deletesndobj", {Id}, ewToStudent},
    {"/sys/ew/link", "ewlink", "setsndobjplaying", {Id, Bool}, ewToStudent},
    {"/sys/ew/link", "ewlink", "settarget", {TargetId}, ewToStudent},
    {"/sys/ew/avteacher", "ewavteacher", "step", {Foot}, ewToTeacher},
    {"/sys/ew/avstudent", "ewavstudent", "step", {Foot}, ewToStudent},
    {"/sys/ew/avstudent", "ewavstudent", "settarget", {PathOrEmpty}, ewToStudent},
    {"/sys/ew/avstudent", "ewavstudent", "setevalmode", {Mode}, ewToStudent},
    {"/sys/ew/avstudent", "ewavstudent", "setwalkenabled", {Bool}, ewToStudent},
    {"/sys/ew/avstudent", "ewavstudent", "starttrialtimer", {}, ewToStudent},
    {"/sys/ew/avteacher", "ewavteacher", "foundtarget", {Text}, ewToTeacher},
    {"/sys/ew/avteacher", "ewavteacher", "datanotsaved", {Text}, ewToTeacher},
};

const size_t kMaxText = 1024;

bool decimal(const std::string& s, long lo, long hi) {
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i == s.size() || s.size() - i > 6) return false;
    long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    if (s[0] == '-') v = -v;
    return v >= lo && v <= hi;
}

bool isName(const std::string& s, size_t from, size_t to) {
    if (to <= from || to - from > 64) return false;
    for (size_t i = from; i < to; ++i) {
        const char c = s[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Every component after prefix is a name; at least minDepth of them.
bool namesBelow(const std::string& path, const std::string& prefix, int minDepth) {
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    if (at == path.size()) return minDepth == 0;
    if (path[at] != '/') return false;
    int depth = 0;
    while (at < path.size()) {
        const size_t from = at + 1;
        size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        if (!isName(path, from, to) || ++depth > 8) return false;
        at = to;
    }
    return depth >= minDepth;
}

bool fits(Kind k, const std::string& a) {
    switch (k) {
        case Id: return decimal(a, 0, 65535);
        case TargetId: return decimal(a, -1, 65535);
        case Foot: return decimal(a, 0, 2);
        case Mode: return decimal(a, -1000, 1000);
        case Bool: return a == "true" || a == "false" || a == "1" || a == "0";
        case PartnerNode: return ewIsPartnerNodePath(a);
        case PathOrEmpty: return a.empty() || ewIsPartnerPath(a);
        case Type: return ewIsSoundTypeName(a);
        case Text:
            if (a.size() > kMaxText) return false;
            for (unsigned char c : a)
                if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
            return true;
    }
    return false;
}

}  // namespace

bool ewIsPartnerPath(const std::string& path) {
    if (path.size() > 256) return false;
    return namesBelow(path, "/usr/share/scene/partner", 0) || namesBelow(path, "/usr/local/scene/sndobj", 1);
}

bool ewIsPartnerNodePath(const std::string& path) {
    return path.size() <= 256 && namesBelow(path, "/usr/share/scene/partner", 0);
}

bool ewIsSoundTypeName(const std::string& type) { return isName(type, 0, type.size()); }

bool ewSplitCommandWords(const std::string& text, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && text[i] == ' ') ++i;
        if (i == n) return true;
        if (text[i] == '"') {
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos) return false;
            // A quoted word stands alone.
            if (close + 1 < n && text[close + 1] != ' ') return false;
            words.push_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            size_t end = i;
            while (end < n && text[end] != ' ') {
                if (text[end] == '"') return false;
                ++end;
            }
            words.push_back(text.substr(i, end - i));
            i = end;
        }
    }
}

bool ewParseMirrored(const std::string& text, ewMirroredCommand& out, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    std::vector<std::string> words;
    if (!ewSplitCommandWords(text, words)) return fail("unbalanced quotes");
    if (words.empty()) return fail("empty command");
    const std::string& head = words[0];
    const size_t dot = head.rfind('.');
    if (dot == std::string::npos) return fail("not an object command");
    const std::string object = head.substr(0, dot);
    const std::string command = head.substr(dot + 1);
    for (const Entry& e : kMirrored) {
        if (object != e.object || command != e.command) continue;
        if (words.size() - 1 != e.args.size()) return fail("wrong number of arguments");
        for (size_t i = 0; i < e.args.size(); ++i)
            if (!fits(e.args[i], words[i + 1])) return fail("an argument does not fit");
        out.object = e.object;
        out.className = e.className;
        out.command = e.command;
        out.args.assign(words.begin() + 1, words.end());
        out.receivers = e.receivers;
        return true;
    }
    return fail("not a partner's command");
}
