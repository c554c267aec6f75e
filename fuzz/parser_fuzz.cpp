// The address-mark parser fed arbitrary bytes and sync flags.
#include "FuzzInput.h"
#include "decoder/Crc16.h"
#include "decoder/TrackDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    buildCrcTable();
    TrackDecoder decoder;
    decoder.resetParser();
    int32_t pending = 0;
    int32_t offset = 0;
    while (input.remaining() >= 2) {
        const uint8_t byte = input.take<uint8_t>();
        const bool sync = input.take<uint8_t>() & 1;
        if (pending > 0) --pending;
        const SectorField* field = decoder.parseByte(byte, sync, pending, offset * 16, offset + 1);
        ++offset;
        if (field == nullptr) continue;
        if (field->crcOk != (field->crcRead == field->crcComputed)) __builtin_trap();
        if (field->mark != kIdMark && field->data.size() != (128u << field->sizeCode)) __builtin_trap();
    }
    return 0;
}
