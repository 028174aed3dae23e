// Shared pieces of the fuzz targets: a broken property stops the run with a
// message (libFuzzer then keeps the input), and inputs are cut into random
// pieces reproducibly from a seed drawn from the input itself.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace fuzz {

inline void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken property: %s\n", what);
    std::abort();
}

// Some readers need a Qt application object (network access, certificates).
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Piece lengths (each at least 1) that add up to `total`, drawn from `seed`.
inline QList<qsizetype> pieces(qsizetype total, unsigned seed, qsizetype longest = 16)
{
    std::minstd_rand random(seed ? seed : 1);
    QList<qsizetype> out;
    qsizetype left = total;
    while (left > 0) {
        const qsizetype n = std::min<qsizetype>(left, 1 + qsizetype(random() % std::max<qsizetype>(1, longest)));
        out.append(n);
        left -= n;
    }
    return out;
}

// A seed drawn from the input itself, so a saved input cuts the same way
// again and any text file is a seed.
inline unsigned seedOf(const uint8_t* data, size_t size)
{
    unsigned seed = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        seed = (seed ^ data[i]) * 16777619u;
    return seed;
}

}  // namespace fuzz
