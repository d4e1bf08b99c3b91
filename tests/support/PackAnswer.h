#pragma once

// A zlib stream of a text, as the report service packs its answers: what the
// tests' stand-in services send back.

#include <string>
#include <zlib.h>

namespace brevant::test {

inline std::string PackAnswer(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
        uLong(text.size()));
    out.resize(size);
    return out;
}

} // namespace brevant::test
