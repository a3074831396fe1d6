#ifndef CW_RENDERHANDLER_H
#define CW_RENDERHANDLER_H
// cwRenderHandler ("cwrenderhandler" at "/observer"): Curbwalk's main loop,
// the framework's render handler with the street scenario at "/app":
//
//   preLoop      the data server's session log starts unless it runs
//                already (a data server made after "/app" still logs)
//   preRender    "/app" trigger (walk, traffic, data server)
//   sceneRender  "/app" render
//   postLoop     the data server's endLog
//
// "/app" and "/sys/servers/data" are optional: each is looked up every
// time and skipped while absent.

#include "hxcore/hxrenderhandler.h"

class cwApp;

class cwRenderHandler : public hxRenderHandler {
public:
    cwRenderHandler();
    ~cwRenderHandler() override;

    void Initialize() override;
    void preRender() override;
    void sceneRender(matrix44& view) override;
    void preLoop() override;
    void postLoop() override;

    static nKernelServer* kernelServer;

private:
    cwApp* app();

    nAutoRef<nRoot> refApp;
    nAutoRef<nRoot> refData;
};

#endif
