/*
 * Writes an object and its children as script text that would build them again. SaveObjectToString
 * starts the text and saveTree recurses; each object's SaveCmds is handed this server, where
 * GetCmd supplies a command to fill in and PutCmd appends it as a line. The text gathers in the
 * member out, with indent as the current depth, so one server handles one save at a time.
 */
#include "kernel/npersistserver.h"

#include <cstdio>
#include <unistd.h>

#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "os/nsafefile.h"

std::string nPersistServer::QuoteWord(const std::string& w) {
    // An empty word needs quotes, or the argument would vanish from the line.
    if (w.empty()) return "\"\"";
    bool plain = true;
    for (char c : w) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\\' || c == '{' || c == '}' ||
            c == '[' || c == ']' || c == '$' || c == ';') {
            plain = false;
            break;
        }
    }
    if (plain) return w;
    std::string q = "\"";
    // The word a$b c becomes "a\$b c", quotes included. Braces force the quotes but need no
    // backslash inside them.
    for (char c : w) {
        switch (c) {
            case '"': q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '$': q += "\\$"; break;
            case '[': q += "\\["; break;
            case ']': q += "\\]"; break;
            case '\n': q += "\\n"; break;
            case '\r': q += "\\r"; break;
            case '\t': q += "\\t"; break;
            default: q += c; break;
        }
    }
    q += "\"";
    return q;
}

nCmd* nPersistServer::GetCmd(nRoot* obj, nFourCC id) {
    if (!obj || !obj->GetClass()) return nullptr;
    nCmdProto* p = obj->GetClass()->FindCmdById(id);
    if (!p) return nullptr;
    // The caller fills in the new command and hands it to PutCmd, which deletes it.
    return p->NewCmd();
}

bool nPersistServer::PutCmd(nCmd* cmd) {
    if (!cmd) return false;
    // Four spaces per level: at indent 1, a command setpos with the arguments 1 and 2 gives "
    // .setpos 1 2".
    std::string line(indent * 4, ' ');
    line += ".";
    line += cmd->GetProto()->GetName();
    for (int i = 0; i < cmd->GetNumInArgs(); ++i) {
        line += " ";
        line += QuoteWord(cmd->InArg(i).ToString());
    }
    line += "\n";
    out += line;
    // PutCmd owns the command from the call on, so the caller must not use it afterwards.
    delete cmd;
    return true;
}

void nPersistServer::saveTree(nRoot* o, int depth) {
    indent = depth;
    o->SaveCmds(this);
    for (nRoot* c = o->GetHead(); c; c = c->GetSucc()) {
        std::string pad((size_t)depth * 4, ' ');
        out += pad + "new " + c->GetClass()->GetName() + " " + QuoteWord(c->GetName()) + "\n";
        // The child is selected so that the lines that follow apply to it, and "sel .." goes back
        // to the parent before the next sibling.
        out += pad + "sel " + QuoteWord(c->GetName()) + "\n";
        saveTree(c, depth + 1);
        out += pad + "sel ..\n";
        indent = depth;
    }
}

std::string nPersistServer::SaveObjectToString(nRoot* o) {
    out.clear();
    indent = 0;
    if (!o) return out;
    // Held for the whole walk, so that other threads cannot change the tree through the kernel
    // meanwhile.
    std::lock_guard<std::recursive_mutex> lock(kernelServer->GetMutex());
    out += "# --- saved object tree ---\n";
    out += std::string("new ") + o->GetClass()->GetName() + " " + QuoteWord(o->GetName()) + "\n";
    out += "sel " + QuoteWord(o->GetName()) + "\n";
    saveTree(o, 1);
    out += "sel ..\n";
    std::string result;
    // Hands over the text without a copy and leaves out empty for the next save.
    result.swap(out);
    return result;
}

bool nPersistServer::SaveObject(nRoot* o, const char* fileName) {
    if (!o || !fileName || !*fileName) return false;
    // The text is complete in memory before the file is touched.
    std::string text = SaveObjectToString(o);
    return nReplaceFile(fileName, text).ok;
}

bool n_persist_init(nClass* cl, nKernelServer* ks) {
    // nroot must be registered by now, as AddClass aborts on an unknown superclass.
    ks->AddClass("nroot", cl);
    return true;
}

void* n_persist_new() { return n_new_object<nPersistServer>(); }
