#!/usr/bin/env python3
"""The matching benchmark's tables.

    report.py tsv CACHE            writes CACHE/queries.tsv (the query list adec_match_accuracy reads)
    report.py summary RESULTS.tsv  prints accuracy per kind and encoding beside the goals

A found query is one whose first match is the expected track and, for clips, starts within
200 ms of the clip's true offset; a held-out query is a false match when it has any match.
"""
import collections
import json
import pathlib
import sys

TOLERANCE_MS = 200


def tsv(cache):
    cache = pathlib.Path(cache)
    with open(cache / "queries.jsonl") as f, open(cache / "queries.tsv", "w") as out:
        for line in f:
            q = json.loads(line)
            fields = [q["kind"], q["encoding"], str(q["seconds"]), str(q["offset_ms"] if q["offset_ms"] is not None else "-"),
                      q["expect"] or "-", q["path"]]
            out.write("\t".join(fields) + "\n")


def summary(results):
    rows = collections.defaultdict(lambda: [0, 0])  # (kind, encoding, seconds) -> [good, total]
    errors = collections.Counter()
    times = []
    for line in open(results):
        f = line.rstrip("\n").split("\t")
        if len(f) < 13:
            continue
        kind, enc, secs, offset, expect, path, rc, count, best, best_offset, score, agreeing, ms = f[:13]
        rc, count, best_offset = int(rc), int(count), int(best_offset)
        times.append(float(ms))
        if rc != 0:
            errors[(kind, enc, rc)] += 1
        if kind.startswith("heldout"):
            good = rc == 0 and count == 0
        else:
            good = rc == 0 and count > 0 and best == expect
            if good and kind != "whole":
                good = abs(best_offset - int(offset)) <= TOLERANCE_MS
        key = (kind, enc, secs if kind in ("clip", "noisy", "short") else "")
        rows[key][0] += good
        rows[key][1] += 1

    def line(label, good, total, goal):
        rate = 100.0 * good / total if total else 0.0
        print(f"  {label:<34} {good:>5}/{total:<5} {rate:6.1f} %   goal {goal}")

    goals = {"whole": "100 % top-1", "clip": ">= 99.5 % top-1, offset within 200 ms",
             "noisy": ">= 95 % (pink noise, 10 dB SNR)", "short": "(shortest length found 95 % of the time)",
             "heldout": "no false match (share without a match)", "heldout-whole": "no false match"}
    for kind in ("whole", "clip", "noisy", "heldout", "heldout-whole", "short"):
        keys = sorted(k for k in rows if k[0] == kind)
        if not keys:
            continue
        print(f"{kind}: {goals[kind]}")
        total = [0, 0]
        for k in keys:
            label = k[1] + (f" {k[2]} s" if k[2] else "")
            line(label, *rows[k], "")
            total[0] += rows[k][0]
            total[1] += rows[k][1]
        line("all", *total, goals[kind])
    # The shortest clip length found 95 % of the time, per encoding and over all of them.
    by_len = collections.defaultdict(lambda: [0, 0])
    by_enc_len = collections.defaultdict(lambda: [0, 0])
    for (kind, enc, secs), (g, t) in rows.items():
        if kind == "short":
            by_len[int(secs)][0] += g
            by_len[int(secs)][1] += t
            by_enc_len[(enc, int(secs))][0] += g
            by_enc_len[(enc, int(secs))][1] += t
    if by_len:
        found = [s for s, (g, t) in sorted(by_len.items()) if t and g / t >= 0.95]
        print(f"shortest clip found 95 % of the time (all short-clip encodings): {found[0] if found else 'none'} s")
        for enc in sorted({e for e, _ in by_enc_len}):
            ok = [s for (e, s), (g, t) in sorted(by_enc_len.items()) if e == enc and t and g / t >= 0.95]
            print(f"  {enc}: {ok[0] if ok else 'none'} s")
    if errors:
        print("query errors (kind, encoding, result): " + ", ".join(f"{k}: {n}" for k, n in sorted(errors.items())))
    if times:
        times.sort()
        print(f"file queries (decode + code + match): p50 {times[len(times) // 2]:.0f} ms, p95 {times[len(times) * 95 // 100]:.0f} ms")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "tsv":
        tsv(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "summary":
        summary(sys.argv[2])
    else:
        sys.exit(__doc__)
