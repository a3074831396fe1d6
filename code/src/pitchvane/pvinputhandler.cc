/*
 * Keeps the listener's camera and passes input on, split over two threads. The timer tick drains
 * the event queue into the GUI and only sets an atomic flag for a click on the splash; trigger, on
 * the main thread, takes that flag and opens the page. The camera's place lives in cameraMatrix,
 * which resetCamera and setDistance change and trigger hands to the camera node.
 */
#include "pitchvane/pvinputhandler.h"

#include <cmath>
#include <vector>

#include "file/nfileserver2.h"
#include "hxgui/hxguiserver.h"
#include "hxmisc/utils.h"
#include "input/ninputevent.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"

nKernelServer* pvInputHandler::kernelServer = nullptr;

pvInputHandler::pvInputHandler()
    : refCamera("/usr/share/scene/camera"),
      refLookat("/usr/share/scene/lookat"),
      refGui("/sys/servers/gui"),
      refSplash("/usr/share/gui/splash/widget") {
    resetCamera();
}

pvInputHandler::~pvInputHandler() = default;

void pvInputHandler::Initialize() {
    hxInputHandler::Initialize();
    std::string owner = GetFullName();
    for (nAutoRefBase* r : std::vector<nAutoRefBase*>{&refCamera, &refLookat, &refGui, &refSplash})
        r->setowner(owner.c_str());
}

void pvInputHandler::resetCamera() {
    cameraMatrix = matrix44();
    cameraMatrix.set_translation(vector3(0.0f, 1.0f, 4.0f));
}

void pvInputHandler::setCamLock(bool b) { camLock = b; }

// The finite test is there for NaN, which would pass both range comparisons. A refused distance
// leaves the old one in place; 0 and 500 themselves are taken.
void pvInputHandler::setDistance(float d) {
    // The listener stands on the road or beside it, at a distance the
    // lesson can time (the sound's travel is part of the trial).
    if (!std::isfinite(d) || d < 0.0f || d > kMaxDistance) {
        n_printf("pvInputHandler::setDistance() - %f m refused: the distance from the road must be 0 to %g m\n",
                 (double)d, (double)kMaxDistance);
        return;
    }
    // Row 4 holds the translation, so only z changes: after resetCamera, a distance of 20 moves
    // the listener from (0, 1, 4) to (0, 1, 20).
    cameraMatrix.M(4, 3) = d;
}

void pvInputHandler::handleInput() {
    nInputServer* input = getInputServer();
    input->Trigger(0.0);
    processEvents();
    if (hxGUIServer* gui = refGui.getOrNull()) gui->checkFocusRequest();
    input->FlushEvents();
}

void pvInputHandler::processEvents() {
    nInputServer* input = getInputServer();
    while (nInputEvent* e = input->FirstEvent()) {
        // Must leave the queue first, or FirstEvent would find it again; from here it is deleted
        // unless the GUI takes it.
        input->UnlinkEvent(e);
        if (e->GetType() == N_INPUT_BUTTON_DOWN && e->GetButton() == 0 && e->GetDeviceId() == N_INPUT_MOUSE_BASE) {
            hxWidget* splash = refSplash.getOrNull();
            if (splash && splash->IsA("hxwidget") && splash->isVisible()) splashClicked.store(true);
        }
        hxGUIServer* gui = refGui.getOrNull();
        if (!gui || !gui->handleInput(e)) delete e;
    }
}

void pvInputHandler::trigger() {
    refCamera->M(cameraMatrix);
    // exchange reads and clears in one step, so a click noted meanwhile by the tick waits for the
    // next call. Several clicks before one call count as one.
    if (splashClicked.exchange(false)) handleSplashClick();
    hxInputHandler::trigger();
}

void pvInputHandler::handleSplashClick() {
    hxGUIServer* gui = refGui.getOrNull();
    if (!gui) return;
    vector2 p = gui->getCursorPos();
    n_printf("pvInputHandler::processEvents()  %f  %f\n", p.x, p.y);
    if (p.x > -0.5f && p.x < 0.5f && p.y > -0.5f && p.y < 0.5f) {
        std::string page = kernelServer ? kernelServer->GetFileServer()->ManglePath(url) : url;
        GotoURL(page.c_str(), 1);
    }
}
