#pragma once
// The constants of the model's formulas, as the literal algorithm writes them.

inline constexpr double PI = 3.141592653589793;
inline constexpr double TWO_PI = 6.283185307179586;
