# The CFFI extensions are built by adec_build.py and adec_store_build.py (see there for how the
# installed libraries are found); the store's is left out when libadecstore is not installed.
import os
import sys

from setuptools import setup

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from adec_store_build import store_package  # noqa: E402

modules = ["adec_build.py:ffibuilder"]
if store_package() is not None:
    modules.append("adec_store_build.py:ffibuilder")
setup(cffi_modules=modules)
