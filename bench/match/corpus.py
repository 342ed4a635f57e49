#!/usr/bin/env python3
"""Builds the matching benchmark's corpus from real recordings that Debian ships.

    bench/match/corpus.py CACHE [--pieces N] [--clips K] [--heldout-queries Q] [--jobs J]

The game soundtracks below are fetched with `apt-get download` into CACHE/debs (once), unpacked,
and their pieces of music (Ogg Vorbis, over a minute long) split, with a fixed seed, into pieces
that go into the store and pieces held out of it. Then, each step skipped when its output exists:

  CACHE/wav/ID.wav                 the piece decoded (oggdec), the source of every encoding
  CACHE/whole/ENC/ID.EXT           the whole piece in each encoding (stored pieces)
  CACHE/clip/ENC/ID-LEN-START.EXT  clips of 20 and 30 s from random points, re-encoded
  CACHE/noisy/ENC/...              the same clips with pink noise at 10 dB SNR (sox)
  CACHE/short/ENC/...              shorter clips (16 to 30 s) for the shortest length found
  CACHE/heldout/ENC/...            clips of held-out pieces: every match for them is false
  CACHE/heldout-whole/ENC/ID.EXT   the held-out pieces whole in each encoding
  CACHE/queries.jsonl              one line per query file: what it is and what it should find
  CACHE/store.txt                  the files that go into the store (the original Ogg pieces)
  CACHE/heldout.txt                the held-out pieces (originals)

Offsets are in ms of the stored piece; the encoders' own delay (a few tens of ms) is left in,
as a user's files have it.
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import threading

PACKAGES = ["wesnoth-1.16-music", "hedgewars-data", "frozen-bubble-data", "supertux-data"]
MIN_BYTES = 400_000
SEED = 20261224

# name -> (extension, command builder(wav, out))
ENCODINGS = {
    "mp3-cbr128": ("mp3", lambda w, o: ["lame", "--quiet", "-b", "128", w, o]),
    "mp3-vbr": ("mp3", lambda w, o: ["lame", "--quiet", "-V", "4", w, o]),
    "mp3-22k-mono": ("mp3", lambda w, o: ["lame", "--quiet", "-m", "m", "--resample", "22.05", "-b", "56", w, o]),
    "mp3-8k": ("mp3", lambda w, o: ["lame", "--quiet", "-m", "m", "--resample", "8", "-b", "16", w, o]),
    "aac-adts-64": ("aac", lambda w, o: ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", w,
                                         "-c:a", "aac", "-b:a", "64k", "-f", "adts", o]),
    "aac-m4a-128": ("m4a", lambda w, o: ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", w,
                                         "-c:a", "aac", "-b:a", "128k", o]),
    "aac-m4a-192": ("m4a", lambda w, o: ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", w,
                                         "-c:a", "aac", "-b:a", "192k", o]),
    "ogg-q0": ("ogg", lambda w, o: ["oggenc", "-Q", "-q", "0", "-o", o, w]),
    "ogg-q3": ("ogg", lambda w, o: ["oggenc", "-Q", "-q", "3", "-o", o, w]),
    "ogg-q6": ("ogg", lambda w, o: ["oggenc", "-Q", "-q", "6", "-o", o, w]),
}
SHORT_LENGTHS = [16, 18, 20, 24, 30]
SHORT_ENCODINGS = ["mp3-cbr128", "aac-m4a-128", "ogg-q3", "mp3-8k"]


def tmp_name(out):
    """A scratch name beside OUT, unique to this thread, renamed over OUT when complete."""
    return out.with_name(f".tmp-{os.getpid()}-{threading.get_ident()}-{out.name}")


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)


def fetch(cache):
    debs = cache / "debs"
    debs.mkdir(parents=True, exist_ok=True)
    missing = [p for p in PACKAGES if not list(debs.glob(f"{p}_*.deb"))]
    if missing:
        # apt downloads as its own user where it can.
        shutil.chown(debs, user="_apt") if os.geteuid() == 0 else None
        run(["apt-get", "download", "-qq", *missing], cwd=debs)
    src = cache / "src"
    for deb in sorted(debs.glob("*.deb")):
        target = src / deb.name.split("_")[0]
        if not target.exists():
            src.mkdir(exist_ok=True)
            tmp = target.with_suffix(".tmp")
            shutil.rmtree(tmp, ignore_errors=True)
            run(["dpkg-deb", "-x", str(deb), str(tmp)])
            tmp.rename(target)
    pieces = []
    for f in sorted(src.rglob("*.ogg")):
        if f.is_file() and not f.is_symlink() and f.stat().st_size >= MIN_BYTES:
            pieces.append(f)
    return pieces


def piece_id(path, cache):
    rel = path.relative_to(cache / "src")
    return re.sub(r"[^A-Za-z0-9]+", "-", f"{rel.parts[0]}-{rel.stem}").strip("-").lower()


def wav_seconds(wav):
    out = subprocess.run(["soxi", "-D", str(wav)], check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def rms(wav):
    out = subprocess.run(["sox", str(wav), "-n", "stat"], capture_output=True, text=True).stderr
    m = re.search(r"RMS\s+amplitude:\s+([0-9.eE+-]+)", out)
    return float(m.group(1)) if m else 0.0


def encode(enc, wav, out):
    out.parent.mkdir(parents=True, exist_ok=True)
    if out.exists():
        return
    tmp = tmp_name(out)
    run(ENCODINGS[enc][1](str(wav), str(tmp)))
    tmp.rename(out)


def cut(wav, start_ms, seconds, out):
    if out.exists():
        return
    tmp = tmp_name(out)
    run(["sox", str(wav), str(tmp), "trim", f"{start_ms / 1000:.3f}", f"{seconds}"])
    tmp.rename(out)


def add_noise(clip_wav, out, snr_db=10.0):
    """Pink noise mixed in at snr_db below the clip's RMS level."""
    if out.exists():
        return
    seconds = wav_seconds(clip_wav)
    noise = tmp_name(out.with_name("noise-" + out.name))
    rate = subprocess.run(["soxi", "-r", str(clip_wav)], check=True, capture_output=True, text=True).stdout.strip()
    chans = subprocess.run(["soxi", "-c", str(clip_wav)], check=True, capture_output=True, text=True).stdout.strip()
    run(["sox", "-n", "-r", rate, "-c", chans, "-b", "16", str(noise), "synth", f"{seconds}", "pinknoise",
         "vol", "0.5"], stderr=subprocess.DEVNULL)
    gain = rms(clip_wav) / max(rms(noise), 1e-9) / (10 ** (snr_db / 20))
    tmp = tmp_name(out)
    run(["sox", "-m", "-v", "1", str(clip_wav), "-v", f"{gain:.6f}", str(noise), str(tmp)],
        stderr=subprocess.DEVNULL)
    noise.unlink()
    tmp.rename(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("cache", type=pathlib.Path)
    ap.add_argument("--pieces", type=int, default=0, help="use at most N stored pieces (0: all)")
    ap.add_argument("--clips", type=int, default=2, help="clips per stored piece, length and encoding")
    ap.add_argument("--heldout-queries", type=int, default=1000)
    ap.add_argument("--heldout-share", type=float, default=0.25)
    ap.add_argument("--encodings", default=",".join(ENCODINGS))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    args = ap.parse_args()
    cache = args.cache.resolve()
    encodings = args.encodings.split(",")
    for e in encodings:
        if e not in ENCODINGS:
            sys.exit(f"unknown encoding {e}")

    sources = fetch(cache)
    rnd = random.Random(SEED)
    order = sorted(sources)
    rnd.shuffle(order)
    n_held = max(1, int(len(order) * args.heldout_share))
    held, stored = order[:n_held], order[n_held:]
    if args.pieces:
        stored = stored[: args.pieces]
    print(f"corpus: {len(sources)} pieces, {len(stored)} stored, {len(held)} held out", file=sys.stderr)

    pool = concurrent.futures.ThreadPoolExecutor(args.jobs)

    def wait(futures):
        for f in futures:
            f.result()

    wavdir = cache / "wav"
    wavdir.mkdir(exist_ok=True)

    def decode(src):
        out = wavdir / f"{piece_id(src, cache)}.wav"
        if not out.exists():
            tmp = tmp_name(out)
            run(["oggdec", "-Q", "-o", str(tmp), str(src)])
            tmp.rename(out)
        return out

    wavs = dict(zip(stored + held, pool.map(decode, stored + held)))
    seconds = {s: wav_seconds(w) for s, w in wavs.items()}
    (cache / "store.txt").write_text("".join(f"{s}\n" for s in stored))
    (cache / "heldout.txt").write_text("".join(f"{s}\n" for s in held))

    queries = []
    jobs = []

    def query(kind, enc, path, src, expect, offset_ms=None, length=None):
        queries.append({"kind": kind, "encoding": enc, "path": str(path), "piece": piece_id(src, cache),
                        "expect": str(expect) if expect else None, "offset_ms": offset_ms, "seconds": length})

    clipwav = cache / "clipwav"
    clipwav.mkdir(exist_ok=True)

    def clip_job(kind, enc, src, length, start_ms, expect, noisy):
        pid = piece_id(src, cache)
        name = f"{pid}-{length}-{start_ms}"
        raw = clipwav / f"{name}.wav"
        cut(wavs[src], start_ms, length, raw)
        source_wav = raw
        if noisy:
            source_wav = clipwav / f"{name}-noisy.wav"
            add_noise(raw, source_wav)
        ext = ENCODINGS[enc][0]
        out = cache / kind / enc / f"{name}.{ext}"
        encode(enc, source_wav, out)
        return out

    for src in stored:
        for enc in encodings:
            out = cache / "whole" / enc / f"{piece_id(src, cache)}.{ENCODINGS[enc][0]}"
            jobs.append(pool.submit(encode, enc, wavs[src], out))
            query("whole", enc, out, src, src, 0, round(seconds[src]))
        for length in (20, 30):
            for _ in range(args.clips):
                if seconds[src] < length + 1:
                    continue
                start_ms = rnd.randrange(0, int((seconds[src] - length) * 1000))
                for enc in encodings:
                    for kind, noisy in (("clip", False), ("noisy", True)):
                        ext = ENCODINGS[enc][0]
                        out = cache / kind / enc / f"{piece_id(src, cache)}-{length}-{start_ms}.{ext}"
                        jobs.append(pool.submit(clip_job, kind, enc, src, length, start_ms, src, noisy))
                        query(kind, enc, out, src, src, start_ms, length)
        for length in SHORT_LENGTHS:
            if seconds[src] < length + 1:
                continue
            start_ms = rnd.randrange(0, int((seconds[src] - length) * 1000))
            for enc in SHORT_ENCODINGS:
                if enc not in encodings:
                    continue
                ext = ENCODINGS[enc][0]
                out = cache / "short" / enc / f"{piece_id(src, cache)}-{length}-{start_ms}.{ext}"
                jobs.append(pool.submit(clip_job, "short", enc, src, length, start_ms, src, False))
                query("short", enc, out, src, src, start_ms, length)

    # Music that is not in the store: the held-out pieces whole and as clips, in every encoding.
    for src in held:
        for enc in encodings:
            out = cache / "heldout-whole" / enc / f"{piece_id(src, cache)}.{ENCODINGS[enc][0]}"
            jobs.append(pool.submit(encode, enc, wavs[src], out))
            query("heldout-whole", enc, out, src, None, None, round(seconds[src]))
    per = max(1, -(-args.heldout_queries // (len(held) * len(encodings))))
    for src in held:
        for i in range(per):
            length = (20, 30)[i % 2]
            if seconds[src] < length + 1:
                continue
            start_ms = rnd.randrange(0, int((seconds[src] - length) * 1000))
            for enc in encodings:
                ext = ENCODINGS[enc][0]
                out = cache / "heldout" / enc / f"{piece_id(src, cache)}-{length}-{start_ms}.{ext}"
                jobs.append(pool.submit(clip_job, "heldout", enc, src, length, start_ms, None, False))
                query("heldout", enc, out, src, None, None, length)

    done = 0
    for f in concurrent.futures.as_completed(jobs):
        f.result()
        done += 1
        if done % 200 == 0:
            print(f"corpus: {done}/{len(jobs)} files", file=sys.stderr)
    pool.shutdown()
    with open(cache / "queries.jsonl", "w") as out:
        for q in queries:
            out.write(json.dumps(q) + "\n")
    print(f"corpus: {len(queries)} queries in {cache / 'queries.jsonl'}", file=sys.stderr)


if __name__ == "__main__":
    main()
