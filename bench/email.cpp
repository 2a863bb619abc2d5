// The send path of an e-mail: build it with one attachment, render it, load the text
// back as the copy that is sent, render the copy. And recipients added one by one, then
// rendered: the To field must be written once, not once per address.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "email/message/Email2.h"
#include "email/message/EmailLoad.h"
#include "email/message/EmailRender.h"
#include "foundation/LogNull.h"

static void SendPath(benchmark::State& state) {
    const std::string attachment(static_cast<size_t>(state.range(0)) << 20, 'x');
    for (auto _ : state) {
        LogNull log;
        std::unique_ptr<Email2> email(Email2::createNew());
        email->setCharsetByName("utf-8", log);
        email->setHeaderField("Subject", "Oferta", log);
        StringBuffer type;
        email->addAttachmentPart(Email2::createAttachmentFromData("big.bin", nullptr, attachment.data(),
                                                                 static_cast<uint32_t>(attachment.size()), log),
                                 type, log);
        DataBuffer body;
        body.append("Buenos días", 12);
        email->setBody(body, true, StringBuffer("text/plain"), nullptr, nullptr, log);
        StringBuffer text;
        assembleMimeBody(email.get(), email.get(), text, "TVX-", log, 0, false, false);
        std::unique_ptr<Email2> copy(createFromMimeText(text, true, log, false));
        StringBuffer again;
        assembleMimeBody(copy.get(), copy.get(), again, "TVX-", log, 0, false, false);
        benchmark::DoNotOptimize(again.getSize());
    }
}
BENCHMARK(SendPath)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

static void Recipients(benchmark::State& state) {
    for (auto _ : state) {
        LogNull log;
        std::unique_ptr<Email2> email(Email2::createNew());
        for (int64_t i = 0; i < state.range(0); ++i) {
            const std::string address = "person" + std::to_string(i) + "@example.com";
            email->addRecipient(1, "Person", address.c_str(), log);
        }
        StringBuffer text;
        assembleMimeBody(email.get(), email.get(), text, "TVX-", log, 0, false, false);
        benchmark::DoNotOptimize(text.getSize());
    }
}
BENCHMARK(Recipients)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
