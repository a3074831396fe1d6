#ifndef EW_HUBPROTOCOL_H
#define EW_HUBPROTOCOL_H
// The text side of the hub protocol as the hub client reads it: lines out
// of received chunks, the words of a line, and the partner's commands.
//
// The partner's commands ("cmd tcl COMMAND") are never evaluated as script
// text.  A command is split into words (blanks separate them; a word in
// double quotes is one word, without its quotes) and taken only when it is
// one of the commands that an instance sends its partner, with arguments
// of the kinds that command takes, and only by the role it is sent to
// (the teacher sends the trial and the sound objects, the student its
// footsteps, the trial's summary and what of its log was not saved):
//
//   both:     /sys/ew/client.regremoteobj ID PATH    PATH the partner's
//                                                     own node (below)
//   student:  /sys/ew/link.loadsndobj ID TYPE        TYPE one name (a type
//                                                     folder)
//             /sys/ew/link.deletesndobj ID
//             /sys/ew/link.setsndobjplaying ID BOOL
//             /sys/ew/link.settarget ID              (-1: no target)
//             /sys/ew/avstudent.step FOOT            (0, 1 or 2)
//             /sys/ew/avstudent.settarget PATH       ("" or a PATH bound
//                                                     to the partner's ID)
//             /sys/ew/avstudent.setevalmode N
//             /sys/ew/avstudent.setwalkenabled BOOL
//             /sys/ew/avstudent.starttrialtimer
//   teacher:  /sys/ew/avteacher.step FOOT
//             /sys/ew/avteacher.foundtarget TEXT     (one line, tabs allowed)
//             /sys/ew/avteacher.datanotsaved TEXT    (likewise)
//
// ID is a decimal 0 to 65535, N a decimal -1000 to 1000, BOOL "true",
// "false", "1" or "0".  A taken command carries the class its object must
// have and the roles that take it; it is run by the caller on the main
// thread (ewclient.h), which also sees that the ids and paths name the
// partner's own objects.

#include <cstddef>
#include <string>
#include <vector>

// Received bytes in, whole lines out.  A line ends with LF (a CR before
// it is dropped); a line that arrives over several receives comes out
// whole.  A line longer than MaxLine is dropped up to its end.
class ewLineBuffer {
public:
    static const size_t MaxLine = 65536;

    void append(const char* data, size_t length);
    // The next complete line; false when none is complete yet.
    bool next(std::string& line);
    // Bytes waiting for their line end.
    size_t pending() const { return buffer.size() - start; }
    void clear();
    // Lines dropped for their length so far.
    int getDropped() const { return dropped; }

private:
    std::string buffer;
    size_t start = 0;
    bool skipping = false;
    int dropped = 0;
};

// What the client traces of the hub's chunks: the token of the login's
// acknowledgement ("ack login TOKEN", the session's proof for its UDP
// address) is starred out, also when its line arrives in several chunks.
class ewHubTrace {
public:
    std::string redact(const char* data, size_t length);
    void clear();

private:
    std::string prefix;  // the current line's first bytes (up to 10)
    bool hiding = false;
};

// A hub line: the command word (before the first blank), the type word
// (the next one) and the data (the rest after the type's blank).
struct ewHubLine {
    std::string cmd;
    std::string type;
    std::string data;
};
ewHubLine ewParseHubLine(const std::string& line);

// The roles that take a partner's command (a bit each).
enum ewReceiver { ewToTeacher = 1, ewToStudent = 2, ewToBoth = 3 };

// A partner's command that passed the checks.
struct ewMirroredCommand {
    std::string object;     // "/sys/ew/link"
    std::string className;  // the class the object must be, "ewlink"
    std::string command;    // "loadsndobj"
    std::vector<std::string> args;
    int receivers = 0;      // ewReceiver bits
};

// Splits a command into words as above; false when a quote is not closed
// or a quoted word runs into another.
bool ewSplitCommandWords(const std::string& text, std::vector<std::string>& words);
// True when text is one of the partner's commands with fitting arguments;
// why tells the reason otherwise.
bool ewParseMirrored(const std::string& text, ewMirroredCommand& out, std::string* why = nullptr);

// A node path the partner may name: "/usr/share/scene/partner" or a path
// below it, or a path below "/usr/local/scene/sndobj"; its names are 1 to
// 64 letters, digits, "_" or "-".
bool ewIsPartnerPath(const std::string& path);
// A node of the partner's avatar here: "/usr/share/scene/partner" or a
// path below it (the only nodes the partner binds its ids to by path; its
// sound objects are bound as they are made).
bool ewIsPartnerNodePath(const std::string& path);
// A sound type's name: one such name.
bool ewIsSoundTypeName(const std::string& type);

#endif
