"""The compiled binding, the version check, the library's diagnostics and the helpers every call uses."""
from __future__ import annotations

import errno
import logging
import os
import stat
import threading
from typing import List, Optional, Tuple, Union

import numpy as np

try:
    from ._adec import ffi, lib
except ImportError as e:  # a library older than the binding lacks an export, or none is found
    raise ImportError(f"adec: the compiled binding cannot load libadec ({e}); reinstall the package against the "
                      "installed library (see the package's README)") from e

from ._errors import (DamagedFileError, Error, OutOfMemoryError, UnsupportedFormatError, open_error,
                      with_diagnostics)

#: what the calls take as a path
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
PathArg = PathLike


def _version_tuple(text: str) -> Tuple[int, ...]:
    parts = []
    for piece in text.split("."):
        digits = "".join(c for c in piece if c.isdigit())
        parts.append(int(digits) if digits else 0)
    return tuple(parts)


def version_mismatch(built_for: str, loaded: str) -> Optional[str]:
    """Why the loaded library does not fit the binding, or None: the major versions must agree and
    the loaded library may not be older than the one the binding was built against (exports are
    only ever added within a major version)."""
    b, got = _version_tuple(built_for), _version_tuple(loaded)
    if not b or not got or b[0] != got[0] or got < b:
        return (f"adec: this package was built for libadec {built_for} but loaded libadec {loaded}; "
                "rebuild it against the installed library (pip install --no-index --no-build-isolation ./python)")
    return None


BUILT_FOR: str = ffi.string(lib.adec_py_built_for()).decode()
LIBRARY_VERSION: str = ffi.string(lib.AdecVersion()).decode()
_mismatch = version_mismatch(BUILT_FOR, LIBRARY_VERSION)
if _mismatch:
    raise ImportError(_mismatch)


# The library's diagnostics (its own texts, e.g. "Error opening file: x") go to the logger
# "adec" and onto the exception the failing call raises, instead of the process's standard error.
log = logging.getLogger("adec")
_local = threading.local()


@ffi.def_extern()
def adec_py_diagnostic(context, path, code, message):  # called on the thread of the failing call
    text = ffi.string(message).decode("utf-8", "replace")
    pending = getattr(_local, "diagnostics", None)
    if pending is not None:
        pending.append(text)
    log.debug("%s (%s, code %d)", text, ffi.string(path).decode("utf-8", "replace"), code)


if lib.AdecSetDiagnostics(lib.ADEC_DIAGNOSTICS_CALLBACK, lib.adec_py_diagnostic, ffi.NULL) != lib.ADEC_OK:
    raise ImportError("adec: the library refused the diagnostics callback")


class Call:
    """Collects the diagnostics one call on this thread produces (``with Call() as c: ...``)."""

    def __enter__(self) -> "Call":
        self.messages: List[str] = []
        _local.diagnostics = self.messages
        return self

    def __exit__(self, *exc: object) -> None:
        _local.diagnostics = None


def path_bytes(path: PathArg) -> bytes:
    """The path as the bytes the system names it by (str through the file system encoding, so
    names that are not UTF-8 round-trip); a NUL byte is refused as open() refuses it."""
    raw = os.fsencode(os.fspath(path))
    if b"\0" in raw:
        raise ValueError("embedded null byte in path")
    return raw


def failure(rc: int, path: PathArg, sys_errno: int, diagnostics: "List[str] | None" = None) -> Error:
    """The exception for an ADEC_E_... result of the newer exports."""
    given = os.fspath(path)
    err: Error
    if rc == lib.ADEC_E_OPEN:
        err = open_error(given, rc, sys_errno or None)
    elif rc == lib.ADEC_E_FORMAT:
        err = UnsupportedFormatError("not in a format the library reads", given, rc)
    elif rc == lib.ADEC_E_DAMAGED:
        err = DamagedFileError("damaged: nothing could be decoded", given, rc)
    elif rc == lib.ADEC_E_NO_MEMORY:
        err = OutOfMemoryError("out of memory", given, rc)
    elif rc == lib.ADEC_E_ARGUMENT:
        err = Error("the library refused the arguments", given, rc)
    else:
        err = Error(f"failed with result {rc}", given, rc)
    return with_diagnostics(err, diagnostics)


def check_input(path: PathArg) -> None:
    """Raises the OSError-derived Error for a path that is missing, a folder, or not a regular
    file (a pipe, socket or device: the exports that predate the result codes would block on a
    pipe without a writer), as the path exports refuse them."""
    raw = path_bytes(path)
    try:
        st = os.stat(raw)
    except OSError as e:
        raise open_error(os.fspath(path), 1, e.errno) from None
    if stat.S_ISDIR(st.st_mode):
        raise open_error(os.fspath(path), 1, errno.EISDIR)
    if not stat.S_ISREG(st.st_mode):
        raise open_error(os.fspath(path), 1, errno.ESPIPE)


def owned_array(ptr, count: int, dtype: "np.dtype | type") -> np.ndarray:
    """A numpy array over `count` items of a buffer the library handed out, without a copy: the
    buffer is released with FreeBuffer when the last array viewing it goes."""
    if ptr == ffi.NULL:
        return np.empty(0, dtype=dtype)
    itemsize = np.dtype(dtype).itemsize
    owner = ffi.gc(ptr, lib.FreeBuffer, size=max(0, count) * itemsize)
    if count <= 0:
        return np.empty(0, dtype=dtype)
    return np.frombuffer(ffi.buffer(owner, count * itemsize), dtype=dtype)
