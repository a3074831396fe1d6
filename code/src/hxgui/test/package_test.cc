// The package: naming one class makes all ten available, each under its
// superclass with its script commands and their codes.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"
#include "script/ntclserver.h"

namespace {

// Turns a command code back into its four letters, highest byte first, so that 0x53484F57 reads
// "SHOW" and a mismatch prints legibly. The test below makes a single slider from script, which
// has to bring in the whole GUI package, and then compares every class in a table with what the
// kernel knows: its superclass, the number of its commands, and their prototypes and codes in
// order.
std::string fourcc(nFourCC id) {
    std::string s(4, ' ');
    s[0] = (char)(id >> 24);
    s[1] = (char)(id >> 16);
    s[2] = (char)(id >> 8);
    s[3] = (char)id;
    return s;
}

TEST(GuiPackage, OneClassNamedMakesAllTenAvailable) {
    nKernelServer kernel;
    auto* script = static_cast<nTclServer*>(kernel.New("ntclserver", "/sys/servers/script", "nroot"));
    script->SetFailOnError(false);
    // A slider with no GUI server: made, and empty.
    std::string r;
    // The result of a Tcl script is that of its last command, so r holds the class chain and not
    // the answer to "new".
    ASSERT_TRUE(script->Run("new hxwslider /tmp/slider; /tmp/slider.getclasses", r)) << r;
    // The chain runs from the object's own class up to the root.
    EXPECT_EQ(r, "hxwslider hxwidget nvisnode nroot");

    struct Cls {
        const char* name;
        const char* super;
        // The pairs are prototype and code, in the order in which the class lists its commands.
        std::vector<std::pair<const char*, const char*>> cmds;
    };
    // In a prototype the letters behind the last underscore stand for the arguments: setsize takes
    // "ff" for a window but "f" for a label. Both use the code SSIZ, so a code is unique within
    // its class and not across the package. The order of the rows in the table does not matter,
    // but the order of commands within a row does.
    const std::vector<Cls> classes = {
        {"hxguisrv", "nroot",
         {{"o_createwidget_sss", "CRTW"}, {"b_togglefocus_s", "TOGF"}, {"v_unfocuscurrent_v", "UNFC"},
          {"o_getwidget_s", "GETW"}, {"v_removewidget_s", "REMW"}, {"v_setjoymousescale_f", "SJMS"},
          {"v_registerfocusbutton_ss", "RGFB"}, {"v_showcursor_v", "SHCR"}, {"v_hidecursor_v", "HCUR"},
          {"v_setgrabinput_b", "SGIN"}, {"o_getcurrentfocuswidget_v", "GCFW"}}},
        {"hxwidget", "nvisnode",
         {{"v_show_v", "SHOW"}, {"v_hide_v", "HIDE"}, {"v_togglevis_v", "TVIS"}, {"b_isvis_v", "ISVS"},
          {"v_showall_v", "SALL"}, {"v_hideall_v", "HALL"}, {"v_setexclusive_b", "SEXC"},
          {"v_setmodal_b", "SMDL"}, {"v_center_v", "CNTR"}, {"v_setfocusable_b", "SFBL"},
          {"v_setfocused_b", "SFCD"}, {"v_setshowscursor_b", "SSCU"}}},
        {"hxwwindow", "hxwidget",
         {{"v_setsize_ff", "SSIZ"}, {"v_setcolor_ffff", "SCLR"}, {"v_settexture_s", "STXR"}}},
        {"hxwlabel", "hxwidget",
         {{"v_settext_s", "STXT"}, {"v_setfont_si", "SFNT"}, {"v_setsize_f", "SSIZ"},
          {"v_setcentered_b", "SCNT"}, {"v_setcolor_fff", "SCLR"}}},
        {"hxweditbox", "hxwlabel", {{"s_gettext_v", "GTXT"}}},
        {"hxwtextfield", "hxwlabel", {{"v_setmaxwidth_f", "SMXW"}, {"f_gettextheight_v", "GTHT"}}},
        {"hxwmenu", "hxwidget",
         {{"v_setlevel_s", "SLVL"}, {"v_addentry_ss", "ADDE"}, {"v_removeentry_s", "REME"},
          {"v_settitle_s", "SETT"}, {"v_setdefault_s", "SETD"}}},
        {"hxwbutton", "hxwidget",
         {{"v_setsize_ff", "SSIZ"}, {"v_setcolor_fff", "SCLR"}, {"v_setcallback_s", "SMCB"},
          {"v_setresizetotext_b", "SRTS"}, {"v_settext_s", "STXT"}}},
        {"hxmenuserver", "nroot",
         {{"v_registerbutton_ssssb", "REGB"}, {"v_unregisterbutton_ss", "URGB"}, {"v_removemenureg_s", "REMR"},
          {"v_setbuttonsound_sss", "SBSD"}}},
        {"hxwslider", "hxwidget",
         {{"v_setsize_ff", "SSIZ"}, {"v_setcolor_fff", "SCLR"}, {"v_setcallback_s", "SMCB"},
          {"v_setrange_ff", "SRNG"}, {"v_setvalue_f", "SVAL"}, {"v_setintmode_b", "SINT"}, {"v_nudge_f", "NUGE"}}},
    };
    for (const Cls& c : classes) {
        // Nothing but the slider was named above, so finding the other classes proves that they
        // came with it.
        nClass* cl = kernel.FindClass(c.name);
        ASSERT_NE(cl, nullptr) << c.name;
        ASSERT_NE(cl->GetSuperClass(), nullptr) << c.name;
        EXPECT_STREQ(cl->GetSuperClass()->GetName(), c.super) << c.name;
        // Inherited commands are not counted: hxweditbox has one, although its superclass hxwlabel
        // has five. The check must stop the test on failure, because the loop below indexes both
        // lists by the same number.
        ASSERT_EQ(cl->GetCmds().size(), c.cmds.size()) << c.name;
        for (size_t i = 0; i < c.cmds.size(); ++i) {
            const auto& p = cl->GetCmds()[i];
            EXPECT_EQ(p->GetProtoDef(), c.cmds[i].first) << c.name;
            EXPECT_EQ(fourcc(p->GetId()), c.cmds[i].second) << c.name << " " << c.cmds[i].first;
        }
    }
}

}  // namespace
