// ewpairclient: a console program that exercises the CORBA interfaces of
// Echowalk's older multi-user layer.  An instructor and a student register
// with a CORBA name service, pair, send each other lines of text and share
// synchronised objects.
//
//   ewpairclient        the student: binds "studClient" in the name service,
//                       then sends each line typed to the instructor once
//                       paired
//   ewpairclient 2      both sides in this process; the line "go" moves a
//                       shared scene node 99 times and prints the
//                       student's replica of it
//   ewpairclient ARG    (any other argument) the instructor: binds
//                       "instrName", pairs with "studClient" and sends it
//                       each line typed
// "quit" (or the end of the input) ends a side, which then takes its name
// out of the name service (while the name is still its own).  Lines are
// read up to 255 characters; the rest of a longer line is dropped.
//
// Settings: the file "ewpairclient.cfg" in the working directory (missing:
// the defaults), lines "key=value" (blanks around "=" are allowed; a key
// not listed here is refused), keys
//   name-service        the name service's reference
//                       (default corbaloc:iiop:127.0.0.1:2809/NameService)
//   end-point           where this program's ORB listens
//                       (default giop:tcp:127.0.0.1:, loopback, any port)
//   all-interfaces      true lets the end point listen on every interface
//                       (no host, 0.0.0.0, ::, ::ffff:0.0.0.0); default
//                       false: refused
//   trace-level         omniORB's trace level (default 20)
//   dump-configuration  1 or 0: omniORB prints its configuration (default 1)
// The run log is "n_runlogs.txt" (student) or "n_runlogi.txt" (instructor)
// in the working directory.  The exit status is 0, or 1 when a side ended
// on an exception.

#include <omniORB4/CORBA.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "echowalk.hh"
#include "ewclients.h"
#include "ewsynched.h"
#include "hxmisc/persistentsettings.h"
#include "hxmisc/utils.h"
#include "hxorb.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "time/ntimeserver.h"

namespace {

std::mutex consoleMutex;

// One line on the console (any thread).
void console(const std::string& line) {
    std::lock_guard<std::mutex> l(consoleMutex);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// The next console line, at most 255 characters; false at the end of the
// input.
bool readLine(std::string& line) {
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 255) line.resize(255);
    return true;
}

const char* const kSettingsFile = "ewpairclient.cfg";

std::string trimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The ORB's settings from the settings file; false (with a line on the
// console) when the file or a value is bad.
bool loadSettings(nOrbSettings& s) {
    PersistentSettings file;
    file.setFilename(kSettingsFile);
    try {
        file.load();
    } catch (const FileException& e) {
        if (e.code == FileException::OPEN) return true;  // no file: the defaults
        console(std::string("ewpairclient: ") + kSettingsFile + ": " + e.message);
        return false;
    }
    // Keys and values as written by hand: blanks around "=" belong to
    // neither.  A key this program does not know is refused, never passed
    // over in silence.
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : file.getEntries()) {
        const std::string k = trimBlanks(key);
        if (k != "name-service" && k != "end-point" && k != "all-interfaces" && k != "trace-level" &&
            k != "dump-configuration") {
            console(std::string("ewpairclient: ") + kSettingsFile + ": unknown key \"" + k +
                    "\" (the keys are name-service, end-point, all-interfaces, trace-level, dump-configuration)");
            return false;
        }
        values[k] = trimBlanks(value);
    }
    auto has = [&](const char* key) { return values.count(key) != 0; };
    if (has("name-service") && !values["name-service"].empty()) s.nameService = values["name-service"];
    if (has("end-point") && !values["end-point"].empty()) s.endPoint = values["end-point"];
    if (has("all-interfaces")) {
        const std::string v = values["all-interfaces"];
        if (v != "true" && v != "false") {
            console(std::string("ewpairclient: ") + kSettingsFile + ": all-interfaces must be true or false: " + v);
            return false;
        }
        s.allInterfaces = v == "true";
    }
    for (auto [key, target] : {std::pair<const char*, int*>{"trace-level", &s.traceLevel},
                               std::pair<const char*, int*>{"dump-configuration", &s.dumpConfiguration}}) {
        if (!has(key)) continue;
        const std::string v = values[key];
        char* end = nullptr;
        long n = strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || n < 0 || n > 100) {
            console(std::string("ewpairclient: ") + kSettingsFile + ": " + key + " must be a number 0 to 100: " + v);
            return false;
        }
        *target = (int)n;
    }
    std::string why;
    if (!s.endPointIsSafe(&why)) {
        console(std::string("ewpairclient: ") + kSettingsFile + ": " + why);
        return false;
    }
    return true;
}

// The servants, released once the ORB has ended.
std::vector<PortableServer::ServantBase*> servants;

template <class T>
T* keep(T* servant) {
    servants.push_back(servant);
    return servant;
}

void caught(const CORBA::SystemException& e) {
    console(std::string("Caught Exception: ") + e._name() + " Completed: " + nOrb::completionName(e.completed()));
}

// A user exception is the answer of an operation that ran: it completed.
void caught(const CORBA::UserException& e) {
    console(std::string("Caught Exception: ") + e._name() + " Completed: " + nOrb::completionName(CORBA::COMPLETED_YES));
}

double now(nKernelServer* kernel) { return kernel->GetTimeServer()->GetTime(); }

bool startOrb(hxOrb* orb) {
    orb->setArgs({"InitRef", "NameService=corbaloc:iiop:127.0.0.1:2809/NameService", "dumpConfiguration", "1",
                  "traceLevel", "20"});
    orb->runOrb();
    // Checked once a second until the ORB is up.
    while (!orb->waitInitialized(1.0)) {
        const std::string error = orb->getStartError();
        if (!error.empty()) {
            console("The ORB did not start: " + error);
            return false;
        }
    }
    return true;
}

// Starts the ORB and runs one side; a CORBA exception ends the side with
// its line.  The side's result, or 1.
int runSide(hxOrb* orb, const std::function<int(PortableServer::POA_ptr)>& side) {
    if (!startOrb(orb)) return 1;
    try {
        PortableServer::POA_var poa = orb->getBidirPOA();
        return side(poa);
    } catch (const CORBA::SystemException& e) {
        caught(e);
    } catch (const CORBA::UserException& e) {
        caught(e);
    }
    return 1;
}

// At a side's normal end its name goes from the name service, so that the
// next program of the other side is not sent to an object that has gone;
// only while the name still names this side's object (another program of
// the same side may have bound it over meanwhile).
void unbindOwnName(CosNaming::NamingContextExt_ptr root, const char* name, CORBA::Object_ptr own) {
    try {
        CosNaming::Name_var n = root->to_name(name);
        CORBA::Object_var bound = root->resolve(n);
        if (bound->_is_equivalent(own)) root->unbind(n);
    } catch (const CosNaming::NamingContext::NotFound&) {
        // Gone already.
    } catch (const CORBA::Exception& e) {
        console(std::string("The name ") + name + " could not be removed: " + e._name());
    }
}

CosNaming::NamingContextExt_ptr rootContext(hxOrb* orb) {
    CosNaming::NamingContextExt_ptr root = orb->getRootNamingContext();
    if (CORBA::is_nil(root)) console("The name service is not a naming context.");
    return root;
}

int runStudent(hxOrb* orb, nKernelServer*) {
    return runSide(orb, [&](PortableServer::POA_ptr poa) {
        StudentClient* student = keep(new StudentClient(poa, console));
        echowalk::DirectClient_var ref = student->reference();
        CosNaming::NamingContextExt_var root = rootContext(orb);
        if (CORBA::is_nil(root)) return 1;
        CosNaming::Name_var name = root->to_name("studClient");
        root->rebind(name, ref);
        console("bound as studClient: waiting for the instructor (quit ends)");
        std::string line;
        while (readLine(line) && line != "quit") {
            if (student->hasPartner())
                student->sendMessageToPartner(line);
            else
                console("no partner yet: the line was not sent");
        }
        unbindOwnName(root, "studClient", ref);
        return 0;
    });
}

int runInstructor(hxOrb* orb, nKernelServer* kernel) {
    return runSide(orb, [&](PortableServer::POA_ptr poa) {
        InstructorClient* instructor = keep(new InstructorClient(poa, console));
        echowalk::DirectClient_var ref = instructor->reference();
        CosNaming::NamingContextExt_var root = rootContext(orb);
        if (CORBA::is_nil(root)) return 1;
        CosNaming::Name_var name = root->to_name("instrName");
        root->rebind(name, ref);

        CORBA::Object_var obj = root->resolve_str("studClient");
        echowalk::Client_var student = echowalk::Client::_narrow(obj);
        if (CORBA::is_nil(student)) {
            console("studClient is not an Echowalk client.");
            return 1;
        }
        student->requestPairing(ref);
        console("paired with the student: type lines for the student (quit ends)");

        CORBA::Any empty;
        ewSynchedObject* shared = SynchedObjectFactory::getInstance()->createSynchedObject(
            ref, echowalk::SynchedObject::_nil(), ewSynchedObject::kPlain, empty, poa, true);
        shared->addPartner(student);

        std::string line;
        for (int n = 1; readLine(line) && line != "quit"; ++n) {
            student->sendMessage(ref, line.c_str());
            shared->setId(n);
            shared->update(now(kernel));
        }
        unbindOwnName(root, "instrName", ref);
        return 0;
    });
}

int runPairedTest(hxOrb* orb, nKernelServer* kernel) {
    return runSide(orb, [&](PortableServer::POA_ptr poa) {
        InstructorClient* instructor = keep(new InstructorClient(poa, console));
        StudentClient* student = keep(new StudentClient(poa, console));
        echowalk::DirectClient_var iref = instructor->reference();
        echowalk::DirectClient_var sref = student->reference();
        iref->requestPairing(sref);

        SynchedObjectFactory* factory = SynchedObjectFactory::getInstance();
        CORBA::Any empty;
        ewSynchedObject* first =
            factory->createSynchedObject(iref, echowalk::SynchedObject::_nil(), ewSynchedObject::kPlain, empty, poa, true);
        echowalk::SynchedObject_var firstRef = first->reference();
        iref->registerSynchedObject(echowalk::DirectSynchedObject::_narrow(firstRef));

        CORBA::Any_var details = ewSynched3DNode::getCreationDetails("/usr/local/node1");
        ewSynchedObject* second = factory->createSynchedObject(iref, echowalk::SynchedObject::_nil(),
                                                               ewSynchedObject::kNode, details.in(), poa, true);
        echowalk::SynchedObject_var secondRef = second->reference();
        iref->registerSynchedObject(echowalk::DirectSynchedObject::_narrow(secondRef));
        console("instructor and student paired: type lines, go moves the shared node (quit ends)");

        std::string line;
        for (int n = 1; readLine(line) && line != "quit"; ++n) {
            if (line == "go") {
                for (int step = 1; step <= 99; ++step) {
                    second->setValue(step % 2 ? 100.0f : 0.0f);
                    second->update(now(kernel));
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    nRoot* replica = kernel->Lookup("/usr/local/node1_0");
                    if (replica && replica->IsA("n3dnode"))
                        dumpMatrix("paired node matrix", static_cast<n3DNode*>(replica)->GetM());
                    else
                        n_printf("paired node is null\n");
                }
            }
            sref->sendMessage(iref, line.c_str());
            first->setId(n);
            first->update(now(kernel));
        }
        return 0;
    });
}

const char kUsage[] =
    "usage: ewpairclient [2 | ARG]\n"
    "The console pairing client of Echowalk's older CORBA multi-user layer.\n"
    "  (no argument)  the student: binds \"studClient\" in the name service and sends each line typed\n"
    "                 to the instructor once paired\n"
    "  2              both sides in this process; the line \"go\" moves a shared node 99 times\n"
    "  ARG            (any other argument) the instructor: pairs with \"studClient\" and sends it each\n"
    "                 line typed\n"
    "\"quit\" or the end of the input ends a side.  Settings: ewpairclient.cfg in the working folder\n"
    "(name-service, end-point, all-interfaces, trace-level, dump-configuration).\n";

}  // namespace

int main(int argc, char** argv) {
    if (printUsageWhenAsked(argc, argv, kUsage)) return 0;
    auto* kernel = new nKernelServer;
    kernel->GetTimeServer()->StartTime();
    ewKernelScene scene(kernel);
    SynchedObjectFactory::initialize(&scene, nullptr);
    hxOrbRegister(kernel);
    auto* orb = static_cast<hxOrb*>(kernel->New("hxorb", "/sys/servers/orb"));

    nOrbSettings settings;
    int rc = 1;
    if (loadSettings(settings)) {
        orb->setSettings(settings);
        if (argc < 2) {
            console("student side");
            kernel->Log("n_runlogs.txt");
            rc = runStudent(orb, kernel);
        } else {
            console("instructor side");
            kernel->Log("n_runlogi.txt");
            rc = strcmp(argv[1], "2") == 0 ? runPairedTest(orb, kernel) : runInstructor(orb, kernel);
        }
    }
    orb->shutdown(true);
    SynchedObjectFactory::release();
    for (PortableServer::ServantBase* s : servants) s->_remove_ref();
    servants.clear();
    delete kernel;
    return rc;
}
