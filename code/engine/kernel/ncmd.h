#ifndef N_CMD_H
#define N_CMD_H
// Script command arguments, prototypes and command objects.
//
// A prototype string names a command's result types, its name and its
// argument types, joined by underscores: "v_setsimaddress_s",
// "b_getgrid_v", "fff_getpos_v".  Type letters: v void, b bool, i int,
// f float, s string, o object.  A handler reads its inputs with In() in
// order and writes its results with Out().

#include <string>
#include <vector>

#include "kernel/ntypes.h"

class nRoot;
class nCmd;

class nArg {
public:
    enum Type : char {
        Void = 'v',
        Int = 'i',
        Float = 'f',
        String = 's',
        Bool = 'b',
        Object = 'o',
    };

    nArg() = default;
    explicit nArg(Type t) : type(t) {}

    Type GetType() const { return type; }
    void SetType(Type t) { type = t; }

    void SetI(int v) { type = Int; i = v; }
    void SetF(float v) { type = Float; f = v; }
    void SetB(bool v) { type = Bool; b = v; }
    void SetS(const char* v) { type = String; s = v ? v : ""; }
    void SetS(const std::string& v) { type = String; s = v; }
    void SetO(nRoot* v) { type = Object; o = v; }

    int GetI() const { return i; }
    float GetF() const { return f; }
    bool GetB() const { return b; }
    const char* GetS() const { return s.c_str(); }
    const std::string& GetStr() const { return s; }
    nRoot* GetO() const { return o; }

    // The argument's value as script text (C locale numbers, "true"/"false").
    std::string ToString() const;

private:
    Type type = Void;
    int i = 0;
    float f = 0.0f;
    bool b = false;
    std::string s;
    nRoot* o = nullptr;
};

typedef void (*nCmdHandler)(void* object, nCmd* cmd);

class nCmdProto {
public:
    // Parses the prototype; IsValid() tells whether it was well-formed.
    nCmdProto(const char* proto, nFourCC id, nCmdHandler handler);

    bool IsValid() const { return valid; }
    const std::string& GetProtoDef() const { return protoDef; }
    const std::string& GetName() const { return name; }
    nFourCC GetId() const { return id; }
    nCmdHandler GetHandler() const { return handler; }
    // Type letters of inputs and outputs; "v" alone is stored as "".
    const std::string& GetInArgs() const { return inArgs; }
    const std::string& GetOutArgs() const { return outArgs; }
    int GetNumInArgs() const { return (int)inArgs.size(); }
    int GetNumOutArgs() const { return (int)outArgs.size(); }

    // A fresh command object with typed, zeroed arguments.
    nCmd* NewCmd() const;

    // Whether a float argument may arrive as NaN from a script ("nan"): the
    // command refuses such a value itself, with a line in the log, where
    // otherwise the script server refuses the word with a script error.
    void SetTakesNaN(bool b) { takesNaN = b; }
    bool TakesNaN() const { return takesNaN; }

    // Parse only: splits a prototype into out, name, in; false when malformed.
    static bool Parse(const std::string& proto, std::string& outArgs, std::string& name, std::string& inArgs);

private:
    std::string protoDef;
    std::string name;
    std::string inArgs;
    std::string outArgs;
    nFourCC id;
    nCmdHandler handler;
    bool valid = false;
    bool takesNaN = false;
};

class nCmd {
public:
    explicit nCmd(const nCmdProto* proto);

    const nCmdProto* GetProto() const { return proto; }
    nFourCC GetId() const { return proto->GetId(); }

    // Next input or output argument; both cursors start at 0.
    nArg* In();
    nArg* Out();
    void Rewind() { inCursor = 0; outCursor = 0; }

    int GetNumInArgs() const { return (int)in.size(); }
    int GetNumOutArgs() const { return (int)out.size(); }
    nArg& InArg(int i) { return in[(size_t)i]; }
    nArg& OutArg(int i) { return out[(size_t)i]; }

    // A handler that refuses what it was given says why: the script that
    // ran the command gets an error with this text (and no result).
    void SetError(const std::string& why) { error = why; }
    const std::string& GetError() const { return error; }

private:
    const nCmdProto* proto;
    std::vector<nArg> in;
    std::vector<nArg> out;
    size_t inCursor = 0;
    size_t outCursor = 0;
    std::string error;
};

#endif
