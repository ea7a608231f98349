/* The elementary functions of this folder (musl's, renamed klm_*): the same
 * code, hence the same results, in every build of the program, whatever the
 * system's C library and the processor. */
#ifndef KLM_MATH_H
#define KLM_MATH_H

#ifdef __cplusplus
extern "C" {
#endif

double klm_sin(double);
double klm_cos(double);
double klm_exp(double);
double klm_log(double);
double klm_log10(double);
double klm_pow(double, double);
double klm_atan2(double, double);
double klm_hypot(double, double);
double klm_j0(double);
double klm_j1(double);

#ifdef __cplusplus
}
#endif

#endif
