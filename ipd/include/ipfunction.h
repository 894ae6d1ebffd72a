// PDF function objects: sampled (type 0), exponential (type 2), stitching
// (type 3) and calculator (type 4) functions read into a record and
// evaluated. Colour spaces use them as tint transforms and shadings for their
// colour ramps; the colour layer reaches them through the handlers that the
// graphics layer installs at start-up (ipColourSetFunctionHandlers).
//
// Evaluation clips every input to /Domain and every output to /Range, for
// every type. A calculator program runs in a parse context of its document's
// own (never the page's, whose operand stack it must not touch), compiled once
// into the document's arena.
#pragma once
#include "ipfobject.h"

struct IPStream;
struct IPDict;
struct OLKChain;

#define IP_FUNCTION_MAX_INPUTS 16
#define IP_FUNCTION_MAX_OUTPUTS 32
// Stitching functions nest at most this deep.
#define IP_FUNCTION_MAX_NESTING 8
// A stitching function joins at most this many sub-functions.
#define IP_FUNCTION_MAX_PIECES 1024
// Calculator results kept per function: one slot per 1/256 of an input in
// [0, 1] with at most IP_FUNCTION_CACHE_OUTPUTS outputs.
#define IP_FUNCTION_CACHE_SLOTS 257
#define IP_FUNCTION_CACHE_OUTPUTS 5
// Operators one calculator evaluation may run.
#define IP_FUNCTION_OP_BUDGET 1000000

// The calculator result cache (allocated with the record of a type 4 function).
struct IPFunctionCache {
    float slots[IP_FUNCTION_CACHE_SLOTS][IP_FUNCTION_CACHE_OUTPUTS]; // -1 in the first float: empty
    int hasMulti; // the one multi-input entry holds a result
    int multiInputs;
    float multiIn[IP_FUNCTION_MAX_INPUTS];
    float multiOut[IP_FUNCTION_MAX_OUTPUTS];
};

// Function record: the type comes first (the colour layer reads it as a
// 32-bit integer). Arrays live in the arena the record was read into.
struct IPFunction {
    int32_t type; // 0, 2, 3, 4; 16 the identity; any other type reads and never evaluates
    int32_t inputs; // n: /Domain pairs
    int32_t outputs; // m: /Range pairs, 0 without /Range
    float* domain; // 2n
    float* range; // 2m, NULL without /Range
    IPDoc* doc;
    // Type 0
    int32_t bitsPerSample;
    int32_t* size; // n
    int64_t* strides; // n: 1, Size0, Size0 x Size1, ...
    float* encode; // 2n
    float* decode; // 2m
    const uint8_t* samples;
    int64_t sampleBytes;
    // Type 2
    float* c0;
    float* c1;
    int32_t coefficients; // entries of C0 and C1
    float exponent;
    // Type 3
    int32_t pieces; // k
    IPFunction* functions; // k records
    float* bounds; // k - 1
    float* pieceEncode; // 2k
    // Type 4
    IPStream* stream;
    IPArray* program; // compiled procedure, NULL until first use
    IPFunctionCache* cache;
};

// Reads a function object (a stream, or a dictionary: the stream's when NULL)
// into a record, its arrays in the arena. 0 or the error; the record may be
// partly filled after a failure.
int ipFunctionRead(IPParseContext* ctx, IPStream* stream, IPDict* dict, OLKChain* arena, IPFunction* out);
// A record in the arena, read as above (the colour layer's load handler). A
// function read into its document's arena is read once: its dictionary keeps
// the record under the private FunctionRecord entry.
int ipFunctionCreate(IPParseContext* ctx, IPStream* stream, IPDict* dict, OLKChain* arena, IPFunction** out);
// Evaluates with the given inputs into the outputs: at most outputCount
// values are written (type 16 copies outputCount inputs). A type this library
// does not evaluate leaves the outputs untouched. 0 or the error.
int ipFunctionEval(IPParseContext* ctx, IPFunction* function, const float* inputs, float* outputs, int inputCount,
    int outputCount);

// The calculator's own parse context of a document (made on first use, freed
// with the document); NULL with the error.
IPParseContext* ipDocGetFunctionContext(IPDoc* doc);
void ipDocFreeFunctionContext(IPDoc* doc);
