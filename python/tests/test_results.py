"""info, read, index and waveform agree with the adec program of the same build."""
import numpy as np
import pytest

import adec
from conftest import AUDIO, adec_decode, adec_json

# Info attribute -> the member of the program's JSON record
RECORD = {"file_name": "FileName", "title": "Title", "artist": "Artist", "album": "Album", "genre": "Genre",
          "composer": "Composer", "file_size": "FileSize", "format": "FormatName", "codec": "CodecType",
          "bitrate": "Bitrate", "bitrate_mode": "BitrateMode", "channels": "Channels",
          "sample_rate": "SampleRate", "bits_per_sample": "BitsPerSample"}


@pytest.mark.parametrize("name", AUDIO)
def test_info_equals_the_programs_record(music, name):
    path = music / name
    got = adec.info(path)
    want = adec_json("info", path)
    for attr, member in RECORD.items():
        assert getattr(got, attr) == want[member], attr
    assert got.year == (want["Year"] or None)
    assert got.track == (want["Track"] or None)
    assert got.duration == float(want["Duration"])
    assert got.quality_class is None  # classified by the indexer only
    assert got.path == str(path)


def test_info_of_the_tagged_sample_in_python_types(music):
    got = adec.info(music / "tones.mp3")
    assert (got.title, got.artist, got.album, got.year, got.track) == ("Tones", "adec", "Samples", 2026, 1)
    assert got.codec is adec.Codec.MPEG1 and got.channels == 2 and got.sample_rate == 44100
    untagged = adec.info(music / "tones.aac")
    assert untagged.title == "" and untagged.year is None and untagged.track is None


@pytest.mark.parametrize("name", AUDIO)
def test_read_equals_the_programs_decode_whole_and_mono(music, tmp_path, name):
    path = music / name
    for mono, extra in ((False, ()), (True, ("--mono",))):
        want, want_rate = adec_decode(path, tmp_path, *extra)
        got, rate = adec.read(path, mono=mono, always_2d=True)
        assert rate == want_rate
        assert got.dtype == np.int16 and got.shape == want.shape
        assert np.array_equal(got, want)
        scaled, _ = adec.read(path, mono=mono, dtype="float32", always_2d=True)
        assert scaled.dtype == np.float32
        assert np.array_equal(scaled, want.astype(np.float32) / 32768)


@pytest.mark.parametrize("name", ["tones.ogg", "tones.mp3", "tones.m4a"])
def test_whole_second_stretches_equal_the_programs_stretch_decode(music, tmp_path, name):
    path = music / name
    for first, seconds in ((1, 3), (11, 5), (38, 10)):  # the last runs past the end
        want, rate = adec_decode(path, tmp_path, "--start", str(first), "--length", str(seconds))
        got, got_rate = adec.read(path, start=first - 1, length=seconds, mono=True)
        assert got_rate == rate and got.ndim == 1
        assert np.array_equal(got, want[:, 0])
        scaled, _ = adec.read(path, start=first - 1, length=seconds, mono=True, dtype="float32")
        assert np.array_equal(scaled, want[:, 0].astype(np.float32) / 32768)


def test_fractional_stretches_are_frame_exact(music):
    path = music / "tones.ogg"
    whole, rate = adec.read(path)
    for start, length in ((0.25, 1.5), (10.999, 0.002), (39.5, None), (0.0, 0.5), (7.1, 0.0)):
        got, _ = adec.read(path, start=start, length=length)
        begin = round(start * rate)
        end = len(whole) if length is None else begin + round(length * rate)
        assert np.array_equal(got, whole[begin:end]), (start, length)


def test_read_gives_every_channel_in_wav_order(music, tmp_path):
    got, rate = adec.read(music / "six.m4a")
    want, _ = adec_decode(music / "six.m4a", tmp_path)
    assert got.shape[1] == 6 and np.array_equal(got, want)
    assert rate == 44100
    mono, rate = adec.read(music / "mono22.mp3")
    assert mono.ndim == 1 and rate == 22050
    assert adec.read(music / "mono22.mp3", always_2d=True)[0].shape == (mono.shape[0], 1)


def test_the_int16_array_views_the_librarys_buffer(music):
    got, _ = adec.read(music / "tones.ogg")
    assert got.base is not None and not got.flags.owndata  # no copy of the PCM was made
    got[0, 0] = 1  # the buffer is the caller's to change; it is released with the last view
    del got


@pytest.mark.parametrize("name", ["tones.ogg", "tones.mp3", "tones.m4a", "tones.aac"])
def test_index_equals_the_programs_index(music, name):
    path = music / name
    got = adec.index(path)
    want = adec_json("index", path)
    assert np.array_equal(got.band1, want["Band1Values"])
    assert np.array_equal(got.band2, want["Band2Values"])
    assert np.array_equal(got.feature_codes, np.array(want["FeatureCodes"]).reshape(-1, 2))
    assert np.array_equal(got.envelope_codes, np.array(want["EnvelopeCodes"]).reshape(-1, 2))
    assert got.frame_count == want["FrameCount"]
    assert got.info.quality_class == want["QualityClass"]
    assert got.library_version == want["LibraryVersion"] == adec.LIBRARY_VERSION
    params = adec.IndexParams(20000, 3000, 100, 15000)
    short = adec.index(path, params)
    want = adec_json("index", path, "--params", "20000,3000,100,15000")
    assert np.array_equal(short.feature_codes, np.array(want["FeatureCodes"]).reshape(-1, 2))


def test_waveform_equals_the_programs_wave(music):
    path = music / "tones.ogg"
    got = adec.waveform(path)
    want = adec_json("wave", path)
    assert (got.samples.size, got.decimation, got.kept_rate, got.minima_count, got.maxima_count) == (
        want["Count"], want["Decimation"], want["KeptRate"], want["MinimaCount"], want["MaximaCount"])
    full = adec.waveform(path, rate_limit=48000)
    assert full.decimation == 1 and np.array_equal(full.samples[::2], got.samples)
