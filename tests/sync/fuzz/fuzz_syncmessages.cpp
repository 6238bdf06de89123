// libFuzzer target: arbitrary bytes read as a stream of frames, as one
// message body and as a favourite snapshot must never crash, hang or leak.
// The stream is read as a server reads it: bodies above the small-frame
// size take room in a request budget first, and the budget never holds
// more than its total.
#include "sync/RequestBudget.h"
#include "sync/SyncClipPayload.h"
#include "sync/SyncJson.h"
#include "sync/SyncMessage.h"
#include "sync/SyncWireCodec.h"

#include <cstddef>
#include <cstdint>

using namespace tessik;

namespace {

constexpr qint64 kBudget = 64 * 1024 * 1024;
constexpr qint64 kSmallFrame = 64 * 1024;

void decode(const QByteArray& body) {
    try {
        const SyncMessage message = SyncMessage::decode(body);
        // Whatever was read stays within the bound on JSON values when
        // written again.
        SyncJson::checkStructure(message.encode());
        // What was read must be writable and read back the same.
        if (!(SyncMessage::decode(message.encode()).caseName() == message.caseName())) {
            __builtin_trap();
        }
    } catch (const JsonError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    decode(bytes);

    // A small bound too, so that the scanner's string and escape handling
    // meets every kind of input.
    try {
        SyncJson::checkStructure(bytes, 8);
    } catch (const JsonError&) {
    }

    RequestBudget budget(kBudget);
    qsizetype at = 0;
    while (at + 4 <= bytes.size()) {
        const std::optional<quint32> length = SyncWireCodec::bodyLength(QByteArrayView(bytes).sliced(at, 4));
        if (!length || at + 4 + qsizetype(*length) > bytes.size()) {
            break;
        }
        const qint64 held = *length > kSmallFrame ? qint64(*length) : 0;
        bool granted = held == 0;
        if (held > 0 && !budget.acquire(&budget, held, [&granted] { granted = true; })) {
            break;
        }
        if (!granted || budget.held() > budget.total()) {
            __builtin_trap();  // nothing else holds room: it must fit at once
        }
        decode(bytes.mid(at + 4, *length));
        budget.release(held);
        at += 4 + *length;
    }

    try {
        SyncClipPayload::fromSnapshotData(bytes);
    } catch (const JsonError&) {
    }
    return 0;
}
