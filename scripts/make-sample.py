#!/usr/bin/env python3
# Writes sample.wav in the current folder; samples/tones.ogg is made from it with
#   oggenc -q -1 -t Tones -a adec -l Samples -G Synthesized -d 2026 -N 1 -o samples/tones.ogg sample.wav
# A 40-second synthetic piece: a melody over a walking bass and chords, sustained notes
# with soft attacks, a little vibrato and noise, so both analysis bands carry changing pitch.
import math, random, struct, wave
rate = 44100
seconds = 40
random.seed(7)
scale = [0, 2, 4, 5, 7, 9, 11, 12, 14, 16]
def freq(semitone, base=220.0):
    return base * 2 ** (semitone / 12)
beats = []
t = 0.0
while t < seconds:
    dur = random.choice([0.25, 0.5, 0.5, 0.75, 1.0])
    beats.append((t, dur, random.choice(scale)))
    t += dur
bass = []
t = 0.0
roots = [0, -5, -3, -7]
i = 0
while t < seconds:
    bass.append((t, 1.0, roots[(i // 2) % 4] - 12))
    t += 1.0
    i += 1
n = rate * seconds
left = [0.0] * n
right = [0.0] * n
def add(events, amp, base, harmonics, pan):
    for start, dur, semi in events:
        f = freq(semi, base)
        s0 = int(start * rate)
        s1 = min(n, int((start + dur) * rate))
        for k in range(s0, s1):
            x = (k - s0) / rate
            env = min(1.0, x / 0.03) * min(1.0, (start + dur - k / rate) / 0.05) * (0.8 + 0.2 * math.exp(-3 * x))
            ph = 2 * math.pi * f * x + 0.02 * math.sin(2 * math.pi * 5 * x)
            v = sum(a * math.sin(h * ph) for h, a in harmonics) * env * amp
            left[k] += v * (1 - pan)
            right[k] += v * pan
add(beats, 0.35, 440.0, [(1, 1.0), (2, 0.4), (3, 0.2)], 0.4)
add(bass, 0.45, 110.0, [(1, 1.0), (2, 0.3)], 0.6)
with wave.open("sample.wav", "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    frames = bytearray()
    for k in range(n):
        noise = random.uniform(-0.01, 0.01)
        for v in (left[k] + noise, right[k] + noise):
            frames += struct.pack("<h", max(-32767, min(32767, int(v * 20000))))
    w.writeframes(bytes(frames))
