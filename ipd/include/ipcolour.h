// Colour values of the PDF library: a colour-space family and its components.
// Only the record is here yet; the colour spaces and their conversions build on it.
#pragma once
#include "global/olktypes.h"

struct IPName;

enum : uint8_t {
    IP_COLOUR_NONE = 0,
    IP_COLOUR_DEVICE_GRAY = 1,
    IP_COLOUR_DEVICE_RGB = 2,
    IP_COLOUR_DEVICE_CMYK = 3,
    IP_COLOUR_CAL_GRAY = 4,
    IP_COLOUR_CAL_RGB = 5,
    IP_COLOUR_CAL_CMYK = 6,
    IP_COLOUR_LAB = 7,
    IP_COLOUR_ICC = 8,
    IP_COLOUR_SEPARATION = 9,
    IP_COLOUR_DEVICE_N = 10,
    IP_COLOUR_INDEXED = 11,
    IP_COLOUR_PATTERN = 12,
    IP_COLOUR_SHADING = 13,
};

#define IP_COLOUR_MAX_COMPONENTS 13

struct IPColour {
    uint8_t family; // IP_COLOUR_*
    uint8_t count; // components in use
    uint32_t spaceId;
    float components[IP_COLOUR_MAX_COMPONENTS];
    IPColour* base; // base (Indexed) or alternate (Separation, DeviceN) colour
    uint8_t* table; // Indexed lookup table
    IPName* colourant; // Separation colourant
};
