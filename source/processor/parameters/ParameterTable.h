/*
 * The Param enumeration numbers each parameter, and kParameterTable holds one ParameterSpec row
 * per number at that same position. The rows are built by the three detail helpers, which fill the
 * fields that do not apply to a kind with fixed values. parameterSpec turns a Param into its row
 * by plain indexing, which is correct only because the static_assert checks at compile time that
 * row i names Param i. Adding a parameter therefore takes an enumerator before count and a row at
 * the matching place in the table. numChoiceLabels then reads a choice row's label count from its
 * labels array.
 */
#pragma once

#include <array>
#include <cstddef>

// The processor's 54 host-visible parameters, declared once, in the order hosts see them.
// Everything else (creation, typed access on the audio thread, the state stream, presets)
// is driven by this table.

enum class ParameterKind { floating, boolean, choice };

// Index of each parameter in creation order; `kParameterTable[index]` describes it.
enum class Param : int
{
    // Enumerators run from 0 without gaps, so each enumerator's integer value is both its row in
    // kParameterTable and its place in the host's list.
    strength,
    latencyMode,
    resonanceOn,
    resonanceSens,
    resonanceDepth,
    tonalLockOn,
    lowTonalLockOn,
    dnsOn,
    dnsBias,
    dnsAttenuation,
    expanseOn,
    expanseThreshold,
    expanseDepth,
    expanseTime,
    bypass,
    ghostMode,
    tavoOn,
    morvinOn,
    morvinAmount,
    bleedOn,
    bleedAmount,
    turboMode,
    deriruOn,
    deriruStrength,
    deriruDenoise,
    deriruDereverb,
    bodyOn,
    bodyFreq,
    bodyAmount,
    bodyMode,
    cleanOn,
    cleanFocusMode,
    cleanFocusGain,
    cleanClarityMode,
    cleanClarityGain,
    srcModeOn,
    finisherOn,
    finisherDrive,
    finisherOpto,
    finisherAir,
    sslOn,
    sslThreshold,
    sslRatio,
    sslMakeup,
    sslAutomakeup,
    deessOn,
    deessMode,
    deessThreshold,
    deessRange,
    deessFrequency,
    deessSharpness,
    deessListen,
    autoGainOn,
    outputTrimDb,
    // Not a parameter: count comes after the 54 real enumerators, so its value, 54, is the number
    // of rows.
    count
};

// Sizes kParameterTable, so a row added without an enumerator gives too many initializers and does
// not compile.
constexpr int kNumParameters = static_cast<int> (Param::count);

// One row of the table; which fields matter depends on kind, as the detail helpers below show.
struct ParameterSpec
{
    // Must equal the row's own position; parameterTableIsInOrder checks this for every row.
    Param index;
    const char* id;
    const char* name;
    ParameterKind kind;
    // Booleans get 0 and 1 here and choices get 0 and 0, so only floating rows carry a real range;
    // a choice's range is its label count.
    float minimum;            // float parameters
    float maximum;            // float parameters
    float defaultValue;       // value for floats, 0/1 for bools, label index for choices
    // Passed through unchanged from the helper's hint argument and not read in this file; its
    // values do not follow row order (tonalLockOn has 47, between rows with 13 and 59).
    int versionHint;
    // Filled from the front: numChoiceLabels stops at the first nullptr.
    std::array<const char*, 4> labels; // choice parameters; unused entries are nullptr
    bool inState;             // carried by the classic part of the plug-in state stream
};

namespace detail
{
// The default is stored as given, without clamping to [lo, hi]; every floating row below keeps it
// inside its range, e.g. bodyFreq 60 within 20 to 200, or expanseThreshold at its minimum of -60.
constexpr ParameterSpec floatParam (Param p, const char* id, const char* name, float lo, float hi, float def, int hint, bool inState)
{
    return { p, id, name, ParameterKind::floating, lo, hi, def, hint, { nullptr, nullptr, nullptr, nullptr }, inState };
}

constexpr ParameterSpec boolParam (Param p, const char* id, const char* name, bool def, int hint, bool inState)
{
    // A bool default is stored as 1.0f for true and 0.0f for false, with the range fixed at 0 to 1
    // and no labels.
    return { p, id, name, ParameterKind::boolean, 0.0f, 1.0f, def ? 1.0f : 0.0f, hint, { nullptr, nullptr, nullptr, nullptr }, inState };
}

constexpr ParameterSpec choiceParam (Param p, const char* id, const char* name, std::array<const char*, 4> labels, int def, int hint, bool inState)
{
    // The default label index is stored as a float: deessMode passes 2, giving 2.0f, which names
    // its third label, Spectral. Minimum and maximum stay 0.
    return { p, id, name, ParameterKind::choice, 0.0f, 0.0f, (float) def, hint, labels, inState };
}
} // namespace detail

// Being inline constexpr, this is one table shared by every translation unit that includes the
// header. The outer braces initialize the std::array and the inner ones its element array. Rows
// with inState false (tavoOn, morvinOn, srcModeOn and the clean, finisher and deess groups) are
// left out of the classic part of the state stream. morvinOn is one of these, while morvinAmount
// is carried.
inline constexpr std::array<ParameterSpec, kNumParameters> kParameterTable {{
    detail::floatParam  (Param::strength,         "strength",           "Strength",                   0.0f,    1.0f,     0.0f,    1,  true),
    detail::choiceParam (Param::latencyMode,      "latency_mode",       "Mode",                       { "Studio 21 ms", "Zero Latency", nullptr, nullptr }, 0, 2, true),
    detail::boolParam   (Param::resonanceOn,      "resonance_on",       "Resonance",                  false,   3,  true),
    detail::floatParam  (Param::resonanceSens,    "resonance_sens",     "Resonance Sens",             0.0f,    1.0f,     0.0f,    4,  true),
    detail::floatParam  (Param::resonanceDepth,   "resonance_depth",    "Resonance Depth",            0.0f,    1.0f,     0.0f,    13, true),
    detail::boolParam   (Param::tonalLockOn,      "tonal_lock_on",      "Tonal Lock",                 false,   47, true),
    detail::boolParam   (Param::lowTonalLockOn,   "low_tonal_lock_on",  "Low Tonal Lock",             false,   59, true),
    detail::boolParam   (Param::dnsOn,            "dns_on",             "DNS On",                     false,   7,  true),
    detail::floatParam  (Param::dnsBias,          "dns_bias",           "DNS Bias",                   0.0f,    1.0f,     0.5f,    8,  true),
    detail::floatParam  (Param::dnsAttenuation,   "dns_attenuation",    "DNS Attenuation",            0.0f,    1.0f,     0.0f,    17, true),
    detail::boolParam   (Param::expanseOn,        "expanse_on",         "Expanse On",                 false,   9,  true),
    detail::floatParam  (Param::expanseThreshold, "expanse_threshold",  "Expanse Threshold",          -60.0f,  0.0f,     -60.0f,  10, true),
    detail::floatParam  (Param::expanseDepth,     "expanse_depth",      "Expanse Depth",              -24.0f,  0.0f,     0.0f,    15, true),
    detail::floatParam  (Param::expanseTime,      "expanse_time",       "Expanse Speed",              0.0f,    1.0f,     0.0f,    16, true),
    detail::boolParam   (Param::bypass,           "bypass",             "Bypass",                     false,   11, true),
    detail::boolParam   (Param::ghostMode,        "ghost_mode",         "Ghost Mode",                 false,   12, true),
    detail::boolParam   (Param::tavoOn,           "tavo_on",            "TAVO Core (Anti-Feedback)",  true,    23, false),
    detail::boolParam   (Param::morvinOn,         "morvin_on",          "MORVIN",                     false,   24, false),
    detail::floatParam  (Param::morvinAmount,     "morvin_amount",      "MORVIN Amount",              0.0f,    1.0f,     0.4f,    56, true),
    detail::boolParam   (Param::bleedOn,          "bleed_on",           "BLEED",                      false,   45, true),
    detail::floatParam  (Param::bleedAmount,      "bleed_amount",       "BLEED Amount",               0.0f,    1.0f,     0.0f,    46, true),
    detail::boolParam   (Param::turboMode,        "turbo_mode",         "TURBO",                      false,   35, true),
    detail::boolParam   (Param::deriruOn,         "deriru_on",          "Lumenfold",                  false,   60, true),
    detail::floatParam  (Param::deriruStrength,   "deriru_strength",    "Lumenfold Strength",         0.0f,    1.0f,     0.65f,   61, true),
    detail::floatParam  (Param::deriruDenoise,    "deriru_denoise",     "Lumenfold Denoise",          0.0f,    1.0f,     0.72f,   62, true),
    detail::floatParam  (Param::deriruDereverb,   "deriru_dereverb",    "Lumenfold Dereverb",         0.0f,    1.0f,     0.45f,   63, true),
    detail::boolParam   (Param::bodyOn,           "body_on",            "BODY VOG",                   false,   36, true),
    detail::floatParam  (Param::bodyFreq,         "body_freq",          "BODY Freq",                  20.0f,   200.0f,   60.0f,   37, true),
    detail::floatParam  (Param::bodyAmount,       "body_amount",        "BODY Amount",                0.0f,    1.0f,     0.0f,    38, true),
    detail::choiceParam (Param::bodyMode,         "body_mode",          "BODY Mode",                  { "12 dB/Oct", "24 dB/Oct", nullptr, nullptr }, 0, 39, true),
    detail::boolParam   (Param::cleanOn,          "clean_on",           "Clean On",                   false,   22, false),
    detail::choiceParam (Param::cleanFocusMode,   "clean_focus_mode",   "Clean Focus",                { "TIGHT", "PUNCH", "WARM", "SUB" }, 0, 17, false),
    detail::floatParam  (Param::cleanFocusGain,   "clean_focus_gain",   "Focus Gain",                 -1.0f,   1.0f,     0.0f,    18, false),
    detail::choiceParam (Param::cleanClarityMode, "clean_clarity_mode", "Clean Clarity",              { "PRESENCE", "AIR", "SHEEN", "SILK" }, 0, 19, false),
    detail::floatParam  (Param::cleanClarityGain, "clean_clarity_gain", "Clarity Gain",               -1.0f,   1.0f,     0.0f,    20, false),
    detail::boolParam   (Param::srcModeOn,        "src_mode_on",        "Auto SRC 96k",               true,    21, false),
    detail::boolParam   (Param::finisherOn,       "finisher_on",        "Vocal Finisher",             false,   30, false),
    detail::floatParam  (Param::finisherDrive,    "finisher_drive",     "Finisher Drive",             0.0f,    1.0f,     0.0f,    31, false),
    detail::floatParam  (Param::finisherOpto,     "finisher_opto",      "Finisher Opto",              0.0f,    1.0f,     0.0f,    32, false),
    detail::floatParam  (Param::finisherAir,      "finisher_air",       "Finisher Air",               0.0f,    1.0f,     0.0f,    33, false),
    detail::boolParam   (Param::sslOn,            "ssl_on",             "SSL Buss",                   false,   25, true),
    detail::floatParam  (Param::sslThreshold,     "ssl_threshold",      "SSL Threshold",              -40.0f,  0.0f,     -18.0f,  26, true),
    detail::floatParam  (Param::sslRatio,         "ssl_ratio",          "SSL Ratio",                  2.0f,    10.0f,    4.0f,    27, true),
    detail::floatParam  (Param::sslMakeup,        "ssl_makeup",         "SSL Makeup",                 0.0f,    18.0f,    0.0f,    28, true),
    detail::boolParam   (Param::sslAutomakeup,    "ssl_automakeup",     "SSL Auto Makeup",            true,    29, true),
    detail::boolParam   (Param::deessOn,          "deess_on",           "DeEss On",                   false,   48, false),
    detail::choiceParam (Param::deessMode,        "deess_mode",         "DeEss Mode",                 { "Wideband", "Split-Band", "Spectral", nullptr }, 2, 49, false),
    detail::floatParam  (Param::deessThreshold,   "deess_threshold",    "DeEss Threshold",            -40.0f,  0.0f,     -18.0f,  50, false),
    detail::floatParam  (Param::deessRange,       "deess_range",        "DeEss Range",                0.0f,    30.0f,    12.0f,   51, false),
    detail::floatParam  (Param::deessFrequency,   "deess_frequency",    "DeEss Frequency",            3000.0f, 14000.0f, 6500.0f, 52, false),
    detail::floatParam  (Param::deessSharpness,   "deess_sharpness",    "DeEss Sharpness",            0.0f,    1.0f,     0.3f,    53, false),
    detail::boolParam   (Param::deessListen,      "deess_listen",       "DeEss Listen",               false,   54, false),
    detail::boolParam   (Param::autoGainOn,       "auto_gain_on",       "Auto Gain",                  true,    57, true),
    detail::floatParam  (Param::outputTrimDb,     "output_trim_db",     "Output Trim",                -12.0f,  12.0f,    0.0f,    58, true),
}};

// Plain indexing with no search or bounds check; p must be a real parameter, since Param::count
// equals the table size and lies one past the last row.
constexpr const ParameterSpec& parameterSpec (Param p) { return kParameterTable[(size_t) p]; }

// Every row sits at its own index, so `parameterSpec (p).index == p` for all p.
constexpr bool parameterTableIsInOrder()
{
    // Compares each row's index with its position. Rows left out at the end would be
    // value-initialized with index 0 (strength), so any missing row after the first also fails
    // here, as does a row moved out of place.
    for (int i = 0; i < kNumParameters; ++i)
        if ((int) kParameterTable[(size_t) i].index != i)
            return false;
    return true;
}
// Evaluated at compile time, so an out-of-order table stops the build instead of sending lookups
// to the wrong row at run time.
static_assert (parameterTableIsInOrder(), "parameter rows must follow the Param enumeration");

// Counts labels from the front up to the first nullptr, at most four: latencyMode and bodyMode
// give 2, deessMode 3, cleanFocusMode and cleanClarityMode 4. Floating and boolean rows have all
// four null and give 0.
constexpr int numChoiceLabels (const ParameterSpec& entry)
{
    int n = 0;
    while (n < 4 && entry.labels[(size_t) n] != nullptr)
        ++n;
    return n;
}
