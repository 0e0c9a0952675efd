#pragma once

#include "codec/PieceFormat.h"

#include <QString>

#include <optional>

// What one layer asks of its own file on top of the run's settings: a
// format, a quality, lossless or not, a scale. Whatever is unset is the save
// dialog's (or korvel-cut's) choice, so a layer that asks nothing is
// written exactly as every other.
//   lossless: a JPEG layer copied block for block where it can be (re-encoded
//   where it cannot), a WebP layer written lossless; PNG always is.
struct LayerOutput {
    std::optional<PieceFormat::Kind> kind;
    std::optional<int> quality; // JPEG 1..100, WebP 0..100
    std::optional<bool> lossless;
    // Above 0, at most 1: the layer's one file at that factor of its size,
    // in place of the run's scales.
    std::optional<double> scale;

    bool IsEmpty() const { return !kind && !quality && !lossless && !scale; }
    // The run's format with this layer's choices in place.
    PieceFormat Applied(const PieceFormat& run) const;
    // A short mark for the strip ("PNG", "WebP 80", "JPEG 无损", "50%"); empty
    // when the layer asks nothing.
    QString Badge() const;

    // "jpeg", "png", "webp": the words layout files use.
    static QString KindWord(PieceFormat::Kind kind);
    static std::optional<PieceFormat::Kind> KindFromWord(const QString& word);
    // Whether value may be a layer's scale.
    static bool IsScale(double value) { return value > 0 && value <= 1; }

    friend bool operator==(const LayerOutput&, const LayerOutput&) = default;
};

// A layer's own name, as it may stand inside a file name: no folder part
// ('/', '\\' or ".."), no control characters, not longer than a file name
// may be. Empty is allowed (the layer goes by its number).
class LayerName {
public:
    static constexpr int kMaxLength = 120;
    // True when name may be a layer's name; else *why says why, in words.
    static bool Check(const QString& name, QString* why = nullptr);
    // True when text holds no folder part and no NUL: what every name read
    // from a file must be.
    static bool IsPlain(const QString& text);
};
