"""The exceptions of the package: one base class carrying the path and the library's result code."""
from __future__ import annotations

import errno as _errno
import os
from typing import List, Optional, Type, TypeVar


class Error(Exception):
    """A call of the library failed for one file.

    ``path`` is the path as given (``str`` or ``bytes``), ``code`` the library's result code
    (``None`` when the package refused the call before the library saw it).
    """

    def __init__(self, message: str, path: "Optional[str | bytes]" = None, code: Optional[int] = None) -> None:
        super().__init__(message)
        self.message = message
        self.path = path
        self.code = code
        self.diagnostics: List[str] = []  # the library's own texts about this failure

    def __str__(self) -> str:
        if self.path is None:
            return self.message
        return f"{os.fsdecode(self.path)}: {self.message}"

    def __reduce__(self):  # picklable across processes (scan workers, Dask)
        return (_rebuild, (type(self), self.message, self.path, self.code, getattr(self, "errno", None)))


class UnsupportedFormatError(Error):
    """The file is not in a format the library reads."""


class DamagedFileError(Error):
    """The file is in a format the library reads, but its contents are damaged or hold no audio."""


class IndexingError(Error):
    """The file was decoded, but the indexer could not code it (too short, or silent); ``code`` tells which."""


class _SystemError(Error, OSError):
    """A failure that is also an ``OSError``: ``errno`` and ``strerror`` say why when the system told."""

    def __init__(self, message: str, path: "Optional[str | bytes]" = None, code: Optional[int] = None,
                 errno: Optional[int] = None) -> None:
        OSError.__init__(self, errno, message, os.fsdecode(path) if path is not None else None)
        self.message = message
        self.path = path
        self.code = code
        self.diagnostics: List[str] = []  # the library's own texts about this failure

    def __str__(self) -> str:
        return Error.__str__(self)


class OpenError(_SystemError):
    """The file cannot be opened; ``errno`` and ``strerror`` say why when the system told."""


class NotFoundError(OpenError, FileNotFoundError):
    """The path names nothing (also a ``FileNotFoundError``)."""


class PermissionDeniedError(OpenError, PermissionError):
    """The file may not be read or written (also a ``PermissionError``)."""


class IsAFolderError(OpenError, IsADirectoryError):
    """The path names a folder, not a file (also an ``IsADirectoryError``)."""


class TagWriteError(_SystemError):
    """Tags could not be written; the file is as it was. Also an ``OSError``."""


class OutOfMemoryError(Error, MemoryError):
    """The library ran out of memory (also a ``MemoryError``)."""


_BY_ERRNO = {_errno.ENOENT: NotFoundError, _errno.ENOTDIR: NotFoundError, _errno.EACCES: PermissionDeniedError,
             _errno.EPERM: PermissionDeniedError, _errno.EISDIR: IsAFolderError}


E = TypeVar("E", bound=Error)


def with_diagnostics(err: E, messages: "Optional[List[str]]") -> E:
    """The error with the library's messages about it attached."""
    err.diagnostics = list(messages or [])
    return err


def open_error(path: "str | bytes", code: Optional[int], err: Optional[int]) -> OpenError:
    """The OpenError subclass for a system error number (None: the reason is unknown)."""
    cls: Type[OpenError] = _BY_ERRNO.get(err or 0, OpenError)
    message = f"cannot open the file: {os.strerror(err)}" if err else "cannot open the file"
    return cls(message, path, code, err)


def _rebuild(cls, message, path, code, err):
    if issubclass(cls, (OpenError, TagWriteError)):
        return cls(message, path, code, err)
    return cls(message, path, code)
