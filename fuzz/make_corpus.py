#!/usr/bin/env python3
"""Writes the seed corpus of neighborhood_fuzz into fuzz/corpus/.

Each seed follows the input layout described at the top of
neighborhood_fuzz.cpp. Run it from anywhere: python3 fuzz/make_corpus.py
"""
import os
import struct

CENTER_MIDDLE_LOW, CENTER_MIDDLE_HIGH, CENTER_FIRST, CENTER_LAST = 0, 1, 2, 3
REMOVE_LEADING, REMOVE_TRAILING, REMOVE_ORIGIN, REFLECT, LARGEST, SMALLEST = range(6)


def seed(mask_size, mask, center, edits, image_size, steps, copy_at=0):
    assert 1 <= len(mask_size) <= 5 and all(s < 8 for s in mask_size)
    count = 1
    for s in mask_size:
        count *= s
    assert len(mask) == count <= 64
    out = bytes([len(mask_size) - 1]) + bytes(mask_size) + bytes(mask)
    if 0 <= center < 4:
        out += bytes([center])
    else:  # a raw 32-bit rule follows a byte of 0x80 or more
        out += bytes([0x80]) + struct.pack("<i", center)
    out += bytes([len(edits)]) + bytes(edits)
    out += bytes([len(image_size)]) + bytes(image_size)
    out += bytes([len(steps) - 1]) + bytes(s - 1 for s in steps)
    return out + struct.pack("<H", copy_at)


SEEDS = {
    "box_3x3_on_5x4": seed([3, 3], [1] * 9, CENTER_MIDDLE_LOW, [], [5, 4], [1], 7),
    "line_4_leading_on_7": seed([4], [1, 0, 2, 255], CENTER_MIDDLE_HIGH,
                                [REMOVE_LEADING, LARGEST], [7], [2, 3], 1),
    "cross_3d_reflected": seed([3, 2, 2], [0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1], CENTER_LAST,
                               [SMALLEST, REFLECT, REMOVE_ORIGIN, SMALLEST], [5, 3, 2], [1, 4], 3),
    "unknown_center_on_empty_image": seed([2, 3], [1, 1, 0, 1, 1, 1], -2**31,
                                          [REMOVE_TRAILING], [0, 3], [1]),
    "four_dims_no_image_dims": seed([2, 1, 2, 2], [1, 0, 1, 1, 0, 1, 1, 1], CENTER_MIDDLE_HIGH,
                                    [LARGEST, REMOVE_ORIGIN], [], [1]),
    "line_on_five_dims": seed([5], [1, 1, 0, 1, 1], 2**31 - 1, [REFLECT, LARGEST],
                              [3, 2, 2, 1, 3], [3], 5),
    "empty_mask_on_4x4": seed([0, 3], [], CENTER_MIDDLE_LOW, [LARGEST, SMALLEST], [4, 4], [2]),
    "wide_mask_on_thin_image": seed([7, 1], [1, 0, 0, 0, 0, 0, 1], CENTER_FIRST,
                                    [REMOVE_ORIGIN], [2, 10], [1, 2, 3, 4], 4),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
