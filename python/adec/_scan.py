"""scan: a batch of files and folders worked on by threads, one result per file, in input order."""
from __future__ import annotations

import os
import stat
from collections import deque
from concurrent.futures import FIRST_COMPLETED, Future, ThreadPoolExecutor, wait
from dataclasses import dataclass
from typing import Any, Collection, Deque, Iterable, Iterator, List, Optional, Set, Tuple, Union

from ._native import PathLike
from ._api import index as _index, info as _info, waveform as _waveform
from ._errors import Error, open_error
from ._types import Index, IndexParams, Info, Waveform

#: The extensions (lower case) a folder walk picks up, as the adec program does (FLAC and Opus
#: files are read by libraries with those branches; others report them as errors).
EXTENSIONS = (".mp3", ".aac", ".m4a", ".mp4", ".ogg", ".oga", ".flac", ".opus")

_WHAT = ("info", "index", "waveform")


@dataclass(frozen=True, eq=False)
class ScanResult:
    """What scan gives for one file: the results asked for, or the error (then ``ok`` is false)."""

    path: "str | bytes"
    info: Optional[Info] = None
    index: Optional[Index] = None
    waveform: Optional[Waveform] = None
    error: Optional[Error] = None

    @property
    def ok(self) -> bool:
        return self.error is None


def walk(paths: "PathLike | Iterable[PathLike]") -> Iterator[Tuple["str | bytes", Optional[Error]]]:
    """The files of a batch: each file named as it is, each folder's audio files (by extension,
    any case) recursively, sorted by path; links to folders are followed, loops skipped. A path
    that cannot be listed or does not exist comes with its error."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    for given in paths:
        p = os.fspath(given)
        try:
            st = os.stat(p)
        except OSError as e:
            yield p, open_error(p, None, e.errno)
            continue
        if stat.S_ISDIR(st.st_mode):
            yield from _walk_folder(p, {(st.st_dev, st.st_ino)})
        else:
            yield p, None


def _walk_folder(folder: "str | bytes", seen: Set[Tuple[int, int]]) -> Iterator[Tuple["str | bytes", Optional[Error]]]:
    try:
        with os.scandir(folder) as it:
            entries: List[Any] = sorted(it, key=lambda e: e.name)
    except OSError as e:
        yield folder, open_error(folder, None, e.errno)
        return
    for entry in entries:
        try:
            is_dir = entry.is_dir()  # follows links
        except OSError:
            is_dir = False
        if is_dir:
            try:
                st = entry.stat()
            except OSError as e:
                yield entry.path, open_error(entry.path, None, e.errno)
                continue
            key = (st.st_dev, st.st_ino)
            if key in seen:
                continue  # a link back into a folder being walked
            yield from _walk_folder(entry.path, seen | {key})
        else:
            name = entry.name if isinstance(entry.name, str) else os.fsdecode(entry.name)
            if os.path.splitext(name)[1].lower() in EXTENSIONS:
                yield entry.path, None


def _work(path: "str | bytes", what: Collection[str], params: Optional[IndexParams], rate_limit: int) -> ScanResult:
    try:
        ix = _index(path, params) if "index" in what else None
        wf = _waveform(path, rate_limit) if "waveform" in what else None
        if "info" in what:
            nfo = ix.info if ix is not None else wf.info if wf is not None else _info(path)
        else:
            nfo = None
        return ScanResult(path, info=nfo, index=ix, waveform=wf)
    except Error as e:
        return ScanResult(path, error=e)


def scan(paths: "PathLike | Iterable[PathLike]", *, jobs: Optional[int] = None,
         what: Union[str, Collection[str]] = ("info",), ordered: bool = True,
         params: "IndexParams | Tuple[int, int, int, int] | None" = None,
         rate_limit: int = 16000) -> Iterator[ScanResult]:
    """Works through files and folders on ``jobs`` threads (default: one per core) and yields one
    ScanResult per file: in input order, or as they finish with ``ordered=False``. ``what`` names
    the results wanted: any of ``"info"``, ``"index"`` (``params`` as for index) and
    ``"waveform"``. A file that fails gives a result with its ``error`` and the batch goes on;
    only an error of the arguments raises.

    >>> for r in adec.scan(["music/"], what=("info",)):    # doctest: +SKIP
    ...     print(r.path, r.info.title if r.ok else r.error)
    """
    if isinstance(what, str):
        what = (what,)
    unknown = set(what) - set(_WHAT)
    if unknown or not what:
        raise ValueError(f"what takes some of {_WHAT}, not {tuple(what)!r}")
    p = IndexParams() if params is None else IndexParams(*params)
    if jobs is None:
        jobs = os.cpu_count() or 1
    if jobs < 1:
        raise ValueError("jobs must be at least 1")
    return _run(paths, jobs, tuple(what), p, rate_limit, ordered)


def _run(paths, jobs: int, what, params: IndexParams, rate_limit: int, ordered: bool) -> Iterator[ScanResult]:
    window = 4 * jobs  # files in flight: memory stays bounded however long the batch is
    with ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="adec-scan") as pool:
        pending: Deque["Future[ScanResult] | ScanResult"] = deque()
        for path, error in walk(paths):
            if error is not None:
                pending.append(ScanResult(path, error=error))
            else:
                pending.append(pool.submit(_work, path, what, params, rate_limit))
            while len(pending) >= window:
                yield from _drain(pending, ordered, 1)
        while pending:
            yield from _drain(pending, ordered, 1)


def _drain(pending: Deque, ordered: bool, count: int) -> Iterator[ScanResult]:
    if ordered:
        for _ in range(count):
            item = pending.popleft()
            yield item.result() if isinstance(item, Future) else item
        return
    # unordered: the first finished item (errors of the walk are finished already)
    while True:
        for i, item in enumerate(pending):
            if not isinstance(item, Future) or item.done():
                del pending[i]
                yield item.result() if isinstance(item, Future) else item
                return
        wait([f for f in pending if isinstance(f, Future)], return_when=FIRST_COMPLETED)
