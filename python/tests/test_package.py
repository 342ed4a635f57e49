"""The package itself: the version check at import, its typing marker, what import loads."""
import pathlib
import subprocess
import sys
import typing

import pytest

import adec
from adec._native import version_mismatch


@pytest.mark.parametrize("built, loaded, fits", [
    ("1.0.0", "1.0.0", True),
    ("1.0.0", "1.2.0", True),    # a newer library of the same major version has every export
    ("1.2.0", "1.1.9", False),   # an older one may lack some
    ("1.0.0", "2.0.0", False),
    ("2.0.0", "1.9.0", False),
    ("1.0.0", "", False),
])
def test_the_version_check(built, loaded, fits):
    message = version_mismatch(built, loaded)
    assert (message is None) == fits
    if message:
        assert built in message and loaded in message and "rebuild" in message


def test_the_loaded_library_is_the_one_built_for():
    assert adec.LIBRARY_VERSION == adec.BUILT_FOR


def test_typed_and_import_loads_no_store():
    assert (pathlib.Path(adec.__file__).parent / "py.typed").exists()
    for fn in (adec.info, adec.read, adec.write_tags, adec.index, adec.waveform, adec.scan):
        hints = typing.get_type_hints(fn)
        assert "return" in hints, fn
    code = "import sys, adec; adec.info; print('adec._store' in sys.modules, 'adec.store' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout
    assert out.split() == ["False", "False"]
