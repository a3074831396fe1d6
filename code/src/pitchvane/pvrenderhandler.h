#ifndef PV_RENDERHANDLER_H
#define PV_RENDERHANDLER_H
// pvRenderHandler ("pvrenderhandler" at "/observer"): Pitchvane's main
// loop, the framework's render handler with the lesson at "/app":
//
//   preLoop      "/app" start
//   preRender    "/app" render
//   postRender   a requested screenshot of the graph
//
// savegraph NAME asks for the frame after it: it is written as
// "graphs:NAME.bmp" (the folder is made when missing), then the script
// lines "setup_graph" and "/usr/share/gui/cursor.setactive true" run, and
// "show_save_error" when it could not be written.  The lesson's script
// procedure that calls savegraph prepares the screen; setup_graph restores
// it.  NAME becomes a file name: one component of letters, digits, "_" and
// "-"; any other name is refused (nothing is written; the lines run as for
// a failed write).  So is every save while the graphics server draws
// nothing (its backend is "null": HX_GFX=null, or no display), whose
// picture would be blank.

#include <string>

#include "hxcore/hxrenderhandler.h"

class pvApp;

class pvRenderHandler : public hxRenderHandler {
public:
    pvRenderHandler();
    ~pvRenderHandler() override;

    void Initialize() override;
    void preRender() override;
    void postRender() override;
    void preLoop() override;

    virtual void saveGraph(std::string name);

    bool isSaveRequested() const { return saveRequested; }
    // True when name can be a graph's file name.
    static bool isGraphName(const std::string& name);

    static nKernelServer* kernelServer;

private:
    pvApp* app();
    void runLine(const std::string& line);

    nAutoRef<nRoot> refApp;
    bool saveRequested = false;
    std::string graphName;
};

#endif
