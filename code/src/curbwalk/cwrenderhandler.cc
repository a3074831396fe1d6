/*
 * Carries the main loop's hooks to the street application and, when the loop ends, to the data
 * server. Both are found by path on each call and checked by class before the cast, so either may
 * come or go between frames.
 */
#include "curbwalk/cwrenderhandler.h"

#include "curbwalk/cwapp.h"
#include "hxdataserver.h"

nKernelServer* cwRenderHandler::kernelServer = nullptr;

cwRenderHandler::cwRenderHandler() : refApp("/app"), refData("/sys/servers/data") {}

cwRenderHandler::~cwRenderHandler() = default;

void cwRenderHandler::Initialize() {
    hxRenderHandler::Initialize();
    refApp.setowner(GetFullName().c_str());
    refData.setowner(GetFullName().c_str());
}

cwApp* cwRenderHandler::app() {
    nRoot* o = refApp.getOrNull();
    return (o && o->IsA("cwapp")) ? static_cast<cwApp*>(o) : nullptr;
}

void cwRenderHandler::preRender() {
    if (cwApp* a = app()) a->trigger();
}

void cwRenderHandler::sceneRender(matrix44& view) {
    if (cwApp* a = app()) a->render(view);
}

void cwRenderHandler::preLoop() {
    if (cwApp* a = app()) a->beginLog();
}

void cwRenderHandler::postLoop() {
    nRoot* d = refData.getOrNull();
    // The check names the base class hxdata, so a data server of another derived class has its log
    // ended as well.
    if (d && d->IsA("hxdata")) static_cast<hxDataServer*>(d)->endLog();
}
