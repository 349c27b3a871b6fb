#include <cstdio>
#include <cstdlib>

#include "measurements.h"

namespace {

void reportInputError() {
    std::puts("Chyba v zadani");
}

// Status 1 tells a caller that the dialogue stopped early or that some output
// was lost; output is flushed here so that a failed write is still seen.
int finish(bool complete) {
    if (!complete) {
        reportInputError();
    }
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return complete && written ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main() {
    const double V = objemKrychle();
    // Anything not above zero is an error, a cube that underflowed to 0 too.
    if (V > 0) {
        std::printf("Objem krychle je: %f\n", V);
    } else {
        reportInputError();
    }

    // These two are negative only when input ended before a good answer.
    const double S = povrchKrychle();
    if (S < 0) {
        return finish(false);
    }
    std::printf("Povrch krychle je: %f\n", S);

    const double K = objemKoule();
    if (K < 0) {
        return finish(false);
    }
    std::printf("Objem koule je: %f\n", K);
    return finish(true);
}
