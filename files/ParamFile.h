#pragma once
// The parameter file (.lwf): a 248-byte little-endian record without header.

#include <string>

#include "model/CalcParams.h"

inline constexpr int PARAM_FILE_SIZE = 248;
