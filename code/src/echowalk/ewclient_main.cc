// ewClient: the hub client (see ewclient.h).

#include "echowalk/ewclient.h"

#include <cstdlib>
#include <cstring>

#include "echowalk/ewapp.h"
#include "hxaudio/hxhawkvoiceserver.h"
#include "hxnetwork/hxnsimpacket.h"
#include "hxnetwork/hxntext.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"

// Runs the hub login and the paired session as a state machine driven by update(). A requested
// login opens the TCP connection, the hub's lines move the state on in handleServerHubMessage(),
// and the acknowledged trace leads to pairing. Once paired, positions and voice go out over UDP
// from the tick, while the partner's commands are queued there and run by renderRemoteObjects() on
// the frame. A failed login or a lost hub goes through disconnect(), which leaves the client Idle
// with fresh sockets until requestLogin() is called again.
nKernelServer* ewClient::kernelServer = nullptr;

namespace {

// These count calls of update(). At 10 ms a tick, a login has 1000 ticks or 10 seconds, positions
// go out every 100 ms and a keepalive every 60 seconds.
const int kLoginTicks = 1000;
const int kPositionTicks = 10;
const int kKeepaliveTicks = 6000;

// A word the hub's login line can carry.
bool isLineWord(const std::string& w) {
    // The limit is in bytes and inclusive: 128 pass, 129 do not.
    if (w.empty() || w.size() > 128) return false;
    // Read as unsigned char, so bytes from 0x80 up (UTF-8 letters) count as large values and pass,
    // where a signed char would make them negative and refuse them.
    for (unsigned char c : w)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

ewClient::ewClient() : refApp("/sys/ew/app"), refVoice("/sys/servers/hawkvoice"), refScript("/sys/servers/script") {
    // Has to be set before resetConnection(), which gives this address to both sockets.
    hubAddress = "localhost:1127";
    if (hxHawkVoiceServer* voice = refVoice.getOrNull()) voice->setCodec("gsm");
    resetConnection();
}

ewClient::~ewClient() {
    hubSocket.close();
    peerSocket.close();
}

// ---------------------------------------------------------------------------
// Texts

void ewClient::setUserName(std::string name) {
    std::lock_guard<std::mutex> l(textMutex);
    userName = std::move(name);
}

std::string ewClient::getUserName() {
    std::lock_guard<std::mutex> l(textMutex);
    return userName;
}

void ewClient::setPassword(std::string p) {
    std::lock_guard<std::mutex> l(textMutex);
    password = std::move(p);
}

void ewClient::setHubAddress(std::string address) {
    std::lock_guard<std::mutex> l(textMutex);
    // Sockets already set up keep their old address; the new one counts from the next
    // resetConnection(), which every login request causes.
    hubAddress = std::move(address);
}

std::string ewClient::getHubAddress() {
    std::lock_guard<std::mutex> l(textMutex);
    return hubAddress;
}

std::string ewClient::getError() {
    std::lock_guard<std::mutex> l(textMutex);
    return error;
}

void ewClient::setError(const std::string& text) {
    std::lock_guard<std::mutex> l(textMutex);
    error = text;
}

// ---------------------------------------------------------------------------
// The tick

void ewClient::requestLogin() {
    std::string user, pw;
    {
        // The lock ends with this block because setError() below takes the same mutex, which is
        // not recursive.
        std::lock_guard<std::mutex> l(textMutex);
        user = userName;
        pw = password;
    }
    // What the login line cannot carry is never sent.
    if (!isLineWord(user)) return setError("InvalidUserName");
    if (!isLineWord(pw)) return setError("InvalidPassword");
    setError("");
    // Set last, so the tick starts connecting only for texts that passed the checks and after the
    // old error is gone. The sockets are left to the tick.
    loginRequested = true;
}

void ewClient::update() {
    // The exchange reads and clears the flag in one step, so one request starts one attempt. A
    // request made while connected drops the old connection and starts over.
    if (loginRequested.exchange(false)) {
        connectToServerHub();
        // Comes after connectToServerHub(), whose reset puts the countdown to -1.
        loginCountdown = kLoginTicks;
    }
    // The hub is polled before anything is sent, so a state reached by a line of this tick already
    // counts below: a client that has just become Paired can send voice in the same tick.
    pollServerHubSock();
    pollPeerSock();
    if (++positionCounter >= kPositionTicks) {
        sendPositions();
        positionCounter = 0;
    }
    sendVoice();
    if (state == Connecting) {
        if (hubSocket.isConnected()) {
            n_printf("  ** connected to server hub\n");
            login();
        } else if (hubSocket.isEndOfStream()) {
            n_printf("  !!!   Could not connect to the server hub  !!  \n");
            setError("ConnectFailed");
            disconnect();
        }
    }
    // The countdown covers everything from the request to the acknowledged trace. It drops from
    // 1000 to 999 in the tick of the request, reaches 0 after 1000 ticks and ends the attempt on
    // the next one. At -1 no login is running and neither branch is taken.
    if (!traced) {
        if (loginCountdown == 0) {
            n_printf("  !!!   Login TIMEOUT !!  \n");
            // An error already recorded says more than a timeout, so it is kept.
            if (getError().empty()) setError("Timeout");
            disconnect();
        } else if (loginCountdown > 0) {
            --loginCountdown;
        }
    }
    if (hxHawkVoiceServer* voice = refVoice.getOrNull()) voice->tick();
    {
        // The frame and the script commands add and remove entries of this map on the main thread.
        std::lock_guard<std::mutex> l(remoteMutex);
        for (auto& [id, r] : remoteObjects) r.object->tick();
    }
    if (++keepaliveCounter >= kKeepaliveTicks) {
        doKeepalive();
        keepaliveCounter = 0;
    }
}

void ewClient::connectToServerHub() {
    n_printf("ewClient::connectToServerHub()   ");
    // Fresh sockets for the hub address of now (ids and counters go too).
    resetConnection();
    hubSocket.beginConnect();
    // Set after the reset, which leaves Idle. From here update() watches the socket until it is
    // connected or has failed.
    state = Connecting;
}

void ewClient::login() {
    hubSocket.clear();
    hubLines.clear();
    // The acknowledgement and the refusal of a login are accepted only in this state, and
    // pollServerHubSock() reads nothing in an earlier one.
    state = LoggingIn;
    std::string user, pw;
    {
        std::lock_guard<std::mutex> l(textMutex);
        user = userName;
        pw = password;
    }
    // The line holds the password: it is never traced.
    hubSocket.sendMsg("login " + user + " " + pw + "\r\n");
}

void ewClient::requestIds() {
    // The two answers may come in either order: handleServerHubMessage() counts them and goes on
    // to Tracing at the second.
    hubSocket.sendMsg("request id\r\n");
    hubSocket.sendMsg("request teacher\r\n");
    state = RequestingIds;
}

bool ewClient::hubConnected() { return hubSocket.getHandle() >= 0 && !hubSocket.isEndOfStream(); }

void ewClient::pollServerHubSock() {
    // Everything that waits: lines the hub holds for a client that reads
    // less than its partner sends would pile up there.
    for (int i = 0; i < MaxReceivesPerTick; ++i) {
        // Read anew on each pass, since a line handled in the previous one may have changed the
        // state.
        const int s = state;
        if (s < LoggingIn) return;
        char* data = nullptr;
        int length = 0;
        // False means either that nothing waits or that the stream has ended; only the second is a
        // failure. Before Tracing it just ends the login attempt, later the application is told as
        // well.
        if (!hubSocket.recvMsg(data, length)) {
            if (hubSocket.isEndOfStream()) {
                n_printf("   ***  Server dropped connection  ***\n");
                if (s < Tracing) {
                    setError("ConnectionLost");
                    disconnect();
                } else {
                    lostHub();
                }
            }
            return;
        }
        // The text goes through hubTrace first, because the login acknowledgement carries the
        // token.
        n_printf("\n---client msg begin len = %i\n%s---client msg end\n\n", length,
                 hubTrace.redact(data, (size_t)length).c_str());
        hubLines.append(data, (size_t)length);
        std::string line;
        // One receive may hold several lines or only part of one. Whole lines are taken here and a
        // rest stays in the buffer for the next receive.
        while (hubLines.next(line)) {
            handleServerHubMessage(line);
            // The line ended the session, and the reset has emptied the buffer and replaced the
            // socket, so nothing more is read.
            if (state == Idle) return;
        }
    }
}

void ewClient::lostHub() {
    n_printf("ewClient: the connection to the hub was lost\n");
    setError("ConnectionLost");
    // If a partner was there, disconnect() reports it as gone first, so the application hears
    // partnerLeft() before hubLost().
    disconnect();
    if (ewApp* app = refApp.getOrNull()) app->hubLost();
}

void ewClient::handleServerHubMessage(std::string line) {
    n_printf("ewClient::handleServerHubMessage()   ---------\n");
    const ewHubLine h = ewParseHubLine(line);
    n_printf("      cmd:  '%s'\n", h.cmd.c_str());
    // Taken once, so a single line makes at most one step even though the branches below change
    // the state.
    const int s = state;
    if (h.cmd == "info") {
        n_printf("     info type:  '%s'\n", h.type.c_str());
        n_printf("     info data:  '%s'\n", h.data.c_str());
        if (s == RequestingIds) {
            if (h.type == "id") {
                ownId = atoi(h.data.c_str());
                ++infoCount;
            } else if (h.type == "teacher") {
                teacher = atoi(h.data.c_str());
                ++infoCount;
            }
            if (infoCount >= 2) state = Tracing;
        } else if (s == WaitingForPartner && h.type == "partner" && h.data == "ready") {
            foundPartner();
        } else if (s == Paired && h.type == "partner" && h.data == "left") {
            partnerLeft();
        }
    } else if (h.cmd == "ack") {
        n_printf("       ack type:  '%s'\n", h.type.c_str());
        if (h.type == "login" && s == LoggingIn) {
            // Data that is not a well-formed token counts as none, and traceDatagram() then sends
            // the plain form.
            token = hxnIsSessionToken(h.data) ? h.data : std::string();
            requestIds();
        } else if (h.type == "proxy_trace" && s == Tracing) {
            // Stops the login countdown in update(): from here the wait for a partner has no time
            // limit.
            traced = true;
            state = WaitingForPartner;
            connectToPartner();
        }
    } else if (h.cmd == "nack") {
        if (h.type == "login" && s == LoggingIn) {
            n_printf("  !!!   Login refused: %s  !!  \n", h.data.c_str());
            setError(h.data.empty() ? "Refused" : h.data);
            disconnect();
        }
    } else if (h.cmd == "cmd") {
        n_printf("     cmd type:  '%s'\n", h.type.c_str());
        n_printf("     cmd cmd:  '%s'\n", h.data.c_str());
        if (h.type != "tcl" || s < LoggingIn) return;
        ewMirroredCommand command;
        std::string why;
        if (!ewParseMirrored(h.data, command, &why)) {
            n_printf("ewClient: the partner's command was ignored (%s)\n", why.c_str());
            return;
        }
        // The role is known from the hub's answers on; a command comes only
        // to the role it is sent to.
        const int role = s < Tracing ? 0 : teacher != 0 ? ewToStudent : ewToTeacher;
        if (!(command.receivers & role)) {
            n_printf("ewClient: the partner's command was ignored (not one for the %s)\n",
                     role == ewToStudent ? "student" : role == ewToTeacher ? "teacher" : "role not yet known");
            return;
        }
        std::lock_guard<std::mutex> l(commandMutex);
        // When the queue is full the new command is lost and the 256 older ones keep their order.
        if (commands.size() >= MaxQueuedCommands) {
            n_printf("ewClient: too many commands of the partner waiting; one dropped\n");
            return;
        }
        commands.push_back(std::move(command));
    }
}

void ewClient::pollPeerSock() {
    if (state != Paired) return;
    char* data = nullptr;
    int length = 0;
    if (!peerSocket.recvMsg(data, length)) return;
    hxnSimPacket p(data, length);
    if (!p.isValid()) return;
    if (p.getType() == PKTTYP_VOICE) {
        const char* bytes = nullptr;
        int count = 0, total = 0;
        // Sender 0 is the buffer that foundPartner() adds. Packets with no voice server here, or
        // with a count or total that is not positive, are dropped.
        hxHawkVoiceServer* voice = refVoice.getOrNull();
        if (voice && p.getVoiceData(bytes, count, total) && count > 0 && total > 0)
            voice->cachePackets(reinterpret_cast<const unsigned char*>(bytes), count, total, 0);
    } else if (p.getType() == PKTTYP_POSITION) {
        const int id = p.getId();
        std::lock_guard<std::mutex> l(remoteMutex);
        auto it = remoteObjects.find(id);
        // Positions travel by UDP and registrations through the hub by TCP, so a position may come
        // before its id is bound or after it was deleted.
        if (it == remoteObjects.end()) return;
        // The packet carries only x and z. The height is filled in here: 0 for id 0 and 2 for any
        // other id. The heading stays level.
        it->second.object->update(vector3(p.getPositionX(), id == 0 ? 0.0f : 2.0f, p.getPositionZ()),
                           vector3(p.getHeadingX(), 0.0f, p.getHeadingZ()));
    }
}

void ewClient::sendPositions() {
    const int s = state;
    // While tracing, the position slot repeats the trace datagram instead, since a datagram may be
    // lost. The hub's acknowledgement moves the state on and so ends this.
    if (s == Tracing) {
        n_printf("  ** sending tracer...\n");
        peerSocket.sendMsg(traceDatagram());
        return;
    }
    if (s != Paired || !kernelServer) return;
    std::lock_guard<std::mutex> l(localMutex);
    // The index is the id the partner knows the object by, so entries must not move.
    for (size_t i = 0; i < localObjects.size(); ++i) {
        if (localObjects[i].empty()) continue;
        nRoot* o = kernelServer->Lookup(localObjects[i].c_str());
        if (!o || !o->IsA("n3dnode")) {
            n_printf("  **** %s  %i\n", localObjects[i].c_str(), (int)i);
            // The slot is emptied, not erased. With A, B and C registered and B's node gone, C is
            // still id 2, and the next registerLocalObject() reuses id 1.
            localObjects[i].clear();
            continue;
        }
        n3DNode* node = static_cast<n3DNode*>(o);
        // Brings the matrix up to date with the node before it is read.
        node->updateMatrix();
        const matrix44 m = node->GetM();
        hxnSimPacket p(PKTTYP_POSITION);
        p.setId((uint8_t)i);
        // Row 3 of the matrix is the translation and row 2 the node's z axis, which serves as the
        // heading. Of both only x and z are sent.
        p.setPosition(m.m[3][0], m.m[3][2]);
        p.setHeading(m.m[2][0], m.m[2][2]);
        p.assemble();
        peerSocket.sendMsg(p.getPacket(), p.getSize());
    }
}

void ewClient::sendVoice() {
    if (state != Paired) return;
    hxHawkVoiceServer* voice = refVoice.getOrNull();
    if (!voice) return;
    unsigned char* bytes = nullptr;
    int count = 0, total = 0;
    // The array is handed over to this method, so it is freed below whether or not it was sent.
    voice->encodePackets(bytes, count, total);
    if (!bytes) return;
    // Speech that does not fit one packet with 64 bytes to spare is dropped, not split: a total of
    // 500 needs a MaxSize above 564.
    if (count > 0 && total > 0 && total + 64 < hxnSimPacket::MaxSize) {
        hxnSimPacket p(PKTTYP_VOICE);
        p.setId(0);
        p.setVoiceData(reinterpret_cast<const char*>(bytes), count, total);
        p.assemble();
        peerSocket.sendMsg(p.getPacket(), p.getSize());
    }
    delete[] bytes;
}

void ewClient::doKeepalive() {
    n_printf("   ***  doKeepalive  ***\n");
    const int s = state;
    // Nothing to keep alive before the hub took the connection.
    if (s < LoggingIn) return;
    // A hub gone after the login is said (lostHub); before it, the login
    // ends on its own time limit.
    auto gone = [this, s] {
        if (s >= Tracing) lostHub();
        else disconnect();
    };
    if (!hubConnected()) {
        n_printf("   ***  Server dropped connection  ***\n");
        gone();
        return;
    }
    if (!hubSocket.sendMsg("ping\r\n")) {
        gone();
        return;
    }
    // Only from Tracing on is the own id known, so an earlier keepalive is the ping alone.
    if (s >= Tracing && !peerSocket.sendMsg(traceDatagram())) gone();
}

std::string ewClient::traceDatagram() const {
    // With id 7 and token T this gives "tracer 7 T", without a token "tracer 7".
    std::string d = "tracer " + std::to_string(ownId.load());
    if (!token.empty()) d += " " + token;
    return d;
}

void ewClient::disconnect() {
    // Only a partner that was there can leave.
    if (state == Paired) partnerLeft();
    traced = false;
    // Has to follow partnerLeft(), which sets WaitingForPartner and would otherwise undo the Idle
    // set here.
    resetConnection();
    loginCountdown = -1;
}

void ewClient::resetConnection() {
    // Read once, so both sockets get the same address even if a script changes it meanwhile. The
    // error text is not cleared here: geterror must still tell why a session ended after
    // disconnect() has run.
    const std::string address = getHubAddress();
    peerSocket.close();
    peerSocket.setType("UDP");
    peerSocket.init();
    peerSocket.setAddress(address.c_str());
    hubSocket.close();
    hubSocket.setType("TCP");
    hubSocket.init();
    hubSocket.setAddress(address.c_str());
    // Half a line of the old connection must not become the start of the new one's first line.
    hubLines.clear();
    hubTrace.clear();
    token.clear();
    state = Idle;
    loginRequested = false;
    positionCounter = 0;
    keepaliveCounter = 0;
    loginCountdown = -1;
    ownId = 0;
    teacher = 0;
    infoCount = 0;
    traced = false;
}

// ---------------------------------------------------------------------------
// The partner

void ewClient::connectToPartner() {
    n_printf("ewClient::connectToPartner()   ");
    // The avatars are asked for before "pair" is sent, so the application has its role before the
    // hub can report a partner.
    initRole();
    hubSocket.sendMsg("pair\r\n");
    peerSocket.clear();
}

void ewClient::initRole() {
    if (ewApp* app = refApp.getOrNull()) app->initAvatars(teacher != 0 ? "student" : "teacher");
}

void ewClient::foundPartner() {
    // Set before the application is told, so isPaired() is already true if it asks from
    // partnerJoined().
    state = Paired;
    n_printf("ewClient  ----   FOUND PARTNER\n");
    if (ewApp* app = refApp.getOrNull()) app->partnerJoined();
    if (hxHawkVoiceServer* voice = refVoice.getOrNull()) {
        voice->addBuffer(0);
        voice->reset();
    }
}

void ewClient::partnerLeft() {
    // The login stays valid: a later "partner ready" pairs again without a new one.
    state = WaitingForPartner;
    n_printf("ewClient  ----   PARTNER LEFT\n");
    if (ewApp* app = refApp.getOrNull()) app->partnerLeft();
    if (hxHawkVoiceServer* voice = refVoice.getOrNull()) voice->removeBuffer(0);
    // The next partner registers its objects afresh, under ids of its own;
    // the gone partner's nodes are deleted at the next frame, and its
    // commands still waiting for that frame go with it.
    {
        std::lock_guard<std::mutex> l(commandMutex);
        commands.clear();
    }
    {
        std::lock_guard<std::mutex> l(remoteMutex);
        for (auto& [id, r] : remoteObjects) {
            // This can run on the timer thread, where nodes must not be deleted. The objects are
            // marked and moved to the list that renderRemoteObjects() works off.
            r.object->release();
            releasedObjects.push_back(std::move(r.object));
        }
        remoteObjects.clear();
    }
    std::lock_guard<std::mutex> l(localMutex);
    localObjects.clear();
}

bool ewClient::runTclCmdOnPartner(std::string command) {
    // A line end would end the hub's line early.
    if (command.find_first_of("\r\n") != std::string::npos) return false;
    // The partner gets the part after "pass", which its handleServerHubMessage() takes as a "cmd"
    // line of type "tcl".
    return hubSocket.sendMsg("pass cmd tcl " + command + "\r\n");
}

bool ewClient::isPaired() { return state.load() == Paired; }

// ---------------------------------------------------------------------------
// Objects

int ewClient::registerLocalObject(std::string path) {
    std::lock_guard<std::mutex> l(localMutex);
    for (const std::string& p : localObjects) n_printf("     %s\n", p.c_str());
    int id = -1;
    // The first slot emptied by sendPositions() is reused before the list grows. Paths are not
    // compared, so registering one twice gives two ids, and getLocalObjectId() returns the lower.
    for (size_t i = 0; i < localObjects.size(); ++i) {
        if (localObjects[i].empty()) {
            id = (int)i;
            localObjects[i] = path;
            break;
        }
    }
    if (id < 0) {
        id = (int)localObjects.size();
        localObjects.push_back(path);
    }
    n_printf("ewClient::registerLocalObject()  %s  %i\n", path.c_str(), id);
    return id;
}

int ewClient::getLocalObjectId(std::string path) {
    n_printf("ewClient::getLocalObjectId()  %s \n", path.c_str());
    // Freed slots hold an empty path, so without this check an empty path would match one and
    // return its id.
    if (path.empty()) return -1;
    std::lock_guard<std::mutex> l(localMutex);
    for (size_t i = 0; i < localObjects.size(); ++i)
        if (localObjects[i] == path) return (int)i;
    return -1;
}

// The result is dropped, so a script learns of a refusal only from the log.
void ewClient::processRegistrationRequest(int id, std::string path) { bindRemoteObject(id, path, RemoteKind::Node); }

bool ewClient::roomForRemoteLocked(int id, RemoteKind kind, int* count) {
    // The count is filled in even when the answer is no, for the log line and for
    // getNumRemoteObjects(). Each kind has its own limit: with 8 nodes a ninth is refused, while a
    // sound object still fits.
    int n = 0;
    for (const auto& [i, r] : remoteObjects) n += r.kind == kind ? 1 : 0;
    if (count) *count = n;
    return !remoteObjects.count(id) && n < (kind == RemoteKind::SoundObject ? MaxPartnerSoundObjects : MaxPartnerNodes);
}

bool ewClient::bindRemoteObject(int id, const std::string& path, RemoteKind kind) {
    std::lock_guard<std::mutex> l(remoteMutex);
    // roomForRemoteLocked() would refuse a bound id too; checking it first gives this case its own
    // log line.
    if (remoteObjects.count(id)) {
        n_printf("ewClient::processRegistrationRequest() - '%s' already exists!\n", path.c_str());
        return false;
    }
    int n = 0;
    if (!roomForRemoteLocked(id, kind, &n)) {
        n_printf("ewClient: the partner has %i %s here already; '%s' refused\n", n,
                 kind == RemoteKind::SoundObject ? "sound objects" : "nodes", path.c_str());
        return false;
    }
    // The node at path need not exist yet: the entry starts with seen false, and
    // renderRemoteObjects() keeps it until the node has appeared.
    auto o = std::make_unique<hxnRemoteObject>();
    o->init(kernelServer, this, path);
    o->setID(id);
    Remote& r = remoteObjects[id];
    r.object = std::move(o);
    r.kind = kind;
    return true;
}

bool ewClient::canBindRemoteObject(int id, RemoteKind kind) {
    // The answer holds only until the lock is released, which is why bindRemoteObject() checks
    // again.
    std::lock_guard<std::mutex> l(remoteMutex);
    return roomForRemoteLocked(id, kind, nullptr);
}

bool ewClient::isRemoteObject(int id, RemoteKind kind) {
    std::lock_guard<std::mutex> l(remoteMutex);
    auto it = remoteObjects.find(id);
    return it != remoteObjects.end() && it->second.kind == kind;
}

bool ewClient::isRemoteObjectPath(const std::string& path) {
    std::lock_guard<std::mutex> l(remoteMutex);
    for (const auto& [id, r] : remoteObjects)
        if (r.object->getPath() == path) return true;
    return false;
}

int ewClient::getNumRemoteObjects(RemoteKind kind) {
    std::lock_guard<std::mutex> l(remoteMutex);
    int n = 0;
    // Only the count is wanted; the id passed has no effect on it.
    roomForRemoteLocked(0, kind, &n);
    return n;
}

void ewClient::deleteRemoteObject(int id) {
    n_printf("ewClient::deleteRemoteObject()   \n");
    std::lock_guard<std::mutex> l(remoteMutex);
    auto it = remoteObjects.find(id);
    if (it == remoteObjects.end()) return;
    // The id is free at once (the partner may bind it again in the same
    // frame); the node goes at the next frame.
    it->second.object->release();
    releasedObjects.push_back(std::move(it->second.object));
    remoteObjects.erase(it);
}

std::string ewClient::getRemoteObjectPath(int id) {
    std::string path;
    {
        std::lock_guard<std::mutex> l(remoteMutex);
        auto it = remoteObjects.find(id);
        if (it != remoteObjects.end()) path = it->second.object->getPath();
    }
    n_printf("ewClient::getRemoteObjectPath()   %s\n", path.c_str());
    return path;
}

void ewClient::renderRemoteObjects() {
    // Runs before remoteMutex is taken: a command may bind or delete remote objects, which locks
    // the same mutex and would deadlock under it.
    runPartnerCommands();
    if (isPaired()) makeVoiceNode();
    std::lock_guard<std::mutex> l(remoteMutex);
    for (auto it = remoteObjects.begin(); it != remoteObjects.end();) {
        Remote& r = it->second;
        // False means the node is not there. An object that was seen before has lost its node and
        // is dropped; one never seen is still waiting for it and stays.
        if (r.object->render_frame()) {
            r.seen = true;
            ++it;
        } else if (r.seen) {
            it = remoteObjects.erase(it);
        } else {
            ++it;
        }
    }
    // A last call lets each released object delete its node here on the main thread, before the
    // object itself is freed.
    for (auto& o : releasedObjects) o->render_frame();
    releasedObjects.clear();
}

// The partner's voice plays in the listener's head: an ambient stream of
// the voice server's sender 0, made once on the main thread.
void ewClient::makeVoiceNode() {
    if (voiceNodeMade || !kernelServer || !refVoice.getOrNull()) return;
    // Set before the attempt, so a failure below is not retried every frame. A missing voice
    // server returns earlier and is tried again.
    voiceNodeMade = true;
    const char* path = "/usr/share/scene/partnervoice";
    if (kernelServer->Lookup(path)) return;
    nScriptServer* script = refScript.getOrNull();
    if (!script || !kernelServer->NewNoFail("nsoundnode", path)) return;
    std::string r;
    script->RunWords({std::string(path) + ".setfile", "VOIP_partner.dyn"}, r);
    script->RunWords({std::string(path) + ".setsource", "/sys/servers/hawkvoice"}, r);
    script->RunWords({std::string(path) + ".setambient", "true"}, r);
    script->RunWords({std::string(path) + ".setlooping", "true"}, r);
    script->RunWords({std::string(path) + ".setpriority", "2"}, r);
}

// ---------------------------------------------------------------------------
// The partner's commands

size_t ewClient::getNumQueuedCommands() {
    std::lock_guard<std::mutex> l(commandMutex);
    return commands.size();
}

void ewClient::runPartnerCommands() {
    std::deque<ewMirroredCommand> due;
    {
        std::lock_guard<std::mutex> l(commandMutex);
        // The swap keeps the lock short, so the tick can go on queueing while commands run. What
        // arrives meanwhile waits for the next frame.
        due.swap(commands);
    }
    for (const ewMirroredCommand& c : due) runPartnerCommand(c);
}

bool ewClient::runPartnerCommand(const ewMirroredCommand& c) {
    // A target named by path is one of the partner's own objects.
    if (c.command == "settarget" && c.className == "ewavstudent" && !c.args.empty() && !c.args[0].empty() &&
        !isRemoteObjectPath(c.args[0])) {
        n_printf("ewClient: the partner's target %s is none of its objects\n", c.args[0].c_str());
        return false;
    }
    nRoot* o = kernelServer ? kernelServer->Lookup(c.object.c_str()) : nullptr;
    if (!o || !o->IsA(c.className.c_str())) {
        n_printf("ewClient: no %s at %s for the partner's command %s\n", c.className.c_str(), c.object.c_str(),
                 c.command.c_str());
        return false;
    }
    nCmdProto* proto = o->GetClass() ? o->GetClass()->FindCmdByName(c.command, (int)c.args.size()) : nullptr;
    // The counts must agree, because the loop below reads one letter of the signature for each
    // word.
    if (!proto || proto->GetNumInArgs() != (int)c.args.size()) {
        n_printf("ewClient: %s has no command %s\n", c.object.c_str(), c.command.c_str());
        return false;
    }
    std::unique_ptr<nCmd> cmd(proto->NewCmd());
    const std::string& kinds = proto->GetInArgs();
    for (size_t i = 0; i < c.args.size(); ++i) {
        nArg& arg = cmd->InArg((int)i);
        const std::string& a = c.args[i];
        // The signature's letter decides how a word is read: for 'i' the word "12" becomes 12, for
        // 'b' only "true" and "1" are true. Any other kind refuses the whole command before it is
        // dispatched.
        switch (kinds[i]) {
            case 'i': arg.SetI(atoi(a.c_str())); break;
            case 'b': arg.SetB(a == "true" || a == "1"); break;
            case 's': arg.SetS(a); break;
            default:
                n_printf("ewClient: %s.%s takes an argument of another kind\n", c.object.c_str(), c.command.c_str());
                return false;
        }
    }
    // The command may release objects: their deletion waits for the next
    // safe point.
    nDeferReleaseScope defer(kernelServer);
    // The scope above ends only after Dispatch() has returned, so the object stays alive while its
    // own command runs.
    return o->Dispatch(cmd.get());
}
