/*
 * Parses command prototypes and builds the argument lists that handlers read and write. A valid
 * nCmdProto keeps the type letters, and each nCmd made from it gets one typed nArg per letter,
 * which In() and Out() then hand out in order.
 */
#include "kernel/ncmd.h"

#include <charconv>
#include <cstdio>

#include "kernel/nroot.h"

namespace {
// "v" is valid only by itself: "fff" passes, "vf" and an empty string do not.
bool validTypes(const std::string& t) {
    if (t == "v") return true;
    for (char c : t) {
        if (c != 'b' && c != 'i' && c != 'f' && c != 's' && c != 'o') return false;
    }
    return !t.empty();
}
}  // namespace

std::string nArg::ToString() const {
    switch (type) {
        case Int: return std::to_string(i);
        case Float: {
            // Shortest text that reads back to the same float; never
            // locale-dependent.
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof(buf), f);
            // to_chars writes no terminating zero, so the end comes from r.ptr.
            return std::string(buf, r.ptr);
        }
        case Bool: return b ? "true" : "false";
        case String: return s;
        case Object: return o ? o->GetFullName() : std::string("null");
        case Void: break;
    }
    return std::string();
}

bool nCmdProto::Parse(const std::string& proto, std::string& outArgs, std::string& name, std::string& inArgs) {
    // Splitting at the first and last underscore lets the name contain some itself:
    // "v_set_pos_fff" gives "v", "set_pos" and "fff". The outputs are written only on success.
    size_t a = proto.find('_');
    size_t b = proto.rfind('_');
    if (a == std::string::npos || b == a) return false;
    std::string o = proto.substr(0, a);
    std::string n = proto.substr(a + 1, b - a - 1);
    std::string i = proto.substr(b + 1);
    if (n.empty() || !validTypes(o) || !validTypes(i)) return false;
    for (char c : n) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    outArgs = (o == "v") ? std::string() : o;
    inArgs = (i == "v") ? std::string() : i;
    name = n;
    return true;
}

nCmdProto::nCmdProto(const char* proto, nFourCC cmdId, nCmdHandler h)
    : protoDef(proto ? proto : ""), id(cmdId), handler(h) {
    valid = Parse(protoDef, outArgs, name, inArgs);
}

// The receiver owns the new command, which points back to this prototype and must not outlive it.
nCmd* nCmdProto::NewCmd() const { return new nCmd(this); }

nCmd::nCmd(const nCmdProto* p) : proto(p) {
    // The nArg::Type values are the type letters themselves, so the cast needs no table.
    for (char c : p->GetInArgs()) in.emplace_back((nArg::Type)c);
    for (char c : p->GetOutArgs()) out.emplace_back((nArg::Type)c);
}

// A handler that reads past its prototype gets a scratch argument rather
// than a null pointer.
static thread_local nArg scratchArg;

nArg* nCmd::In() {
    if (inCursor >= in.size()) { scratchArg = nArg(); return &scratchArg; }
    return &in[inCursor++];
}

nArg* nCmd::Out() {
    if (outCursor >= out.size()) { scratchArg = nArg(); return &scratchArg; }
    return &out[outCursor++];
}
