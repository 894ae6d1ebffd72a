// The colour value of the colour dialogs and controls: one colour in one of
// five models with a presence state, conversions between the models, and the
// bridge to the PDF library's colour value. Plain C++: no Qt here, so the
// conversions can be tested without an application.
#pragma once
#include <cstddef>

struct IPColour;
struct IPPage;
struct IPGState;
class CTembraSoloView;

enum ColourModel { ColourGrey = 0, ColourHSB = 1, ColourRGB = 2, ColourCMYK = 3, ColourLab = 4 };
enum ColourState { ColourSet = -3, ColourUnset = -2, ColourNone = -1 };

// Converts four components between models (unused ones are 0). Equal models
// copy; otherwise every output starts at 0. Non-finite inputs count as 0.
void convertColourModel(int inModel, float c0, float c1, float c2, float c3, int outModel, float* o0,
    float* o1, float* o2, float* o3);

class ColourSpec
{
public:
    // The hue memo stays as it was (a fresh value's is 0).
    ColourSpec(int model = ColourGrey, int state = ColourSet, float c0 = 0, float c1 = 0, float c2 = 0,
        float c3 = 0);

    // Stores a colour given in the input model (see the .cpp for the rules).
    void Set(int inModel, int state, float c0, float c1 = 0, float c2 = 0, float c3 = 0);
    // Any output may be null.
    void GetAs(int outModel, int* state, float* c0, float* c1 = nullptr, float* c2 = nullptr,
        float* c3 = nullptr) const;
    int GetModel() const { return model; }
    int GetState() const { return state; }
    bool IsSet() const { return state == ColourSet; }
    float HueMemo() const { return hueMemo; }
    // The colour in the model with one component replaced, as RGB (0..255,
    // fractional): one column of a slider's gradient.
    void RGBWithComponent(int inModel, int index, int value, float* r, float* g, float* b) const;
    // Fills an IPColour; false for an Unset value (no colour given).
    bool ToPdfColour(IPColour* colour, bool* isNone) const;

    // The seven 32-bit fields, in this order.
    float hueMemo = 0;
    int model;
    float c0, c1, c2, c3;
    int state;
};

// A new heap value from a PDF colour (null when the colour names no family);
// the page resolves special colour spaces. At most 8 rounds of resolving.
ColourSpec* newColourSpecFromPdfColour(IPPage* page, const IPColour* colour, int state);
// Writes the colour value into the PDF colour, keeping its family where it
// can; model is the value's own model (Grey, RGB or CMYK).
void updatePdfColourFromColourSpec(const ColourSpec& spec, IPColour* colour, int* state, int model);

// How the selection's colours are read from the page view. Until the page
// view fills these in, there is no view to read from.
struct ColourSpecViewHooks {
    // The fill and stroke colours with their states and the line width; extra
    // is handed through. Returns false when the view has nothing to give.
    bool (*getSelectionColours)(CTembraSoloView* view, IPColour* fill, int* fillState, IPColour* stroke,
        int* strokeState, float* lineWidth, int* extra)
        = nullptr;
    IPPage* (*getCurrentPage)(CTembraSoloView* view) = nullptr;
    IPGState* (*getCurrentGState)(CTembraSoloView* view) = nullptr;
};
void setColourSpecViewHooks(const ColourSpecViewHooks& hooks);
const ColourSpecViewHooks& colourSpecViewHooks();

// Reads the selection's fill and line colours; the names get the colour
// space names ("-" to start, "None" for an absent side). False with no view
// (nothing changes) or when a value cannot be made (message 2397 shown).
bool getSelectionColourSpecs(CTembraSoloView* view, ColourSpec* fill, ColourSpec* line, float* lineWidth,
    char* fillName, size_t fillNameSize, char* lineName, size_t lineNameSize, int* extra);
