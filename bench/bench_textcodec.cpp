// Decoding values of a WIN1250 connection, as the query grid does for every
// value it shows, against QString::fromLatin1 on the same bytes in the same
// run: the least any single-byte decode costs (one QString a value, one
// character a byte). Rounds alternate between the two so that both see the
// same machine load. Prints the medians and their ratio (target: at most 2).
//
//   bench_textcodec [VALUES]   (default 1,000,000)
#include "core/common/CoreStartup.h"
#include "core/common/TextCodec.h"
#include "support/Figures.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Values {
    QByteArray bytes;
    std::vector<qsizetype> offsets; // value i is [offsets[i], offsets[i + 1])
};

// Names and descriptions like those of the query benchmark's table: Polish
// letters (bytes above 0x7F) among ASCII, 20 to 200 bytes long.
Values makeValues(const Bibl::TextCodec& codec, qsizetype count)
{
    Values v;
    v.offsets.reserve(static_cast<size_t>(count) + 1);
    v.offsets.push_back(0);
    for (qsizetype k = 1; k <= count; ++k) {
        const QString text = k % 2 ? QStringLiteral("Zażółć gęślą jaźń nr %1").arg(k)
                                   : QStringLiteral("Opis ąćęłńóśźż ").leftJustified(k % 200, QLatin1Char('*'));
        qsizetype missing = -1;
        v.bytes += codec.encode(text, &missing);
        if (missing >= 0)
            std::abort();
        v.offsets.push_back(v.bytes.size());
    }
    return v;
}

template <typename Decode>
double timeDecoding(const Values& v, Decode decode, qsizetype* characters)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype total = 0;
    for (size_t i = 0; i + 1 < v.offsets.size(); ++i) {
        const QString s = decode(v.bytes.constData() + v.offsets[i], v.offsets[i + 1] - v.offsets[i]);
        total += s.size();
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    *characters = total;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    Bibl::CoreStartup startup(argc, argv);
    const qsizetype count = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000;
    constexpr int kRounds = 7;
    const auto codec = Bibl::TextCodec::open(QStringLiteral("WIN1250"));
    if (!codec) {
        std::fprintf(stderr, "bench_textcodec: no WIN1250 on this system\n");
        return 1;
    }
    const Values values = makeValues(*codec, count);

    bench::Figures latin1;
    bench::Figures win1250;
    qsizetype latin1Chars = 0;
    qsizetype win1250Chars = 0;
    for (int round = 0; round < kRounds; ++round) {
        latin1.add(timeDecoding(
            values, [](const char* p, qsizetype n) { return QString::fromLatin1(p, n); }, &latin1Chars));
        win1250.add(timeDecoding(
            values, [&](const char* p, qsizetype n) { return codec->decode(p, n); }, &win1250Chars));
    }
    // Both give one character a byte; anything else means one of them did
    // not decode what the other did.
    if (latin1Chars != win1250Chars) {
        std::fprintf(stderr, "bench_textcodec: %lld characters against %lld\n", static_cast<long long>(win1250Chars),
                     static_cast<long long>(latin1Chars));
        return 1;
    }
    const double base = latin1.median();
    const double ours = win1250.median();
    std::printf("%lld values, %.1f MB: QString::fromLatin1 %.1f ms (%.1f-%.1f); TextCodec WIN1250 %.1f ms "
                "(%.1f-%.1f) (ratio of medians %.3f, target <= 2)\n",
                static_cast<long long>(count), static_cast<double>(values.bytes.size()) / 1e6, base * 1e3,
                latin1.min() * 1e3, latin1.max() * 1e3, ours * 1e3, win1250.min() * 1e3, win1250.max() * 1e3,
                ours / base);
    return 0;
}
