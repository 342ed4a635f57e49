"""Threads: the GIL is released inside the library, 8 threads give the results of one; scan."""
import os
import shutil
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import adec
from conftest import AUDIO


def test_the_gil_is_released_while_the_library_decodes(music):
    """A pure-Python thread keeps running while the main thread is inside one long decode: with
    the GIL held it would not advance at all during the call."""
    counter = [0]
    stop = threading.Event()
    started = threading.Event()

    def count():
        started.set()
        while not stop.is_set():
            counter[0] += 1

    t = threading.Thread(target=count)
    t.start()
    started.wait()
    try:
        for call in (lambda p: adec.read(p), adec.index, adec.waveform):
            before = counter[0]
            for _ in range(3):
                call(music / "tones.ogg")
            assert counter[0] - before > 1000, call
    finally:
        stop.set()
        t.join()


def _results(path):
    pcm, rate = adec.read(path)
    ix = adec.index(path) if adec.info(path).duration >= 20 else None
    return pcm, rate, ix, adec.info(path)


def test_eight_threads_give_the_results_of_one(music):
    paths = [music / n for n in AUDIO] * 3
    one = [_results(p) for p in paths]
    with ThreadPoolExecutor(8) as pool:
        many = list(pool.map(_results, paths))
    for (pcm, rate, ix, info), (pcm8, rate8, ix8, info8) in zip(one, many):
        assert rate == rate8 and np.array_equal(pcm, pcm8) and info == info8
        if ix is not None:
            assert np.array_equal(ix.feature_codes, ix8.feature_codes)
            assert np.array_equal(ix.envelope_codes, ix8.envelope_codes)
            assert np.array_equal(ix.band1, ix8.band1)


def test_scan_over_a_folder_with_a_damaged_file_goes_on(music, tmp_path):
    root = tmp_path / "lib"
    (root / "sub").mkdir(parents=True)
    for n in ("tones.ogg", "tones.mp3"):
        shutil.copy(music / n, root / n)
    shutil.copy(music / "tones.m4a", root / "sub" / "TONES.M4A")  # extensions in any case
    (root / "broken.m4a").write_bytes(b"\x00garbage" * 500)
    (root / "notes.txt").write_text("not picked up")
    (root / "sub" / "loop").symlink_to(root)  # a link back up is not walked twice
    missing = tmp_path / "missing.mp3"
    expected = [root / "broken.m4a", root / "sub" / "TONES.M4A", root / "tones.mp3", root / "tones.ogg", missing]
    for jobs in (1, 8):
        results = list(adec.scan([root, missing], jobs=jobs, what=("info", "index")))
        assert [r.path for r in results] == [os.fspath(p) for p in expected]
        assert [r.ok for r in results] == [False, True, True, True, False]
        assert isinstance(results[0].error, adec.UnsupportedFormatError)
        assert isinstance(results[4].error, FileNotFoundError)
        for r in results[1:4]:
            assert r.info == adec.index(r.path).info and r.info.quality_class is not None
            assert np.array_equal(r.index.feature_codes, adec.index(r.path).feature_codes)
    unordered = list(adec.scan(root, jobs=4, ordered=False))
    assert sorted(r.path for r in unordered) == sorted(os.fspath(p) for p in expected[:4])
    assert next(iter(adec.scan(root / "tones.ogg", what="waveform"))).waveform.samples.size > 0
    with pytest.raises(ValueError):
        adec.scan(root, what=("tags",))
