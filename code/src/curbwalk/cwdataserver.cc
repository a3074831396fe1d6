/*
 * Opens the session log and turns the learner's walking into figures for the log and the screen. A
 * waypoint runs from waypt_start() through the footsteps added by step() to waypt_end(), which
 * works out the directness, logs the record and then shows it. Logger calls are grouped under the
 * logger's lock, while warnings, scripts and labels wait until it is released. trigger() works
 * apart from this and keeps the heading label current.
 */
#include "curbwalk/cwdataserver.h"

#include <vector>

#include "hxformat.h"
#include "hxgui/hxwlabel.h"
#include "math/vector.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"

nKernelServer* cwDataServer::kernelServer = nullptr;

cwDataServer::cwDataServer()
    : refWaypt("/usr/local/scene/waypt"),
      refFeet("/usr/share/scene/avatar/feet"),
      refTimeLabel("/usr/share/gui/data_waypt/time/widget"),
      refDirLabel("/usr/share/gui/data_waypt/dir/widget"),
      refWayptWindow("/usr/share/gui/data_waypt/widget"),
      refAngleLabel("/usr/share/gui/data_street/angle/widget") {}

cwDataServer::~cwDataServer() = default;

void cwDataServer::Initialize() {
    hxDataServer::Initialize();
    std::string owner = GetFullName();
    for (nAutoRefBase* r : std::vector<nAutoRefBase*>{&refWaypt, &refFeet, &refTimeLabel, &refDirLabel,
                                                      &refWayptWindow, &refAngleLabel})
        r->setowner(owner.c_str());
}

void cwDataServer::startLog() {
    bool opened;
    std::vector<hxLogFailure> failures;
    {
        auto hold = logger->lock();
        opened = logger->startLog(dataPath.c_str(), "data_curbwalk", user.c_str(), 1, "0");
        if (opened) {
            logger->xmlPrint("user", "%s", user.c_str());
            logger->logDate();
        }
        // The logger leaves no empty log behind and stops a log at its
        // first lost line; it says which and why.
        failures = logger->takeFailures();
        logger->resetSET();
    }
    // Told only after the lock is gone, because tellNotSaved() may run a script. A log that opened
    // but lost a line still counts as not saved, so notSaved is cleared only when there are no
    // failures.
    for (const hxLogFailure& f : failures) tellNotSaved(f.where, f.reason);
    if (!failures.empty()) return;
    if (opened) {
        notSaved.clear();
        return;
    }
    tellNotSaved(dataPath, dataPath.empty() ? std::string("no data folder is set (the assign data:)")
                                            : std::string("the log cannot be made there"));
}

void cwDataServer::tellNotSaved(const std::string& folder, const std::string& why) {
    std::string text = "the session log is not saved: it cannot be written in " +
                       (folder.empty() ? std::string("(none)") : folder) + ": " + why;
    // A second try that fails the same way (the loop's start) says nothing new.
    if (text == notSaved) return;
    notSaved = text;
    n_warn_at("cwdataserver", __LINE__, notSaved.c_str());
    // The world shows it to the learner's teacher, when it says how.
    nScriptServer* script = refScript.getOrNull();
    if (!script) return;
    std::string found;
    // In Tcl this query gives an empty result when no such command exists, so a world without the
    // procedure gets only the console warning.
    script->RunWords({"info", "commands", "show_log_error"}, found);
    if (found.empty()) return;
    std::string result;
    script->RunWords({"show_log_error", folder, why}, result);
}

// Adds up outside a waypoint too; waypt_start() sets the sum back to 0.
void cwDataServer::step(float d) { walked += d; }

void cwDataServer::waypt_start(float d) {
    distToTarget = d;
    walked = 0.0f;
    stopwatch.reset();
    if (hxWidget* w = hxgui_ref_as(refWayptWindow, "hxwidget")) w->hide();
}

void cwDataServer::waypt_end(float d) {
    walked += d;
    // A target 50 feet away reached after 62.5 feet gives 80 percent. With nothing walked the
    // result is 0, which avoids the division.
    float directness = walked != 0.0f ? distToTarget / walked * 100.0f : 0.0f;
    std::string time = stopwatch.getString();
    {
        // The lock spans the whole record, so its lines stay together between the two tags and the
        // indent is restored before others write.
        auto hold = logger->lock();
        logger->dprintf("<waypt>\n");
        logger->incIndent();
        logger->xmlPrint("time", "%s", time.c_str());
        logger->xmlPrint("directness", "%2.2f", directness);
        logger->xmlPrint("dist_to_target", "%2.2f", distToTarget);
        logger->xmlPrint("dist_walked", "%2.2f", walked);
        logger->decIndent();
        logger->dprintf("</waypt>\n");
    }
    setLabel(refTimeLabel, "Time: " + time);
    setLabel(refDirLabel, hxFormat("Dir: %.2f%%", directness));
    // Shown last, when both labels already hold the new figures.
    if (hxWidget* w = hxgui_ref_as(refWayptWindow, "hxwidget")) w->show();
}

void cwDataServer::trigger() {
    float a = refFeet->GetR().y;
    // 0 - a: a heading of 0 reads 0.00, not -0.00.
    std::string text = hxFormat("Angle: %.2f", 0.0f - a);
    hxwLabel* label = refAngleLabel.get();
    // The glyphs are made again only when the text changes.
    if (label == lastAngleLabel && text == lastAngleText) return;
    lastAngleLabel = label;
    lastAngleText = text;
    label->setText(text);
}

void cwDataServer::setLabel(nAutoRef<hxwLabel>& ref, const std::string& text) { ref->setText(text); }
