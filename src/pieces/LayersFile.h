#pragma once

#include "base/Rect.h"
#include "pieces/LayerOutput.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// A layout: the layers' rectangles as JSON, what korvel-cut --layers reads
// and the window's 保存布局 / 载入布局 write and read. Either a bare list of
// rectangles or an object
//     { "layers": [ [x, y, w, h], {"x": 0, "y": 0, "w": 100, "h": 50}, ... ],
//       "units": "pixel",
//       "style": {"kind": "fixed", "w": 640, "h": 480},
//       "out": "pieces", "name": "{stem}_", "start": 1, "digits": 3 }
// where everything but "layers" is optional (korvel-cut's command line wins
// over the settings). "units": "fraction" gives every rectangle as
// fractions of the picture's width and height (x 0.5 is the middle), so one
// layout serves pictures of any size; pixel rectangles are whole numbers
// with w and h at least 1. "style" is how the window drew the layers (free,
// ratio or fixed, with its width and height); korvel-cut passes over it.
// A "name" with a folder part ('/', '\\' or "..") is refused: pieces stay in
// the output folder whatever the file says.
// A rectangle given as an object may carry the layer's own name and output
// settings, each optional:
//     {"x": 0, "y": 0, "w": 100, "h": 50, "name": "sky",
//      "format": "png" | "jpeg" | "webp", "quality": 80, "lossless": true}
// The name follows the rules of every layer name (LayerName); korvel-cut
// puts it where the base name says {name}.
struct LayersFile {
    enum class Units { Pixel, Fraction };
    struct Fraction {
        double x = 0, y = 0, w = 0, h = 0;
        friend bool operator==(const Fraction&, const Fraction&) = default;
    };
    struct Style {
        int style = 0; // SelectionRule::Style
        int width = 1;
        int height = 1;
        friend bool operator==(const Style&, const Style&) = default;
    };

    Units units = Units::Pixel;
    std::vector<Rect> rects; // Pixel
    std::vector<Fraction> fractions; // Fraction
    // Per layer, in order: its own name and output settings (empty when the
    // file gives none for any layer; else one entry per layer).
    std::vector<QString> names;
    std::vector<LayerOutput> outputs;
    std::optional<Style> style;
    std::optional<QString> out;
    std::optional<QString> name;
    std::optional<int> start;
    std::optional<int> digits;

    size_t Count() const { return units == Units::Pixel ? rects.size() : fractions.size(); }
    // Layer i on a picture of width x height: pixel rectangles as they are
    // (not clipped); fractions scaled, each edge rounded to the nearest
    // pixel so neighbouring fractions meet without a gap. A fraction too
    // small to cover a pixel gives an empty rectangle.
    Rect RectAt(size_t i, int width, int height) const;
    // rect as fractions of a width x height picture.
    static Fraction ToFraction(const Rect& rect, int width, int height);
    // Layer i's own name and settings (none when the file gives none).
    QString NameAt(size_t i) const { return i < names.size() ? names[i] : QString(); }
    LayerOutput OutputAt(size_t i) const { return i < outputs.size() ? outputs[i] : LayerOutput(); }

    // Files larger than this are refused before they are read: a layout of
    // a million rectangles, as 保存布局 writes it, is about 100 MB, and the
    // parser needs a few times the file's size.
    static constexpr qint64 MaxFileBytes = 160LL << 20;

    // false with *error saying what and where when the file cannot be read,
    // is larger than MaxFileBytes or is not such a list.
    bool Load(const QString& path, QString* error);
    bool Parse(const QByteArray& json, QString* error);
    // The layout as JSON (an object; no export settings that are not set).
    QByteArray ToJson() const;
    // Written whole or not at all; false with *error in words.
    bool Save(const QString& path, QString* error) const;
};
