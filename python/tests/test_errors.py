"""Failures raise the right class with the path; paths of every kind; files that change while read."""
import os
import pathlib
import pickle
import shutil
import subprocess
import sys

import pytest

import adec

CALLS = [adec.info, adec.read, adec.index, adec.waveform]


def damaged(d: pathlib.Path, music: pathlib.Path) -> pathlib.Path:
    # the Vorbis headers and no audio page: the format is read, nothing decodes
    p = d / "headers-only.ogg"
    p.write_bytes((music / "tones.ogg").read_bytes()[:5000])
    return p


CASES = [
    # name, fixture maker, expected class, the Python class it must also be
    ("missing", lambda d, m: d / "missing.ogg", adec.NotFoundError, FileNotFoundError),
    ("folder", lambda d, m: d, adec.IsAFolderError, IsADirectoryError),
    ("dangling link", lambda d, m: (d / "link.mp3").symlink_to(d / "gone.mp3") or d / "link.mp3",
     adec.NotFoundError, FileNotFoundError),
    ("pipe", lambda d, m: os.mkfifo(d / "pipe.ogg") or d / "pipe.ogg", adec.OpenError, OSError),  # never blocks
    ("text named .mp3", lambda d, m: (d / "text.mp3").write_text("not audio") and d / "text.mp3",
     adec.UnsupportedFormatError, adec.Error),
    ("garbage named .m4a", lambda d, m: (d / "g.m4a").write_bytes(b"\x00garbage" * 500) and d / "g.m4a",
     adec.UnsupportedFormatError, adec.Error),
]


@pytest.mark.parametrize("name, make, cls, also", CASES, ids=[c[0] for c in CASES])
def test_each_call_raises_the_class_of_the_cause_with_the_path(tmp_path, music, name, make, cls, also):
    path = make(tmp_path, music)
    for call in CALLS:
        with pytest.raises(cls) as caught:
            call(path)
        e = caught.value
        assert isinstance(e, also) and isinstance(e, adec.Error)
        assert e.path == os.fspath(path) and e.code is not None
        assert os.fspath(path) in str(e)
        again = pickle.loads(pickle.dumps(e))  # errors travel between processes (scan, Dask)
        assert type(again) is type(e) and again.path == e.path and again.code == e.code


def test_damaged_audio_and_files_too_short_to_index(tmp_path, music):
    path = damaged(tmp_path, music)
    assert adec.info(path).sample_rate == 44100  # the headers read
    for call in (adec.read, adec.waveform):
        with pytest.raises(adec.DamagedFileError) as caught:
            call(path)
        assert caught.value.path == os.fspath(path)
    with pytest.raises((adec.DamagedFileError, adec.IndexingError)) as caught:
        adec.index(path)
    assert caught.value.code in (2, 11)  # nothing decoded, or no samples for the indexer
    short = tmp_path / "short.ogg"
    shutil.copy(music / "tones.ogg", short)
    with pytest.raises(adec.IndexingError) as caught:
        adec.index(short, (5000, 3000, 100, 15000))  # 8 s: too short for five 3-second windows
    assert caught.value.code in (12, 13)


def test_errors_of_the_arguments_raise_before_the_library_is_called(music):
    path = music / "tones.ogg"
    for kwargs in ({"start": -1}, {"start": float("nan")}, {"length": -0.5}, {"dtype": "int32"}):
        with pytest.raises(ValueError):
            adec.read(path, **kwargs)
    with pytest.raises(ValueError):
        adec.index(path, (45000, 3000, 0, 15000))
    with pytest.raises(ValueError):
        adec.waveform(path, rate_limit=0)
    with pytest.raises(ValueError):
        adec.info(b"a\0b.ogg")
    with pytest.raises(adec.DamagedFileError):
        adec.read(path, start=100.0, length=1.0)  # past the end


def test_paths_as_str_bytes_pathlib_and_names_that_are_not_utf8(tmp_path, music):
    latin1 = os.fsencode(tmp_path) + b"/caf\xe9 \"'\n.ogg"  # not UTF-8, quotes, a newline
    shutil.copy(music / "tones.ogg", latin1)
    want = adec.info(music / "tones.ogg")
    for path in (latin1, os.fsdecode(latin1), pathlib.Path(os.fsdecode(latin1))):
        got = adec.info(path)
        assert got.title == want.title and got.path == os.fsdecode(latin1)
        assert os.fsencode(got.file_name) == b"caf\xe9 \"'\n.ogg"
        assert adec.read(path)[0].shape == adec.read(music / "tones.ogg")[0].shape
        assert adec.index(path).feature_codes.shape[0] > 0
    adec.write_tags(latin1, title="Renamed")
    assert adec.info(latin1).title == "Renamed"
    long_name = tmp_path / ("d" * 200) / ("n" * 100 + ".ogg")  # over the record's 255 bytes
    long_name.parent.mkdir()
    shutil.copy(music / "tones.ogg", long_name)
    assert adec.info(long_name).title == want.title and adec.read(long_name)[1] == 44100
    with pytest.raises(adec.OpenError):
        adec.index(long_name)


# Writers truncate, rewrite and replace files in place while readers work on them. Run in a
# child interpreter, so that a crash or a hang is reported as such instead of ending the run.
CHANGING_FILES = r"""
import sys, threading
import adec
sources = sys.argv[1:4]
paths = sys.argv[4:7]
good = [open(n, "rb").read() for n in sources]
for p, data in zip(paths, good):
    open(p, "wb").write(data)
calls = [adec.info, adec.read, adec.index, adec.waveform]
stop = threading.Event()
outcomes = []

def writer():
    n = 0
    while not stop.is_set():
        for p, data in zip(paths, good):
            cut = (n * 7919) % len(data)
            with open(p, "r+b") as f:  # in place, as a careless program would
                f.truncate(cut)
                f.seek(0)
                f.write(data[:cut] if n % 3 else data)
            n += 1

def reader(k):
    for i in range(200):
        try:
            calls[(i * 3 + k) % len(calls)](paths[(i + k) % len(paths)])
            outcomes.append("ok")
        except adec.Error as e:
            outcomes.append(type(e).__name__)

w = threading.Thread(target=writer)
w.start()
readers = [threading.Thread(target=reader, args=(k,)) for k in range(6)]
for r in readers:
    r.start()
for r in readers:
    r.join()
stop.set()
w.join()
print(len(outcomes), sorted(set(outcomes)))
"""


def test_a_file_that_changes_while_it_is_read_gives_results_or_errors(tmp_path, music):
    """Every call returns or raises adec.Error: no crash, no hang, no other exception."""
    sources = [os.fspath(music / n) for n in ("tones.ogg", "tones.mp3", "tones.m4a")]
    paths = [os.fspath(tmp_path / n) for n in ("a.ogg", "b.mp3", "c.m4a")]
    try:
        done = subprocess.run([sys.executable, "-c", CHANGING_FILES, *sources, *paths], capture_output=True,
                              text=True, timeout=240)
    except subprocess.TimeoutExpired:
        pytest.fail("a call on a file that changed while it was read did not return (4 minutes)")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("1200 ")
