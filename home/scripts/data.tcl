# data:: procedures: data::encrypt turns the closed session files into
# ".gpg" files in home:data/.
#
# Settings, read from the global settings file home:globalSettings
# (key=value lines) unless the variable of the same role is set:
#   gpg-recipient   the key the files are encrypted for (a fingerprint is
#                   best); variable data::recipient
#   ftp-server, ftp-port, ftp-user, ftp-password
#                   where data::apply_upload_settings points the data server
# The program gpg is looked up on the PATH (variable data::gpg names another
# one); GNUPGHOME chooses the keyring as usual.
#
# Results follow the other libraries: a list whose first word is "0" on
# success ("0 3": three files encrypted), "1" and a message on failure, and
# "2" and a message when encryption is not set up here (no recipient key):
# nothing was tried, and the logs stay as they are.
namespace eval data {
    variable recipient ""
    variable gpg gpg
}

# The home folder, from the engine's "home:" assign.
proc data::Home {} {
    return [/sys/servers/file2.manglepath home:]
}

# Decodes one line of a settings file: a list {key value}, or {} when the
# line is a comment or has no separator.  "\\" stands for a backslash and
# "\=" for "="; the separator is the first other "=" after the first
# character.
proc data::ParseSettingLine {line} {
    if {[string index $line 0] eq "#"} {return {}}
    set n [string length $line]
    set cur ""
    set key ""
    set found 0
    for {set i 0} {$i < $n} {incr i} {
        set c [string index $line $i]
        if {$c eq "\\" && $i + 1 < $n} {
            set d [string index $line [expr {$i + 1}]]
            if {$d eq "\\" || $d eq "="} {
                append cur $d
                incr i
                continue
            }
        }
        if {$c eq "=" && !$found && $i > 0} {
            set key $cur
            set cur ""
            set found 1
            continue
        }
        append cur $c
    }
    if {!$found} {return {}}
    return [list $key $cur]
}

# The value of a key of home:globalSettings, or "" when the file or the key
# is missing.
proc data::setting {key} {
    if {[catch {file join [data::Home] globalSettings} path]} {return ""}
    if {[catch {open $path r} f]} {return ""}
    fconfigure $f -translation auto
    set value ""
    while {[gets $f line] >= 0} {
        set kv [data::ParseSettingLine $line]
        if {[llength $kv] == 2 && [lindex $kv 0] eq $key} {
            set value [lindex $kv 1]
        }
    }
    close $f
    return $value
}

proc data::Recipient {} {
    variable recipient
    if {$recipient ne ""} {return $recipient}
    return [data::setting gpg-recipient]
}

# A session log is closed once its root element is: its last line is
# "</data>".  A log that is still open, or was cut off by a crash, is left
# as it is.
proc data::IsClosed {path} {
    if {[catch {open $path r} f]} {return 0}
    fconfigure $f -translation binary
    set size [file size $path]
    if {$size > 64} {seek $f -64 end}
    set tail [read $f]
    close $f
    return [string match "*</data>" [string trimright $tail]]
}

# Encrypts every closed session log (*.xml) of home:data/ (or of dir) for the
# recipient key into <name>.gpg and removes the plain file.  When gpg or the
# key is missing nothing is touched (no key: "2", encryption is not set up).
proc data::encrypt {{dir ""}} {
    variable gpg
    if {$dir eq ""} {
        if {[catch {file join [data::Home] data} dir]} {
            return [list 1 "the home: assign is not known"]
        }
    }
    set dir [file normalize $dir]
    set key [data::Recipient]
    if {$key eq ""} {
        return [list 2 "no recipient key set (gpg-recipient in globalSettings or data::recipient)"]
    }
    set exe [auto_execok $gpg]
    if {$exe eq ""} {
        return [list 1 "gpg not found: $gpg"]
    }
    # The key is passed to gpg as one word; it must not look like one of
    # exec's redirections.
    if {![regexp {^[[:alnum:]][^\x00-\x1f]*$} $key] || [string match {2>*} $key] || [string match {2<*} $key]} {
        return [list 1 "invalid recipient key: $key"]
    }
    if {[catch {exec -- {*}$exe --batch --list-keys -- $key 2>@1} msg]} {
        return [list 1 "recipient key not found: $key"]
    }
    set done 0
    set errors {}
    foreach path [lsort [glob -nocomplain -types f -directory $dir -- *.xml]] {
        if {![data::IsClosed $path]} continue
        set out $path.gpg
        set tmp $out.tmp
        if {[catch {exec -- {*}$exe --batch --yes --quiet --trust-model always \
                        --recipient $key --output $tmp --encrypt -- $path 2>@1} msg]} {
            catch {file delete -- $tmp}
            lappend errors "[file tail $path]: [string trim $msg]"
            continue
        }
        if {![file exists $tmp]} {
            lappend errors "[file tail $path]: gpg wrote no file"
            continue
        }
        if {[catch {file rename -force -- $tmp $out} msg]} {
            catch {file delete -- $tmp}
            lappend errors "[file tail $path]: $msg"
            continue
        }
        if {[catch {file delete -- $path} msg]} {
            lappend errors "[file tail $path]: $msg"
            continue
        }
        incr done
    }
    if {[llength $errors]} {
        return [list 1 "encrypted $done, failed: [join $errors {; }]"]
    }
    return [list 0 $done]
}

# Points the data server's uploads at the server named by the global
# settings' "ftp-server", "ftp-port", "ftp-user" and "ftp-password"; a
# missing key keeps the built-in value.
proc data::apply_upload_settings {{server /sys/servers/data}} {
    if {![exists $server]} {
        return [list 1 "no data server at $server"]
    }
    foreach {key cmd} {ftp-server setftpserver ftp-user setftpuser ftp-password setftppassword} {
        set v [data::setting $key]
        if {$v ne ""} {
            $server.$cmd $v
        }
    }
    set port [data::setting ftp-port]
    if {$port ne ""} {
        if {![string is integer -strict $port] || $port <= 0 || $port > 65535} {
            return [list 1 "invalid ftp-port: $port"]
        }
        $server.setftpport $port
    }
    return [list 0]
}
