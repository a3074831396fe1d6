# The sound type Bird: built under the new sound object (the current object).
ew_sndobj bird.wav {0.95 0.45 0.3}
