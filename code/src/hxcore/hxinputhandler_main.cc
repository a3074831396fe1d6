/*
 * Drives the input server found by path: handleInput gathers one tick's input and then drops it,
 * while trigger separately runs the script lines.
 */
#include "hxcore/hxinputhandler.h"

#include "input/ninputserver.h"

nKernelServer* hxInputHandler::kernelServer = nullptr;

hxInputHandler::hxInputHandler() : refInputServer("/sys/servers/input") {}

hxInputHandler::~hxInputHandler() = default;

void hxInputHandler::Initialize() {
    nRoot::Initialize();
    refInputServer.setowner(GetFullName().c_str());
}

void hxInputHandler::handleInput() {
    nInputServer* input = refInputServer.get();
    input->Trigger(0.0);
    // Flushing has to come last, or the events just collected would stay queued.
    input->FlushEvents();
}

void hxInputHandler::trigger() { refInputServer->RunScripts(); }

nInputServer* hxInputHandler::getInputServer() { return refInputServer.get(); }
