"""What the tests of the chunked forms share: array shapes per scheduler,
the chunkings they run on, and a way to build graphs without the rechunk
warnings of thin chunks. The schedulers themselves are conftest's
``scheduler`` fixture (the threaded scheduler, and a cluster of two worker
processes started once per session)."""

import warnings

import numpy as np

import zorvane.dask as zd

# Array shapes per scheduler: on the cluster every task costs a round trip,
# so its arrays have fewer chunks; the chunkings are the same.
SHAPES = {
    "threads": {1: (40,), 2: (23, 17), 3: (8, 9, 6)},
    "processes": {1: (16,), 2: (9, 8), 3: (5, 5, 4)},
}

# Chunkings: chunks of one element along one axis (random sizes along the
# others), sizes of 1 or 2 (thinner than most footprints' reach) along every
# axis, random sizes, one chunk for the whole array, and irregular grids of
# up to four chunks per axis.
CHUNK_STYLES = ["ones", "thin", "mixed", "whole", "irregular"]


def random_chunks(rng, shape, style):
    """Explicit chunks along each axis in the given style."""
    chunks = []
    single_axis = int(rng.integers(0, len(shape)))
    for axis, length in enumerate(shape):
        if style == "whole":
            sizes = [length]
        elif style == "ones" and axis == single_axis:
            sizes = [1] * length
        elif style == "irregular":
            count = int(rng.integers(1, min(4, length) + 1))
            cuts = np.sort(rng.choice(np.arange(1, length), count - 1, replace=False)) if count > 1 else []
            sizes = np.diff(np.concatenate([[0], cuts, [length]])).astype(int).tolist()
        else:
            sizes = []
            while sum(sizes) < length:
                top = 2 if style == "thin" else max(2, length // 2)
                sizes.append(int(rng.integers(1, top + 1)))
            sizes[-1] -= sum(sizes) - length
        chunks.append(tuple(s for s in sizes if s > 0))
    return tuple(chunks)


def quietly(function, *args, **kwargs):
    """The chunked operation, without the rechunk warnings of thin chunks."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zd.RechunkWarning)
        return function(*args, **kwargs)
