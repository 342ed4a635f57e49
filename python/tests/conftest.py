"""Fixtures of the package's tests: the bundled sample in every format, made with the encoders,
and the adec program of the same build as the oracle the package must agree with."""
from __future__ import annotations

import json
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("ADEC_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("ADEC_BUILD_DIR", SOURCE / "build"))
ADEC = BUILD / "adec"
SAMPLE = SOURCE / "samples" / "tones.ogg"
# real music Debian ships (frozen-bubble-data)
MUSIC = pathlib.Path("/usr/share/games/frozen-bubble/snd")


def run(*args: "str | os.PathLike[str]", check: bool = True) -> subprocess.CompletedProcess:
    return subprocess.run([os.fspath(a) for a in args], check=check, capture_output=True)


def adec_json(verb: str, path: "str | os.PathLike[str]", *extra: str) -> dict:
    """The adec program's JSON for one file."""
    out = run(ADEC, verb, path, *extra, check=False)
    return json.loads(out.stdout.decode().splitlines()[0])


def read_wav(path: "str | os.PathLike[str]") -> "tuple[np.ndarray, int]":
    """A 16-bit WAV file as (frames x channels, rate), plain or extensible header."""
    data = pathlib.Path(path).read_bytes()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    at, channels, rate, pcm = 12, 0, 0, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        body = data[at + 8:at + 8 + size]
        if cid == b"fmt ":
            channels = int.from_bytes(body[2:4], "little")
            rate = int.from_bytes(body[4:8], "little")
            assert int.from_bytes(body[14:16], "little") == 16
        elif cid == b"data":
            pcm = np.frombuffer(body, dtype="<i2")
        at += 8 + size + (size & 1)
    assert pcm is not None and channels > 0
    return pcm.reshape(-1, channels), rate


def adec_decode(path: "str | os.PathLike[str]", tmp: pathlib.Path, *extra: str) -> "tuple[np.ndarray, int]":
    out = tmp / "decoded.wav"
    run(ADEC, "decode", path, out, *extra)
    return read_wav(out)


@pytest.fixture(scope="session")
def music(tmp_path_factory) -> pathlib.Path:
    """A folder of the sample as Ogg, MP3, M4A and ADTS AAC (tagged where the format holds tags),
    a one-channel 22.05 kHz MP3 and a 5.1 M4A."""
    d = tmp_path_factory.mktemp("music")
    wav = d / "source.wav"
    run("oggdec", "-Q", "-o", wav, SAMPLE)
    tags = ["-metadata", "title=Tones", "-metadata", "artist=adec", "-metadata", "album=Samples",
            "-metadata", "date=2026", "-metadata", "track=1/12", "-metadata", "genre=Synthesized"]
    shutil.copy(SAMPLE, d / "tones.ogg")
    run("lame", "--quiet", "-b", "128", "--tt", "Tones", "--ta", "adec", "--tl", "Samples", "--ty", "2026",
        "--tn", "1/12", "--tg", "Synthesized", wav, d / "tones.mp3")
    run("ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k", *tags, d / "tones.m4a")
    run("ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k", "-f", "adts", d / "tones.aac")
    run("lame", "--quiet", "-m", "m", "--resample", "22.05", "-b", "64", wav, d / "mono22.mp3")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=3", "-ac", "6", "-c:a", "aac",
        "-b:a", "192k", d / "six.m4a")
    wav.unlink()
    return d


AUDIO = ["tones.ogg", "tones.mp3", "tones.m4a", "tones.aac", "mono22.mp3", "six.m4a"]


@pytest.fixture
def copy_of(music, tmp_path):
    """A fresh copy of one of the music files, for tests that write."""
    def make(name: str) -> pathlib.Path:
        target = tmp_path / name
        shutil.copy(music / name, target)
        return target
    return make


@pytest.fixture(scope="session")
def recordings(tmp_path_factory):
    """Real music: one-minute stretches of two pieces Debian ships, a 20 s clip of the first from
    its 20th second re-encoded as MP3, and a piece that is not stored."""
    d = tmp_path_factory.mktemp("recordings")
    lib = d / "lib"
    lib.mkdir()
    for name, src in (("main.ogg", "frozen-mainzik-1p.ogg"), ("intro.ogg", "introzik.ogg")):
        run("ffmpeg", "-v", "error", "-y", "-i", MUSIC / src, "-t", "60", "-c:a", "libvorbis", "-q:a", "3", lib / name)
    run("ffmpeg", "-v", "error", "-y", "-ss", "20", "-t", "20", "-i", MUSIC / "frozen-mainzik-1p.ogg", "-c:a",
        "libmp3lame", "-b:a", "128k", d / "clip.mp3")
    run("ffmpeg", "-v", "error", "-y", "-i", MUSIC / "frozen-mainzik-2p.ogg", "-t", "40", "-c:a", "libvorbis",
        d / "other.ogg")
    run("ffmpeg", "-v", "error", "-y", "-i", MUSIC / "frozen-mainzik-1p.ogg", "-t", "8", "-c:a", "libvorbis",
        d / "short.ogg")
    return d
