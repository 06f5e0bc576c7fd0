/// \file
/// The operations layer in one include: image views, masks, walks,
/// morphology, the distance transforms, the linear filters, the rank filters, labeling, extrema and the pixel graph.
/// Header-only; link zorvane::ops (or use zorvane-ops.pc).
#pragma once

#include "zorvane/borders.hpp"
#include "zorvane/distance.hpp"
#include "zorvane/extrema.hpp"
#include "zorvane/filters.hpp"
#include "zorvane/graph.hpp"
#include "zorvane/image.hpp"
#include "zorvane/labeling.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/morphology.hpp"
#include "zorvane/rank.hpp"
#include "zorvane/walk.hpp"
