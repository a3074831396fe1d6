#ifndef HEADLESS_FIXTURE_H
#define HEADLESS_FIXTURE_H
// A headless dialog layer per test: script failures fail the test unless
// the test expects them.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog/ndialog.h"
#include "dialog/nheadlessdialog.h"

// A handler made of lambdas, for small test dialogs.
struct Handler : nDialogHandler {
    std::function<void(nDialog&)> init;
    std::function<void(nDialog&, int, nNotify)> command;
    std::function<void(nDialog&, int, int)> scroll;
    std::function<void(nDialog&, int)> timer;
    std::function<void(nDialog&, nMouse, int, int)> mouse;
    std::function<void(nDialog&)> close;
    std::function<void(nDialog&)> destroy;
    void OnInit(nDialog& d) override {
        if (init) init(d);
    }
    void OnCommand(nDialog& d, int id, nNotify n) override {
        if (command) command(d, id, n);
    }
    void OnScroll(nDialog& d, int id, int pos) override {
        if (scroll) scroll(d, id, pos);
    }
    void OnTimer(nDialog& d, int id) override {
        if (timer) timer(d, id);
    }
    void OnMouse(nDialog& d, nMouse m, int x, int y) override {
        if (mouse) mouse(d, m, x, y);
    }
    void OnClose(nDialog& d) override {
        if (close)
            close(d);
        else
            nDialogHandler::OnClose(d);
    }
    void OnDestroy(nDialog& d) override {
        if (destroy) destroy(d);
    }
};

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(nDialogOpen(nDialogBackendKind::Headless, &err)) << err;
        h = nHeadlessDialogs::Get();
        ASSERT_NE(h, nullptr);
        h->SetFailureHandler([this](const std::string& f) {
            failures.push_back(f);
            if (!expectFailures) ADD_FAILURE() << "dialog script failed: " << f;
        });
    }
    void TearDown() override { nDialogClose(); }

    // True when one of the failures holds the fragment.
    bool failedWith(const std::string& fragment) const {
        for (const auto& f : failures)
            if (f.find(fragment) != std::string::npos) return true;
        return false;
    }

    // A handler that lives as long as the test's dialogs (a handler must
    // outlive its dialog, and dialogs left open close in TearDown).
    Handler& newHandler();

    nHeadlessDialogs* h = nullptr;
    bool expectFailures = false;
    std::deque<std::unique_ptr<Handler>> handlers;
    std::vector<std::string> failures;
};

inline Handler& HeadlessTest::newHandler() {
    handlers.push_back(std::make_unique<Handler>());
    return *handlers.back();
}

#endif
