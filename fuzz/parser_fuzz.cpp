// The address-mark parser fed arbitrary bytes and sync flags.
#include "FuzzInput.h"
#include "decoder/AddressMarkParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    AddressMarkParser parser;
    int32_t pending = 0;
    int32_t offset = 0;
    while (input.remaining() >= 2) {
        const uint8_t byte = input.take<uint8_t>();
        const bool sync = input.take<uint8_t>() & 1;
        if (pending > 0) --pending;
        const SectorField* field = parser.feed(byte, sync, offset * 16, offset + 1, pending);
        ++offset;
        if (field == nullptr) continue;
        if (field->crcOk != (field->crcRead == field->crcComputed)) __builtin_trap();
        if (field->mark != kIdMark && field->data.size() != (128u << field->sizeCode)) __builtin_trap();
    }
    return 0;
}
