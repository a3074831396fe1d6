#ifndef EW_SNDOBJLOADER_H
#define EW_SNDOBJLOADER_H
// ewSndObjLoader ("ewsndobjloader", superclass "nroot", at "/sys/ew/sol"):
// makes sound objects (ewsndobj.h) and lays out the browser.
//
// A sound type is a folder "sndobj:TYPE" whose "load.tcl" builds an
// object's children (among them the n3dnode "sndpos" with the sound).
// load(TYPE) makes "<placement path>/TYPE_00" (or _01, _02, ... when taken),
// runs the script with the new object as the kernel's current object and
// registers it for picking with the collision manager
// ("/sys/servers/hxcollmgr"); a type that is not one path component naming
// an existing type folder is refused (warning, "" returned).
//
// The browser shows one object per type folder ("CVS" does not count) in
// rows of six under "/usr/share/browser/sndobj", four rows at a time;
// nextrow and prevrow scroll it one row (at the next render), loading the
// row that comes into view and dropping those that leave it, and the GUI's
// "sol_prev_btn" and "sol_next_btn" show whether there is more.
//
// Script commands: load TYPE (the path), nextrow, prevrow, makepickable
// PATH.
//
// Main thread only.

#include <string>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"

class hxCollisionMgr;
class nFileServer2;
class nScriptServer;

class ewSndObjLoader : public nRoot {
public:
    ewSndObjLoader();
    ~ewSndObjLoader() override;

    void Initialize() override;

    virtual void setContexts(std::string browse, std::string placement);
    virtual void setPaths(std::string browse, std::string placement);
    virtual std::string load(std::string type, bool browse);
    virtual void loadBrowseObjects(int firstRow, int endRow, int rowOffset);
    virtual void loadBrowseObjects();
    virtual void nextRow();
    virtual void prevRow();
    virtual void render();
    virtual void moveAll(float dz);
    virtual void updateGUI();
    void makePickable(std::string path);

    // True when type is one path component naming a folder under "sndobj:".
    bool isKnownType(const std::string& type);

    // ---- state (tests) ----
    const std::string& getBrowsePath() const { return browsePath; }
    const std::string& getPlacementPath() const { return placementPath; }
    int getFirstRow() const { return firstRow; }
    int getWantedRow() const { return wantedRow; }
    bool isAtEnd() const { return atEnd; }

    static nKernelServer* kernelServer;

protected:
    void run(const std::string& line);

    nAutoRef<nScriptServer> refScript;
    nAutoRef<nFileServer2> refFile;
    nAutoRef<hxCollisionMgr> refCollMgr;
    std::string browsePath;
    std::string placementPath;
    std::string browseContext = "browse_pick";
    std::string placementContext = "gui_pick";
    int firstRow = 0;
    int wantedRow = 0;
    float rowSpacing = 3.0f;
    bool atEnd = false;
};

#endif
