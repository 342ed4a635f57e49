"""The Python package beside the Python tools people use, on the same files in one run.

Run through bench/python (which builds the package); prints one table:
  - adec.info against mutagen.File per file (goal: at least 3 times faster);
  - adec.read against soundfile.read (where it reads the format; goal: at most 1.1 times its
    time) and audioread (goal: faster);
  - N-thread decode scaling (goal: at least 0.7 N, N = min(8, cores));
  - the Dask job's files per second with 1, 2, 4 and 8 workers into a PostgreSQL store, and
    Store.add on one machine into SQLite.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import adec

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "samples" / "tones.ogg"


def sh(*args):
    done = subprocess.run([os.fspath(a) for a in args], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(map(os.fspath, args))} failed: {done.stderr.strip()}")


def best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def make_files(d: pathlib.Path, minutes: float):
    wav = d / "long.wav"
    seconds = int(minutes * 60)
    sh("ffmpeg", "-v", "error", "-y", "-stream_loop", "-1", "-i", SAMPLE, "-t", str(seconds), wav)
    sh("oggenc", "-Q", "-q", "4", "-o", d / "long.ogg", wav)
    sh("lame", "--quiet", "-b", "192", wav, d / "long.mp3")
    sh("ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "192k", d / "long.m4a")
    short = d / "short.wav"
    sh("ffmpeg", "-v", "error", "-y", "-i", SAMPLE, "-t", "20", short)
    tagged = d / "tagged"
    tagged.mkdir()
    sh("lame", "--quiet", "-b", "128", "--tt", "Title", "--ta", "Artist", "--tl", "Album", "--ty", "2020",
       "--tn", "3/12", "--tg", "Rock", short, tagged / "t.mp3")
    sh("oggenc", "-Q", "-q", "2", "-t", "Title", "-a", "Artist", "-l", "Album", "-d", "2020", "-N", "3", "-o",
       tagged / "t.ogg", short)
    sh("ffmpeg", "-v", "error", "-y", "-i", short, "-c:a", "aac", "-b:a", "128k", "-metadata", "title=Title",
       "-metadata", "artist=Artist", tagged / "t.m4a")
    for ext in ("mp3", "ogg", "m4a"):
        for i in range(100):
            shutil.copy(tagged / f"t.{ext}", tagged / f"{i:03d}.{ext}")
        (tagged / f"t.{ext}").unlink()
    wav.unlink()
    short.unlink()


def row(name, ours, peer, peer_name, goal):
    ratio = ours / peer if peer else float("nan")
    print(f"{name:<38} {ours * 1e3:10.2f} ms {peer * 1e3:10.2f} ms  {peer_name:<12} {ratio:6.2f}  {goal}")


def bench_info(d):
    import mutagen
    print(f"\n{'per file':<38} {'adec':>13} {'peer':>13}  {'peer':<12} {'ratio':>6}  goal")
    for ext in ("mp3", "ogg", "m4a"):
        files = sorted((d / "tagged").glob(f"*.{ext}"))
        ours = best(lambda: [adec.info(f) for f in files]) / len(files)
        theirs = best(lambda: [mutagen.File(f) for f in files]) / len(files)
        row(f"info, {ext} (adec.info / mutagen.File)", ours, theirs, "mutagen", "<= 0.33")


def bench_read(d):
    import audioread
    import soundfile
    print(f"\n{'whole decode, 3.5 min':<38} {'adec':>13} {'peer':>13}  {'peer':<12} {'ratio':>6}  goal")

    def via_audioread(path):
        with audioread.audio_open(os.fspath(path)) as f:
            return np.frombuffer(b"".join(f), dtype="<i2")

    for ext in ("ogg", "mp3", "m4a"):
        path = d / f"long.{ext}"
        for dtype in ("int16", "float32"):
            ours = best(lambda: adec.read(path, dtype=dtype))
            try:
                theirs = best(lambda: soundfile.read(path, dtype=dtype))
                row(f"read {ext} {dtype}", ours, theirs, "soundfile", "<= 1.1")
            except Exception as e:  # soundfile does not read the format
                print(f"{'read ' + ext + ' ' + dtype:<38} soundfile cannot read it ({type(e).__name__})")
        ours = best(lambda: adec.read(path))
        theirs = best(lambda: via_audioread(path), repeat=1)
        row(f"read {ext} int16", ours, theirs, "audioread", "< 1")


def bench_threads(d):
    n = min(8, os.cpu_count() or 1)
    files = [d / f"long.{e}" for e in ("ogg", "mp3", "m4a")] * n
    print()
    for name, call in (("every channel", adec.read), ("mono", lambda f: adec.read(f, mono=True))):
        one = best(lambda: [call(f) for f in files], repeat=1)
        with ThreadPoolExecutor(n) as pool:
            many = best(lambda: list(pool.map(call, files)), repeat=2)
        speedup = one / many
        print(f"thread scaling, {len(files)} whole decodes ({name}): 1 thread {one:.2f} s, {n} threads {many:.2f} s: "
              f"speed-up {speedup:.2f} = {speedup / n:.2f} N (goal >= 0.7 N)")


def bench_dask(d, workers_list):
    try:
        from dask.distributed import Client, LocalCluster
        import adec.dask
        adec.Store  # the store library is there
    except Exception as e:
        print(f"\nDask: not run ({e})")
        return
    cat = d / "catalogue"
    cat.mkdir(exist_ok=True)
    src = d / "minute.wav"
    sh("ffmpeg", "-v", "error", "-y", "-stream_loop", "-1", "-i", SAMPLE, "-t", "60", src)
    for i, ext in enumerate(["ogg", "mp3", "m4a"] * 8):
        target = cat / f"{i:02d}.{ext}"
        if ext == "ogg":
            sh("oggenc", "-Q", "-q", "2", "-o", target, src)
        elif ext == "mp3":
            sh("lame", "--quiet", "-b", "128", src, target)
        else:
            sh("ffmpeg", "-v", "error", "-y", "-i", src, "-c:a", "aac", "-b:a", "128k", target)
    files = sorted(cat.iterdir())
    # 240 files: copies under other names (the store keys on the path)
    for k in range(1, 10):
        for f in files:
            shutil.copy(f, cat / f"{k}-{f.name}")
    total = len(list(cat.iterdir()))
    t = time.perf_counter()
    with adec.Store(d / "single.db") as s:
        s.add(cat)
    single = time.perf_counter() - t
    print(f"\nStore.add into SQLite on one machine, {total} one-minute files, jobs={os.cpu_count()}: "
          f"{total / single:.1f} files/s")
    pg = os.environ.get("ADEC_BENCH_PG_URL")
    server_dir = None
    if not pg:
        # a folder of its own that the server's unprivileged user can reach (not under mkdtemp's 0700)
        server_dir = pathlib.Path(f"/tmp/adec-pgb-{os.getpid()}")
        sh(ROOT / "tests" / "support" / "pg-server", "start", server_dir)
        pg = subprocess.run([ROOT / "tests" / "support" / "pg-server", "url", server_dir], check=True,
                            capture_output=True, text=True).stdout.strip()
    try:
        for n in workers_list:
            db = f"bench_{n}_{os.getpid()}"
            sh("psql", "-q", pg, "-c", f"CREATE DATABASE {db}")
            url = pg.replace("/postgres?", f"/{db}?", 1)
            with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None,
                              host="127.0.0.1") as cluster, Client(cluster) as client:
                report = adec.dask.index_catalogue(client, [cat], url, partition_size=20)
                again = adec.dask.index_catalogue(client, [cat], url, partition_size=20)
            print(f"Dask, {n} worker(s), PostgreSQL: {report.files} files in {report.seconds:.1f} s = "
                  f"{report.files_per_second:.1f} files/s ({report.added} added, {report.failed} failed); "
                  f"rerun {again.files_per_second:.0f} files/s, {again.skipped} skipped")
    finally:
        if server_dir is not None:
            sh(ROOT / "tests" / "support" / "pg-server", "stop", server_dir)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=3.5)
    ap.add_argument("--workers", default="1,2,4,8")
    ap.add_argument("--only", default="info,read,threads,dask")
    args = ap.parse_args()
    only = set(args.only.split(","))
    print(f"adec {adec.LIBRARY_VERSION}, Python {sys.version.split()[0]}, {os.cpu_count()} cores")
    with tempfile.TemporaryDirectory(prefix="adec-pybench-") as tmp:
        d = pathlib.Path(tmp)
        make_files(d, args.minutes)
        if "info" in only:
            bench_info(d)
        if "read" in only:
            bench_read(d)
        if "threads" in only:
            bench_threads(d)
        if "dask" in only:
            cores = os.cpu_count() or 1
            bench_dask(d, [int(n) for n in args.workers.split(",") if int(n) <= cores])


if __name__ == "__main__":
    main()
