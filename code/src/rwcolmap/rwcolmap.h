#ifndef RW_COLMAP_H
#define RW_COLMAP_H
// rwColMap ("rwcolmap", superclass "nroot", one object at
// "/sys/servers/colmap"): the two-dimensional collision map of the current
// world.
//
// A grid over the floor plane (x, z) of w x h cells, each cut into 4 x 4
// sub-cells that are free or blocked (file formats in rwcolmapfile.h).  The
// wheelchair avatar hands it the chair's body matrix and velocities every
// 10 ms tick (checkForCollision): twenty footprint points are tested against
// the blocked sub-cells, a contact is classified (four corners, four sides;
// head-on, glance, corner) and answered by the skill level (2 stops the
// chair, 1 stops it except for glancing corner contacts, anything else
// pushes and turns it away and slows it; a chair that already stood in
// contact before its move, where a stop would hold it in the obstacle, is
// pushed away instead, as if it had driven into the contact), collision
// episodes start and end with sounds and reports to the data server, the
// difficulty probe measures how crowded the surroundings are, and the data
// server gets its per-tick sample.  The map draws itself over the scene (render_colmap) and can be
// edited in place and saved.
//
// Chair frame: the body matrix's rows are the chair's right (+x), up (+y),
// back (+z) axes and its position; forward is -z.  Row vectors: a
// correction C in the chair's own frame is applied as C * M.
//
// Script commands:
//   loadmap NAME       load NAME.cmi and NAME.cmb
//   deletemap          drop the loaded map
//   takeunsavededits   what was not saved of the edits (takeUnsavedEdits)
//   setskill I, getskill
//   setcenter F, getcenter     the footprint's offset along the chair's z
//   toggleenable, setenable B  collision test on or off
//   togglevisual, setvisual B  drawing on or off
// The object writes no commands when it is saved.
//
// Threads: checkForCollision and the editor operations run on the timer
// thread; the script commands and render_colmap on the main thread; loads
// and saves on either.  One mutex guards the cells, the header, the
// footprint and the result matrix, so a load or delete never overlaps a test,
// an edit or a drawing.  Nothing is called outside the object while it is
// held: data-server reports, sound starts (script lines, which the script
// server queues for the main thread when they come from the tick) and
// engine variables are handled after the test.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "rwcolmapfile.h"

class nGfxServer;
class nEnv;
class n3DNode;
class hxDataServer;
class nScriptServer;

class rwColMap : public nRoot {
public:
    rwColMap();
    ~rwColMap() override;

    // Makes the engine variables "/sys/var/tmp_COL_SCRAPE",
    // "/sys/var/tmp_NO_COL" and "/sys/var/tmp_COL_DIFFICULTY".
    void Initialize() override;
    // Writes nothing.
    bool SaveCmds(nPersistServer* ps) override;

    // ---- the map and its files ------------------------------------------
    // Load name.cmi and name.cmb.  An empty name does nothing.  The old map
    // is dropped first: a failed load leaves no map.  A missing or invalid
    // .cmi file ("Could not open .CMI file!", "Invalid .CMI file!") keeps the
    // old header values; a missing .cmb file ("Could not open .CMB file!")
    // leaves the new header values in place.  A relative name is stored with
    // the script's current directory in front.  Logs "Loading map:  <name>".
    void loadColMap(const char* name);
    // The same with the stored map name.
    void loadColMap();
    // Write name.cmb, then name.cmi (each replaced atomically); nothing
    // when the name is empty or no map is loaded.  Logs "  Collision map
    // saved.  Filename:  <stored map name>".  False when a file could not be
    // written: *failure (when given) then tells the user what was not saved
    // and what the files hold (the cells go first, so a failure leaves
    // either both old files or the new cells with the old extents).
    bool saveColMap(const char* name, std::string* failure = nullptr);
    bool saveColMap(std::string* failure = nullptr);
    // Drop the cells (the header values and the name stay).
    void deleteColMap();
    // Edits (cells set or cleared, extents moved or stretched) that a failed
    // save left in memory and no later save wrote: what the end of a session
    // tells of them, one paragraph for each map ("" when there are none),
    // also for a map dropped since (deleted, or replaced by another map's
    // load; its log line says so then).  Loading the same map again throws
    // its edits away.  What is told is forgotten.  Script command
    // "takeunsavededits".
    std::string takeUnsavedEdits();
    bool isLoaded();
    // The stored map name (with its directory), "" before the first load.
    std::string getMapName();
    // The header values (those of the last read header).
    rwColMapHeader getHeader();

    // True when the sub-cell under (p.x, p.z) is blocked; false without a
    // map and everywhere outside it.  A point less than one sub-cell below
    // xmin or zmin still counts as sub-cell 0 of that row or column.
    bool testColPt(const vector3& p);

    // ---- settings --------------------------------------------------------
    void setSkill(int skill);
    int getSkill();
    // Footprint offset along the chair's z (feet, default -0.75); sets the
    // response coefficients K0..K7.
    void setCenter(float c);
    float getCenter();
    // Response coefficient K0..K7 (0 for another index).
    float getCoefficient(int k);
    void setEnable(bool b);
    bool getEnable();
    void toggleEnable();
    void setVisualize(bool b);
    bool getVisualize();
    void toggleVisualize();
    // Height at which the map is drawn (feet, default 2.5).
    void setVisHeight(float h);
    float getVisHeight();

    // ---- per tick (timer thread) -------------------------------------------
    // The collision test and response for the chair's body matrix M and its
    // linear (feet per second) and angular (degrees per second) velocities;
    // all three may be changed.  A stop puts the chair back where it stood
    // before the move (the result matrix); when that place is itself in
    // contact, no contact of this tick stops the chair: each is answered
    // with its push row, computed as if the chair had driven into it, so
    // that the chair comes free.  Whatever the skill, the chair's core (its
    // footprint less a quarter of a foot all round) never goes onto or
    // through an obstacle: a tick whose move with its response would take
    // it there makes the move without the response if that one is clear,
    // else stops the chair where it stood (unless it stood with its core on
    // an obstacle already).  Then the difficulty probe and the data
    // server's sample.  Without a map, or with the test switched off, M and
    // the velocities stay as they are.
    void checkForCollision(matrix44& M, float& lin, float& ang);
    // A stop in a tick's first test puts the chair back where the last
    // completed test left it.  Call this when the chair was put somewhere
    // else (a script moved the avatar node), so a stop keeps it there.
    // Loading a map does the same with the avatar node's matrix
    // ("/usr/share/avatar"); without that node the next stop keeps the
    // matrix it was given.
    void resetResultMatrix(const matrix44& m);
    matrix44 getResultMatrix();
    // Difficulty of the surroundings of M (0..6) from 80 probe rays; also
    // sets "/sys/var/tmp_COL_DIFFICULTY".  checkForCollision runs it.
    int difficultyTest(const matrix44& M);
    // Footprint point 0..19 of the last test.
    vector3 getFootprintPoint(int i);
    // Ticks since the last reported hit (0..100; 100 at the start).
    int getFreeTicks();
    // Colliding ticks of the current episode as the scrape sound counts them.
    int getScrapeCount();

    // ---- editing (timer thread) ----------------------------------------------
    void setEditEnable(bool b);
    bool getEditEnable();
    // Store the cursor and whole-cell mode (always).  With a map loaded,
    // editing enabled and the drawing on: set (or else clear) the sub-cell
    // under the cursor, or its whole cell in whole-cell mode; nothing outside
    // the map.
    void setEditCursor(const vector3& cursor, bool set, bool clear, bool wholeCell);
    vector3 getEditCursor();
    bool getWholeCell();
    // With a map loaded, editing enabled and the drawing on: move (mode 0)
    // or stretch (mode 1) the extents along both axes (axis 0), x (1) or z
    // (2) by dX = -(v.x * factor), dZ = v.y * factor.
    void setEditTransform(const vector3& v, int mode, int axis, float factor);

    // ---- drawing (main thread, once per frame) ----------------------------------
    // Nothing while the drawing is off.  Points at the drawing height: the
    // probe points and the footprint of the last test (or, while editing,
    // the cursor as lines), and the blocked sub-cells within 75 cells of the
    // chair.
    void render_colmap(nGfxServer* gfx, const matrix44& view);

    static nKernelServer* kernelServer;

private:
    struct Report {
        bool made = false;
        int location = 0;
        int type = 0;
        float lin = 0.0f;
        float ang = 0.0f;
    };

    // All of these expect the mutex held.
    // The sub-cell (ix, iz) under (p.x, p.z) of the header; false outside.
    bool subCellOf(const vector3& p, int& ix, int& iz) const;
    bool testLocked(const vector3& p) const;
    void setHeader(const rwColMapHeader& h);
    void computeFootprint(const matrix44& M);
    bool inContactLocked(const matrix44& M) const;
    // The chair's core (see checkForCollision): the sample spacing; the
    // core at M (whole, or only its edge) on an obstacle; clear at M (the
    // place the last tick left known clear); and a move from S (clear) to M
    // free all the way.
    float coreSpacingLocked() const;
    bool coreBlockedLocked(const matrix44& M, bool whole) const;
    bool coreClearAtLocked(const matrix44& M);
    bool coreMoveClearLocked(const matrix44& S, const matrix44& M) const;
    double pushSpeed(bool front) const;
    void collisionTest(matrix44 M);
    void logCollision(int location, int type);
    int difficultyLocked(const matrix44& M) const;
    void dropCells();
    // The loaded map goes (next: the map loaded in its place, or null):
    // edits a failed save left are lost with it unless next is the same
    // map.  Returns what is lost ("" when nothing).
    std::string settleEditsLocked(const std::string* next);

    // Outside the mutex, on the tick's thread.
    void report(const Report& r, const matrix44& body);
    void playCollisionSounds(int location, int type);
    void runSoundLine(const char* path, const char* command, const char* arg);
    void setVar(nAutoRef<nEnv>& ref, int value);
    void makeVars();
    std::string currentDir();

    nAutoRef<n3DNode> refAvatar;
    nAutoRef<hxDataServer> refData;
    nAutoRef<nScriptServer> refScript;
    nAutoRef<nEnv> refScrapeVar;
    nAutoRef<nEnv> refNoColVar;
    nAutoRef<nEnv> refDifficultyVar;

    // Guards everything below up to the tick state.
    std::mutex mutex;
    rwCellArray cells;
    rwColMapHeader header;
    float subW = 0.0f;  // sub-cell width and depth of the header
    float subH = 0.0f;
    bool loaded = false;
    std::string mapName;
    int callCounter = 0;
    matrix44 resultMatrix;
    bool resultSet = false;
    float testLin = 0.0f;
    float testAng = 0.0f;
    // This tick began in contact: no stop, every contact pushes away.
    bool escaping = false;
    // The place the last tick left, when the chair's core was clear there.
    bool coreClearKnown = false;
    matrix44 coreClearPlace;
    vector3 footprint[20];
    float center = -0.75f;
    float K[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    vector3 editCursor;
    bool wholeCell = false;
    Report pending;
    // Edits: counted as made; the count the files hold; why the last save
    // failed ("" after a good save or a load); the paragraphs of maps
    // dropped with edits that a failed save left (takeUnsavedEdits).
    uint64_t editGeneration = 0;
    uint64_t savedGeneration = 0;
    std::string saveFailure;
    std::vector<std::string> lostEdits;

    std::atomic<bool> enable{true};
    std::atomic<bool> visualize{false};
    std::atomic<bool> editEnable{false};
    std::atomic<int> skill{0};
    std::atomic<float> visHeight{2.5f};

    // Tick state: one tick at a time (tickMutex), read by the getters.
    std::mutex tickMutex;
    std::atomic<int> freeTicks{100};
    std::atomic<int> scrapeCount{0};
    int soundKind = -1;  // 0 head-on, 1 glance, 2 corner; -1 none yet
};

#endif
