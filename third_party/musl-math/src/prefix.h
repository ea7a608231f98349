/* Included before every source of this folder (-include): the C library's
 * headers first, then every external name of these sources renamed with the
 * prefix klm_, so that they never stand in for (or clash with) the system's
 * own sin, exp, … and their internal helpers.  The system's headers may be
 * glibc's (the desktop build) or musl's (the WebAssembly build).
 *
 * The results must not depend on the processor: no fused multiply-add, even
 * where the target has one (the sources pick an FMA form when the compiler
 * says it is fast; the build also passes -ffp-contract=off). */
#ifndef KLM_PREFIX_H
#define KLM_PREFIX_H

#include <float.h>
#include <math.h>
#include <stdint.h>

#ifdef __FP_FAST_FMA
#undef __FP_FAST_FMA
#endif

#define hidden __attribute__((__visibility__("hidden")))

#define sin klm_sin
#define cos klm_cos
#define exp klm_exp
#define log klm_log
#define log10 klm_log10
#define pow klm_pow
#define atan klm_atan
#define atan2 klm_atan2
#define hypot klm_hypot
#define j0 klm_j0
#define j1 klm_j1
#define y0 klm_y0
#define y1 klm_y1
#define __sin klm___sin
#define __cos klm___cos
#define __rem_pio2 klm___rem_pio2
#define __rem_pio2_large klm___rem_pio2_large
#define __exp_data klm___exp_data
#define __log_data klm___log_data
#define __pow_log_data klm___pow_log_data
#define __math_oflow klm___math_oflow
#define __math_uflow klm___math_uflow
#define __math_xflow klm___math_xflow
#define __math_invalid klm___math_invalid
#define __math_divzero klm___math_divzero

/* The renamed functions, declared (the system's <math.h> declared the old
 * names). */
double sin(double);
double cos(double);
double exp(double);
double log(double);
double log10(double);
double pow(double, double);
double atan(double);
double atan2(double, double);
double hypot(double, double);
double j0(double);
double j1(double);
double y0(double);
double y1(double);

#endif
