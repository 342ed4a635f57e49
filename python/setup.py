# The CFFI extension is built by adec_build.py (see there for how libadec is found).
from setuptools import setup

setup(cffi_modules=["adec_build.py:ffibuilder"])
