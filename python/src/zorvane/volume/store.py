"""Volumes in zarr: the input opened lazily, and each step's result written
under a temporary name in the output group and renamed once it is whole, so
that no half-written array ever stands under a step's name."""

from __future__ import annotations

import os
from typing import Callable, Optional

import numpy as np

import dask.array as da

from .errors import EXIT_USAGE, EXIT_VOLUME, VolumeError

PARTIAL = ".partial-"


def open_volume(path: str, array: Optional[str] = None) -> da.Array:
    """The zarr array at path (or the array named `array` in the group at
    path; a group of one array needs no name), as a dask array of its
    chunks."""
    import zarr

    if not os.path.exists(path):
        raise VolumeError(f"no volume at {path}: the path does not exist", EXIT_VOLUME)
    try:
        found = zarr.open(path, mode="r")
    except Exception as error:  # zarr raises several kinds for what is not zarr
        raise VolumeError(f"no zarr volume at {path} ({error})", EXIT_VOLUME) from None
    if isinstance(found, zarr.hierarchy.Group):
        names = sorted(found.array_keys())
        if array is None and len(names) == 1:
            array = names[0]
        if array is None:
            raise VolumeError(f"{path} is a group of {len(names)} arrays ({', '.join(names) or 'none'}): "
                              "name one with --array", EXIT_USAGE)
        if array not in names:
            raise VolumeError(f"{path} has no array {array!r} (it has {', '.join(names) or 'none'})", EXIT_VOLUME)
        found = found[array]
    elif array is not None:
        raise VolumeError(f"{path} is an array, not a group: --array {array} names nothing", EXIT_USAGE)
    if found.dtype.kind not in "biuf" or found.ndim == 0:
        raise VolumeError(f"{path}: a volume of dtype {found.dtype} and {found.ndim} dimensions; the steps take "
                          "bool, integer or float volumes of at least one dimension", EXIT_VOLUME)
    return da.from_zarr(found)


class Output:
    """The zarr group the steps' results go to, one array per step."""

    def __init__(self, path: str, overwrite: bool):
        import zarr

        if os.path.exists(path):
            try:
                group = zarr.open_group(path, mode="r+")
            except Exception:
                raise VolumeError(f"--output {path} exists and is not a zarr group", EXIT_USAGE) from None
        else:
            group = zarr.open_group(path, mode="w")
        self.path, self.group, self.overwrite = path, group, overwrite
        for name in list(group.array_keys()):
            if name.startswith(PARTIAL):  # left by a run that was killed
                del group[name]

    def check_free(self, names) -> None:
        """Refuse, before anything runs, to replace results without --overwrite."""
        taken = [name for name in names if name in self.group]
        if taken and not self.overwrite:
            raise VolumeError(f"--output {self.path} already holds {', '.join(taken)}: "
                              "pass --overwrite to replace them", EXIT_USAGE)

    def write(self, name: str, array: da.Array, chunk_shape, execute: Callable, attributes: dict) -> da.Array:
        """array written as `name` in chunks of chunk_shape through
        execute(lazy write), and read back lazily. On any failure the
        temporary array is removed and nothing changes under `name`."""
        temporary = PARTIAL + name
        array = _regular(array, chunk_shape)
        try:
            writing = array.to_zarr(self.path, component=temporary, overwrite=True, compute=False)
            execute(writing)
            self.group[temporary].attrs.update(attributes)
        except BaseException:
            self.discard(temporary)
            raise
        if name in self.group:
            del self.group[name]
        self.group.move(temporary, name)
        return da.from_zarr(self.path, component=name)

    def discard(self, name: str) -> None:
        if name in self.group:
            del self.group[name]


def _regular(array: da.Array, chunk_shape) -> da.Array:
    """The array in chunks of chunk_shape: zarr takes one chunk size per
    axis, and a step may have merged thin chunks."""
    target = da.core.normalize_chunks(tuple(chunk_shape), array.shape)
    return array if array.chunks == target else array.rechunk(target)


def chunk_bytes(array: da.Array) -> int:
    """The bytes of the largest chunk."""
    return int(np.prod([max(sizes) for sizes in array.chunks])) * array.dtype.itemsize
