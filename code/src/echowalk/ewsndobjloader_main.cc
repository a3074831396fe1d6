/*
 * Makes sound objects from their type folders and scrolls the browser's grid of them. load() does
 * the making for both the placement and the browse side; loadBrowseObjects() calls it for whole
 * rows and puts the results in their places. nextRow() and prevRow() only change wantedRow, and
 * render() then moves firstRow towards it, shifting, dropping and loading objects on the way.
 * atEnd, set while rows are loaded, limits scrolling down and decides whether the next button
 * shows.
 */
#include "echowalk/ewsndobjloader.h"

#include <cstdio>
#include <vector>

#include "echowalk/ewsndobj.h"
#include "file/nfileserver2.h"
#include "hxcore/hxcollisionmgr.h"
#include "hxdatalogger.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"

nKernelServer* ewSndObjLoader::kernelServer = nullptr;

namespace {

const int kRowLength = 6;
const int kShownRows = 4;
const char* const kPrevButton = "/usr/share/gui/sol_prev_btn/widget";
const char* const kNextButton = "/usr/share/gui/sol_next_btn/widget";

// "_00", "_01", ... "_09", "_10", ...
std::string numbered(const std::string& base, int n) {
    // Two digits are a minimum, so 100 gives "_100"; the buffer holds the longest int.
    char num[16];
    snprintf(num, sizeof(num), "_%02d", n);
    return base + num;
}

}  // namespace

ewSndObjLoader::ewSndObjLoader()
    : refScript("/sys/servers/script"), refFile("/sys/servers/file2"), refCollMgr("/sys/servers/hxcollmgr") {}

ewSndObjLoader::~ewSndObjLoader() = default;

void ewSndObjLoader::Initialize() {
    nRoot::Initialize();
    std::string owner = GetFullName();
    refScript.setowner(owner.c_str());
    refFile.setowner(owner.c_str());
    refCollMgr.setowner(owner.c_str());
    setPaths("/usr/share/browser/sndobj", "/usr/local/scene/sndobj");
}

// load() and makePickable() read the contexts when they register an object; those registered
// earlier are not registered again here.
void ewSndObjLoader::setContexts(std::string browse, std::string placement) {
    browseContext = browse;
    placementContext = placement;
}

// The paths are kept even without a kernel server, but the missing nodes are then not made. An
// empty path is accepted here and makes load() return an empty string.
void ewSndObjLoader::setPaths(std::string browse, std::string placement) {
    browsePath = browse;
    placementPath = placement;
    nKernelServer* ks = nKernelServer::ks;
    if (!ks) return;
    for (const std::string& p : {browsePath, placementPath}) {
        if (!p.empty() && !ks->Lookup(p.c_str())) ks->New("n3dnode", p.c_str(), "n3dnode");
    }
}

bool ewSndObjLoader::isKnownType(const std::string& type) {
    // Checked before the name is joined to "sndobj:", so a type that is not a single component
    // never becomes part of a folder path.
    if (!hxDataLogger::isPathComponent(type.c_str())) return false;
    nFileServer2* file = refFile.getOrNull();
    return file && file->DirectoryExists(("sndobj:" + type).c_str());
}

std::string ewSndObjLoader::load(std::string type, bool browse) {
    const std::string& dir = browse ? browsePath : placementPath;
    if (dir.empty()) {
        n_printf("Error, path must be set with setPaths in ewSndObjLoader\n");
        return std::string();
    }
    const std::string& context = browse ? browseContext : placementContext;
    if (context.empty()) n_printf("Error, context must be set with setContexts in ewSndObjLoader\n");

    nScriptServer* script = refScript.getOrNull();
    nFileServer2* file = refFile.getOrNull();
    nKernelServer* ks = nKernelServer::ks;
    if (!script || !file || !ks) return std::string();

    // The type names a folder of our own data: the partner's lines and the
    // scripts may name anything.
    if (!isKnownType(type)) {
        std::string msg = "No sound-object type '" + type + "' (a folder under sndobj:).";
        n_warn(msg.c_str());
        return std::string();
    }

    std::string base = dir + "/" + type;
    int n = 0;
    while (ks->Lookup(numbered(base, n).c_str())) ++n;
    // The first free number is taken: with Cricket_00 and Cricket_02 present, the next is
    // Cricket_01.
    std::string name = numbered(base, n);

    ewSndObj* obj = static_cast<ewSndObj*>(ks->New("ewsndobj", name.c_str(), "n3dnode"));
    obj->setObjectTypeName(type);
    // Inactive until the caller has placed it, so that it does not show at the origin;
    // loadBrowseObjects() switches it on after Txyz.
    obj->SetActive(false);
    if (browse) obj->setPlayDelay(0.5f);

    ks->SetCwd(obj);
    // load.tcl is run by its bare name, so the type's folder has to be the current one.
    file->ChangeDir(("sndobj:" + type).c_str());
    std::string result;
    script->RunScript(std::string("load.tcl"), result);
    // A new object is silent until it is set playing, whatever its script
    // left switched on.
    if (nRoot* pos = obj->Find("sndpos")) {
        if (pos->IsA("n3dnode")) static_cast<n3DNode*>(pos)->SetActive(false);
    }
    if (hxCollisionMgr* mgr = refCollMgr.getOrNull()) mgr->addHierarchy(name, context, "exact", "1");
    file->ChangeDir("home:");
    return name;
}

void ewSndObjLoader::makePickable(std::string path) {
    if (hxCollisionMgr* mgr = refCollMgr.getOrNull()) mgr->addHierarchy(path, placementContext, "exact", "1");
}

// Loads the rows from first up to but not including endRow; rowOffset is the place on screen of
// the first of them. Scrolling down from row 0 calls (4, 5, 3): 24 types are skipped and up to six
// loaded into the fourth row.
void ewSndObjLoader::loadBrowseObjects(int first, int endRow, int rowOffset) {
    nFileServer2* file = refFile.getOrNull();
    nKernelServer* ks = nKernelServer::ks;
    if (!file || !ks) return;
    file->ChangeDir("sndobj:");
    std::vector<std::string> types;
    // The list is complete before the first load(), which leaves the current folder at "home:".
    for (const std::string& d : file->ListDirectories(".")) {
        if (d != "CVS") types.push_back(d);
    }
    size_t skip = (size_t)std::max(first, 0) * kRowLength;
    int limit = (endRow - first) * kRowLength;
    int k = 0;
    size_t i = skip;
    // k advances even when a load fails, so that type leaves an empty slot and the others keep
    // their columns.
    for (; i < types.size() && k < limit; ++i, ++k) {
        std::string path = load(types[i], true);
        nRoot* o = path.empty() ? nullptr : ks->Lookup(path.c_str());
        if (o && o->IsA("n3dnode")) {
            n3DNode* node = static_cast<n3DNode*>(o);
            // Six columns run from -7.5 to 7.5, and the four rows stand at z -4.5, -1.5, 1.5 and
            // 4.5.
            float x = (float)(k % kRowLength) * 3.0f - 7.5f;
            float z = (float)(k / kRowLength) * rowSpacing + (float)rowOffset * rowSpacing - 4.5f;
            node->Txyz(x, 0.0f, z);
            node->SetActive(true);
        }
    }
    // Nothing beyond what was loaded: the browser is at its end.
    if (i >= types.size()) atEnd = true;
    file->ChangeDir("home:");
}

void ewSndObjLoader::loadBrowseObjects() { loadBrowseObjects(firstRow, firstRow + kShownRows, 0); }

// atEnd describes the rows loaded so far, so several calls between two frames can ask for too
// much; render() cuts that back.
void ewSndObjLoader::nextRow() {
    if (!atEnd) ++wantedRow;
}

void ewSndObjLoader::prevRow() {
    if (wantedRow > 0) --wantedRow;
}

void ewSndObjLoader::render() {
    if (wantedRow == firstRow) return;
    // One row at a time, so that several requests between two frames
    // scroll as far without leaving a gap.
    while (wantedRow != firstRow) {
        if (wantedRow > firstRow) {
            // Nothing more to show below.
            if (atEnd) {
                wantedRow = firstRow;
                break;
            }
            // Move first, then load: a new row is placed at its final z of 4.5 and would be
            // shifted too if it came earlier. firstRow must still hold the old value for the call
            // below.
            moveAll(-rowSpacing);
            loadBrowseObjects(firstRow + kShownRows, firstRow + kShownRows + 1, kShownRows - 1);
            ++firstRow;
        } else {
            moveAll(rowSpacing);
            // The bottom row left the view: there is more below again.
            atEnd = false;
            loadBrowseObjects(firstRow - 1, firstRow, 0);
            --firstRow;
        }
    }
    updateGUI();
}

// A node pushed out of view is released, not hidden, and is built anew when its row returns.
void ewSndObjLoader::moveAll(float dz) {
    nKernelServer* ks = nKernelServer::ks;
    nRoot* browse = ks ? ks->Lookup(browsePath.c_str()) : nullptr;
    if (!browse) return;
    // Collected first, because Release() would take nodes out of the child list while it is being
    // walked.
    std::vector<n3DNode*> nodes;
    for (nRoot* c = browse->GetHead(); c; c = c->GetSucc()) {
        if (c->IsA("n3dnode")) nodes.push_back(static_cast<n3DNode*>(c));
    }
    for (n3DNode* node : nodes) {
        vector3 t = node->GetT();
        float z = t.z + dz;
        // The shown rows lie within -4.5 and 4.5, so a step of 3 takes just the outermost row to
        // -7.5 or 7.5, past these limits.
        if (z < -5.0f || z > 6.0f) node->Release();
        else node->Tz(z);
    }
}

void ewSndObjLoader::updateGUI() {
    run(std::string(kPrevButton) + (firstRow > 0 ? ".show" : ".hide"));
    run(std::string(kNextButton) + (atEnd ? ".hide" : ".show"));
}

void ewSndObjLoader::run(const std::string& line) {
    // Only widgets that the world's GUI made: a line on a missing object
    // would be a script error.
    nKernelServer* ks = nKernelServer::ks;
    // The part before the first dot is the widget's path, so the paths themselves must contain no
    // dot.
    std::string object = line.substr(0, line.find('.'));
    nScriptServer* script = refScript.getOrNull();
    if (!script || !ks || !ks->Lookup(object.c_str())) return;
    std::string result;
    script->Run(line, result);
}
