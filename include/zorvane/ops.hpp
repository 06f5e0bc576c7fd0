/// \file
/// The operations layer in one include: image views, masks, walks,
/// morphology and the linear filters. Header-only; link zorvane::ops (or use zorvane-ops.pc).
#pragma once

#include "zorvane/filters.hpp"
#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/morphology.hpp"
#include "zorvane/walk.hpp"
