/// \file
/// The operations layer in one include: image views, masks, walks,
/// morphology (flat, non-flat, compound and iterated binary), the distance
/// transforms, the linear filters, the rank filters, labeling, region measurements, extrema, the
/// pixel graph, the watershed, the area and diameter openings and morphological reconstruction.
/// Header-only; link zorvane::ops (or use zorvane-ops.pc).
#pragma once

#include "zorvane/attribute_openings.hpp"
#include "zorvane/binary.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/compound.hpp"
#include "zorvane/distance.hpp"
#include "zorvane/extrema.hpp"
#include "zorvane/filters.hpp"
#include "zorvane/graph.hpp"
#include "zorvane/image.hpp"
#include "zorvane/label_tools.hpp"
#include "zorvane/labeling.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/measurements.hpp"
#include "zorvane/morphology.hpp"
#include "zorvane/nonflat_morphology.hpp"
#include "zorvane/peaks.hpp"
#include "zorvane/rank.hpp"
#include "zorvane/reconstruction.hpp"
#include "zorvane/walk.hpp"
#include "zorvane/watershed.hpp"
#include "zorvane/watershed_ift.hpp"
