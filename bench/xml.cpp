// Writing and reading a large results document (about 10 MB as a UTF-16 file).

#include "common/XmlDocument.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

namespace {

// A heat-results document: many Result nodes with attributes and lap texts,
// some values needing escapes, some non-Latin names.
void Fill(TXMLDocument &doc) {
    doc.NewDocument();
    TXMLNode *results = doc.Root().NewChild();
    results->name = QStringLiteral("Results");
    for (int i = 0; i < 16000; ++i) {
        TXMLNode *r = results->NewChild();
        r->name = QStringLiteral("Result");
        // The remainder plus one keeps car numbers within 1 to 12: i = 11 gives 12, and i = 12
        // starts again at 1.
        r->attributes.AddInteger(QStringLiteral("CarNumber"), i % 12 + 1);
        r->attributes.AddInteger(QStringLiteral("PilotKey"), 100000 + i);
        r->attributes.AddString(QStringLiteral("Name"),
                                i % 7 == 0 ? QStringLiteral("Jörg \"Speedy\" Müller")
                                           : QStringLiteral("Driver %1 Κώστας").arg(i));
        r->attributes.AddString(QStringLiteral("Club"), QStringLiteral("RC Club <North> @home"));
        r->attributes.AddString(QStringLiteral("Transponder"), QString::number(2000000 + i * 37));
        const char *fields[] = {"r_laps", "r_time", "r_best", "r_average", "r_position"};
        int k = 0;
        for (const char *f : fields) {
            TXMLNode *c = r->NewChild();
            c->name = QString::fromLatin1(f);
            // k is raised before use and restarts for each Result, so i = 0 begins with 104729,
            // and the second field of i = 1 gets 7919 + 209458 = 217377. At the last Result the
            // sum is about 127 million, so it still fits an int; a much larger loop count would
            // overflow it.
            c->text = QString::number((i * 7919 + ++k * 104729) % 1000000);
        }
        TXMLNode *remark = r->NewChild();
        remark->name = QStringLiteral("r_remark");
        remark->text = QStringLiteral("lap < 10 s & >3 @3C");
    }
}

// The document is filled on the first call, recognised by a root without children, and the same
// object is handed out afterwards. Callers get it const because all benchmarks here share it.
const TXMLDocument &LargeDocument() {
    static TXMLDocument doc;
    if (doc.Root().ChildCount() == 0)
        Fill(doc);
    return doc;
}

const QString &LargeText() {
    static const QString text = LargeDocument().GetText();
    return text;
}

// LargeText is first needed after the loop, so building that second copy of the text is not timed.
// Its size counts UTF-16 units, hence the factor of two for bytes.
void BM_XmlGetText(benchmark::State &state) {
    const TXMLDocument &doc = LargeDocument();
    for (auto _ : state) {
        QString text = doc.GetText();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * LargeText().size() * 2);
}
BENCHMARK(BM_XmlGetText)->Unit(benchmark::kMillisecond);

void BM_XmlSaveToStream(benchmark::State &state) {
    const TXMLDocument &doc = LargeDocument();
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    for (auto _ : state) {
        doc.SaveToStream(buffer);
        benchmark::DoNotOptimize(buffer.data().size());
    }
    state.SetBytesProcessed(state.iterations() * buffer.data().size());
}
BENCHMARK(BM_XmlSaveToStream)->Unit(benchmark::kMillisecond);

// The text is made before the loop. One document takes every load, so each run after the first
// starts with the previous run's nodes still in place.
void BM_XmlLoadFromText(benchmark::State &state) {
    const QString &text = LargeText();
    TXMLDocument doc;
    for (auto _ : state) {
        doc.LoadFromText(text);
        benchmark::DoNotOptimize(doc.Root().ChildCount());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_XmlLoadFromText)->Unit(benchmark::kMillisecond);

void BM_XmlLoadUnicode(benchmark::State &state) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // Saving to the buffer happens ahead of the loop, which leaves only the reading in the
    // measured time.
    LargeDocument().SaveToStream(buffer);
    TXMLDocument doc;
    for (auto _ : state) {
        doc.LoadUnicode(buffer);
        benchmark::DoNotOptimize(doc.Root().ChildCount());
    }
    state.SetBytesProcessed(state.iterations() * buffer.data().size());
}
BENCHMARK(BM_XmlLoadUnicode)->Unit(benchmark::kMillisecond);

} // namespace
