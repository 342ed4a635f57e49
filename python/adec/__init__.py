"""adec: metadata, numpy decoding, tags, content codes and a code store for music files.

A binding of libadec (MP3, AAC/MP4, Ogg Vorbis). Every call that reads or decodes releases the
GIL, so threads work on separate files in parallel.

>>> import adec
>>> info = adec.info("song.mp3")                          # doctest: +SKIP
>>> pcm, rate = adec.read("song.mp3", dtype="float32")    # doctest: +SKIP
>>> adec.write_tags("song.mp3", title="New title")        # doctest: +SKIP
"""
from ._errors import (DamagedFileError, Error, IndexingError, IsAFolderError, NotFoundError, OpenError,
                      OutOfMemoryError, PermissionDeniedError, TagWriteError, UnsupportedFormatError)
from ._native import BUILT_FOR, LIBRARY_VERSION
from ._types import BitrateMode, Codec, Index, IndexParams, Info, Waveform
from ._api import index, info, read, waveform, write_tags
from ._scan import EXTENSIONS, ScanResult, scan

from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:  # loaded on first use (below), so that import adec loads no store library
    from .store import Store, StoreError, track_codes

__version__ = "1.0.0"

__all__ = [
    "BUILT_FOR", "LIBRARY_VERSION", "EXTENSIONS",
    "Error", "UnsupportedFormatError", "DamagedFileError", "IndexingError", "OpenError", "NotFoundError",
    "PermissionDeniedError", "IsAFolderError", "TagWriteError", "OutOfMemoryError",
    "Info", "Index", "IndexParams", "Waveform", "Codec", "BitrateMode", "ScanResult",
    "info", "read", "write_tags", "index", "waveform", "scan", "Store", "StoreError", "track_codes",
]


def __getattr__(name: str) -> Any:
    # The store (and with it libadecstore and SQLite) is loaded only when first used.
    if name in ("Store", "StoreError", "track_codes"):
        from . import store
        return getattr(store, name)
    raise AttributeError(f"module 'adec' has no attribute {name!r}")
