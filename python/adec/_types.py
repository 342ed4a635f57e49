"""The results of the calls: frozen dataclasses in Python types."""
from __future__ import annotations

import enum
import os
from dataclasses import dataclass
from typing import NamedTuple, Optional, Union

import numpy as np

from ._native import ffi, lib


class Codec(enum.IntEnum):
    """The record's ``CodecType``."""

    UNKNOWN = 0
    MPEG1 = 1
    MPEG2 = 2
    MPEG25 = 3
    VORBIS = 5
    AAC = 6
    FLAC = 7
    OPUS = 8


class BitrateMode(enum.IntEnum):
    """The record's ``BitrateMode``."""

    UNKNOWN = 0
    CONSTANT = 1
    VARIABLE_OGG = 2  #: Ogg: the stream's bit rate bounds differ
    VARIABLE = 3  #: MP3 with a VBR header, AAC


def _enum(cls, value: int):
    try:
        return cls(value)
    except ValueError:  # a value a newer library names
        return value


@dataclass(frozen=True)
class Info:
    """A file's metadata record.

    ``duration`` is in seconds; ``bitrate`` in kbit/s; ``year``, ``track`` and ``quality_class``
    are ``None`` when absent; ``source_bits_per_sample`` is ``None`` for lossy formats.

    >>> info = adec.info("song.ogg")            # doctest: +SKIP
    >>> info.title, info.duration, info.codec   # doctest: +SKIP
    ('Tones', 40.0, <Codec.VORBIS: 5>)
    """

    path: str
    file_name: str
    title: str
    artist: str
    album: str
    genre: str
    year: Optional[int]
    composer: str
    track: Optional[int]
    duration: float
    file_size: int
    format: str
    codec: Union[Codec, int]
    bitrate: int
    bitrate_mode: Union[BitrateMode, int]
    channels: int
    sample_rate: int
    bits_per_sample: int
    quality_class: Optional[int] = None
    source_bits_per_sample: Optional[int] = None
    duration_estimated: bool = False


def _text(field) -> str:
    return ffi.string(field).decode("utf-8", "replace")


def info_from_record(meta, path: "str | bytes", ext=None) -> Info:
    """An Info from a filled TMetaData (and TMetaDataExt, when there is one)."""
    source_bits = None
    estimated = False
    if ext is not None:
        source_bits = ext.SourceBitsPerSample or None
        estimated = bool(ext.Flags & lib.ADEC_META_DURATION_ESTIMATED)
    return Info(
        path=os.fsdecode(path),
        # the file name holds the path's own bytes: decoded as the path is, so it round-trips
        file_name=os.fsdecode(ffi.string(meta.FileName)) or os.path.basename(os.fsdecode(path)),
        title=_text(meta.Title),
        artist=_text(meta.Artist),
        album=_text(meta.Album),
        genre=_text(meta.Genre),
        year=meta.Year or None,
        composer=_text(meta.Composer),
        track=meta.Track or None,
        duration=float(meta.Duration),
        file_size=meta.FileSize,
        format=_text(meta.FormatName),
        codec=_enum(Codec, meta.CodecType),
        bitrate=meta.Bitrate,
        bitrate_mode=_enum(BitrateMode, meta.BitrateMode),
        channels=meta.Channels,
        sample_rate=meta.SampleRate,
        bits_per_sample=meta.BitsPerSample,
        quality_class=meta.QualityClass or None,
        source_bits_per_sample=source_bits,
        duration_estimated=estimated,
    )


class IndexParams(NamedTuple):
    """The indexer's parameters in milliseconds: it codes the first (analysis_ms + window_ms) / 1000
    seconds in frames of frame_ms, with codes spanning code_span_ms."""

    analysis_ms: int = 45000
    window_ms: int = 3000
    frame_ms: int = 100
    code_span_ms: int = 15000


@dataclass(frozen=True, eq=False)
class Index:
    """The content indexer's results for one file.

    ``band1`` and ``band2`` hold one int32 value per frame (85-1170 Hz and 900-2700 Hz);
    ``feature_codes`` and ``envelope_codes`` are int32 arrays of shape (n, 2): a 20-bit code and
    its position in frames. ``info.quality_class`` is set.
    """

    info: Info
    params: IndexParams
    library_version: str
    band1: np.ndarray
    band2: np.ndarray
    feature_codes: np.ndarray
    envelope_codes: np.ndarray

    @property
    def frame_count(self) -> int:
        return int(self.band1.shape[0])


@dataclass(frozen=True, eq=False)
class Waveform:
    """One channel of the whole file as int16 ``samples`` at ``kept_rate`` Hz (every second sample
    is kept above ``rate_limit``: ``decimation`` 2), with the counts of local minima and maxima."""

    info: Info
    samples: np.ndarray
    decimation: int
    rate_limit: int
    kept_rate: int
    minima_count: int
    maxima_count: int
