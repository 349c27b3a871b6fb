#ifndef TELESA_MEASUREMENTS_H
#define TELESA_MEASUREMENTS_H

#include <cfloat>

// Each routine prompts for one length on standard output, reads it from
// standard input and returns the derived quantity, or -1 when no usable answer
// could be had: objemKrychle after its single unusable answer, povrchKrychle
// and objemKoule only once input has ended without a good answer.
double objemKrychle();
double povrchKrychle();
double objemKoule();

// 1 where the target keeps doubles in wider registers, by precision or by
// exponent range: where the compiler evaluates in a wider type
// (FLT_EVAL_METHOD not 0: the x87 of a build without SSE2, a 68020's 68881
// or 68882), and on every m68k with a 68881-class FPU, whose 68040 and 68060
// round to a double's 53 bits but keep the 68881's exponent range, with
// FLT_EVAL_METHOD 0. There each operation of the formulas is rounded to a
// double in memory (measurements.cpp), and configure says so.
// A macro, not a constant: it decides which header and code #if includes.
#if FLT_EVAL_METHOD != 0 || defined(__HAVE_68881__)
#define TELESA_DOUBLES_IN_WIDER_REGISTERS 1  // NOLINT(cppcoreguidelines-macro-usage)
#else
#define TELESA_DOUBLES_IN_WIDER_REGISTERS 0  // NOLINT(cppcoreguidelines-macro-usage)
#endif

#endif
