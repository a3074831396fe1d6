# The teacher's GUI: the toolbar (status, mode, trial, reset, continue,
# cancel and the aim angle), the trial window, the camera height, the
# browser's row buttons and the three popup menus.  The teacher's avatar
# runs this once; the avatar shows, hides and labels these widgets.

set gui /sys/servers/gui
proc ew_widget {parent name class x y} {
    set w [$::gui.createwidget $parent $name $class]
    set path [expr {$parent eq "null" ? $name : "$parent/$name"}]
    /usr/share/gui/$path.tx $x
    /usr/share/gui/$path.ty $y
    return $w
}
proc ew_label {parent name text size x y {rgb {1 1 1}}} {
    set l [ew_widget $parent $name hxwlabel $x $y]
    $l.settext $text
    $l.setsize $size
    $l.setcentered false
    $l.setcolor {*}$rgb
    return $l
}
proc ew_show {w} { $w.show }
proc ew_button {parent name text w h x y command} {
    set b [ew_widget $parent $name hxwbutton $x $y]
    $b.settext $text
    $b.setsize $w $h
    $b.setcallback [list ew::button $command]
    return $b
}

# ---- the toolbar at the top ---------------------------------------------------
set bar [ew_widget null toolbar_win hxwwindow -0.99 0.99]
$bar.setsize 1.98 0.2
$bar.setcolor 0.08 0.1 0.2 0.8
$bar.show
ew_show [ew_label toolbar_win status_lbl "" 0.05 0.02 -0.03 {1 0.9 0.4}]
ew_show [ew_button toolbar_win mode_btn "Begin Evaluation" 0.42 0.08 0.62 -0.02 {ew::teacher toggleevalmode}]
ew_label toolbar_win trial_lbl "" 0.05 1.08 -0.03
ew_button toolbar_win reset_btn "Reset Trial" 0.3 0.08 1.42 -0.11 {ew::teacher resettrial}
ew_show [ew_button toolbar_win continue_btn "Continue" 0.3 0.08 1.08 -0.11 {ew::teacher continuetrial}]
ew_button toolbar_win cancel_btn "Cancel" 0.3 0.08 0.62 -0.02 {ew::teacher finishsoundbrowsing}
set angle [ew_label toolbar_win angle_lbl "Angle:" 0.05 1.45 -0.03]
$angle.show
ew_show [ew_label toolbar_win/angle_lbl data "0.0" 0.05 0.2 0]
set help [ew_widget null help_win hxwwindow -0.99 -0.88]
$help.setsize 1.3 0.1
$help.setcolor 0.08 0.1 0.2 0.7
$help.show
ew_show [ew_label help_win text "right click: menu   drag: move   double click: play   n: continue   esc: quit" \
    0.035 0.02 -0.03 {0.75 0.8 0.9}]

# ---- the trial window ------------------------------------------------------------
set info [ew_widget null trial_info_win hxwwindow -0.45 0.6]
$info.setsize 0.9 0.32
$info.setcolor 0.05 0.2 0.1 0.8
foreach i {1 2 3} {
    ew_label trial_info_win info${i}_lbl "" 0.055 0.04 [expr {-0.03 - 0.09 * ($i - 1)}]
}
foreach i {1 2 3} { /usr/share/gui/trial_info_win/info${i}_lbl/widget.show }

# ---- the camera's height -----------------------------------------------------------
set cam [ew_widget null camera_height_win hxwwindow 0.55 -0.72]
$cam.setsize 0.43 0.26
$cam.setcolor 0.08 0.1 0.2 0.8
$cam.show
ew_show [ew_label camera_height_win title "Camera height" 0.045 0.03 -0.02]
set slider [ew_widget camera_height_win height hxwslider 0.03 -0.12]
$slider.setsize 0.37 0.08
$slider.setrange 4 60
$slider.setvalue 10
$slider.setcallback ew::camera_height
$slider.show

# ---- the browser's rows -----------------------------------------------------------------
ew_button null sol_prev_btn "Previous Row" 0.4 0.09 -0.98 -0.85 {/sys/ew/sol.prevrow}
ew_button null sol_next_btn "Next Row" 0.4 0.09 -0.5 -0.85 {/sys/ew/sol.nextrow}

# ---- the popup menus ---------------------------------------------------------------------------
set ms /sys/servers/menuserver
foreach {menu title entries} {
    menu_popup_sound "Sound" {
        play "Play Sound" {ew::menu toggleplay}
        target "Set Ding" {ew::menu setcurastarget}
        replace "Replace..." {ew::menu startsoundbrowsing}
        delete "Delete" {ew::menu delcursndobj}
    }
    menu_popup_teacher "Teacher" {
        target "Ding on Me" {ew::menu setcurastarget}
        pretrial "Pre-Trials" {ew::menu setevalmode -1}
    }
    menu_popup_root "Room" {
        add "Add Sound..." {ew::menu startsoundbrowsing}
        mute "Mute All" {ew::menu muteallsndobj}
        clear "Delete All" {ew::menu delallsndobj}
        pretrial "Pre-Trials" {ew::menu setevalmode -1}
    }
} {
    set m [$gui.createwidget null $menu hxwmenu]
    $m.settitle $title
    foreach {entry text command} $entries {
        $ms.registerbutton $menu $entry $text $command true
    }
}

# The teacher's avatar can be picked (its menu), once its model is there.
after 0 {/sys/ew/sol.makepickable /usr/share/scene/avatar}
