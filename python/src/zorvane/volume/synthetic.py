"""A synthetic volume of touching blobs for trying pipelines: spheres of
random centres and radii over a dim, noisy background, made chunk by chunk
(each chunk draws only the spheres that reach it), so that volumes larger
than memory are written straight to zarr."""

from __future__ import annotations

from typing import Tuple

import numpy as np

import dask.array as da


def blobs(shape: Tuple[int, ...], chunks: Tuple[int, ...], dtype: str = "uint8", count: int = 0,
          radii: Tuple[float, float] = (4.0, 12.0), seed: int = 0, noise: float = 0.15) -> da.Array:
    """A lazy volume: 1 in the spheres and 0 around them, plus Gaussian
    noise of the given deviation, as float32, or scaled to 40 .. 200 as
    uint8. count 0: about one sphere per 4 of its own volumes (a fifth of
    the volume inside, spheres touching)."""
    rng = np.random.default_rng(seed)
    if count == 0:
        mean_volume = 4.19 * np.mean(radii) ** len(shape)
        count = max(1, int(np.prod(shape) / (4 * mean_volume)))
    centres = rng.random((count, len(shape))) * np.array(shape)
    sizes = rng.uniform(radii[0], radii[1], count)
    blank = da.zeros(shape, chunks=chunks, dtype=np.dtype(dtype))
    return blank.map_blocks(_blob_block, centres=centres, sizes=sizes, seed=seed, noise=noise,
                            dtype=np.dtype(dtype))


def _blob_block(blank: np.ndarray, centres: np.ndarray, sizes: np.ndarray, seed: int, noise: float,
                block_info=None):
    """One chunk: the spheres that reach it, and noise seeded by its place."""
    info = block_info[None]
    low = np.array([start for start, _ in info["array-location"]], float)
    high = np.array([stop for _, stop in info["array-location"]], float)
    inside = np.zeros(blank.shape, bool)
    reaching = np.all((centres + sizes[:, None] >= low) & (centres - sizes[:, None] < high), axis=1)
    for centre, size in zip(centres[reaching], sizes[reaching]):
        first = np.maximum(np.floor(centre - size), low).astype(int)
        last = np.minimum(np.ceil(centre + size) + 1, high).astype(int)
        if np.any(last <= first):
            continue
        grid = np.ogrid[tuple(slice(a, b) for a, b in zip(first, last))]
        ball = sum((g - c) ** 2 for g, c in zip(grid, centre)) <= size**2
        window = tuple(slice(a - int(lo), b - int(lo)) for a, b, lo in zip(first, last, low))
        inside[window] |= ball
    noise_rng = np.random.default_rng([seed] + list(info["chunk-location"]))
    values = inside.astype(np.float32) + noise_rng.normal(0, noise, blank.shape).astype(np.float32)
    if blank.dtype == np.uint8:
        return np.clip(40 + 160 * values, 0, 255).astype(np.uint8)
    return values.astype(blank.dtype)
