/*
 * Runs the session in two phases, both driven by tick. Until a first bundle arrives, tick repeats
 * the announcement and does nothing with guests; that bundle places the chair and queues
 * "net::join". From then on a tick sends the own state, reads what has arrived through pollSocket
 * and handleBundle into the guests, and then moves each guest and checks it against the chair.
 * Guests are held by shared pointers, so code that has copied one under sessionMutex can go on
 * using it after the lock is released, even if the map has dropped it.
 */
#include "rwnetwork.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "hxnsimpacket.h"
#include "hxntext.h"
#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "rwnsimpacketbundle.h"
#include "rwnvoice.h"
#include "script/nscriptserver.h"

nKernelServer* rwNetwork::kernelServer = nullptr;

rwNetwork::rwNetwork()
    : refVoice("/sys/servers/hawkvoice"),
      refScript("/sys/servers/script"),
      refNetId("/sys/var/net_id"),
      refNetPc("/sys/var/net_pc"),
      refNetCol("/sys/var/net_col"),
      random((uint32_t)std::chrono::system_clock::now().time_since_epoch().count()) {
    socket.init();
}

rwNetwork::~rwNetwork() {
    std::lock_guard<std::recursive_mutex> l(sessionMutex);
    guests.clear();
}

// An existing variable is kept, so a value or reference from an earlier session survives a new
// start. Without a kernel none are made, and setVariable then passes over them.
void rwNetwork::makeVariables() {
    // Made on the main thread; the tick only looks them up.
    nKernelServer* k = nKernelServer::ks;
    if (!k) return;
    for (const char* path : {"/sys/var/net_id", "/sys/var/net_pc", "/sys/var/net_col"}) {
        if (!k->Lookup(path)) k->NewNoFail("nenv", path, "nroot");
    }
}

// The path could hold an object of another class, so the class is checked before the cast; a
// missing variable is skipped silently.
void rwNetwork::setVariable(nAutoRef<nEnv>& var, int value) {
    nRoot* o = var.getOrNull();
    if (o && o->IsA("nenv")) static_cast<nEnv*>(o)->SetI(value);
}

void rwNetwork::setRandomSeed(uint32_t seed) {
    std::lock_guard<std::recursive_mutex> l(sessionMutex);
    random.seed(seed);
}

// A draw of 0 gives -12.5 and 32767 gives +12.5. The generator yields 32-bit values and 32768
// divides that range evenly, so the remainder favours no number.
float rwNetwork::drawOffset() {
    // An explicit draw of 0..32767, scaled to +-12.5 feet.
    const int r = (int)(random() % 32768u);
    return (float)r * (1.0f / 32767.0f) * 25.0f - 12.5f;
}

// ---------------------------------------------------------------------------
// The session

void rwNetwork::start() {
    makeVariables();
    std::lock_guard<std::recursive_mutex> l(sessionMutex);
    // A second start during a session changes nothing: counters, guests and placement stay as they
    // are.
    if (started.load()) return;
    stallCount = 0;
    sendCounter = 0;
    started.store(true);
    ghostShown.store(false);
    // Sends tick back to the placement phase, so each new session looks for a free spot again.
    placementPending.store(true);
    socket.clear();
    announce();
    n_printf("rwNetwork::start()\n");
}

// Called with sessionMutex held, by start and by tick. The id and token are read afresh each time,
// so values set after start are used by the next repeat.
void rwNetwork::announce() {
    // Zeroed here rather than in tick, so the interval also counts from the announcement that
    // start makes.
    announceCounter = 0;
    // The server binds this client's address to the session on the proof
    // and answers it as a hello.
    if (!token.empty()) {
        const std::string bind = "bind " + std::to_string(ownId.load()) + " " + token;
        // The bind goes out ahead of the hello, as text without a terminating zero.
        socket.sendMsg(bind.data(), (int)bind.size());
    }
    hxnSimPacket hello(PKTTYP_POSITION);
    hello.setId(ownId.load());
    hello.setPosition(0.0f, 0.0f);
    hello.setHeading(0.0f, 0.0f);
    hello.assemble();
    socket.sendMsg(hello.getPacket(), hello.getSize());
}

// Null and empty text both clear the token and count as success. Refused text also clears it, so
// an earlier token does not live on after a failed change. The warning leaves the text itself out.
bool rwNetwork::setToken(const char* text) {
    const std::string t = text ? text : "";
    const bool usable = t.empty() || hxnIsSessionToken(t);
    std::lock_guard<std::recursive_mutex> l(sessionMutex);
    token = usable ? t : std::string();
    if (!usable) n_warn_at("rwnetwork", __LINE__, "rwNetwork::setToken(): not a session token, none kept");
    return usable;
}

// The map is emptied by a swap under the lock and the guests are taken down after it is released,
// because deleting nodes runs scripts. A tick in progress holds the same lock, so it finishes
// first, and the next one finds the session stopped.
void rwNetwork::stop() {
    GuestMap old;
    {
        std::lock_guard<std::recursive_mutex> l(sessionMutex);
        started.store(false);
        ghostShown.store(false);
        old.swap(guests);
    }
    // The guests' scene nodes and voice buffers go with them.
    for (auto& [id, guest] : old) dropGuestNow(guest);
    n_printf("rwNetwork::stop()\n");
}

void rwNetwork::dropGuestNow(const std::shared_ptr<rwnGuest>& guest) {
    guest->deleteAvatar(kernelServer ? kernelServer : nKernelServer::ks);
    if (nRoot* voice = refVoice.getOrNull()) rwnVoice::removeBuffer(voice, guest->getID());
}

bool rwNetwork::setSimAddress(const char* address) {
    std::lock_guard<std::recursive_mutex> l(sessionMutex);
    return socket.setAddress(address);
}

// Keeps the low byte, the range of an id in a packet: 300 becomes 44.
void rwNetwork::setID(int id) { ownId.store((uint8_t)(id & 0xff)); }

void rwNetwork::registerUserListCallback(std::function<void(const char*)> callback) {
    std::lock_guard<std::mutex> l(callbackMutex);
    userListCallback = std::move(callback);
}

// The callback is copied and then called without the lock. callbackMutex is not recursive, so a
// callback that registered another one would otherwise block itself.
void rwNetwork::addUserInfo(const char* a, const char* b) {
    std::function<void(const char*)> callback;
    {
        std::lock_guard<std::mutex> l(callbackMutex);
        callback = userListCallback;
    }
    if (!callback) return;
    char line[256];
    // Cuts the line to 255 characters plus the terminating zero; a null part becomes an empty
    // string.
    snprintf(line, sizeof(line), "%s  -  %s", a ? a : "", b ? b : "");
    callback(line);
}

// ---------------------------------------------------------------------------
// Guests

std::shared_ptr<rwnGuest> rwNetwork::findGuest(int id) {
    std::lock_guard<std::recursive_mutex> l(sessionMutex);
    auto it = guests.find(id);
    return it == guests.end() ? nullptr : it->second;
}

void rwNetwork::addGuest(int id, const char* name, const char* type, const char* color, const char* gender,
                         float center) {
    nRoot* voice = refVoice.getOrNull();
    const bool hasVoice = rwnVoice::isVoiceServer(voice);
    if (hasVoice) rwnVoice::addBuffer(voice, id);

    std::shared_ptr<rwnGuest> leaving;
    {
        std::lock_guard<std::recursive_mutex> l(sessionMutex);
        auto it = guests.find(id);
        if (it != guests.end()) {
            // A guest that is present and not on its way out wins: the call returns and the new
            // name and attributes are ignored.
            if (!it->second->isReleaseRequested() && !it->second->isReadyToDelete()) {
                n_printf("rwNetwork::addGuest() - guest already exists!\n");
                return;
            }
            // Removed and back before its node went: the new guest replaces
            // it (the pending deletion must not take the new one along).
            leaving = it->second;
            guests.erase(it);
        }
    }
    nKernelServer* kernel = kernelServer ? kernelServer : nKernelServer::ks;
    // The old node goes before the new guest is loaded, and outside the lock because it is scene
    // work.
    if (leaving) leaving->deleteAvatar(kernel);

    auto guest = std::make_shared<rwnGuest>();
    guest->setID(id);
    guest->setName(name);
    guest->setCenter(center);
    guest->setAttributes(type, color, gender);
    guest->setHasVoice(hasVoice);
    // Loading runs scripts: outside the session's lock.
    guest->load(kernel);
    std::lock_guard<std::recursive_mutex> l(sessionMutex);
    // The guest enters the map only once it is loaded, so neither the tick nor a frame meets it
    // half built.
    guests[id] = guest;
}

// The voice buffer goes at once, but the guest stays in the map until its node is deleted and a
// later tick erases it. For an unknown id only the buffer is dealt with.
void rwNetwork::removeGuest(int id) {
    if (nRoot* voice = refVoice.getOrNull()) rwnVoice::removeBuffer(voice, id);
    if (auto guest = findGuest(id)) guest->unload(kernelServer);
}

std::string rwNetwork::getGuestName(int id) {
    auto g = findGuest(id);
    return g ? g->getName() : "Unknown guest";
}

std::string rwNetwork::getGuestAttr(int id) {
    auto g = findGuest(id);
    return g ? g->getAttrString() : "unknown unknown unknown";
}

std::string rwNetwork::getGuestType(int id) {
    auto g = findGuest(id);
    return g ? g->getAvatarType() : "unknown";
}

std::string rwNetwork::getGuestColor(int id) {
    auto g = findGuest(id);
    return g ? g->getAvatarColor() : "unknown";
}

std::string rwNetwork::getGuestGender(int id) {
    auto g = findGuest(id);
    return g ? g->getGender() : "unknown";
}

std::vector<int> rwNetwork::getGuestIds() {
    std::lock_guard<std::recursive_mutex> l(sessionMutex);
    std::vector<int> ids;
    for (const auto& [id, g] : guests) ids.push_back(id);
    return ids;
}

// When it returns false, the three output arguments are left untouched.
bool rwNetwork::getGuestState(int id, matrix44& matrix, float& distance, bool& inTalkRange) {
    auto g = findGuest(id);
    if (!g) return false;
    matrix = g->getMatrix();
    distance = g->getDistFromAvatar();
    inTalkRange = g->getTalkInRange();
    return true;
}

// The ghost is an ordinary guest under GhostId. It moves because handleBundle redirects packets
// carrying the own id to that guest; while it is hidden they find no guest and are dropped.
void rwNetwork::toggleGhost() {
    if (!started.load()) return;
    if (ghostShown.load()) {
        removeGuest(GhostId);
        ghostShown.store(false);
    } else {
        addGuest(GhostId, "ghost", "chair1", "red", "male", -0.75f);
        ghostShown.store(true);
    }
}

// The guests are copied out under the lock and drawn without it, since a frame may delete nodes
// and run scripts. Those whose node is already gone are skipped until the tick erases them.
void rwNetwork::render_frame() {
    std::vector<std::shared_ptr<rwnGuest>> all;
    {
        std::lock_guard<std::recursive_mutex> l(sessionMutex);
        all.reserve(guests.size());
        for (const auto& [id, g] : guests) all.push_back(g);
    }
    nKernelServer* kernel = kernelServer ? kernelServer : nKernelServer::ks;
    for (auto& g : all)
        if (!g->isReadyToDelete()) g->render_frame(kernel);
}

// ---------------------------------------------------------------------------
// The tick

int rwNetwork::tick(matrix44& body, float center) {
    int result = 0;
    bool joinDue = false;
    {
        std::lock_guard<std::recursive_mutex> l(sessionMutex);
        if (started.load()) {
            if (placementPending.load()) {
                joinDue = placeAvatarInUnoccupiedSpace(body);
                // Not answered yet: the bind or the hello, or the answer,
                // may have been lost.
                if (!joinDue && ++announceCounter >= AnnounceInterval) announce();
            } else {
                if (++sendCounter >= SendInterval) {
                    // Row 3 of the matrix is the position and row 2 the direction. This is the
                    // pose before the guests push the chair in the same tick; a push is sent with
                    // the next pose.
                    sendPacket(vector3(body.m[3][0], body.m[3][1], body.m[3][2]),
                               vector3(body.m[2][0], body.m[2][1], body.m[2][2]));
                    sendCounter = 0;
                }
                pollCount = 0;
                pollSocket();
                setVariable(refNetPc, pollCount);
                for (auto it = guests.begin(); it != guests.end();) {
                    rwnGuest& g = *it->second;
                    if (g.isReadyToDelete()) {
                        // erase returns the following entry, so this branch must not also advance
                        // the iterator.
                        it = guests.erase(it);
                        continue;
                    }
                    // The guest moves first, so the overlap is tested against its new place. Since
                    // the check may move body, the guests after it in the map see the chair
                    // already pushed.
                    g.tick();
                    const int code = g.checkForCollision(body, center);
                    // A front or rear hit (2 or 3) replaces a side hit, and the first of these
                    // stays: 1 then 3 gives 3, 3 then 1 gives 3, 2 then 3 gives 2.
                    if (code > 0 && result < 2) result = code;
                    ++it;
                }
            }
        }
    }
    // Reached once per placement, because placing the chair clears the pending flag. The script is
    // started after the lock is released.
    if (joinDue) {
        // From the timer thread this is queued for the main thread.
        nRoot* s = refScript.getOrNull();
        if (s && s->IsA("nscriptserver")) {
            std::string r;
            static_cast<nScriptServer*>(s)->Run("net::join", r);
        }
    }
    // Voice and the collision variable are served without a session too; the code is then 0.
    if (nRoot* voice = refVoice.getOrNull()) rwnVoice::tick(voice);
    setVariable(refNetCol, result);
    return result;
}

// Returns false, with body unchanged, while no bundle has come. One bundle is taken as the picture
// of who is where; the own id is left out so that an echo does not push the chair away from
// itself.
bool rwNetwork::placeAvatarInUnoccupiedSpace(matrix44& body) {
    rwnSimPacketBundle bundle;
    if (!socket.recvPackets(bundle)) return false;
    const uint8_t own = ownId.load();
    std::vector<vector3> others;
    bundle.forEachPacket([&](const hxnSimPacket& p) {
        if (p.getId() != own && p.hasPose()) others.emplace_back(p.getPositionX(), 0.0f, p.getPositionZ());
    });
    const float startX = body.m[3][0], startZ = body.m[3][2], height = body.m[3][1];
    float x = startX, z = startZ;
    // Ten rounds at most, so a crowded place cannot hold up the tick. If the tenth still finds a
    // conflict, the point drawn in it is used without another check.
    for (int round = 0; round < 10; ++round) {
        bool conflict = false;
        for (const vector3& o : others) {
            if ((vector3(x, height, z) - o).len() < PlacementClearance) {
                // Offsets are added to the starting point, not to the last try, so x and z each
                // stay within 12.5 feet of the start however many rounds it takes.
                x = startX + drawOffset();
                z = startZ + drawOffset();
                conflict = true;
                // A new point has to be compared with everybody again, including those the old one
                // had already cleared.
                break;
            }
        }
        if (!conflict) break;
    }
    body.m[3][0] = x;
    body.m[3][2] = z;
    placementPending.store(false);
    return true;
}

// The attempt that finds nothing counts too: with three bundles waiting, pollCount ends at 4. Past
// the limit, what is left is not read until the next tick.
void rwNetwork::pollSocket() {
    while (pollCount < MaxPolls) {
        ++pollCount;
        rwnSimPacketBundle bundle;
        if (!socket.recvPackets(bundle)) return;
        handleBundle(bundle);
    }
}

void rwNetwork::handleBundle(const rwnSimPacketBundle& bundle) {
    const uint8_t own = ownId.load();
    nRoot* voice = refVoice.getOrNull();
    int lastSender = -1;
    bundle.forEachPacket([&](const hxnSimPacket& p) {
        lastSender = p.getId();
        const int key = p.getId() == own ? GhostId : p.getId();
        auto it = guests.find(key);
        // Packets from an id without a guest are dropped, though their sender can still end up in
        // "/sys/var/net_id".
        if (it == guests.end()) return;
        rwnGuest& g = *it->second;
        if (p.hasPose())
            g.update(vector3(p.getPositionX(), 0.0f, p.getPositionZ()), vector3(p.getHeadingX(), 0.0f, p.getHeadingZ()));
        if (p.hasVoice()) {
            const char* data;
            int count, bytes;
            if (voice && p.getVoiceData(data, count, bytes)) rwnVoice::cachePackets(voice, data, count, bytes, key);
            // Marks the guest as talking even when there is no voice server to play the data.
            g.setTalking();
        }
    });
    // Scripts see the variable between ticks: the last sender read is what
    // setting it for every packet would leave there.
    if (lastSender >= 0) setVariable(refNetId, lastSender);
}

// A changed pose resets the count and is sent; the next ten unchanged checks are still sent and
// the one after is held back. With a check every ten ticks, a chair goes quiet about a second
// after it stops. Height is not compared, as packets do not carry it.
bool rwNetwork::isStalled(const vector3& position, const vector3& direction) {
    if (position.x != lastPosition.x || position.z != lastPosition.z || direction.x != lastDirection.x ||
        direction.z != lastDirection.z) {
        lastPosition = position;
        lastDirection = direction;
        stallCount = 0;
        return false;
    }
    if (stallCount >= StallLimit) return true;
    ++stallCount;
    return false;
}

void rwNetwork::sendPacket(const vector3& position, const vector3& direction) {
    // Ask once per call, because each call with an unchanged pose moves the stall count on.
    const bool pose = !isStalled(position, direction);
    unsigned char* voiceBytes = nullptr;
    int voiceCount = 0, voiceLength = 0;
    uint8_t recipients[255];
    int numRecipients = 0;
    nRoot* voice = refVoice.getOrNull();
    if (rwnVoice::isVoiceServer(voice)) {
        const float range = talkDistance.load();
        const uint8_t own = ownId.load();
        for (auto& [id, g] : guests) {
            // The distance decides both the guest's talk state and whether it is among the
            // recipients. The ghost is entered under the own id, since the server knows no user by
            // the ghost's number.
            if (g->getDistFromAvatar() <= range) {
                g->setTalkInRange(true);
                if (numRecipients < 255) recipients[numRecipients++] = id == GhostId ? own : (uint8_t)id;
            } else {
                g->setTalkInRange(false);
            }
        }
        rwnVoice::encodePackets(voice, voiceBytes, voiceCount, voiceLength);
    }
    const bool hasVoice = voiceBytes && voiceCount > 0 && voiceLength > 0;
    if (hasVoice || pose) {
        // With both pose and voice one packet carries the two; a chair that is still and silent
        // sends nothing.
        hxnSimPacket p(hasVoice ? (pose ? PKTTYP_POSITION_VOICE : PKTTYP_VOICE) : PKTTYP_POSITION);
        p.setId(ownId.load());
        if (pose) {
            p.setPosition(position.x, position.z);
            p.setHeading(direction.x, direction.z);
        }
        if (hasVoice) {
            p.setVoiceData(reinterpret_cast<const char*>(voiceBytes), voiceCount, voiceLength);
            p.setVoiceRecipients(recipients, numRecipients);
        }
        p.assemble();
        socket.sendMsg(p.getPacket(), p.getSize());
    }
    // This function owns the buffer that encodePackets hands over. It is freed after the send and
    // also when nothing was sent; delete[] on null does nothing.
    delete[] voiceBytes;
}
