#pragma once
// The single-byte code page that stands for the system's ANSI code page:
// Windows-1252.
#include <string>
#include <string_view>

namespace brevant {

// Every byte becomes its character. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of
// the same number, as Windows itself decodes them, so they survive a round trip.
std::string Win1252ToUtf8(std::string_view bytes);

// Characters that Windows-1252 cannot hold become '?', and so does each byte
// that is not part of a valid UTF-8 sequence.
std::string Utf8ToWin1252(std::string_view utf8);

} // namespace brevant
