#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: neighborhood_fuzz's into
fuzz/corpus/, ops_fuzz's into fuzz/corpus_ops/.

Each seed follows the input layout described at the top of its target's
source (neighborhood_fuzz.cpp, ops_fuzz.hpp). Run it from anywhere:
python3 fuzz/make_corpus.py
"""
import os
import random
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

# ops_fuzz: pixel types by index, output forms, and the pixel bytes that stand
# for the extremes (lowest, highest, then for floating types -inf, +inf, -0, the
# smallest denormal).
INT8, UINT8, INT16, UINT16, INT32, UINT32, INT64, UINT64, FLOAT, DOUBLE = range(10)
SEPARATE, RETURNED, LONGER, EXTRA_DIMENSION, IN_PLACE = range(5)
# The correlation form byte: bit 0 normalises, 2 keeps the weight count right.
PLAIN, NORMALISED, EXTRA_WEIGHT = 2, 3, 1
# Border modes (zorvane::BorderMode) and border value bytes: below 0x40 an
# index into kBorderValues (ops_fuzz.hpp), from 0x40 on a pixel byte.
IGNORE, CONSTANT, NEAREST, REFLECT_MODE, MIRROR, WRAP = range(6)
VALUE_300, VALUE_NAN, VALUE_MINUS_INF = 5, 12, 14


def filter_border(mode, value):
    """(mode, value byte) of the linear filters' border: the value v as the
    byte 4 v + 128."""
    return (mode, int(4 * value + 128))


def ops_seed(image_size, mask_size, mask, center, pixel_type, threads, output=SEPARATE,
             seed=0, weights=None, correlation=NORMALISED, values=None, border=None,
             rank_form=None):
    assert len(image_size) <= 4 and all(s < 10 for s in image_size)
    assert len(mask_size) <= 4 and all(s < 6 for s in mask_size)
    count = 1
    for s in mask_size:
        count *= s
    assert len(mask) == count <= 64
    pixels = 1
    for s in image_size:
        pixels *= s
    members = sum(1 for b in mask if b)
    assert pixels <= 4096 // (members + 8), "the target would shrink the image"
    numbers = random.Random(seed)
    # One pixel in eight an extreme, the rest from a few levels, so that ties
    # occur.
    if values is None:
        values = [numbers.randrange(6) if numbers.randrange(8) == 0 else numbers.choice(
            [40, 90, 128, 129, 200, 250]) for _ in range(pixels)]
    assert len(values) == pixels
    out = bytes([len(image_size)]) + bytes(image_size)
    out += bytes([len(mask_size)]) + bytes(mask_size) + bytes(mask)
    out += bytes([center if center >= 0 else 0x100 + center])
    out += bytes([pixel_type, threads, output]) + bytes(values)
    # Weights w as bytes 2 w + 4, -2 to 2 in halves.
    if weights is None:
        weights = [numbers.randrange(9) / 2 - 2 for _ in range(members)]
    assert len(weights) == members
    out += bytes(int(2 * w + 4) for w in weights) + bytes([correlation])
    # (mode, value byte); seeds without one end before it (ignore). The
    # rank filters' form byte comes after them.
    if rank_form is not None and border is None:
        border = (IGNORE, 0)
    out += bytes(border) if border is not None else b""
    return out if rank_form is None else out + bytes([rank_form])


# The rank form byte: border mode b % 6, filter (b / 6) % 3, percentile or
# rank by b / 18 (see ops_fuzz.hpp).
MEDIAN, PERCENTILE, RANK = range(3)
PERCENTS = [0, 25, 50, 75, 100, 101]


def rank_form(mode, kind, step=0):
    """step: the index of the percentile in PERCENTS, or the rank (modulo
    the member count plus one)."""
    return 18 * step + 6 * kind + mode


OPS_SEEDS = {
    "box_3x3_uint8_three_threads": ops_seed([9, 7], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, UINT8, 3),
    "even_mask_float_returned": ops_seed([6, 5, 3], [4, 2], [1, 0, 1, 1, 0, 1, 1, 0],
                                         CENTER_MIDDLE_HIGH, FLOAT, 2, RETURNED, 1),
    "line_without_center_int64_4d": ops_seed([3, 4, 2, 5], [5], [1, 1, 0, 0, 1], CENTER_LAST,
                                             INT64, 7, SEPARATE, 2),
    "mask_larger_than_image": ops_seed([2, 3], [5, 4], [1, 0, 0, 1, 1] * 4, CENTER_FIRST, UINT16,
                                       4, SEPARATE, 3),
    "more_threads_than_layers_double": ops_seed([7, 2], [2, 2], [0, 1, 1, 1], CENTER_MIDDLE_LOW,
                                                DOUBLE, 8, RETURNED, 4),
    "out_of_range_center_int16": ops_seed([8, 3], [3, 2], [1, 1, 0, 0, 1, 1], -9, INT16, 2,
                                          SEPARATE, 5),
    "extremes_uint64": ops_seed([9, 4], [3], [1, 1, 1], CENTER_MIDDLE_LOW, UINT64, 3, SEPARATE, 6),
    "mask_of_no_dimension_refused": ops_seed([], [], [1], CENTER_MIDDLE_LOW, INT32, 2),
    "empty_image_in_place": ops_seed([0, 4], [3], [1, 1, 1], CENTER_MIDDLE_LOW, DOUBLE, 2,
                                     IN_PLACE),
    "in_place_refused": ops_seed([5, 5], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, INT8, 2, IN_PLACE, 7),
    "longer_output_refused": ops_seed([5, 4], [3], [1, 0, 1], CENTER_MIDDLE_LOW, UINT32, 3,
                                      LONGER, 8),
    "output_of_one_more_dimension_refused": ops_seed([4, 4], [2], [1, 1], CENTER_MIDDLE_HIGH,
                                                     UINT8, 1, EXTRA_DIMENSION, 9),
    "mask_without_member_refused": ops_seed([6, 3], [3], [0, 0, 0], CENTER_MIDDLE_LOW, INT32, 2,
                                            SEPARATE, 10),
    "mask_of_more_dimensions_refused": ops_seed([6], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, FLOAT, 2,
                                                SEPARATE, 11),
    "no_threads_refused": ops_seed([6, 3], [3], [1, 1, 1], CENTER_MIDDLE_LOW, INT16, 0, SEPARATE,
                                   12),
    "equal_weights_box_uint16_plain_sums": ops_seed([9, 6], [5, 3], [1] * 15, CENTER_MIDDLE_HIGH,
                                                    UINT16, 3, SEPARATE, 13, [1.5] * 15, PLAIN),
    "weights_summing_to_zero_float": ops_seed([7, 5], [3, 1], [1, 1, 1], CENTER_MIDDLE_LOW, FLOAT,
                                              2, RETURNED, 14, [1, -2, 1]),
    "extra_weight_refused_by_correlate": ops_seed([6, 4], [3, 3], [0, 1, 0, 1, 1, 1, 0, 1, 0],
                                                  CENTER_MIDDLE_LOW, INT32, 2, SEPARATE, 15,
                                                  None, EXTRA_WEIGHT),
    # The analysis operations read bytes below 0xf0 as three levels, 0xff as
    # NaN for floating types; a pixel type of 10 or more labels in 64 bits.
    "face_cross_plateaus_with_zeros_double": ops_seed(
        [8, 6], [3, 3], [0, 1, 0, 1, 1, 1, 0, 1, 0], CENTER_MIDDLE_LOW, DOUBLE, 3, SEPARATE, 16,
        values=[(0xf4 if i % 11 == 3 else (i // 3 + i // 16) % 3) for i in range(48)]),
    "asymmetric_mask_3d_labels_64_bits": ops_seed(
        [5, 4, 3], [2, 2, 2], [1, 0, 0, 1, 1, 0, 0, 0], CENTER_FIRST, 10 + INT16, 2, RETURNED, 17,
        values=[(i * 7 // 5) % 3 for i in range(60)]),
    "center_alone_overflows_uint8_labels": ops_seed([9, 9, 5], [1], [1], CENTER_MIDDLE_LOW, UINT32,
                                                    2, SEPARATE, 18),
    "even_mask_extremes_int8": ops_seed(
        [7, 5], [2, 2], [1, 1, 0, 1], CENTER_MIDDLE_HIGH, INT8, 4, SEPARATE, 19,
        values=[0xf0 + (i * 5) % 15 if i % 4 == 0 else i % 3 for i in range(35)]),
    # Bytes from 0xe0 on are NaN for the morphology: a block of NaN wider
    # than the box beside values, split over threads; and one NaN under a
    # mask of the center alone.
    "nan_block_box_float_two_threads": ops_seed(
        [8, 7], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, FLOAT, 2, SEPARATE, 23,
        values=[0xe0 + i % 32 if i % 8 < 5 and i // 8 < 4 else 40 + i % 7 for i in range(56)]),
    # The filters under border modes: a box (the passes) with a constant
    # border, plain sums, over threads; an even mask reflected on a thin
    # image; a mask larger than its image wrapped, normalised.
    "constant_border_box_uint8_plain_sums": ops_seed(
        [9, 5], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, UINT8, 3, SEPARATE, 30, [1.5] * 9, PLAIN,
        border=filter_border(CONSTANT, -7.25)),
    "reflect_border_even_mask_double": ops_seed(
        [7, 2], [4, 2], [1, 0, 1, 1, 0, 1, 1, 1], CENTER_MIDDLE_HIGH, DOUBLE, 2, RETURNED, 31,
        border=filter_border(REFLECT_MODE, 0)),
    "wrap_border_mask_larger_than_image_float": ops_seed(
        [3, 2], [5, 4], [1, 0, 0, 1, 1] * 4, CENTER_FIRST, FLOAT, 2, SEPARATE, 32,
        border=filter_border(WRAP, 0)),
    "mirror_border_line_int16_4d": ops_seed(
        [3, 4, 2, 5], [5], [1, 1, 0, 0, 1], CENTER_LAST, INT16, 7, SEPARATE, 33, None, PLAIN,
        border=filter_border(MIRROR, 0)),
    "nearest_border_box_int32_normalised": ops_seed(
        [8, 3], [3, 2], [1] * 6, CENTER_MIDDLE_LOW, INT32, 2, SEPARATE, 34, [1] * 6, NORMALISED,
        border=filter_border(NEAREST, 0)),
    "zero_weights_box_constant_border_normalised_float": ops_seed(
        [7, 5], [3, 1], [1, 1, 1], CENTER_MIDDLE_LOW, FLOAT, 2, RETURNED, 35, [0, 0, 0],
        NORMALISED, border=filter_border(CONSTANT, 29.75)),
    "nan_center_alone_double_two_threads": ops_seed(
        [4, 4], [1], [1], CENTER_MIDDLE_LOW, DOUBLE, 2, RETURNED, 29,
        values=[0xe0] + [128] * 15),
    # Border modes: a box whose rows take the row classes, reflected over
    # three threads; an asymmetric mask larger than the image, wrapped; the
    # constant 300, which uint8 compares as 44; NaN as the border value of
    # floats; mirror on a 3-D image.
    "reflect_box_uint8_three_threads": ops_seed([9, 7], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, UINT8,
                                                3, SEPARATE, 31, border=(REFLECT_MODE, 0x50)),
    "wrap_mask_larger_than_image_int16": ops_seed(
        [2, 3], [5, 4], [1, 0, 0, 1, 1] * 4, CENTER_FIRST, INT16, 2, RETURNED, 32,
        border=(WRAP, 0)),
    "constant_300_uint8_cross": ops_seed([8, 6], [3, 3], [0, 1, 0, 1, 1, 1, 0, 1, 0],
                                         CENTER_MIDDLE_HIGH, UINT8, 2, SEPARATE, 33,
                                         border=(CONSTANT, VALUE_300)),
    "constant_nan_float_even_mask": ops_seed(
        [6, 5], [2, 3], [1, 0, 0, 1, 1, 1], CENTER_MIDDLE_HIGH, FLOAT, 7, SEPARATE, 34,
        values=[0xe0 if i % 5 == 0 else 40 + i for i in range(30)], border=(CONSTANT, VALUE_NAN)),
    "mirror_3d_double_nearest_values": ops_seed([5, 4, 3], [3, 1, 3], [1, 1, 0, 1, 0, 1, 1, 1, 1],
                                                CENTER_MIDDLE_LOW, DOUBLE, 3, RETURNED, 35,
                                                border=(MIRROR, 0x60)),
    "nearest_line_int32": ops_seed([9], [4], [1, 1, 0, 1], CENTER_LAST, INT32, 2, SEPARATE, 36,
                                   border=(NEAREST, VALUE_MINUS_INF)),
    # The rank filters: a mode, a filter and its rank per seed; NaN among
    # floating pixels (bytes from 0xe0 on).
    "rank_reflect_median_box_uint8_three_threads": ops_seed(
        [9, 7], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, UINT8, 3, rank_form=rank_form(REFLECT_MODE, MEDIAN)),
    "rank_wrap_percentile_75_even_mask_float": ops_seed(
        [6, 5, 3], [4, 2], [1, 0, 1, 1, 0, 1, 1, 0], CENTER_MIDDLE_HIGH, FLOAT, 2, RETURNED, 1,
        rank_form=rank_form(WRAP, PERCENTILE, 3)),
    "rank_constant_mask_larger_than_image_uint16": ops_seed(
        [2, 3], [5, 4], [1, 0, 0, 1, 1] * 4, CENTER_FIRST, UINT16, 4, SEPARATE, 3,
        rank_form=rank_form(CONSTANT, RANK, 5)),
    "rank_ignore_scaled_line_without_center_int16": ops_seed(
        [8, 3], [5], [1, 1, 0, 1, 1], CENTER_MIDDLE_LOW, INT16, 2, SEPARATE, 2,
        rank_form=rank_form(IGNORE, RANK, 3)),
    "rank_mirror_median_nan_double_4d": ops_seed(
        [3, 4, 2, 5], [2, 2, 2], [1, 1, 0, 1, 0, 1, 1, 1], CENTER_MIDDLE_HIGH, DOUBLE, 7, SEPARATE,
        4, values=[0xe0 + i % 16 if i % 3 == 0 else 40 + i % 5 for i in range(120)],
        rank_form=rank_form(MIRROR, MEDIAN)),
    "rank_nearest_wide_box_int32": ops_seed(
        [9, 9], [5, 5], [1] * 25, CENTER_MIDDLE_HIGH, INT32, 3, SEPARATE, 5,
        rank_form=rank_form(NEAREST, PERCENTILE, 1)),
    # A border value of uint64 past 2^53, which reaches the filter as the
    # double nearest to it.
    "rank_constant_uint64_border_value_past_2_53": ops_seed(
        [9, 4], [3], [1, 1, 1], CENTER_MIDDLE_LOW, UINT64, 3, SEPARATE, 8,
        rank_form=rank_form(CONSTANT, MEDIAN, 6)),
    # Border values past 2^64 for uint64, which read as 0 (x86's conversion
    # less 2^63 overflows): the rank form byte's largest pixel, and 1e20 for
    # the morphology.
    "rank_constant_uint64_border_value_past_2_64": ops_seed(
        [9, 4], [3], [1, 1, 1], CENTER_MIDDLE_LOW, UINT64, 3, SEPARATE, 9,
        rank_form=rank_form(CONSTANT, MEDIAN)),
    "constant_1e20_uint64_line": ops_seed([9, 4], [3], [1, 1, 1], CENTER_MIDDLE_LOW, UINT64, 2,
                                          SEPARATE, 10, border=(CONSTANT, 11)),
    "rank_of_member_count_refused": ops_seed(
        [6, 3], [3], [1, 1, 1], CENTER_MIDDLE_LOW, INT32, 2, SEPARATE, 6,
        rank_form=rank_form(NEAREST, RANK, 3)),
    "percentile_101_refused": ops_seed(
        [6, 3], [3], [1, 1, 1], CENTER_MIDDLE_LOW, UINT8, 2, SEPARATE, 7,
        rank_form=rank_form(MIRROR, PERCENTILE, 5)),
    # Compound morphology: in place (valid for it), non-flat with the
    # correlation weights as heights (one too many refused as "heights"),
    # heights that push the extremes of uint64 past its range, NaN among
    # doubles, and the binary forms on bool (even pixel type bytes).
    "compound_in_place_box_uint8_reflect": ops_seed(
        [9, 7], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, UINT8, 3, IN_PLACE, 40,
        border=(REFLECT_MODE, 0x50)),
    "compound_heights_even_mask_int16_constant_300": ops_seed(
        [8, 5], [2, 2], [1, 1, 0, 1], CENTER_MIDDLE_HIGH, INT16, 2, SEPARATE, 41, [2, -1.5, 0.5],
        border=(CONSTANT, VALUE_300)),
    "compound_extra_height_refused_float": ops_seed(
        [6, 4], [3], [1, 1, 1], CENTER_MIDDLE_LOW, FLOAT, 2, SEPARATE, 42, None, EXTRA_WEIGHT),
    "compound_heights_clamp_extremes_uint64": ops_seed(
        [9, 4], [3], [1, 1, 1], CENTER_MIDDLE_LOW, UINT64, 2, SEPARATE, 43, [2, 2, -2],
        values=[i % 2 if i % 3 else 200 for i in range(36)], border=(NEAREST, 0)),
    "compound_nan_double_mirror_in_place": ops_seed(
        [7, 6], [3, 2], [1, 0, 1, 1, 1, 0], CENTER_MIDDLE_LOW, DOUBLE, 7, IN_PLACE, 44,
        values=[0xe0 + i % 32 if i % 4 == 0 else 40 + i for i in range(42)],
        border=(MIRROR, 0)),
    "binary_compound_bool_wrap_cross": ops_seed(
        [8, 6], [3, 3], [0, 1, 0, 1, 1, 1, 0, 1, 0], CENTER_MIDDLE_LOW, INT8, 2, SEPARATE, 45,
        values=[(i * 5 // 3) % 2 for i in range(48)], border=(WRAP, 0)),
    # Region measurements: the selection is the rank form byte % 3 (a list
    # with an absent label, the positive labels, every element); NaN among
    # floats; values of other sizes and a histogram of one edge refused; an
    # image of no dimension, whose one element has no box.
    "measure_list_selection_nan_float": ops_seed(
        [9, 6], [3], [1, 1, 1], CENTER_MIDDLE_LOW, FLOAT, 3, SEPARATE, 46,
        values=[0xe0 + i % 32 if i % 7 == 0 else (i * 37) % 224 for i in range(54)],
        rank_form=rank_form(IGNORE, MEDIAN)),
    "measure_positive_selection_int64_4d": ops_seed(
        [3, 4, 2, 5], [2], [1, 1], CENTER_MIDDLE_LOW, INT64, 7, SEPARATE, 47,
        values=[(i * 53) % 256 for i in range(120)], rank_form=rank_form(CONSTANT, MEDIAN)),
    "measure_image_of_no_dimension_every_element": ops_seed(
        [], [1], [1], CENTER_MIDDLE_LOW, DOUBLE, 2, SEPARATE, 48,
        rank_form=rank_form(NEAREST, MEDIAN)),
    "measure_values_of_other_sizes_refused": ops_seed(
        [6, 3], [3], [1, 1, 1], CENTER_MIDDLE_LOW, UINT16, 2, LONGER, 49,
        rank_form=rank_form(IGNORE, MEDIAN)),
    "histogram_of_one_edge_refused": ops_seed(
        [6, 3], [3], [1, 1, 1], CENTER_MIDDLE_LOW, INT32, 2, SEPARATE, 50, None, EXTRA_WEIGHT,
        rank_form=rank_form(IGNORE, MEDIAN)),
    # The watershed: markers at pixel bytes divisible by 7 (label b % 5 -
    # 2); a mask that steps backwards only, under which a reachable
    # location stays 0 (the cost queues drop an entry, as scipy's do); a
    # cross on uint16.
    "watershed_backward_mask_uint8": bytes.fromhex(
        "0207050202020101010101000400f0010200f5020001fa000102f0010200f5020001fa0001fe0ffefdff"
        "0afdfe01fa000100080103"),
    "watershed_cross_uint16": ops_seed(
        [9, 7], [3, 3], [0, 1, 0, 1, 1, 1, 0, 1, 0], CENTER_MIDDLE_LOW, UINT16, 1, SEPARATE, 51,
        values=[7 * (i % 9) if i % 5 == 0 else (i * 29) % 250 for i in range(63)]),
    # Reconstruction (types by pixel type % 3: int8, uint8, float; h by the
    # rank form byte % 8, the removals' size by its bits 3-5): an
    # asymmetric mask over its own marker; h the range on floats with NaN;
    # h 0 refused.
    "reconstruction_asymmetric_mask_int8_in_place": ops_seed(
        [8, 6], [2, 2], [1, 1, 0, 1], CENTER_MIDDLE_HIGH, INT8, 3, IN_PLACE, 60,
        values=[(i * 7 // 3) % 5 + (0xf0 if i % 13 == 0 else 0) for i in range(48)],
        rank_form=8 * 3 + 2),
    "h_extrema_of_the_range_float_nan": ops_seed(
        [7, 5], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, FLOAT, 2, SEPARATE, 61,
        values=[0xff if i % 9 == 4 else (i * 11) % 5 for i in range(35)], rank_form=5),
    "h_of_zero_refused": ops_seed([6, 4], [3], [1, 1, 1], CENTER_MIDDLE_LOW, UINT8, 2, SEPARATE,
                                  62, rank_form=0),
    # Attribute filters (uint8, int16, float by pixel type % 3; the threshold
    # the rank form byte % 12, or 5000 for % 16 == 15).
    "attribute_filters_int16_3d_threshold_4": ops_seed(
        [5, 4, 3], [3, 1, 3], [1, 1, 0, 1, 0, 1, 1, 1, 1], CENTER_MIDDLE_LOW, UINT8, 7, RETURNED,
        63, values=[(i * 5 // 4) % 5 for i in range(60)], rank_form=4),
    "attribute_filters_threshold_past_the_image_float": ops_seed(
        [6, 3], [2], [1, 1], CENTER_FIRST, FLOAT, 2, SEPARATE, 64, rank_form=15),
    # Label tools (uint8, int32, float by pixel type % 3; mode the rank form
    # byte % 3, clearBorder's width its b / 6 % 4): a NaN label whose mask
    # holds its center and no in-bounds neighbor is no boundary; a mask of
    # other sizes refused by clearBorder; an image of no dimension cleared
    # with layers of width 0, which hold nothing.
    "label_tools_nan_label_center_member_float": ops_seed(
        [4, 3], [3], [1, 1, 1], CENTER_LAST, INT16, 2, SEPARATE, 65,
        values=[0xff if i % 4 == 0 else i % 3 for i in range(12)], border=(IGNORE, 0),
        rank_form=0),
    "clear_border_mask_of_other_sizes_refused": ops_seed(
        [6, 5], [3, 3], [1] * 9, CENTER_MIDDLE_LOW, INT32, 3, LONGER, 66, border=(IGNORE, 0),
        rank_form=6 + 2),
    "clear_border_image_of_no_dimension_width_0": ops_seed(
        [], [1], [1], CENTER_MIDDLE_LOW, UINT8, 2, SEPARATE, 67, values=[1],
        border=(IGNORE, 0), rank_form=1),
    # The seeded watershed (ops_fuzz_watershed.cpp): the pixel type byte
    # % 3 picks uint8, int16 or float; the border byte the watershed line
    # (bit 0), compactness ((b >> 1) % 3 == 0) and the reversed member order
    # (bit 3). Pixel bytes: markers at b % 11 == 0, outside the flood mask
    # at b % 13 == 5, NaN (float) at b % 16 == 15, level (b >> 4) % 4.
    "seeded_watershed_line_uint8_cross": ops_seed(
        [9, 7], [3, 3], [0, 1, 0, 1, 1, 1, 0, 1, 0], CENTER_MIDDLE_LOW, UINT16, 1, SEPARATE, 52,
        values=[(i * 37 + 11) % 256 for i in range(63)], border=(IGNORE, 3)),
    "seeded_watershed_compact_float_box_3d": ops_seed(
        [5, 4, 3], [3, 3, 3], [1] * 27, CENTER_MIDDLE_LOW, FLOAT, 3, SEPARATE, 53,
        values=[(i * 53 + 22) % 256 for i in range(60)], border=(IGNORE, 0)),
    "seeded_watershed_reversed_int16": ops_seed(
        [8, 6], [3, 3], [1, 1, 0, 1, 1, 1, 0, 1, 1], CENTER_MIDDLE_LOW, UINT8, 2, SEPARATE, 54,
        values=[(i * 41 + 33) % 256 for i in range(48)], border=(IGNORE, 10)),
    "seeded_watershed_line_compact_reversed_float_1d": ops_seed(
        [9], [3], [1, 1, 1], CENTER_MIDDLE_LOW, INT16, 1, SEPARATE, 55,
        values=[0, 47, 47, 63, 255, 47, 31, 47, 0], border=(IGNORE, 13)),
    "seeded_watershed_forward_only_uint8": ops_seed(
        [7, 5], [3], [1, 0, 1], CENTER_FIRST, UINT16, 2, SEPARATE, 56,
        values=[(i * 29 + 44) % 256 for i in range(35)], border=(IGNORE, 3)),
    "seeded_watershed_longer_output_refused": ops_seed(
        [6, 3], [3], [1, 1, 1], CENTER_MIDDLE_LOW, FLOAT, 2, LONGER, 57,
        values=[(i * 37 + 11) % 256 for i in range(18)], border=(IGNORE, 2)),
}


def write(folder_name, seeds):
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), folder_name)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("corpus", SEEDS)
    write("corpus_ops", OPS_SEEDS)
