"""The calls on one file: info, read, write_tags, index, waveform.

Every call releases the GIL while the library works, so threads run them in parallel. Each
call uses only its own records; any number of threads may call any of them at once.
"""
from __future__ import annotations

import errno
import math
import os
from typing import Any, Dict, List, Optional, Tuple

import numpy as np

from ._errors import (DamagedFileError, Error, IndexingError, OpenError, OutOfMemoryError, TagWriteError,
                      with_diagnostics)
from ._native import Call, LIBRARY_VERSION, PathLike, check_input, failure, ffi, lib, owned_array, path_bytes
from ._types import Index, IndexParams, Info, Waveform, info_from_record

_INT32_MAX = 2**31 - 1


def info(path: PathLike) -> Info:
    """The metadata record of one file, read without decoding its audio.

    >>> adec.info("music/tones.ogg").title      # doctest: +SKIP
    'Tones'
    """
    raw = path_bytes(path)
    meta = ffi.new("TMetaData*")
    ext = ffi.new("TMetaDataExt*")
    ext.StructSize = ffi.sizeof("TMetaDataExt")
    err = ffi.new("int*")
    with Call() as call:
        rc = lib.AdecReadMetaData(raw, meta, ext, err)
    if rc != lib.ADEC_OK:
        raise failure(rc, path, err[0], call.messages)
    return info_from_record(meta, os.fspath(path), ext)


def _stretch(start: float, length: Optional[float]) -> Tuple[int, int]:
    """The whole-second stretch (first second counted from 1, seconds; 0, 0 for the whole file)
    that holds [start, start + length)."""
    if start == 0 and length is None:
        return 0, 0
    first = math.floor(start)
    if length is None:
        return first + 1, _INT32_MAX - first - 1  # to the end: a stretch past the end ends with the file
    seconds = max(1, math.ceil(start + length) - first)
    if first + 1 > _INT32_MAX or seconds > _INT32_MAX - first - 1:
        raise ValueError("start and length must fit the library's stretch (up to 2^31 seconds)")
    return first + 1, seconds


def read(path: PathLike, *, start: float = 0.0, length: Optional[float] = None, mono: bool = False,
         dtype: str = "int16", always_2d: bool = False) -> Tuple[np.ndarray, int]:
    """Decodes a file to a numpy array of frames by channels and returns it with the sample rate.

    ``start`` and ``length`` are seconds from the beginning (``length=None``: to the end); the
    library decodes the whole seconds around them and the array is trimmed to the exact frames.
    ``mono=True`` gives one channel (stereo is down-mixed, more channels give the mean of all but
    LFE). ``dtype`` is ``"int16"`` (the library's samples, no copy: the array views the buffer the
    library decoded into) or ``"float32"`` (one conversion, sample / 32768, as soundfile scales).
    A one-channel result is 1-D unless ``always_2d``.

    >>> pcm, rate = adec.read("song.m4a", start=10.5, length=2.0)    # doctest: +SKIP
    >>> pcm.shape, rate                                               # doctest: +SKIP
    ((88200, 2), 44100)
    """
    if dtype not in ("int16", "float32", np.int16, np.float32):
        raise ValueError(f"dtype must be 'int16' or 'float32', not {dtype!r}")
    start = float(start)
    if not math.isfinite(start) or start < 0:
        raise ValueError("start must be a finite number of seconds >= 0")
    if length is not None:
        length = float(length)
        if not math.isfinite(length) or length < 0:
            raise ValueError("length must be a finite number of seconds >= 0, or None")
    first, seconds = _stretch(start, length)
    raw = path_bytes(path)
    pcm = ffi.new("TPcmBlock*")
    err = ffi.new("int*")
    flags = lib.ADEC_DECODE_MONO if mono else 0
    with Call() as call:
        rc = lib.AdecDecode(raw, flags, first, seconds, ffi.NULL, pcm, err)
    if rc != lib.ADEC_OK:
        if rc == lib.ADEC_E_DAMAGED and first > 0:
            raise with_diagnostics(DamagedFileError(
                f"nothing could be decoded from {start} s on (past the end, or damaged)", os.fspath(path), rc),
                call.messages)
        raise failure(rc, path, err[0], call.messages)
    rate, channels, frames = pcm.SampleRate, pcm.Channels, pcm.FrameCount
    data = owned_array(pcm.Samples, frames * channels, np.int16).reshape(frames, channels)
    if first > 0 or length is not None:
        # frame-exact: the stretch begins at second first - 1
        begin = min(frames, max(0, round(start * rate) - (first - 1) * rate))
        end = frames if length is None else min(frames, begin + round(length * rate))
        data = data[begin:end]
    if np.dtype(dtype) == np.float32:
        data = np.multiply(data, np.float32(1.0 / 32768.0), dtype=np.float32)
    if channels == 1 and not always_2d:
        data = data[:, 0]
    return data, rate


_TEXT_FIELDS = {"title": ("Title", lib.ADEC_FIELD_TITLE, 127), "artist": ("Artist", lib.ADEC_FIELD_ARTIST, 127),
                "album": ("Album", lib.ADEC_FIELD_ALBUM, 127), "genre": ("Genre", lib.ADEC_FIELD_GENRE, 63),
                "composer": ("Composer", lib.ADEC_FIELD_COMPOSER, 127)}
_NUMBER_FIELDS = {"year": ("Year", lib.ADEC_FIELD_YEAR, 32767), "track": ("Track", lib.ADEC_FIELD_TRACK, 255)}


def _tag_values(fields: Dict[str, object]) -> Tuple[int, Dict[str, object]]:
    mask = 0
    values: Dict[str, object] = {}
    for name, value in fields.items():
        if name in _TEXT_FIELDS:
            member, bit, limit = _TEXT_FIELDS[name]
            text = "" if value is None else value
            if not isinstance(text, str):
                raise TypeError(f"{name} must be a str or None, not {type(value).__name__}")
            encoded = text.encode("utf-8")
            if b"\0" in encoded:
                raise ValueError(f"{name} holds a NUL character")
            if len(encoded) > limit:
                raise ValueError(f"{name} is {len(encoded)} bytes in UTF-8; the record holds at most {limit}")
            values[member] = encoded
        elif name in _NUMBER_FIELDS:
            member, bit, limit = _NUMBER_FIELDS[name]
            number = 0 if value is None or value == "" else value
            if isinstance(number, bool) or not isinstance(number, int):
                raise TypeError(f"{name} must be an int or None, not {type(value).__name__}")
            if not 0 <= number <= limit:
                raise ValueError(f"{name} must be from 0 to {limit} (0 or None clears it)")
            values[member] = number
        else:
            raise TypeError(f"write_tags() got an unexpected field {name!r}")
        mask |= bit
    return mask, values


def write_tags(path: PathLike, **fields: object) -> None:
    """Writes the given tag fields and nothing else: ``title``, ``artist``, ``album``, ``genre``,
    ``composer`` (str), ``year`` (0-32767) and ``track`` (0-255). ``None`` or ``""`` clears a
    field. The file's other values (long texts, full dates, track totals, cover art, other
    frames) stay as they are. The file is replaced at once: on failure it is left exactly as it
    was and TagWriteError (an OSError) is raised.

    >>> adec.write_tags("song.mp3", title="New title", year=None)   # doctest: +SKIP
    """
    mask, values = _tag_values(fields)
    raw = path_bytes(path)
    if len(raw) >= 256:
        raise OpenError("the path is longer than the 255 bytes the library's tag update takes", os.fspath(path),
                        None, errno.ENAMETOOLONG)
    meta = ffi.new("TMetaData*")
    meta.FilePath = raw
    for member, value in values.items():
        setattr(meta, member, value)
    err = ffi.new("int*")
    if not mask:
        check_input(path)
        return
    with Call() as call:
        rc = lib.UpdateFileExA(meta, mask, err)
    if rc == lib.ADEC_OK:
        return
    if rc == lib.ADEC_E_WRITE:
        reason = f": {os.strerror(err[0])}" if err[0] else ""
        raise with_diagnostics(TagWriteError(f"the tags could not be written{reason}; the file is unchanged",
                                             os.fspath(path), rc, err[0] or None), call.messages)
    raise failure(rc, path, err[0], call.messages)


def _record_for(path: PathLike) -> Any:
    """A record naming the path, for the exports that take one; the input checked first."""
    raw = path_bytes(path)
    if len(raw) >= 256:
        raise OpenError("the path is longer than the 255 bytes the library's record holds", os.fspath(path), None,
                        errno.ENAMETOOLONG)
    check_input(path)
    meta = ffi.new("TMetaData*")
    meta.FilePath = raw
    return meta


def _diagnose(path: PathLike, rc: int, messages: List[str]) -> Error:
    """The cause of an older export's failure "cannot open or read": the metadata read tells
    a missing file, a folder, a foreign format; a file it reads failed in its decode."""
    try:
        info(path)
    except Error as cause:
        cause.code = rc
        return with_diagnostics(cause, list(messages) + cause.diagnostics)
    return with_diagnostics(DamagedFileError("damaged: the audio could not be decoded", os.fspath(path), rc),
                            messages)


def index_failure(rc: int, path: PathLike, messages: List[str]) -> Error:
    """The exception for a failed ProcessFileA or ProcessFileCodes."""
    if rc == 2:
        return with_diagnostics(DamagedFileError("damaged: nothing could be decoded", os.fspath(path), rc), messages)
    if rc > 10:
        return with_diagnostics(IndexingError(_INDEX_FAILURES.get(rc, f"the indexer failed ({rc})"),
                                              os.fspath(path), rc), messages)
    return _diagnose(path, rc, messages)


_INDEX_FAILURES = {11: "no samples", 12: "band 1 is too short for the windows (the file is too short)",
                   13: "band 2 is too short for the windows (the file is too short)", 121: "band 1 is silent",
                   122: "band 2 is silent"}


def _params(params: "IndexParams | Tuple[int, int, int, int] | None") -> IndexParams:
    p = IndexParams() if params is None else IndexParams(*params)
    for name, value in zip(p._fields, p):
        if isinstance(value, bool) or not isinstance(value, int) or not -2**31 <= value < 2**31:
            raise ValueError(f"{name} must be a 32-bit int")
    if p.frame_ms <= 0:
        raise ValueError("frame_ms must be > 0")
    return p


def index(path: PathLike, params: "IndexParams | Tuple[int, int, int, int] | None" = None) -> Index:
    """Runs the content indexer over the first (analysis_ms + window_ms) / 1000 seconds of a file
    (48 s by default, or the whole file when shorter).

    >>> ix = adec.index("song.mp3")                 # doctest: +SKIP
    >>> ix.feature_codes[:2]                        # doctest: +SKIP
    array([[732000,      0],
           [445144,     30]], dtype=int32)
    """
    p = _params(params)
    meta = _record_for(path)
    c_params = ffi.new("TIndexParams*", list(p))
    values = ffi.new("TFrameValues*")
    envelope = ffi.new("TCodeList*")
    feature = ffi.new("TCodeList*")
    with Call() as call:
        rc = lib.ProcessFileA(meta, values, envelope, feature, c_params)
    if rc != 0:
        raise index_failure(rc, path, call.messages)
    band1 = owned_array(values.Band1Values, values.Count, np.int32)
    band2 = owned_array(values.Band2Values, values.Count, np.int32)
    feature_codes = owned_array(feature.Items, feature.Count // 2 * 2, np.int32).reshape(-1, 2)
    envelope_codes = owned_array(envelope.Items, envelope.Count // 2 * 2, np.int32).reshape(-1, 2)
    return Index(info=info_from_record(meta, os.fspath(path)), params=p, library_version=LIBRARY_VERSION,
                 band1=band1, band2=band2, feature_codes=feature_codes, envelope_codes=envelope_codes)


def waveform(path: PathLike, rate_limit: int = 16000) -> Waveform:
    """One channel of the whole file with the counts of its local minima and maxima; above
    ``rate_limit`` Hz every second sample is kept.

    >>> w = adec.waveform("song.ogg")            # doctest: +SKIP
    >>> w.kept_rate, w.samples.dtype             # doctest: +SKIP
    (22050, dtype('int16'))
    """
    if isinstance(rate_limit, bool) or not isinstance(rate_limit, int) or not 1 <= rate_limit < 2**31:
        raise ValueError("rate_limit must be a sample rate in Hz (1 to 2^31 - 1)")
    meta = _record_for(path)
    samples = ffi.new("TSampleBlock*")
    counts = ffi.new("TWlfCounts*")
    counts.RateLimit = rate_limit
    with Call() as call:
        rc = lib.ProcessFileWLF(meta, samples, counts)
    if rc == 111:
        raise with_diagnostics(OutOfMemoryError("ran out of memory while decoding", os.fspath(path), rc),
                               call.messages)
    if rc != 0:
        raise _diagnose(path, rc, call.messages)
    data = owned_array(samples.Samples, samples.Count, np.int16)
    if data.size == 0:  # the library reports an empty decode as success; read() calls it damaged too
        raise with_diagnostics(DamagedFileError("damaged: nothing could be decoded", os.fspath(path), rc),
                               call.messages)
    decimation = counts.Decimation or 1
    return Waveform(info=info_from_record(meta, os.fspath(path)), samples=data, decimation=decimation,
                    rate_limit=counts.RateLimit, kept_rate=meta.SampleRate // decimation,
                    minima_count=counts.MinimaCount, maxima_count=counts.MaximaCount)
