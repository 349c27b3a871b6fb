#include "measurements.h"

#include <cmath>
#include <cstdio>

// Where doubles live in wider registers (measurements.h), each product and
// quotient of the formulas would be rounded to 64 bits and then again to 53,
// or kept beyond a double's exponent range before V > 0 is tested or the
// sphere's volume overflows, and print other digits than every IEEE double
// machine's. glibc's <fpu_control.h> sets such an FPU to round each result to
// a double's 53 bits, as those machines do, and each result passes through
// memory as a double.
#if TELESA_DOUBLES_IN_WIDER_REGISTERS
#if __has_include(<fpu_control.h>)
#include <fpu_control.h>
#else
#error "doubles live in wider registers and no <fpu_control.h> rounds them to double"
#endif
#endif

namespace {

constexpr double errorValue = -1.0;
// The formulas below keep their order of operations and this constant to the
// last digit: other orders round differently, and the dialogue cases pin
// every printed digit of each result.
constexpr double fourPi = 12.566370614359172;

void prompt(const char* text) {
    std::puts(text);
}

// Input has ended when the stream says so, not when a read returns EOF:
// msvcrt.dll's scanf also returns EOF for some answers that it refuses while
// more input follows.
bool inputEnded() {
    return std::feof(stdin) != 0;
}

// Flushes first: a client on a pipe must see the whole prompt before it answers.
// Returns the scanf count: 1 when a number was stored, 0 or negative when not.
// Once input has ended nothing more is read. glibc and wine's msvcrt.dll keep
// end of file set once seen, so there this changes nothing; Microsoft's
// msvcrt.dll reads its console again after Ctrl-Z, so that without the check
// each question still to come would wait for a Ctrl-Z of its own. No test
// here runs Microsoft's.
int readNumber(double& value) {
    std::fflush(stdout);
    if (inputEnded()) {
        return EOF;
    }
    return std::scanf("%lf", &value);
}

// Returns false when input ended before a newline came.
bool discardLine() {
    int c = 0;
    while ((c = std::getchar()) != EOF) {
        if (c == '\n') {
            return true;
        }
    }
    return false;
}

// Drops the rest of the line; returns false when input has ended.
bool discardRest() {
    return !inputEnded() && discardLine();
}

#if TELESA_DOUBLES_IN_WIDER_REGISTERS
// glibc's _FPU_SETCW has no memory clobber: the empty asms keep the
// operands' loads and the result's store from moving across it.
void setControlWord(fpu_control_t word) {
    __asm__ volatile("" ::: "memory");
    _FPU_SETCW(word);
    __asm__ volatile("" ::: "memory");
}

// x * y, or x / y, rounded once to a double. The operands and the result pass
// through memory as doubles: the operands are read after the control word is
// set, the result is written before the C library's own word is put back
// (its pow needs it), and the result has a double's exponent range, so that
// it overflows where a double does. Only a result below the smallest normal
// double is rounded twice, to 53 bits and then on the store; it prints as
// 0.000000 either way, and the cases pin the two edges whose cubes lie next
// to half the smallest double, where V > 0 turns.
double roundedOnce(double x, double y, bool divide) {
    volatile double left = x;
    volatile double right = y;
    const auto precision = static_cast<fpu_control_t>(_FPU_SINGLE | _FPU_DOUBLE | _FPU_EXTENDED);
    setControlWord(static_cast<fpu_control_t>((__fpu_control & ~precision) | _FPU_DOUBLE));
    volatile double result = divide ? left / right : left * right;
    setControlWord(__fpu_control);
    return result;
}
#else
double roundedOnce(double x, double y, bool divide) {
    return divide ? x / y : x * y;
}
#endif

double product(double x, double y) {
    return roundedOnce(x, y, false);
}

double quotient(double x, double y) {
    return roundedOnce(x, y, true);
}

}  // namespace

double objemKrychle() {
    prompt("Zadej hranu krychle pro objem:");
    double a = 0.0;
    const int p = readNumber(a);
    // Input that ends here is met again, and reported, by the next question.
    discardRest();
    if (p == 1 && a > 0) {
        return product(product(a, a), a);
    }
    return errorValue;
}

double povrchKrychle() {
    double a = 0.0;
    for (;;) {
        prompt("Zadej hranu krychle pro povrch:");
        const int p = readNumber(a);
        // The rest of a good answer's line is left for the next read.
        if (p == 1 && a > 0) {
            break;
        }
        if (!discardRest()) {
            return errorValue;
        }
    }
    return product(product(a, 6), a);
}

double objemKoule() {
    double r = 0.0;
    int p = 0;
    bool inputLeft = true;
    // Tested as r <= 0, not as !(r > 0): a NaN radius ends the loop and its
    // volume prints as nan, where the cube questions refuse a NaN edge.
    while (p != 1 || r <= 0) {
        if (!inputLeft) {
            return errorValue;
        }
        prompt("Zadej polomer koule:");
        p = readNumber(r);
        inputLeft = discardRest();
    }
    // pow's result too is a double before it is multiplied.
    const double volume = quotient(product(std::pow(r, 3), fourPi), 3);
    // The C libraries disagree on the sign of pow's NaN (i386's keeps a
    // -nan's), and printf shows it: one NaN prints the same everywhere.
    return std::isnan(volume) ? std::fabs(volume) : volume;
}
