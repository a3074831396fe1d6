# Every avatar's sounds (both avatars run this in the local role): the
# alignment ping and the reward chime, heard wherever the listener is.
foreach {name wav} {ping ping.wav reward reward.wav} {
    if {![exists /usr/local/scene/sounds/$name/snd]} {
        new nsoundnode /usr/local/scene/sounds/$name/snd
        /usr/local/scene/sounds/$name/snd.setfile sounds:echowalk/$wav
        /usr/local/scene/sounds/$name/snd.setambient true
    }
}
