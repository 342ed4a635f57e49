"""The code store: whole-track content codes of many files, matched against a query file.

A store is an SQLite file (any location that is not a URL) or a PostgreSQL database
(``postgresql://`` or ``postgres://`` URL, without a password: libpq takes it from PGPASSFILE,
``~/.pgpass``, PGSERVICE or the environment).

>>> with adec.Store("codes.db") as store:                    # doctest: +SKIP
...     store.add(["music/"], jobs=8)
...     for m in store.query("clip.mp3"):
...         print(m.track.path, m.offset, m.score)

Threads: a Store may be shared; its calls are serialised on the handle (the library's handles
are used by one thread at a time). ``add`` codes files on ``jobs`` threads in parallel and
writes them from the calling thread. Several Stores (handles) on one SQLite file may read beside
one writer; on PostgreSQL several processes may add at once.
"""
from __future__ import annotations

import contextlib
import os
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from typing import Dict, Iterable, Iterator, List, Optional, Tuple, Type
from urllib.parse import parse_qs, urlsplit

import numpy as np

from . import _api
from ._errors import Error
from ._native import Call, PathLike, check_input, ffi as _ffi_adec, path_bytes
from ._scan import walk
from ._types import IndexParams, Info, info_from_record

try:
    from ._store import ffi, lib
except ImportError as _e:  # the package was built without the store library, or it is gone
    _IMPORT_ERROR: Optional[ImportError] = _e
    ffi = lib = None
else:
    _IMPORT_ERROR = None



class StoreError(Error):
    """The store failed; ``code`` is the store library's result, ``path`` the store's location
    (a URL shown without its password)."""


class NotAStoreError(StoreError):
    """The file or database is not a store, or it is damaged (it was left untouched)."""


class StoreVersionError(StoreError):
    """The store has a newer schema or codes of another definition (it was left untouched)."""


class StoreBusyError(StoreError):
    """Another writer held the store past the busy timeout."""


class NoCodesError(StoreError):
    """The audio gives no codes: shorter than the indexer's windows, or silent."""


def _require():
    if _IMPORT_ERROR is not None:
        raise ImportError(f"adec: the store library (libadecstore) was not found when the package was built, or "
                          f"cannot be loaded ({_IMPORT_ERROR}); install it and rebuild the package") from _IMPORT_ERROR


def is_url(location: "str | os.PathLike[str]") -> bool:
    text = os.fspath(location)
    return isinstance(text, str) and (text.startswith("postgresql://") or text.startswith("postgres://"))


def check_no_password(url: str) -> None:
    """Refuses a PostgreSQL URL that carries a password: it would travel (in task arguments,
    logs, messages); libpq's PGPASSFILE, ~/.pgpass, PGSERVICE or PGPASSWORD supply it instead."""
    parts = urlsplit(url)
    if parts.password is not None or "password" in parse_qs(parts.query):
        raise ValueError("the store URL carries a password: remove it and let libpq find it "
                         "(PGPASSFILE, ~/.pgpass, PGSERVICE or PGPASSWORD in the workers' environment)")


def stored_path(path: PathLike) -> "str | bytes":
    """The path a track is stored under, as the adec program stores it: absolute and without
    "." and ".." (links are kept as named)."""
    return os.path.normpath(os.path.abspath(os.fspath(path)))


def redact(url: str) -> str:
    """The URL with any password replaced by ***."""
    parts = urlsplit(url)
    if parts.password is None:
        return url
    netloc = parts.netloc.replace(f":{parts.password}@", ":***@", 1)
    return parts._replace(netloc=netloc).geturl()


@dataclass(frozen=True)
class Track:
    """A stored track: its path (``str``; names that are not UTF-8 decode as os.fsdecode does),
    file size and mtime when added, duration in seconds, and its tags and format (``info``)."""

    id: int
    source: str
    path: str
    size: int
    mtime_ns: int
    duration: float
    info: Info


@dataclass(frozen=True)
class Match:
    """A match of a query: ``offset`` is where the query starts in the track (seconds, negative
    when before it); ``score`` weighs the agreeing codes of both lists, ``agreeing`` counts them."""

    track: Track
    score: int
    agreeing: int
    offset: float


@dataclass(frozen=True)
class DuplicateMember:
    track: Track
    keeper: bool  #: the suggested one to keep (highest quality class, then bit rate)
    coverage: float  #: how much of this member matched the group's others, 0 to 1
    offset: float  #: where this member starts inside the group's first member, in seconds


@dataclass(frozen=True)
class DuplicateGroup:
    kind: str  #: "duplicate" (the same recording) or "partial" (one holds the other)
    members: Tuple[DuplicateMember, ...]


@dataclass(frozen=True)
class StoreStats:
    tracks: int
    duration: float  #: seconds of audio stored
    codes: int
    bytes: int
    schema_version: int
    code_version: int
    params: IndexParams


@dataclass(frozen=True)
class AddResult:
    """What ``add`` did with one file: ``outcome`` "added", "replaced" or "skipped" (stored
    unchanged), or the ``error``."""

    path: "str | bytes"
    outcome: Optional[str] = None
    error: Optional[Error] = None

    @property
    def ok(self) -> bool:
        return self.error is None


_OUTCOMES: Dict[int, str] = {}
_ERRORS: Dict[int, Type[StoreError]] = {}


def _init_tables():
    if _OUTCOMES or lib is None:
        return
    _OUTCOMES.update({lib.ADEC_STORE_ADDED: "added", lib.ADEC_STORE_REPLACED: "replaced",
                      lib.ADEC_STORE_SKIPPED: "skipped"})
    _ERRORS.update({lib.ADEC_STORE_NOT_STORE: NotAStoreError, lib.ADEC_STORE_VERSION: StoreVersionError,
                    lib.ADEC_STORE_BUSY: StoreBusyError, lib.ADEC_STORE_NO_CODES: NoCodesError})


@dataclass(frozen=True, eq=False)
class Codes:
    """Whole-track codes of one file, as the store keeps them: int32 arrays of shape (n, 2) of
    code and position (in frames from the start of the file)."""

    path: "str | bytes"
    info: Info
    envelope_codes: np.ndarray
    feature_codes: np.ndarray
    frames: int
    size: int
    mtime_ns: int
    params: IndexParams


def _code_list(arr: np.ndarray):
    data = np.ascontiguousarray(arr, dtype=np.int32).reshape(-1)
    c = ffi.new("TCodeList*")
    c.Count = data.size
    keep = ffi.from_buffer("int32_t[]", data) if data.size else ffi.NULL
    c.Items = keep
    return c, (data, keep)


def track_codes(path: PathLike, params: "IndexParams | Tuple[int, int, int, int] | None" = None) -> Codes:
    """The whole-track codes of one file (the indexer over its whole one-channel decode)."""
    _require()
    p = _api._params(params)
    raw = path_bytes(path)
    try:
        st = os.stat(raw)
    except OSError as e:
        from ._errors import open_error
        raise open_error(os.fspath(path), None, e.errno) from None
    meta = _api._record_for(path)
    meta_store = ffi.cast("TMetaData*", meta)
    env = ffi.new("TCodeList*")
    feat = ffi.new("TCodeList*")
    frames = ffi.new("int32_t*")
    c_params = ffi.new("TIndexParams*", list(p))
    with Call() as call:
        rc = lib.ProcessFileCodes(meta_store, env, feat, c_params, frames)
    if rc != 0:
        raise _api.index_failure(rc, path, call.messages)

    def owned(cl):
        if cl.Items == ffi.NULL:
            return np.empty((0, 2), np.int32)
        n = cl.Count // 2 * 2
        arr = np.frombuffer(ffi.buffer(ffi.gc(cl.Items, lib.FreeBuffer), n * 4), np.int32).reshape(-1, 2)
        return arr

    return Codes(path=os.fspath(path), info=info_from_record(meta, os.fspath(path)), envelope_codes=owned(env),
                 feature_codes=owned(feat), frames=frames[0], size=st.st_size, mtime_ns=st.st_mtime_ns,
                 params=p)


def _track(t) -> Track:
    raw = bytes(ffi.buffer(t.path, t.path_len)) if t.path != ffi.NULL else b""
    src = ffi.string(t.source).decode("utf-8", "replace") if t.source != ffi.NULL else ""
    meta = _ffi_adec.cast("TMetaData*", ffi.addressof(t.meta))
    return Track(id=t.id, source=src, path=os.fsdecode(raw), size=t.size, mtime_ns=t.mtime_ns,
                 duration=t.duration_ms / 1000.0, info=info_from_record(meta, raw))


class Store:
    """A code store opened (and with ``create=True`` created) at ``location``; a context manager
    that closes it. ``source`` names the catalogue the paths belong to (e.g. a machine)."""

    def __init__(self, location: "str | os.PathLike[str]", *, create: bool = True, read_only: bool = False,
                 source: str = "") -> None:
        _require()
        _init_tables()
        loc = os.fspath(location)
        if isinstance(loc, bytes):
            loc = os.fsdecode(loc)
        if is_url(loc):
            check_no_password(loc)
        self.location = loc
        self.source = source
        self._lock = threading.RLock()  # held for a call, or for a whole transaction()
        flags = (lib.ADEC_STORE_OPEN_CREATE if create and not read_only else 0) | (
            lib.ADEC_STORE_OPEN_READ_ONLY if read_only else 0)
        out = ffi.new("adec_store**")
        err = ffi.new("char[1024]")
        rc = lib.adec_store_open(os.fsencode(loc), flags, out, err, 1024)
        if rc != lib.ADEC_STORE_OK:
            raise _ERRORS.get(rc, StoreError)(ffi.string(err).decode("utf-8", "replace") or "cannot open the store",
                                              redact(loc), rc)
        self._h = out[0]
        self._source = source.encode("utf-8")

    # -- the handle ---------------------------------------------------------------------------
    def close(self) -> None:
        with self._lock:
            if self._h is not None:
                lib.adec_store_close(self._h)
                self._h = None

    def __enter__(self) -> "Store":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def _handle(self):
        if self._h is None:
            raise ValueError("the store is closed")
        return self._h

    def _fail(self, rc: int, path: "str | bytes | None" = None) -> StoreError:
        msg = ffi.string(lib.adec_store_errmsg(self._h)).decode("utf-8", "replace") if self._h else ""
        return _ERRORS.get(rc, StoreError)(msg or f"store failure {rc}", path if path is not None
                                           else redact(self.location), rc)

    # -- writing ------------------------------------------------------------------------------
    def params(self) -> IndexParams:
        return self.stats().params

    def is_current(self, path: PathLike, size: int, mtime_ns: int) -> bool:
        """Whether the path is stored with this size and mtime."""
        raw = path_bytes(stored_path(path))
        cur = ffi.new("int*")
        with self._lock:
            rc = lib.adec_store_is_current(self._handle(), self._source, raw, len(raw), size, mtime_ns, cur)
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc)
        return bool(cur[0])

    def add_codes(self, codes: Codes) -> str:
        """Stores precomputed whole-track codes (replacing what the path held); the outcome."""
        raw = path_bytes(stored_path(codes.path))
        env, keep1 = _code_list(codes.envelope_codes)
        feat, keep2 = _code_list(codes.feature_codes)
        record = _ffi_adec.new("TMetaData*")
        _record_into(record, codes.info)
        meta = ffi.cast("TMetaData*", record)
        t = ffi.new("adec_store_track_in*")
        src = ffi.new("char[]", self._source)
        p = ffi.new("char[]", raw)
        t.source, t.path, t.path_len = src, p, len(raw)
        t.size, t.mtime_ns = codes.size, codes.mtime_ns
        t.duration_ms = _duration_ms(codes)
        t.meta = meta
        outcome = ffi.new("int*")
        with self._lock:
            rc = lib.adec_store_add_codes(self._handle(), t, env, feat, outcome)
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc, os.fspath(codes.path))
        return _OUTCOMES.get(outcome[0], "added")

    def add(self, paths: "PathLike | Iterable[PathLike]", jobs: Optional[int] = None) -> List[AddResult]:
        """Codes and stores files and folders (walked as scan walks them), skipping files stored
        unchanged (same path, size and mtime); one result per file, in input order. Paths are
        stored absolute and normalised, as the adec program stores them. Files are
        coded on ``jobs`` threads (default: one per core) and written by this thread, each in a
        transaction of its own; a file that fails is reported and the batch goes on."""
        return list(self.iter_add(paths, jobs=jobs))

    def iter_add(self, paths: "PathLike | Iterable[PathLike]", jobs: Optional[int] = None) -> Iterator[AddResult]:
        """As add, yielding each file's result as it is stored (for progress)."""
        jobs = jobs or os.cpu_count() or 1
        params = self.params()
        window = 4 * jobs
        with ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="adec-store") as pool:
            pending: list = []
            for path, error in walk(paths):
                if error is not None:
                    pending.append(AddResult(path, error=error))
                else:
                    pending.append(pool.submit(self._prepare, path, params))
                while len(pending) >= window:
                    yield self._finish(pending.pop(0))
            while pending:
                yield self._finish(pending.pop(0))

    def _prepare(self, path, params):
        try:
            st = os.stat(path_bytes(path))
        except OSError as e:
            from ._errors import open_error
            return AddResult(path, error=open_error(os.fspath(path), None, e.errno))
        try:
            if self.is_current(path, st.st_size, st.st_mtime_ns):
                return AddResult(path, outcome="skipped")
            return track_codes(path, params)
        except Error as e:
            return AddResult(path, error=e)

    def _finish(self, item) -> AddResult:
        got = item.result() if hasattr(item, "result") else item
        if isinstance(got, AddResult):
            return got
        try:
            return AddResult(got.path, outcome=self.add_codes(got))
        except Error as e:
            return AddResult(got.path, error=e)

    def add_file(self, path: PathLike) -> str:
        """Codes and stores one file inside the store library (as the adec program's ``db add``
        does), on this thread; the outcome ("added", "replaced" or "skipped")."""
        raw = path_bytes(stored_path(path))
        outcome = ffi.new("int*")
        with self._lock:
            with Call() as call:
                rc = lib.adec_store_add_file(self._handle(), self._source, raw, outcome)
            if rc == lib.ADEC_STORE_AUDIO:
                raise _api._diagnose(path, rc, call.messages)
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc, os.fspath(path))
        return _OUTCOMES.get(outcome[0], "added")

    def remove(self, paths: "PathLike | Iterable[PathLike]") -> int:
        """Removes the tracks of the given paths (as they were added); how many were stored."""
        if isinstance(paths, (str, bytes, os.PathLike)):
            paths = [paths]
        removed = ffi.new("int*")
        count = 0
        with self._lock:
            for path in paths:
                raw = path_bytes(stored_path(path))
                rc = lib.adec_store_remove(self._handle(), self._source, raw, len(raw), removed)
                if rc != lib.ADEC_STORE_OK:
                    raise self._fail(rc)
                count += removed[0]
        return count

    @contextlib.contextmanager
    def transaction(self) -> Iterator["Store"]:
        """Groups the adds inside it into one transaction: committed when the block ends, rolled
        back when it raises. Other threads' calls on this Store wait until it ends.

        >>> with store.transaction():           # doctest: +SKIP
        ...     for codes in batch:
        ...         store.add_codes(codes)
        """
        with self._lock:
            self.begin()
            try:
                yield self
            except BaseException:
                self.rollback()
                raise
            self.commit()

    def begin(self) -> None:
        with self._lock:
            rc = lib.adec_store_begin(self._handle())
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc)

    def commit(self) -> None:
        with self._lock:
            rc = lib.adec_store_commit(self._handle())
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc)

    def rollback(self) -> None:
        with self._lock:
            rc = lib.adec_store_rollback(self._handle())
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc)

    # -- reading ------------------------------------------------------------------------------
    def query(self, path: PathLike) -> List[Match]:
        """The stored tracks the file's audio matches, best first ([] for none). A file that
        gives no codes raises NoCodesError; one that cannot be read, the adec.Error of its cause."""
        raw = path_bytes(path)
        check_input(path)
        out = ffi.new("adec_store_matches**")
        with self._lock:
            with Call() as call:
                rc = lib.adec_store_query_file(self._handle(), raw, out)
            if rc == lib.ADEC_STORE_AUDIO:
                raise _api._diagnose(path, rc, call.messages)
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc, os.fspath(path))
        return self._matches(out[0])

    def query_codes(self, codes: Codes) -> List[Match]:
        env, keep1 = _code_list(codes.envelope_codes)
        feat, keep2 = _code_list(codes.feature_codes)
        out = ffi.new("adec_store_matches**")
        with self._lock:
            rc = lib.adec_store_query_codes(self._handle(), env, feat, out)
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc, os.fspath(codes.path))
        return self._matches(out[0])

    @staticmethod
    def _matches(m) -> List[Match]:
        try:
            return [Match(track=_track(m.items[i].track), score=m.items[i].score, agreeing=m.items[i].agreeing,
                          offset=m.items[i].offset_ms / 1000.0) for i in range(m.count)]
        finally:
            lib.adec_store_free_matches(m)

    def duplicates(self) -> List[DuplicateGroup]:
        """Groups of stored tracks that hold the same recording (or one holds the other)."""
        out = ffi.new("adec_store_dups**")
        with self._lock:
            rc = lib.adec_store_find_dups(self._handle(), out)
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc)
        d = out[0]
        try:
            groups = []
            for i in range(d.count):
                g = d.groups[i]
                members = tuple(DuplicateMember(track=_track(g.members[j].track), keeper=bool(g.members[j].keeper),
                                                coverage=g.members[j].coverage_permille / 1000.0,
                                                offset=g.members[j].offset_ms / 1000.0) for j in range(g.count))
                kind = "partial" if g.kind == lib.ADEC_STORE_PARTIAL else "duplicate"
                groups.append(DuplicateGroup(kind=kind, members=members))
            return groups
        finally:
            lib.adec_store_free_dups(d)

    def stats(self) -> StoreStats:
        s = ffi.new("adec_store_stats*")
        with self._lock:
            rc = lib.adec_store_get_stats(self._handle(), s)
            if rc != lib.ADEC_STORE_OK:
                raise self._fail(rc)
        p = s.params
        return StoreStats(tracks=s.tracks, duration=s.duration_ms / 1000.0, codes=s.codes, bytes=s.bytes,
                          schema_version=s.schema_version, code_version=s.code_version,
                          params=IndexParams(p.AnalysisMs, p.WindowMs, p.FrameMs, p.CodeSpanMs))


def _duration_ms(codes: Codes) -> int:
    # what the store keeps for a file it codes itself: the frames decoded
    return min(codes.frames * codes.params.frame_ms, 2**31 - 1)


def _record_into(meta, info: Info) -> None:
    """The record's tag and format fields from an Info (FilePath and FileName stay empty)."""
    for attr, member in (("title", "Title"), ("artist", "Artist"), ("album", "Album"), ("genre", "Genre"),
                         ("composer", "Composer"), ("format", "FormatName")):
        setattr(meta, member, getattr(info, attr).encode("utf-8"))
    meta.Year = info.year or 0
    meta.Track = info.track or 0
    meta.Duration = int(info.duration)
    meta.FileSize = info.file_size
    meta.CodecType = int(info.codec)
    meta.Bitrate = info.bitrate
    meta.BitrateMode = int(info.bitrate_mode)
    meta.Channels = info.channels
    meta.SampleRate = info.sample_rate
    meta.BitsPerSample = info.bits_per_sample
    meta.QualityClass = info.quality_class or 0
