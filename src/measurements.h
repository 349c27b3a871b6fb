#ifndef TELESA_MEASUREMENTS_H
#define TELESA_MEASUREMENTS_H

// Each routine prompts for one length on standard output, reads it from
// standard input and returns the derived quantity, or -1 when no usable answer
// could be had: objemKrychle after its single unusable answer, povrchKrychle
// and objemKoule only once input has ended without a good answer.
double objemKrychle();
double povrchKrychle();
double objemKoule();

#endif
