// The summary's send-to-"O" times: the same median and p99 as a sorted list of every time gives, in
// space that stays flat over a soak.

#include "durationtally.h"

#include <QList>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// Nearest rank over every sample, as the summary has always computed it.
qint64 NearestRank(QList<qint64> samples, double percent) {
    std::sort(samples.begin(), samples.end());
    const auto rank = qsizetype(std::ceil(percent / 100.0 * double(samples.size())));
    return samples.at(std::clamp<qsizetype>(rank, 1, samples.size()) - 1);
}

} // namespace

class DurationTallyTest : public QObject {
    Q_OBJECT
private slots:
    void percentiles_data();
    void percentiles();
    void soakStaysFlat();
    void emptyHasNone();
};

void DurationTallyTest::percentiles_data() {
    QTest::addColumn<QList<qint64>>("samples");
    QTest::newRow("one") << QList<qint64>{412};
    QTest::newRow("two") << QList<qint64>{300, 301};
    QTest::newRow("repeats") << QList<qint64>{301, 301, 302, 301, 1200, 301, 302};
    QTest::newRow("one slow among a hundred") << [] {
        QList<qint64> samples(99, 301);
        samples << 60300;
        return samples;
    }();
    QTest::newRow("spread") << [] {
        QList<qint64> samples;
        QRandomGenerator random(26);
        for (int i = 0; i < 1000; ++i) {
            samples << 1200 + random.bounded(400);
        }
        return samples;
    }();
}

void DurationTallyTest::percentiles() {
    QFETCH(QList<qint64>, samples);
    DurationTally tally;
    for (const qint64 ms : samples) {
        tally.Add(ms);
    }
    for (const double percent : {50.0, 99.0, 100.0}) {
        QCOMPARE(tally.Percentile(percent), NearestRank(samples, percent));
    }
    // A total over cards gives what one list of them all would.
    DurationTally total;
    total += tally;
    total += tally;
    QCOMPARE(total.Percentile(50), NearestRank(samples + samples, 50));
    QCOMPARE(total.Count(), 2 * samples.size());
}

// --repeat 100000: what is kept grows with the different times seen, not with the texts.
void DurationTallyTest::soakStaysFlat() {
    DurationTally tally;
    QRandomGenerator random(100000);
    for (int i = 0; i < 100000; ++i) {
        tally.Add(1200 + random.bounded(200));
    }
    QCOMPARE(tally.Count(), 100000);
    QVERIFY(tally.Distinct() <= 200);
}

void DurationTallyTest::emptyHasNone() {
    QVERIFY(!DurationTally().Percentile(50));
}

QTEST_GUILESS_MAIN(DurationTallyTest)
#include "tst_durationtally.moc"
