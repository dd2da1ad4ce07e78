// Little-endian fields of file headers, read from and written to bytes (never by casting
// a structure over the bytes).
#pragma once

#include <cstdint>

inline std::uint32_t Le16(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8;
}

inline std::uint32_t Le32(const std::uint8_t* at)
{
    return Le16(at) | Le16(at + 2) << 16;
}

inline void PutLe16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLe32(std::uint8_t* at, std::uint32_t value)
{
    PutLe16(at, value & 0xFFFF);
    PutLe16(at + 2, value >> 16);
}
