// Any bytes as an answer body: unpacking either fails with its own error or
// gives exactly what zlib's one-shot routine gives, and never more than the
// limit.
#include "service/Exchange.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <zlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr std::size_t limit = 1 << 20;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string unpacked;
    try {
        unpacked = brevant::InflateAnswer(body, limit);
    } catch (const brevant::AnswerError&) {
        return 0;
    }
    if (unpacked.size() > limit)
        std::abort();
    std::string reference(limit + 1, '\0');
    uLongf length = reference.size();
    uLong consumed = size;
    const int result = uncompress2(
        reinterpret_cast<Bytef*>(reference.data()), &length, reinterpret_cast<const Bytef*>(data), &consumed);
    if (result != Z_OK || reference.substr(0, length) != unpacked)
        std::abort();
    return 0;
}
