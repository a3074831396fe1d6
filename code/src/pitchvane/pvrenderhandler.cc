/*
 * Drives the lesson from the render loop and saves a screenshot on request. saveGraph only notes
 * the name and sets a flag; postRender acts on them after the frame, then runs the script lines
 * that restore the screen. When no lesson is found its calls are skipped and the loop goes on.
 */
#include "pitchvane/pvrenderhandler.h"

#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "pitchvane/pvapp.h"
#include "script/nscriptserver.h"

nKernelServer* pvRenderHandler::kernelServer = nullptr;

pvRenderHandler::pvRenderHandler() : refApp("/app") {}

pvRenderHandler::~pvRenderHandler() = default;

void pvRenderHandler::Initialize() {
    hxRenderHandler::Initialize();
    refApp.setowner(GetFullName().c_str());
}

pvApp* pvRenderHandler::app() {
    nRoot* o = refApp.getOrNull();
    // The class test guards the static_cast: an object of another class at "/app" counts as no
    // lesson.
    return (o && o->IsA("pvapp")) ? static_cast<pvApp*>(o) : nullptr;
}

void pvRenderHandler::preLoop() {
    if (pvApp* a = app()) a->start();
}

void pvRenderHandler::preRender() {
    if (pvApp* a = app()) a->render();
}

void pvRenderHandler::saveGraph(std::string name) {
    saveRequested = true;
    graphName = std::move(name);
}

bool pvRenderHandler::isGraphName(const std::string& name) {
    if (name.empty()) return false;
    // Plain ASCII ranges leave out the dot, slash and colon, so a name cannot bring in a folder or
    // a path prefix: "run-1" passes, "a/b" does not.
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void pvRenderHandler::runLine(const std::string& line) {
    std::string result;
    refScript->Run(line, result);
}

void pvRenderHandler::postRender() {
    if (!saveRequested) return;
    // Cleared before any return, so a request is tried once and not again at each frame.
    saveRequested = false;
    nGfxServer* gfx = refGfx.getOrNull();
    if (!gfx || !refScript.isvalid() || !refGui.isvalid()) return;

    bool ok = false;
    if (!isGraphName(graphName)) {
        std::string msg = "graph name \"" + graphName + "\" refused: use letters, digits, \"_\" and \"-\" only";
        n_warn_at("pvrenderhandler", __LINE__, msg.c_str());
    } else if (std::string(gfx->GetBackendName()) == "null") {
        // A graphics server without a window draws nothing: its picture
        // would be blank.
        std::string msg = "graph \"" + graphName +
                          "\" not saved: nothing is drawn without a display (HX_GFX=null or no DISPLAY)";
        n_warn_at("pvrenderhandler", __LINE__, msg.c_str());
    } else {
        nFileServer2* fs = kernelServer->GetFileServer();
        fs->MakePath("graphs:");
        std::string path = fs->ManglePath("graphs:" + graphName + ".bmp");
        ok = gfx->Screenshot(path.c_str());
    }
    // These run after a refused or failed save too, since the screen was prepared for the picture
    // either way.
    runLine("setup_graph");
    runLine("/usr/share/gui/cursor.setactive true");
    if (!ok) runLine("show_save_error");
}
