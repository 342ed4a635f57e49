"""Indexing a catalogue into a code store on a Dask distributed cluster.

The paths are cut into partitions (thousands of files each, not one task per file); a worker
codes each partition's files on its threads and, for a PostgreSQL store, writes them to the
store itself in batches (one transaction per batch). A retried or repeated partition doubles
nothing (a path's codes replace what it held), and files stored unchanged (same path, size and
mtime) are skipped, so a rerun codes only what changed. For an SQLite store (one machine, one
writer) the workers return the codes and this process writes them. Files that fail come back
as data in the report.

>>> from dask.distributed import Client, LocalCluster          # doctest: +SKIP
>>> cluster = LocalCluster(n_workers=4, processes=True, dashboard_address=None, host="127.0.0.1")
>>> with Client(cluster) as client:                             # doctest: +SKIP
...     report = adec.dask.index_catalogue(client, ["/music"], "postgresql:///codes?host=/run/pg")
...     print(report.added, report.skipped, report.failed)

Passwords never travel in task arguments: give a URL without one (it is refused otherwise) and
let libpq find it on the workers (PGPASSFILE, ~/.pgpass, PGSERVICE, PGPASSWORD).
"""
from __future__ import annotations

import os
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Tuple

from ._errors import Error
from ._native import PathLike
from ._scan import walk
from ._types import IndexParams
from .store import Codes, Store, check_no_password, is_url, stored_path, track_codes



@dataclass(frozen=True)
class Failure:
    """A file that could not be indexed: its path, the error's class name, message and result code."""

    path: str
    kind: str
    message: str
    code: Optional[int]


@dataclass
class PartitionResult:
    """What one partition's task did (picklable; codes only for an SQLite store)."""

    files: int = 0
    added: int = 0
    replaced: int = 0
    skipped: int = 0
    failures: List[Failure] = field(default_factory=list)
    codes: List[Codes] = field(default_factory=list)


@dataclass
class Report:
    """The whole job: counts, the failed files as data, files per second."""

    files: int = 0
    added: int = 0
    replaced: int = 0
    skipped: int = 0
    partitions: int = 0
    seconds: float = 0.0
    failures: List[Failure] = field(default_factory=list)

    @property
    def failed(self) -> int:
        return len(self.failures)

    @property
    def files_per_second(self) -> float:
        return self.files / self.seconds if self.seconds > 0 else 0.0


def _failure(path, error: Error) -> Failure:
    return Failure(os.fsdecode(path), type(error).__name__, error.message, error.code)


# One open store per worker thread and location, reused by the partitions the thread runs: a
# worker with several threads runs several partitions at once, each in its own transactions.
_stores = threading.local()


def _worker_store(location: str, source: str) -> Store:
    held: Dict[Tuple[str, str], Store] = _stores.__dict__.setdefault("held", {})
    key = (location, source)
    s = held.get(key)
    if s is None:
        s = held[key] = Store(location, create=False, source=source)
    return s


def code_partition(paths: List[str], location: Optional[str], source: str, params: Tuple[int, int, int, int],
                   threads: int, batch: int) -> PartitionResult:
    """A task: codes one partition's files on `threads` threads. With a store location (PostgreSQL)
    the worker skips files stored unchanged and writes the rest itself, `batch` files per
    transaction; without one it returns the codes."""
    result = PartitionResult(files=len(paths))
    store = _worker_store(location, source) if location else None
    p = IndexParams(*params)

    def prepare(path):
        try:
            if store is not None:
                st = os.stat(os.fsencode(path))
                if store.is_current(path, st.st_size, st.st_mtime_ns):
                    return None
            return track_codes(path, p)
        except OSError as e:  # a stat failure
            from ._errors import open_error
            return open_error(path, None, e.errno)
        except Error as e:
            return e

    pending: List[Codes] = []

    def flush():
        if not pending:
            return
        with store.transaction():
            outcomes = [store.add_codes(c) for c in pending]
        for o in outcomes:
            if o == "replaced":
                result.replaced += 1
            else:
                result.added += 1
        pending.clear()

    with ThreadPoolExecutor(max_workers=max(1, threads)) as pool:
        for path, got in zip(paths, pool.map(prepare, paths)):
            if got is None:
                result.skipped += 1
            elif isinstance(got, Error):
                result.failures.append(_failure(path, got))
            elif store is None:
                result.codes.append(got)
            else:
                pending.append(got)
                if len(pending) >= batch:
                    flush()
    if store is not None:
        flush()
    return result


def _partitions(paths: Iterable[PathLike], size: int, on_error: Callable[[Failure], None],
                keep: Optional[Callable[[str], bool]] = None) -> Iterator[List[str]]:
    part: List[str] = []
    for path, error in walk(paths):
        if error is not None:
            on_error(_failure(path, error))
            continue
        text = os.fsdecode(stored_path(path))  # absolute: the workers need not share this cwd
        if keep is not None and not keep(text):
            continue
        part.append(text)
        if len(part) >= size:
            yield part
            part = []
    if part:
        yield part


def index_catalogue(client: Any, paths: Iterable[PathLike], store: str, *, source: str = "",
                    partition_size: Optional[int] = None, threads_per_task: int = 1, batch: int = 200,
                    params: "IndexParams | Tuple[int, int, int, int] | None" = None,
                    progress: Optional[Callable[[Report], None]] = None, max_in_flight: Optional[int] = None,
                    retries: int = 2) -> Report:
    """Indexes the files and folders in `paths` into the code store at `store` on the cluster of
    `client` (a dask.distributed Client) and returns the Report.

    PostgreSQL (``postgresql://`` URL, no password): each partition (default 2000 files) is coded
    and written on a worker. SQLite (a path): partitions (default 500 files) are coded on the
    workers and written here, skipping files the store holds unchanged before they are sent.
    `progress` is called with the running Report after every partition. At most `max_in_flight`
    partitions (default: twice the workers' threads) are submitted at once, so the paths of a
    catalogue of millions of files stream through. A task that fails on a worker is retried
    `retries` times; being idempotent, a retry doubles nothing.
    """
    from dask.distributed import as_completed

    start = time.monotonic()
    pg = is_url(store)
    if pg:
        check_no_password(store)
    size = partition_size or (2000 if pg else 500)
    report = Report()
    with Store(store, source=source) as local:  # creates the store; gives its parameters
        p = IndexParams(*params) if params is not None else local.params()
        keep = None
        if not pg:
            def keep(path: str) -> bool:
                try:
                    st = os.stat(os.fsencode(path))
                except OSError:
                    return True  # the worker reports it
                if local.is_current(path, st.st_size, st.st_mtime_ns):
                    report.files += 1
                    report.skipped += 1
                    return False
                return True
        parts = _partitions(paths, size, report.failures.append, keep)
        limit = max_in_flight or max(2, 2 * sum(client.nthreads().values()))
        location = store if pg else None

        def submit(part):
            return client.submit(code_partition, part, location, source, tuple(p), threads_per_task, batch,
                                 pure=False, retries=retries)

        running = as_completed()
        for part in parts:
            running.add(submit(part))
            if running.count() >= limit:
                _collect(next(running), report, local, progress)
        for fut in running:
            _collect(fut, report, local, progress)
    report.seconds = time.monotonic() - start
    return report


def _collect(fut, report: Report, local: Store, progress) -> None:
    r: PartitionResult = fut.result()
    fut.release()
    report.partitions += 1
    report.files += r.files
    report.added += r.added
    report.replaced += r.replaced
    report.skipped += r.skipped
    report.failures.extend(r.failures)
    if r.codes:  # SQLite: this process is the one writer
        with local.transaction():
            outcomes = [local.add_codes(c) for c in r.codes]
        report.added += sum(o != "replaced" for o in outcomes)
        report.replaced += sum(o == "replaced" for o in outcomes)
    if progress is not None:
        progress(report)
